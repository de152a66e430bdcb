// One frame of the figure: the ordered pixel writes that draw it for a state.
//
// The figure turns about the centre (200, 200). Pass 1 walks the arm parameter
// i = 0..200 along the diameter perpendicular to the main direction, writing a
// red point on each side and, beside each, a green parabola point shifted along
// the main direction by round(i*i/100) scaled with cos(BendPhase). Pass 2 then
// writes the main diameter, both halves, in red. Where two writes hit the same
// pixel the later one wins, so the order is part of the picture.
#pragma once

#include <array>
#include <cstdint>

#include "base/color.h"

struct PixelWrite {
  std::int32_t x;
  std::int32_t y;
  TColor color;
  friend bool operator==(const PixelWrite&, const PixelWrite&) = default;
};

inline constexpr std::int32_t kCentreX = 200;
inline constexpr std::int32_t kCentreY = 200;
inline constexpr int kArmSteps = 201;  // i = 0..200
inline constexpr int kFrameWrites = 6 * kArmSteps;

using Frame = std::array<PixelWrite, kFrameWrites>;

// Fills `out` with the frame of state (rotationAngle, bendPhase), both in whole
// degrees. Every state is valid, coordinates may fall outside any window, and
// nothing is allocated.
void ComputeFrame(std::int32_t rotationAngle, std::int32_t bendPhase, Frame& out);

inline Frame MakeFrame(std::int32_t rotationAngle, std::int32_t bendPhase) {
  Frame frame;
  ComputeFrame(rotationAngle, bendPhase, frame);
  return frame;
}

// Signed 32-bit arithmetic that wraps modulo 2^32, as the animation requires,
// done in unsigned arithmetic so that it never overflows.
constexpr std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The integer 2 * (degrees + shift), formed in wrapping 32-bit arithmetic with
// the shift applied before the doubling. A doubled value that leaves the 32-bit
// range wraps, which turns that angle by 2^31 degrees.
constexpr std::int32_t DoubledDegrees(std::int32_t degrees, std::int32_t shift = 0) {
  const std::int32_t shifted = WrappingAdd(degrees, shift);
  return WrappingAdd(shifted, shifted);
}
