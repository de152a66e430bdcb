// What both Linux windows' event loops wait on besides their own
// connection: the session's end, the timers and a screen reader's
// descriptors. A backend adds these first and its connection last
// (platform/posix/event_loop.h).
#pragma once

#include <poll.h>

#include <vector>

#include "platform/linux/accessibility/service.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/loop_timer.h"
#include "platform/posix/session_end.h"

namespace backend {

inline void AddSharedSources(platform_posix::EventLoop& loop) {
  loop.AddDescriptor(platform_posix::SessionEndFd, platform_posix::DrainSessionEnd);
  loop.AddSource(
      [](std::vector<pollfd>& fds, int&) {
        platform_posix::LoopTimer::AddTo(fds);
        return false;
      },
      platform_posix::LoopTimer::TickReady);
  loop.AddSource(
      [](std::vector<pollfd>& fds, int& timeout) {
        accessibility::Prepare(fds, timeout);
        return false;
      },
      accessibility::Dispatch);
}

}  // namespace backend
