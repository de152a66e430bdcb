// A periodic timer on a file descriptor, for an event loop that waits on
// descriptors (both Linux backends' own). Its count of expirations
// since the last read merges ticks that fell due while the program could
// not run (a slow handler, a stopped process, a busy machine) into one, and
// the rate holds on the timer's own schedule.
#pragma once

namespace platform_posix {

class IntervalTimer {
 public:
  IntervalTimer() = default;
  IntervalTimer(const IntervalTimer&) = delete;
  IntervalTimer& operator=(const IntervalTimer&) = delete;
  ~IntervalTimer() { Stop(); }

  // Starts (again) with this period, the first time after `firstAfter`
  // milliseconds (0: after one period); false where the system gives no
  // timer.
  bool Start(unsigned milliseconds, unsigned firstAfter = 0);
  void Stop();
  // The descriptor to wait on while started (readable when due), else -1.
  int fd() const { return fd_; }
  // Whether the timer fell due since the last call; empties the count.
  bool TakeExpirations();

 private:
  int fd_ = -1;
};

}  // namespace platform_posix
