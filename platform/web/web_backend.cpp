// The component layer's backend for the browser, on Emscripten and the DOM.
//
// How it meets the seam (see platform/backend.h):
// - the window: a <div> in the page's <main>, with a caption bar and a client
//   area that the user can resize by its corner's grip: dragged with a
//   mouse, a pen or a finger (pointer events); or from the keyboard, the
//   grip being a button: the arrows grow and shrink the client area by 10
//   CSS pixels, by 100 with Shift; or clicked (or Enter, Space), then a
//   click where the corner goes. The page holds the window to the screen's
//   width. The client area is one <canvas> whose backing store is
//   the device pixels it covers, read from devicePixelContentBoxSize where
//   the browser gives it (then exact at fractional ratios, and placed on
//   whole device pixels), shown at one device pixel each, never smoothed.
// - pixels under controls: the button is a real <button> over the canvas;
//   the core's canvas drops writes under it, so the canvas there keeps the
//   form colour.
// - synchronous repaint: pixels live in a PixelImage of the backend's own;
//   the repaint fills it with the form colour at once. The browser shows the
//   store when the core says the event is handled, so the erase is never
//   seen as flicker (the page keeps its contents, as a window system may).
// - exposed areas: the canvas keeps its pixels; growing the client area
//   keeps the figure and fills the new strips with the form colour.
// - merged ticks: a chain of browser timeouts on the timer's own schedule;
//   ticks that fell due while the page could not run come as one.
// - keys: the browser's own button: the primary mouse button, Space and
//   Enter click it; what ButtonClicksWith refuses is held back here, and so
//   are the arrows; Tab and Shift+Tab move the focus on, as on any page
//   (to the grip, then off the form).
//   The button has the focus once the page is loaded, and a click in the
//   client area leaves it there.
// - screen readers: the caption is a heading under the page's own; the
//   client area is a picture named by the page's description; buttons carry
//   the program's language; the grip is a button that says what it does.
// - show commands: none; the window shows normally.
// - the event loop: the browser's. RunMessageLoop hands control back to it
//   and the core leaves the program with the backend, which ends it once it
//   has terminated; the session ends with the page.
// - DPI: 96 x devicePixelRatio at start. When the ratio changes (zoom, another
//   screen) the form hears of it; the client area keeps its size on the
//   page and so gains or loses device pixels, as a resize does, and the
//   button keeps its device pixels: the layout stays as it was made. Fonts:
//   the browser's sans-serif stands in for "MS Sans Serif" with that font's
//   metrics (the seam's default), so layouts scale exactly as designed.
// - the title: the document's; the icon: the page's own (index.html links
//   the icon file the build makes).
// - error boxes: <dialog> elements (alert dialogs named by their caption,
//   described by their text), one per error, stacked; they do not block,
//   and the timer goes on.
// - failures: none to report; the browser always gives elements and timers.
// Lacks: a command line, an executable (the program goes by its name).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/backend.h"
#include "platform/core/embedded_resources.h"
#include "platform/shared/button_keys.h"

