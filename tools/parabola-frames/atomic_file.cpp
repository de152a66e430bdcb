#include "tools/parabola-frames/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::optional<std::string> WriteFileAtomically(const std::string& path,
                                               const std::function<std::optional<std::string>(int fd)>& write) {
  const auto failure = [&](const std::string& reason) { return "cannot write '" + path + "': " + reason; };
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return failure(std::strerror(errno));
  // mkstemp makes the file private; give it the permissions of a plain new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  errno = 0;
  if (auto reason = write(fd)) {
    unlink(temporary.c_str());
    return failure(*reason);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    return failure(reason);
  }
  return std::nullopt;
}
