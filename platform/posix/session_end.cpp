/*
 * Holds one copy of the lent signals for the loop's queries; its flag pointer stays live, so
 * SessionEnded sees a signal that lands after the lending.
 */
#include "platform/posix/session_end.h"

#include <unistd.h>

#include <cstring>

namespace platform_posix {
namespace {

SessionEndSignals gLent;

}  // namespace

void UseSessionEnd(const SessionEndSignals& signals) { gLent = signals; }

std::optional<std::string> WatchSessionEnd() {
  if (gLent.ended == nullptr) return std::string("cannot watch for the end of the session: no handlers");
  if (gLent.installError == 0) return std::nullopt;
  return std::string("cannot watch for the end of the session: ") + std::strerror(gLent.installError);
}

int SessionEndFd() { return gLent.readFd; }

void DrainSessionEnd() {
  char bytes[16];
  // Relies on the read end being non-blocking: once the pipe is empty, read fails with -1 instead
  // of stalling the loop.
  while (gLent.readFd >= 0 && read(gLent.readFd, bytes, sizeof bytes) > 0) {
  }
}

bool SessionEnded() { return gLent.ended != nullptr && *gLent.ended != 0; }

}  // namespace platform_posix
