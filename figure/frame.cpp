#include "figure/frame.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

// The angle whose doubled degree count is `doubled`, in radians.
//
// Double precision is enough because the doubled integer is first reduced
// modulo 720 (one full turn): the argument is then below 2*pi and exact to
// about 1e-16, and every rounded quantity of a frame that is not an exact tie
// lies at least 3.8e-7 from a half-integer, far beyond that error. Reducing
// keeps large and wrapped states exactly as precise as small ones.
double RadiansOfDoubled(std::int32_t doubled) {
  int turn = doubled % 720;
  if (turn < 0) turn += 720;
  return turn * std::numbers::pi / 360.0;
}

// Nearest integer, ties to even. Adding 1.5 * 2^52 leaves no bits below the
// units place, so the addition itself rounds, in the default round-to-nearest-
// even mode; subtracting it again is exact. This is what lrint does, without
// a library call per point. Exact for |value| < 2^51; a frame's values stay
// below 1000.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not carry excess precision");
std::int32_t Round(double value) {
  constexpr double kRoundingShift = 0x1.8p52;
  return static_cast<std::int32_t>((value + kRoundingShift) - kRoundingShift);
}

}  // namespace

void ComputeFrame(std::int32_t rotationAngle, std::int32_t bendPhase, Frame& out) {
  // The trigonometry depends only on the state, so it is done once per frame.
  const double a = RadiansOfDoubled(DoubledDegrees(rotationAngle));
  const double aMinus = RadiansOfDoubled(DoubledDegrees(rotationAngle, -90));
  const double aPlus = RadiansOfDoubled(DoubledDegrees(rotationAngle, 90));
  const double b = RadiansOfDoubled(DoubledDegrees(bendPhase));
  const double cosA = std::cos(a), sinA = std::sin(a);
  const double cosAMinus = std::cos(aMinus), sinAMinus = std::sin(aMinus);
  const double cosAPlus = std::cos(aPlus), sinAPlus = std::sin(aPlus);
  const double cosB = std::cos(b);

  PixelWrite* write = out.data();

  // Pass 1: the perpendicular diameter, each point followed by its parabola point.
  for (int i = 0; i < kArmSteps; ++i) {
    const double m = Round((i * i) / 100.0);  // bend length before scaling
    const std::int32_t dx = Round((cosA * m) * cosB);
    const std::int32_t dy = Round((sinA * m) * cosB);

    const std::int32_t x1 = Round(cosAMinus * i) + kCentreX;
    const std::int32_t y1 = Round(sinAMinus * i) + kCentreY;
    *write++ = {x1, y1, clRed};
    *write++ = {x1 + dx, y1 + dy, clGreen};

    const std::int32_t x3 = Round(cosAPlus * i) + kCentreX;
    const std::int32_t y3 = Round(sinAPlus * i) + kCentreY;
    *write++ = {x3, y3, clRed};
    *write++ = {x3 + dx, y3 + dy, clGreen};
  }

  // Pass 2: the main diameter. The far half mirrors the near half's rounded
  // offsets, so this diameter is always exactly symmetric about the centre.
  for (int i = 0; i < kArmSteps; ++i) {
    const std::int32_t ox = Round(cosA * i);
    const std::int32_t oy = Round(sinA * i);
    *write++ = {kCentreX + ox, kCentreY + oy, clRed};
    *write++ = {kCentreX - ox, kCentreY - oy, clRed};
  }
}
