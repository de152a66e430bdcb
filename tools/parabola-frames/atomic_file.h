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
// A replaced file keeps its permissions. The file's contents are synced to
// the disk before the rename and its folder after, so that after a power
// cut the name holds the old file or the whole new one. `write` is given
// the temporary file's descriptor, closes it whatever happens, and returns
// the reason if it failed; an exception it throws goes on to the caller,
// the temporary file removed. Returns "cannot write 'PATH': REASON" on
// failure.
std::optional<std::string> WriteFileAtomically(const std::string& path,
                                               const std::function<std::optional<std::string>(int fd)>& write);
