// Runs before the program: loads its WebAssembly, and where that fails says
// so on the page, at once and in words that fit the failure, instead of
// leaving an error uncaught.
//
// The page's notice shows a general word after a few seconds unless the
// program starts (and removes it): true whatever went wrong, even where this
// script itself could not load. Here the page knows more.
Module['instantiateWasm'] = function (imports, receive) {
  var file = new URL('parabola.wasm', document.currentScript.src).href;
  var fromFile = location.protocol === 'file:';
  var compiled;
  if (fromFile) {
    // fetch() refuses file: addresses; a browser that lets a page read its
    // own folder (Firefox does) reads it this way.
    compiled = new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open('GET', file);
      request.responseType = 'arraybuffer';
      request.onload = function () {
        if (request.response && request.response.byteLength) resolve(request.response);
        else reject(new Error('empty'));
      };
      request.onerror = reject;
      request.send();
    }).then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
  } else {
    compiled = fetch(file, { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return WebAssembly.instantiateStreaming(response, imports);
    });
  }
  compiled.then(function (result) { receive(result.instance, result.module); }, function (reason) {
    var notice = document.querySelector('.notice');
    if (!notice) return;
    notice.textContent = '';
    if (fromFile) {
      var command = document.createElement('code');
      command.textContent = 'bash scripts/demo.sh --web';
      notice.append('The demo has not started. Opened as a file, the page cannot load its program: it must be ' +
                    'served by a web server, for instance with ', command, " from the project's folder, and " +
                    'opened at the address that prints.');
    } else {
      notice.append('The demo has not started: the browser could not load its program, parabola.wasm, from ' +
                    'the server (' + (reason && reason.message ? reason.message : String(reason)) + '). ' +
                    'Reload the page to try again.');
    }
    notice.classList.add('now');
  });
  return {};  // the exports come later, through receive
};
