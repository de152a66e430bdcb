// Files written all or nothing, as careful tools write them.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Makes the file `path`: `write` fills a temporary file beside it, which is
// renamed over the file only once `write` has succeeded, so a failure never
// leaves a partial file, and neither does SIGINT, SIGTERM or SIGHUP while it
// is written. A symbolic link is written through: its target is replaced,
// the link stays. Only a regular file (or nothing) is replaced, and only one
// the caller may write: a device, a FIFO, a socket or a folder is refused.
// A replaced file keeps its permissions. `write` is given the temporary
// file's descriptor, closes it whatever happens, and returns the reason if
// it failed. Returns "cannot write 'PATH': REASON" on failure.
std::optional<std::string> WriteFileAtomically(const std::string& path,
                                               const std::function<std::optional<std::string>(int fd)>& write);
