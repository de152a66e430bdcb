#include "tools/parabola-frames/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Turns `path` into the file it names once its symbolic links are followed
// (the last one may point at nothing yet); returns the reason where it
// cannot.
std::optional<std::string> FollowLinks(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    if (hops == 40) return std::strerror(ELOOP);
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return std::strerror(errno);
    link.resize(static_cast<std::size_t>(length));
    if (!link.starts_with('/')) {
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) link.insert(0, path, 0, slash + 1);
    }
    path = link;
  }
}

// Why an existing file of this kind is not replaced.
const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return nullptr;  // said with the system's words
  if (S_ISCHR(mode)) return "not a regular file but a character device";
  if (S_ISBLK(mode)) return "not a regular file but a block device";
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

// The temporary file while it is written, for the signal handler to remove.
char gTemporary[PATH_MAX + 16] = {};

void RemoveTemporaryAndDie(int signal) {
  if (gTemporary[0] != '\0') unlink(gTemporary);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// While it lives, the temporary file named in gTemporary goes if the
// program is interrupted. A signal the caller ignores (a shell's `&` job
// ignores SIGINT, nohup SIGHUP) stays ignored: no interruption then.
class InterruptGuard {
 public:
  InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      sigaction(kSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~InterruptGuard() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    gTemporary[0] = '\0';
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3]{};
};

// mkstemp, with the name it made in gTemporary before any of those signals
// can land.
int MakeTemporary(std::string& name) {
  sigset_t signals, saved;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  sigprocmask(SIG_BLOCK, &signals, &saved);
  const int fd = mkstemp(name.data());
  const int error = errno;
  if (fd >= 0) std::snprintf(gTemporary, sizeof gTemporary, "%s", name.c_str());
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  return fd;
}

}  // namespace

std::optional<std::string> WriteFileAtomically(const std::string& path,
                                               const std::function<std::optional<std::string>(int fd)>& write) {
  const auto failure = [&](const std::string& reason) { return "cannot write '" + path + "': " + reason; };
  std::string file = path;
  if (const auto reason = FollowLinks(file)) return failure(*reason);
  if (file.size() >= PATH_MAX) return failure(std::strerror(ENAMETOOLONG));

  const mode_t mask = umask(0);
  umask(mask);
  mode_t mode = 0666 & ~mask;  // a plain new file's permissions
  struct stat status {};
  if (stat(file.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return failure(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) return failure(NotAFile(status.st_mode));
    // Replacing a file one may not write would write it all the same.
    if (access(file.c_str(), W_OK) != 0) return failure(std::strerror(errno));
    mode = status.st_mode & 07777;
  }

  std::string temporary = file + ".XXXXXX";
  const InterruptGuard guard;
  const int fd = MakeTemporary(temporary);
  if (fd < 0) return failure(std::strerror(errno));
  fchmod(fd, mode);  // mkstemp makes the file private
  // A second descriptor, to sync the contents once `write` has closed its own.
  const int kept = dup(fd);
  const auto giveUp = [&](const std::string& reason) {
    unlink(temporary.c_str());
    if (kept >= 0) close(kept);
    return failure(reason);
  };
  if (kept < 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return giveUp(reason);
  }
  errno = 0;
  std::optional<std::string> written;
  try {
    written = write(fd);
  } catch (...) {  // out of memory, say: the temporary file goes all the same
    unlink(temporary.c_str());
    close(kept);
    throw;
  }
  if (written) return giveUp(*written);
  // The contents reach the disk before the name does, and the new name
  // before this returns: after a power cut the name is the old file or the
  // whole new one, never an empty one.
  if (fsync(kept) != 0) return giveUp(std::strerror(errno));
  close(kept);
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    return failure(reason);
  }
  const std::string folder = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/') + 1);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {  // a folder that cannot be opened for reading cannot be synced either
    const bool synced = fsync(directory) == 0 || errno == EINVAL;  // some file systems sync no folders
    const int error = errno;
    close(directory);
    if (!synced) return failure(std::string("its folder could not be synced (the new file is in place): ") +
                                std::strerror(error));
  }
  return std::nullopt;
}
