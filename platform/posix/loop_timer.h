// The seam's timer for a backend whose own loop polls descriptors (both
// Linux backends): an IntervalTimer, listed while it lives, so that the
// loop waits on the started ones and hands back those that came due.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/interval_timer.h"

namespace platform_posix {

class LoopTimer final : public backend::TimerPeer {
 public:
  explicit LoopTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) { All().push_back(this); }
  ~LoopTimer() override { std::erase(All(), this); }
  bool Start(unsigned milliseconds) override { return timer_.Start(milliseconds); }
  void Stop() override { timer_.Stop(); }

  // Adds the started timers' descriptors to `fds`.
  static void AddTo(std::vector<pollfd>& fds) {
    for (const LoopTimer* timer : All())
      if (timer->timer_.fd() >= 0) fds.push_back({timer->timer_.fd(), POLLIN, 0});
  }
  // Ticks the timers of the `count` descriptors from `fds` that are ready.
  // A tick may stop or destroy timers: each due one is looked up anew.
  static void TickReady(const pollfd* fds, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const auto due = std::find_if(All().begin(), All().end(),
                                    [&](const LoopTimer* timer) { return timer->timer_.fd() == fds[i].fd; });
      if (due != All().end() && (*due)->timer_.TakeExpirations()) (*due)->onTick_();
    }
  }

 private:
  static std::vector<LoopTimer*>& All() {
    static std::vector<LoopTimer*> all;
    return all;
  }

  std::function<void()> onTick_;
  IntervalTimer timer_;
};

}  // namespace platform_posix
