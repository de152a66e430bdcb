// The session-end handlers (session_end.h), linked into executables only:
// they are installed from the executable's pre-initialisation array, which
// the dynamic loader runs before any library's initialiser and before any
// of the program's own, so that SIGTERM or SIGHUP ends the program as usual
// from the first moment anything of it runs. (A signal that comes while the
// loader is still mapping the libraries can only end the process as the
// system's default does.)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/session_end.h"

namespace platform_posix {
namespace {

volatile std::sig_atomic_t gEnded = 0;
int gPipe[2] = {-1, -1};
int gInstallError = 0;

void EndSession(int) {
  const int savedErrno = errno;
  gEnded = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

// Nothing here allocates or calls into the C++ library: it runs before
// either is set up.
void Install(int, char**, char**) {
  if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gInstallError = errno;
    return;
  }
  struct sigaction action {};
  action.sa_handler = EndSession;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP}) {
    // A signal the caller ignores stays ignored: nohup, or a shell's
    // `trap '' HUP`, means the program is to outlive the session.
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

// Run by the dynamic loader before every initialiser, the libraries' too.
[[gnu::used, gnu::section(".preinit_array")]] void (*const gInstallFirst)(int, char**, char**) = &Install;

}  // namespace

SessionEndSignals SessionEndHandlers() { return {gPipe[0], &gEnded, gInstallError}; }

}  // namespace platform_posix