// The DOM side. Elements are kept in a table by number.
// clang-format off
EM_JS(void, web_init, (), {
  Module.page = { elements: [null], timers: {}, language: null, boxes: 0 };
  // Where the program's windows and boxes go: the page's main landmark.
  Module.page.main = document.querySelector('main') || document.body;
  // The page's word for a visitor whose browser could not start the program.
  // (Emscripten's minifier here knows no optional chaining.)
  const notice = document.querySelector('.notice');
  if (notice) notice.remove();
  // Browser zoom, or a move to a screen of another density: the layout stays
  // as it was made, in device pixels, and every form hears of the new
  // density.
  const watch = () => {
    const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    query.addEventListener('change', () => {
      const ratio = window.devicePixelRatio || 1;
      for (const e of Module.page.elements) {
        if (!e) continue;
        e.ratio = ratio;
        if (e.place) e.place();
        if (e.form) e.ratioChanged();
      }
      watch();
    }, { once: true });
  };
  watch();
});
EM_JS(double, web_device_pixel_ratio, (), { return window.devicePixelRatio || 1; });
EM_JS(void, web_set_language, (const char* tag), { Module.page.language = UTF8ToString(tag); });
EM_JS(int, web_create_form, (int id), {
  const form = document.createElement('div');
  form.className = 'form';
  const caption = document.createElement('h2');
  caption.className = 'caption';
  const client = document.createElement('div');
  client.className = 'client';
  const canvas = document.createElement('canvas');
  // To a screen reader the client area is a picture, named as the page
  // describes what it shows.
  canvas.setAttribute('role', 'img');
  const description = document.querySelector('meta[name="description"]');
  canvas.setAttribute('aria-label', description ? description.content : 'picture');
  // A click there leaves the keyboard with the form's control, as on the
  // desktop, rather than taking the focus away from it.
  canvas.addEventListener('mousedown', (event) => {
    event.preventDefault();
    const button = client.querySelector('.button');
    if (button) button.focus();
  });
  // The size grip: the client area's corner.
  const grip = document.createElement('button');
  grip.type = 'button';
  grip.className = 'grip';
  grip.setAttribute('aria-label', 'Resize the picture');
  const help = document.createElement('span');
  help.className = 'unseen';
  help.id = 'grip-help-' + id;
  help.textContent = 'The arrow keys make it wider, narrower, taller or shorter, by 100 pixels with Shift; ' +
                     'or press the grip, then click where the corner should go.';
  grip.setAttribute('aria-describedby', help.id);
  const setSize = (width, height) => {
    client.style.width = Math.max(0, width) + 'px';
    client.style.height = Math.max(0, height) + 'px';
  };
  // Dragged with a mouse, a pen or a finger.
  let dragged = false;
  grip.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary || event.button !== 0) return;
    event.preventDefault();
    grip.setPointerCapture(event.pointerId);
    dragged = false;
    const from = { x: event.clientX, y: event.clientY, width: client.offsetWidth, height: client.offsetHeight };
    const move = (to) => {
      dragged = dragged || Math.abs(to.clientX - from.x) + Math.abs(to.clientY - from.y) >= 4;
      if (dragged) setSize(from.width + to.clientX - from.x, from.height + to.clientY - from.y);
    };
    // The release says where the corner ends: a browser may drop moves it
    // had merged and not yet delivered when the button comes up.
    const end = (last) => {
      if (last.type === 'pointerup') move(last);
      grip.removeEventListener('pointermove', move);
      grip.removeEventListener('pointerup', end);
      grip.removeEventListener('pointercancel', end);
    };
    grip.addEventListener('pointermove', move);
    grip.addEventListener('pointerup', end);
    grip.addEventListener('pointercancel', end);
  });
  // Stepped with the arrows.
  grip.addEventListener('keydown', (event) => {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
    if (!steps || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    const step = event.shiftKey ? 100 : 10;
    const box = client.getBoundingClientRect();
    setSize(box.width + steps[0] * step, box.height + steps[1] * step);
  });
  // Pressed, then the next click anywhere puts the corner there; Escape,
  // wherever the keyboard is, cancels.
  const escape = (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    placing(false);
  };
  const place = (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.target !== grip) {
      const box = client.getBoundingClientRect();
      setSize(event.clientX - box.left, event.clientY - box.top);
    }
    // The click that follows is the placing's, not the element's below; a
    // pointer that gives none (it was cancelled) leaves later clicks alone.
    const swallow = (click) => {
      click.preventDefault();
      click.stopPropagation();
    };
    const done = () => setTimeout(() => removeEventListener('click', swallow, { capture: true }), 0);
    addEventListener('click', swallow, { capture: true, once: true });
    addEventListener('pointerup', done, { capture: true, once: true });
    addEventListener('pointercancel', done, { capture: true, once: true });
    placing(false);
  };
  const placing = (on) => {
    grip.setAttribute('aria-pressed', on ? 'true' : 'false');
    grip.classList.toggle('placing', on);
    document.documentElement.classList.toggle('placing-corner', on);
    if (on) {
      addEventListener('pointerdown', place, { capture: true });
      addEventListener('keydown', escape, { capture: true });
    } else {
      removeEventListener('pointerdown', place, { capture: true });
      removeEventListener('keydown', escape, { capture: true });
    }
  };
  grip.setAttribute('aria-pressed', 'false');
  grip.addEventListener('click', () => {
    if (!dragged) placing(grip.getAttribute('aria-pressed') !== 'true');
    dragged = false;
  });
  client.append(canvas, grip, help);
  form.append(caption, client);
  Module.page.main.appendChild(form);
  // The pixels are opaque, and each present is whole: the browser may show
  // them without waiting for the next frame of the page (which halves what a
  // present costs).
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const record = { form, caption, client, canvas, context, ratio: window.devicePixelRatio || 1 };
  // The canvas covers the client area, and its store is the device pixels
  // it covers: exactly, where the browser tells them (then the browser also
  // places it on whole device pixels); else from its size and the ratio.
  // (Chromium's device emulation tells CSS pixels: a size more than a pixel
  // off the ratio's is not taken.)
  const resized = (width, height) => _web_resized(id, width, height);
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const device = entry.devicePixelContentBoxSize;
    const width = entry.contentRect.width * record.ratio, height = entry.contentRect.height * record.ratio;
    if (device && Math.abs(device[0].inlineSize - width) <= 1 && Math.abs(device[0].blockSize - height) <= 1) {
      resized(device[0].inlineSize, device[0].blockSize);
    } else {
      resized(Math.round(width), Math.round(height));
    }
  });
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch (error) {
    observer.observe(canvas);
  }
  // The observer tells the exact size too, where the browser has it.
  record.ratioChanged = () => {
    _web_pixels_per_inch_changed(id, Math.round(96 * record.ratio));
    const box = canvas.getBoundingClientRect();
    resized(Math.round(box.width * record.ratio), Math.round(box.height * record.ratio));
  };
  Module.page.elements.push(record);
  return Module.page.elements.length - 1;
});
EM_JS(void, web_set_caption, (int handle, const char* text), {
  Module.page.elements[handle].caption.textContent = UTF8ToString(text);
});
EM_JS(void, web_set_client_size, (int handle, int width, int height), {
  const f = Module.page.elements[handle];
  f.client.style.width = (width / f.ratio) + 'px';
  f.client.style.height = (height / f.ratio) + 'px';
});
EM_JS(void, web_show_form, (int handle), {
  Module.page.elements[handle].form.style.visibility = 'visible';
});
EM_JS(void, web_remove, (int handle), {
  const e = Module.page.elements[handle];
  (e.form || e.button).remove();
  Module.page.elements[handle] = null;
});
EM_JS(void, web_present, (int handle, const std::uint8_t* pixels, int width, int height), {
  const canvas = Module.page.elements[handle].canvas;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
  Module.page.elements[handle].context.putImageData(new ImageData(bytes, width, height), 0, 0);
});
EM_JS(int, web_create_button, (int id, int formHandle), {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'button';
  if (Module.page.language) button.lang = Module.page.language;
  const form = Module.page.elements[formHandle];
  form.client.insertBefore(button, form.client.querySelector('.grip'));
  button.addEventListener('click', () => _web_clicked(id));
  // The button is the form's only control: the arrows leave the focus where
  // it is (and scroll nothing); Tab moves it on, as on any page.
  const keep = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];
  const keys = { ' ': 1, 'Enter': 2 };
  button.addEventListener('keydown', (event) => {
    const key = keys[event.key];
    if ((key && !_web_key_clicks(key, event.shiftKey, event.ctrlKey, event.altKey)) || keep.includes(event.key)) {
      event.preventDefault();
    }
  });
  // Bounds and font are in device pixels, and stay there whatever the ratio.
  const record = { button, ratio: form.ratio, bounds: [0, 0, 0, 0], font: 0 };
  record.place = () => {
    const [left, top, width, height] = record.bounds.map((v) => (v / record.ratio) + 'px');
    Object.assign(button.style, { left, top, width, height, fontSize: (record.font / record.ratio) + 'px' });
  };
  Module.page.elements.push(record);
  return Module.page.elements.length - 1;
});
EM_JS(void, web_set_button_bounds, (int handle, int left, int top, int width, int height), {
  const b = Module.page.elements[handle];
  b.bounds = [left, top, width, height];
  b.place();
});
EM_JS(void, web_set_button_caption, (int handle, const char* text), {
  Module.page.elements[handle].button.textContent = UTF8ToString(text);
});
EM_JS(void, web_set_button_font, (int handle, int pixels), {
  const b = Module.page.elements[handle];
  b.font = pixels;
  b.place();
});
EM_JS(void, web_focus, (int handle), { Module.page.elements[handle].button.focus(); });
// Timers keep their own schedule; when the page could not run for a while,
// what fell due meanwhile comes as one tick and the schedule starts afresh.
EM_JS(void, web_start_timer, (int id, int milliseconds), {
  const timer = { due: performance.now() + milliseconds };
  const run = () => {
    const now = performance.now();
    timer.due += milliseconds;
    if (timer.due <= now) timer.due = now + milliseconds;
    timer.handle = setTimeout(run, timer.due - now);
    _web_ticked(id);
  };
  timer.handle = setTimeout(run, milliseconds);
  Module.page.timers[id] = timer;
});
EM_JS(void, web_stop_timer, (int id), {
  const timer = Module.page.timers[id];
  if (timer) clearTimeout(timer.handle);
  delete Module.page.timers[id];
});
EM_JS(void, web_set_title, (const char* text), { document.title = UTF8ToString(text); });
EM_JS(void, web_error_box, (const char* caption, const char* text), {
  const box = document.createElement('dialog');
  box.className = 'error';
  box.setAttribute('role', 'alertdialog');
  const id = 'error-box-' + (++Module.page.boxes);
  const title = document.createElement('div');
  title.className = 'caption';
  title.id = id + '-caption';
  title.textContent = UTF8ToString(caption);
  // The stop mark is for the eye; a screen reader says the caption and the
  // text.
  const mark = document.createElement('span');
  mark.className = 'mark';
  mark.setAttribute('aria-hidden', 'true');
  mark.textContent = String.fromCharCode(0x2716);
  const message = document.createElement('p');
  message.id = id + '-text';
  message.textContent = UTF8ToString(text);
  const body = document.createElement('div');
  body.className = 'message';
  body.append(mark, message);
  box.setAttribute('aria-labelledby', title.id);
  box.setAttribute('aria-describedby', message.id);
  const form = document.createElement('form');
  form.method = 'dialog';
  const ok = document.createElement('button');
  ok.textContent = 'OK';
  form.appendChild(ok);
  box.append(title, body, form);
  box.addEventListener('close', () => box.remove());
  Module.page.main.appendChild(box);
  box.showModal();
});
// clang-format on

