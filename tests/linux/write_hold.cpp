// Preloaded into a program, holds its writes to sockets at the harness's
// word: while the file WRITE_HOLD/hold exists, a writev on a socket first
// makes WRITE_HOLD/held and then waits until `hold` is gone, so that the
// harness can change the world (end the peer) between the program's wait
// for the socket and its write. Xlib writes with writev.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using Writev = ssize_t (*)(int, const struct iovec*, int);

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
  static const auto next = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
  static const char* folder = std::getenv("WRITE_HOLD");
  if (folder != nullptr && IsSocket(fd)) {
    const std::string hold = std::string(folder) + "/hold";
    if (Exists(hold)) {
      if (std::FILE* held = std::fopen((std::string(folder) + "/held").c_str(), "w")) std::fclose(held);
      const timespec pause{0, 1000000};
      while (Exists(hold)) nanosleep(&pause, nullptr);
    }
  }
  return next(fd, iov, count);
}
