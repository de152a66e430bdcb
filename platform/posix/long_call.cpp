#include "platform/posix/long_call.h"

#include <errno.h>  // program_invocation_short_name
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/posix/session_end.h"

namespace platform_posix {
namespace {

// Waits for `done` to be written; ends the process where the session ends
// first.
void Watch(int done, const char* waitingFor) {
  pollfd fds[] = {{done, POLLIN, 0}, {SessionEndFd(), POLLIN, 0}};
  int timeout = kSayWaitingAfterMs;
  for (;;) {
    if (SessionEnded()) _exit(0);
    const int ready = poll(fds, SessionEndFd() >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (ready == 0) {
      std::fprintf(stderr, "%s: waiting for %s\n", program_invocation_short_name, waitingFor);
      timeout = -1;
      continue;
    }
    if (ready > 0 && (fds[0].revents & POLLIN) != 0 && !SessionEnded()) return;
  }
}

}  // namespace

void LongCall(const char* waitingFor, const std::function<void()>& call) {
  const int done = eventfd(0, EFD_CLOEXEC);
  if (done < 0) return call();
  // The watcher takes no signals: the session's end stays this thread's,
  // whose handler wakes the watcher through the pipe.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread watcher;
  try {
    watcher = std::thread(Watch, done, waitingFor);
  } catch (const std::system_error&) {
    watcher = std::thread();  // no thread to be had: the call runs unwatched
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The watcher is told and joined however the call ends.
  struct Finish {
    int done;
    std::thread& watcher;
    ~Finish() {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(done, &one, sizeof one);
      if (watcher.joinable()) watcher.join();
      close(done);
    }
  } finish{done, watcher};
  call();
}

}  // namespace platform_posix