namespace backend {
namespace {

class FormWindow;
class PushButton;
class PageTimer;

// Everything the page has now, by the numbers the DOM side calls back with.
struct Page {
  int nextId = 1;
  std::map<int, FormWindow*> forms;
  std::map<int, PushButton*> buttons;
  std::map<int, PageTimer*> timers;
};

Page& ThePage() {
  static Page page;
  return page;
}

class FormWindow final : public FormPeer {
 public:
  explicit FormWindow(FormEvents events) : events_(std::move(events)) {
    ThePage().forms[id_] = this;
    handle_ = web_create_form(id_);
  }
  ~FormWindow() override {
    ThePage().forms.erase(id_);
    web_remove(handle_);
  }

  void SetCaption(const std::string& utf8) override { web_set_caption(handle_, utf8.c_str()); }
  void SetClientSize(int width, int height) override {
    Resize(width, height);
    web_set_client_size(handle_, width, height);
  }
  void SetColor(TColor rgb) override { color_ = rgb; }
  void Show(ShowCommand) override {
    shown_ = true;
    Present();
    web_show_form(handle_);
  }
  // The pixels under the button are the canvas's, not the button's: the
  // button stays as it is whatever they hold.
  void Repaint() override {
    pixels_.Fill(Opaque(color_));
    dirty_ = true;
  }
  void WritePixel(int x, int y, TColor rgb) override {
    pixels_.Set(x, y, Opaque(rgb));
    dirty_ = true;
  }
  // The store itself, until it is resized or shown.
  std::optional<PixelView> DirectPixels() override {
    dirty_ = true;
    return PixelView{.pixels = pixels_.data(),
                     .width = pixels_.width(),
                     .height = pixels_.height(),
                     .stride = pixels_.width(),
                     .alpha = 0xFF000000u,
                     .generation = &generation_,
                     .taken = generation_};
  }

