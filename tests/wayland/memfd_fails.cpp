// Preloaded into the program by the Wayland tests: memfd_create, where the
// Wayland window's buffers come from, fails with ENOMEM, as it does out of
// memory or descriptors, once the file MEMFD_FAILS_ONCE_THERE names exists;
// and a descriptor's copy (fcntl's F_DUPFD_CLOEXEC, which libwayland makes
// of each descriptor it sends) fails with EMFILE, as it does with no
// descriptor to spare, once the file DUP_FAILS_ONCE_THERE names exists (the
// test makes them when it wants memory or descriptors to run out).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool Switched(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr && access(path, F_OK) == 0;
}

}  // namespace

extern "C" int memfd_create(const char* name, unsigned int flags) {
  if (Switched("MEMFD_FAILS_ONCE_THERE")) {
    errno = ENOMEM;
    return -1;
  }
  using MemfdCreate = int (*)(const char*, unsigned int);
  auto* next = reinterpret_cast<MemfdCreate>(dlsym(RTLD_NEXT, "memfd_create"));
  return next != nullptr ? next(name, flags) : -1;
}

// fcntl's third argument, where there is one, is an int or a pointer: it
// is passed on as a pointer-sized value, as the C library reads it. The C
// library has two names for it (libwayland calls fcntl64).
namespace {

int Fcntl(const char* name, int fd, int command, void* argument) {
  if (command == F_DUPFD_CLOEXEC && Switched("DUP_FAILS_ONCE_THERE")) {
    errno = EMFILE;
    return -1;
  }
  using Next = int (*)(int, int, ...);
  auto* next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, name));
  return next != nullptr ? next(fd, command, argument) : -1;
}

}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl64", fd, command, argument);
}
