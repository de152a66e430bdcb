// The size a toplevel takes from a configure: the compositor's where it
// gives one; where it leaves the size to the client (0 x 0), the size the
// window last had while floating, that is before it was maximised, tiled or
// full-screen, as xdg-shell asks (weston restores a window so). No Wayland
// here, so that it is tested on its own.
#pragma once

#include <optional>

namespace backend::wayland {

struct LogicalSize {
  int width = 1, height = 1;
  bool operator==(const LogicalSize&) const = default;
};

class FloatingSize {
 public:
  explicit FloatingSize(LogicalSize start) : floating_(start) {}

  // The size for a configure that gives `given` (none: the client's choice)
  // in a floating state or not.
  LogicalSize Configured(std::optional<LogicalSize> given, bool floating) {
    const LogicalSize size = given.value_or(floating_);
    floatingNow_ = floating;
    if (floating) floating_ = size;
    return size;
  }
  // The program sets a size itself: while floating, it is the one to come
  // back to.
  void Asked(LogicalSize size) {
    if (floatingNow_) floating_ = size;
  }

 private:
  LogicalSize floating_;
  bool floatingNow_ = true;
};

}  // namespace backend::wayland