  // The client area as the user has sized it: the pixels stay, new strips
  // take the form colour.
  void Resize(int width, int height) {
    if (width == pixels_.width() && height == pixels_.height()) return;
    pixels_.Resize(width, height, Opaque(color_));
    ++generation_;
    dirty_ = true;
  }
  void Present() {
    if (!dirty_ || !shown_) return;
    web_present(handle_, reinterpret_cast<const std::uint8_t*>(pixels_.data()), pixels_.width(), pixels_.height());
    dirty_ = false;
    ++generation_;  // what is written from now on is shown again
  }
  void PixelsPerInchChanged(int pixelsPerInch) { events_.pixelsPerInchChanged(pixelsPerInch); }
  int handle() const { return handle_; }

 private:
  // The store holds ImageData's bytes, red, green, blue, alpha: a TColor
  // with an opaque top byte, read little-endian.
  static TColor Opaque(TColor rgb) { return 0xFF000000u | (rgb & 0x00FFFFFFu); }

  int id_ = ThePage().nextId++;
  int handle_ = 0;
  FormEvents events_;
  TColor color_ = 0;
  PixelImage pixels_;
  std::uint64_t generation_ = 1;  // counts on at each resize and present (DirectPixels)
  bool shown_ = false, dirty_ = false;
};

class PushButton final : public ButtonPeer {
 public:
  PushButton(FormWindow& parent, std::function<void()> onClick) : onClick_(std::move(onClick)) {
    ThePage().buttons[id_] = this;
    handle_ = web_create_button(id_, parent.handle());
  }
  ~PushButton() override {
    ThePage().buttons.erase(id_);
    web_remove(handle_);
  }

