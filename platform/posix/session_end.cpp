#include "platform/posix/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform_posix {
namespace {

volatile std::sig_atomic_t gEnded = 0;
int gPipe[2] = {-1, -1};

void EndSession(int) {
  const int savedErrno = errno;
  gEnded = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

// The errno of a failure, or 0. Nothing here allocates: it runs before main.
int Install() noexcept {
  if (pipe(gPipe) != 0) return errno;
  for (const int fd : gPipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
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
  return 0;
}

// Installed while the program starts, before main runs: the session may end
// at any moment after that, and the loop that starts later sees it.
const int gInstallError = Install();

}  // namespace

std::optional<std::string> WatchSessionEnd() {
  if (gInstallError == 0) return std::nullopt;
  return std::string("cannot watch for the end of the session: ") + std::strerror(gInstallError);
}

int SessionEndFd() { return gPipe[0]; }

void DrainSessionEnd() {
  char bytes[16];
  while (read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool SessionEnded() { return gEnded != 0; }

}  // namespace platform_posix
