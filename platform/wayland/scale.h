// The arithmetic of output scales, in wp_fractional_scale_v1's 120ths: a
// surface of a logical size shows round(size x scale / 120) device pixels.
// No Wayland here, so that it is tested on its own.
#pragma once

#include <algorithm>
#include <climits>
#include <numeric>

namespace backend::wayland {

inline constexpr int kOneToOne = 120;  // a scale of 1

// A product of sizes and scales back in an int: the arithmetic is done in
// 64 bits and held to what an int holds, whatever a compositor or a command
// line says.
inline int HeldToInt(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// round(size x scale / 120), half away from zero, as the protocol asks.
inline int DevicePixels(int logical, int scale120) {
  return HeldToInt((static_cast<long long>(logical) * scale120 + kOneToOne / 2) / kOneToOne);
}

// The least logical size that shows at least `device` pixels at `scale120`
// (not every device size is one: at 1.25, 502 falls between 401 and 402).
inline int LogicalPixels(int device, int scale120) {
  const long long scale = std::max(scale120, 1);
  long long logical = std::max(1LL, (static_cast<long long>(device) * kOneToOne + scale / 2) / scale);
  if (DevicePixels(HeldToInt(logical), scale120) < device) ++logical;
  return HeldToInt(logical);
}

// The logical size a window asks for where it chooses its own: the least
// that shows at least `device` pixels and whose device size is whole (size x
// scale / 120 an integer: at 1.5 an even size, at 1.25 and 1.75 a multiple
// of 4), so that a compositor that rounds each of the surface's edges to the
// device pixels (KWin 6.7) shows the buffer pixel for pixel wherever it
// places it, rather than one column or row short and resampled. The window
// then has a few pixels of the form colour more than its layout. Not where
// a whole size lies more than kMostWholeStep logical pixels apart (scales
// in steps finer than twentieths), nor where it would show more than `most`
// device pixels: there the least size as above.
inline constexpr int kMostWholeStep = 20;
inline int WindowLogicalPixels(int device, int scale120, int most = INT_MAX) {
  const int logical = LogicalPixels(device, scale120);
  if (scale120 <= 0) return logical;
  const int step = kOneToOne / std::gcd(scale120, kOneToOne);
  if (step > kMostWholeStep) return logical;
  const int whole = HeldToInt((static_cast<long long>(logical) + step - 1) / step * step);
  return DevicePixels(whole, scale120) <= std::max(most, device) ? whole : logical;
}

// Without the fractional-scale protocol a surface's buffer has a whole
// scale, and the compositor resamples it to the output's: the whole scale
// nearest the output's in ratio, so that it is magnified or shrunk least
// (1.25 shows a buffer of scale 1 magnified 1.25 times rather than one of 2
// shrunk to 0.625; 1.5 and 1.75 take 2). The boundary between n and n + 1
// is their geometric mean: scale^2 <= n (n + 1) takes n.
inline int NearestWholeScale(int scale120) {
  const long long scale = std::max(scale120, kOneToOne);
  long long whole = scale / kOneToOne;
  if (scale * scale > whole * (whole + 1) * kOneToOne * kOneToOne) ++whole;
  return static_cast<int>(std::min<long long>(whole, 1000));
}

// The logical pixels per inch of a desktop at that scale.
inline int PixelsPerInch(int scale120) { return (96 * scale120 + kOneToOne / 2) / kOneToOne; }

// The width of one line, whole device pixels, at that scale.
inline int LineUnit(int scale120) { return std::max(1, (scale120 + kOneToOne / 2) / kOneToOne); }

}  // namespace backend::wayland
