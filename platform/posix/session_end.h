// The end of the session on a POSIX system: SIGTERM or SIGHUP. The handler
// sets a flag and writes to a pipe, so an event loop that watches the pipe's
// read end wakes up and sees the flag, even when the signal lands just
// before it waits. A signal ignored when the program starts (nohup) stays
// ignored. For any POSIX backend, whatever its loop.
#pragma once

#include <optional>
#include <string>

namespace platform_posix {

// The handlers are installed as the program starts, before main runs, in
// any program linked with this file. Returns a one-line reason where the
// pipe could not be made.
std::optional<std::string> WatchSessionEnd();
// The pipe's read end, for the loop to watch (-1 before WatchSessionEnd).
int SessionEndFd();
// Empties the pipe once the loop has woken up.
void DrainSessionEnd();
bool SessionEnded();

}  // namespace platform_posix
