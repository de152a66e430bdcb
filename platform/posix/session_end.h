// The end of the session on a POSIX system: SIGTERM or SIGHUP. The handlers
// are the executable's own (session_end_handlers.cpp), installed before
// anything else of the program runs; each sets a flag and writes to a
// pipe, so an event loop that watches the pipe's read end wakes up and sees
// the flag, even when the signal lands just before it waits. A signal
// ignored when the program starts (nohup) stays ignored. The loop, in a
// backend module, is lent what the handlers keep (UseSessionEnd). For any
// POSIX backend, whatever its loop.
#pragma once

#include <csignal>
#include <optional>
#include <string>

namespace platform_posix {

// What the handlers keep: the pipe's read end, the flag, and the errno of
// a failure to make the pipe (0: none).
struct SessionEndSignals {
  int readFd = -1;
  const volatile std::sig_atomic_t* ended = nullptr;
  int installError = 0;
};

// The executable's handlers, installed as the process starts (only in an
// executable linked with session_end_handlers.cpp).
SessionEndSignals SessionEndHandlers();

// The loop's side: takes what the executable lent. Until then no session
// end is seen.
void UseSessionEnd(const SessionEndSignals& signals);
// A one-line reason where the handlers could not be installed.
std::optional<std::string> WatchSessionEnd();
// The pipe's read end, for the loop to watch (-1 until lent).
int SessionEndFd();
// Empties the pipe once the loop has woken up.
void DrainSessionEnd();
bool SessionEnded();

}  // namespace platform_posix
