/*
 * Runs a periodic timer on one timerfd, which each Start replaces with a new one and Stop closes.
 */
#include "platform/posix/interval_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace platform_posix {

namespace {

timespec Span(unsigned milliseconds) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(milliseconds / 1000);
  // The nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  span.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  return span;
}

}  // namespace

bool IntervalTimer::Start(unsigned milliseconds, unsigned firstAfter) {
  Stop();
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return false;
  itimerspec period{};
  period.it_interval = Span(milliseconds);
  period.it_value = Span(firstAfter != 0 ? firstAfter : milliseconds);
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
  // The descriptor does not block, so the read fails at once when nothing is due. A successful
  // read resets the count: three missed ticks give one true, then false.
  return fd_ >= 0 && read(fd_, &expirations, sizeof expirations) == sizeof expirations && expirations != 0;
}

}  // namespace platform_posix
