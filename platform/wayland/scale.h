// The arithmetic of output scales, in wp_fractional_scale_v1's 120ths: a
// surface of a logical size shows round(size x scale / 120) device pixels.
// No Wayland here, so that it is tested on its own.
#pragma once

#include <algorithm>

namespace backend::wayland {

inline constexpr int kOneToOne = 120;  // a scale of 1

// round(size x scale / 120), half away from zero, as the protocol asks.
inline int DevicePixels(int logical, int scale120) { return (logical * scale120 + kOneToOne / 2) / kOneToOne; }

// The least logical size that shows at least `device` pixels at `scale120`
// (not every device size is one: at 1.25, 502 falls between 401 and 402).
inline int LogicalPixels(int device, int scale120) {
  int logical = std::max(1, (device * kOneToOne + scale120 / 2) / scale120);
  if (DevicePixels(logical, scale120) < device) ++logical;
  return logical;
}

// The logical pixels per inch of a desktop at that scale.
inline int PixelsPerInch(int scale120) { return (96 * scale120 + kOneToOne / 2) / kOneToOne; }

// The width of one line, whole device pixels, at that scale.
inline int LineUnit(int scale120) { return std::max(1, (scale120 + kOneToOne / 2) / kOneToOne); }

}  // namespace backend::wayland
