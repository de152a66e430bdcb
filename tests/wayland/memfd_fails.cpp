// Preloaded into the program by the Wayland tests: memfd_create, where the
// Wayland window's buffers come from, fails with ENOMEM, as it does out of
// memory or descriptors, once the file MEMFD_FAILS_ONCE_THERE names exists
// (the test makes it when it wants memory to run out).
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int memfd_create(const char* name, unsigned int flags) {
  const char* switched = std::getenv("MEMFD_FAILS_ONCE_THERE");
  if (switched != nullptr && access(switched, F_OK) == 0) {
    errno = ENOMEM;
    return -1;
  }
  using MemfdCreate = int (*)(const char*, unsigned int);
  auto* next = reinterpret_cast<MemfdCreate>(dlsym(RTLD_NEXT, "memfd_create"));
  return next != nullptr ? next(name, flags) : -1;
}
