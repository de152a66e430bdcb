// Files written all or nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Makes the file `path`: `write` fills a temporary file beside it, which is
// renamed over `path` only once `write` has succeeded, so a failure never
// leaves a partial file. `write` is given the temporary file's descriptor,
// closes it whatever happens, and returns the reason if it failed. Returns
// "cannot write 'PATH': REASON" on failure.
std::optional<std::string> WriteFileAtomically(const std::string& path,
                                               const std::function<std::optional<std::string>(int fd)>& write);
