#include "platform/posix/interval_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace platform_posix {

bool IntervalTimer::Start(unsigned milliseconds) {
  Stop();
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return false;
  itimerspec period{};
  period.it_interval.tv_sec = static_cast<time_t>(milliseconds / 1000);
  period.it_interval.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  period.it_value = period.it_interval;
  if (timerfd_settime(fd_, 0, &period, nullptr) != 0) {
    Stop();
    return false;
  }
  return true;
}

void IntervalTimer::Stop() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

bool IntervalTimer::TakeExpirations() {
  std::uint64_t expirations = 0;
  return fd_ >= 0 && read(fd_, &expirations, sizeof expirations) == sizeof expirations && expirations != 0;
}

}  // namespace platform_posix
