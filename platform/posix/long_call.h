// A call into a library that may wait without bound (fontconfig reading a
// font folder that holds a FIFO; a D-Bus library waiting on a bus that
// never answers), made where the loop cannot run meanwhile. Another thread
// keeps the session's end for it: SIGTERM or SIGHUP then ends the process
// at once with 0, as the loop would have (the program keeps nothing to
// save), and a call still waiting after a while is said once on stderr,
// under the command's name: "waiting for WHAT".
#pragma once

#include <functional>

namespace platform_posix {

// How long a call may take before it is said to be waited for.
inline constexpr int kSayWaitingAfterMs = 3000;

// Runs `call` on this thread, watched as above; where no thread can be had
// it runs unwatched.
void LongCall(const char* waitingFor, const std::function<void()>& call);

}  // namespace platform_posix