  void SetBounds(int left, int top, int width, int height) override {
    web_set_button_bounds(handle_, left, top, width, height);
  }
  void SetCaption(const std::string& utf8) override { web_set_button_caption(handle_, utf8.c_str()); }
  void SetFont(const FontSpec& font) override { web_set_button_font(handle_, CharacterHeight(font)); }
  void Clicked() { onClick_(); }
  int handle() const { return handle_; }

 private:
  int id_ = ThePage().nextId++;
  int handle_ = 0;
  std::function<void()> onClick_;
};

class PageTimer final : public TimerPeer {
 public:
  explicit PageTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) { ThePage().timers[id_] = this; }
  ~PageTimer() override {
    Stop();
    ThePage().timers.erase(id_);
  }
  bool Start(unsigned milliseconds) override {
    Stop();
    web_start_timer(id_, static_cast<int>(milliseconds));
    return true;
  }
  void Stop() override { web_stop_timer(id_); }
  void Ticked() { onTick_(); }

 private:
  int id_ = ThePage().nextId++;
  std::function<void()> onTick_;
};

void PresentAll() {
  for (const auto& [id, form] : ThePage().forms) form->Present();
}

class WebBackend final : public Backend {
 public:
  // The page is the program: it goes by the program's name.
  std::optional<std::string> ExecutablePath(const char*) override { return std::nullopt; }

  std::optional<std::string> Open(int, char**, const std::string&) override {
    web_init();
    return std::nullopt;
  }
  void SetApplicationTitle(const std::string& title) override { web_set_title(title.c_str()); }
  void SetApplicationLanguage(const std::string& tag) override { web_set_language(tag.c_str()); }
  int ScreenPixelsPerInch() override { return static_cast<int>(std::lround(96 * web_device_pixel_ratio())); }
  std::optional<std::string_view> ResourceData(std::string_view name) override { return FindEmbeddedResource(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return std::make_unique<FormWindow>(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return std::make_unique<PushButton>(static_cast<FormWindow&>(parent), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<PageTimer>(std::move(onTick));
  }

  // The browser's own event loop delivers every event from here on.
  bool RunMessageLoop(EventLoop&) override {
    for (const auto& [id, button] : ThePage().buttons) {
      web_focus(button->handle());
      break;  // the first control takes the focus
    }
    PresentAll();
    return false;
  }

  // The page shows what the handlers drew; a program that has terminated is
  // shut down once the event is over.
  void EventHandled() override {
    PresentAll();
    if (kept() != nullptr && kept()->Terminated() && !ending_) {
      ending_ = true;
      emscripten_async_call([](void* self) { static_cast<WebBackend*>(self)->EndKeptLoop(); }, this, 0);
    }
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    web_error_box(caption.c_str(), text.c_str());
  }

 private:
  bool ending_ = false;
};

}  // namespace

Backend& System() {
  static WebBackend backend;
  return backend;
}

}  // namespace backend

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_clicked(int id) {
  auto& buttons = backend::ThePage().buttons;
  if (const auto found = buttons.find(id); found != buttons.end()) found->second->Clicked();
}

EMSCRIPTEN_KEEPALIVE void web_ticked(int id) {
  auto& timers = backend::ThePage().timers;
  if (const auto found = timers.find(id); found != timers.end()) found->second->Ticked();
}

EMSCRIPTEN_KEEPALIVE void web_resized(int id, int width, int height) {
  auto& forms = backend::ThePage().forms;
  if (const auto found = forms.find(id); found != forms.end()) found->second->Resize(width, height);
  backend::PresentAll();
}

EMSCRIPTEN_KEEPALIVE void web_pixels_per_inch_changed(int id, int pixelsPerInch) {
  auto& forms = backend::ThePage().forms;
  if (const auto found = forms.find(id); found != forms.end()) found->second->PixelsPerInchChanged(pixelsPerInch);
}

// 1 where a key (1 Space, 2 Enter) with these modifiers clicks the button.
EMSCRIPTEN_KEEPALIVE int web_key_clicks(int key, int shift, int control, int alt) {
  return ButtonClicksWith(key == 1 ? ButtonKey::Space : ButtonKey::Enter,
                          {.shift = shift != 0, .control = control != 0, .alt = alt != 0});
}

}  // extern "C"
