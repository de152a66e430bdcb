// Cross-checks frames against a second, independent computation in extended
// precision (long double) that, unlike the frame itself, never reduces an
// angle: it converts the wrapped doubled integer as it is, multiplies by pi
// and divides by 360. Either neighbour is accepted only where the exact value
// is a half-integer; everywhere else the pixel must match exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "figure/frame.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Non-tie quantities lie at least 3.8e-7 from a half-integer; the reference's
// own error is below 1e-11, so this window only ever holds true ties.
constexpr long double kTieWindow = 1e-8L;

struct Rounding {
  std::int32_t low, high;  // equal unless the exact value is a tie
  bool Allows(std::int32_t v) const { return v == low || v == high; }
};

Rounding RoundReference(long double q) {
  const long double below = std::floor(q);
  if (std::fabs(q - below - 0.5L) < kTieWindow) {
    return {static_cast<std::int32_t>(below), static_cast<std::int32_t>(below) + 1};
  }
  const auto n = static_cast<std::int32_t>(std::llround(q));
  return {n, n};
}

struct Direction {
  long double c, s;
};

Direction DirectionOf(std::int64_t degrees) {
  // Wrap 2 * degrees to 32 bits by hand, independently of DoubledDegrees.
  std::int64_t doubled = (2 * degrees) & 0xFFFFFFFF;
  if (doubled >= (std::int64_t{1} << 31)) doubled -= std::int64_t{1} << 32;
  const long double angle = static_cast<long double>(doubled) * kPi / 360.0L;
  return {std::cos(angle), std::sin(angle)};
}

std::int64_t Wrap32(std::int64_t v) {
  v &= 0xFFFFFFFF;
  return v >= (std::int64_t{1} << 31) ? v - (std::int64_t{1} << 32) : v;
}

// Checks every write of the frame of (angle, phase); returns how many failed.
int CheckAgainstReference(std::int32_t angle, std::int32_t phase) {
  const Frame frame = MakeFrame(angle, phase);
  const Direction a = DirectionOf(angle);
  const Direction aMinus = DirectionOf(Wrap32(std::int64_t{angle} - 90));
  const Direction aPlus = DirectionOf(Wrap32(std::int64_t{angle} + 90));
  const long double cosB = DirectionOf(phase).c;
  int failures = 0;
  auto expect = [&](bool ok, int index, const char *what) {
    if (!ok && ++failures <= 5) {
      ADD_FAILURE() << "state (" << angle << ", " << phase << ") write " << index << ": " << what << " is ("
                    << frame[index].x << ", " << frame[index].y << ")";
    }
  };

  for (int i = 0; i < kArmSteps; ++i) {
    const long double m = std::llround(i * i / 100.0L);
    const Rounding dx = RoundReference(a.c * m * cosB), dy = RoundReference(a.s * m * cosB);
    const int k = 4 * i;
    const PixelWrite &red1 = frame[k], &green1 = frame[k + 1];
    const PixelWrite &red3 = frame[k + 2], &green3 = frame[k + 3];
    expect(RoundReference(aMinus.c * i).Allows(red1.x - 200) && RoundReference(aMinus.s * i).Allows(red1.y - 200) &&
               red1.color == clRed,
           k, "first red point");
    expect(RoundReference(aPlus.c * i).Allows(red3.x - 200) && RoundReference(aPlus.s * i).Allows(red3.y - 200) &&
               red3.color == clRed,
           k + 2, "second red point");
    const std::int32_t bendX = green1.x - red1.x, bendY = green1.y - red1.y;
    expect(dx.Allows(bendX) && dy.Allows(bendY) && green1.color == clGreen, k + 1, "first green point");
    // Both green points of one i carry the same bend offset.
    expect(green3.x - red3.x == bendX && green3.y - red3.y == bendY && green3.color == clGreen, k + 3,
           "second green point");
  }
  for (int i = 0; i < kArmSteps; ++i) {
    const int k = 4 * kArmSteps + 2 * i;
    const PixelWrite &near = frame[k], &far = frame[k + 1];
    expect(RoundReference(a.c * i).Allows(near.x - 200) && RoundReference(a.s * i).Allows(near.y - 200) &&
               near.color == clRed,
           k, "main diameter point");
    expect(far.x == 400 - near.x && far.y == 400 - near.y && far.color == clRed, k + 1, "mirrored main diameter point");
  }
  return failures;
}

TEST(FrameReference, FirstTwoTurnsOfTheAnimation) {
  for (std::int32_t k = 0; k < 720; ++k) {
    ASSERT_EQ(CheckAgainstReference(k, 5 * k), 0) << "after " << k << " ticks";
  }
}

TEST(FrameReference, AroundTheWrapPoints) {
  constexpr std::int64_t k2To30 = std::int64_t{1} << 30;
  std::vector<std::int64_t> centres = {k2To30, -k2To30, INT32_MAX, INT32_MIN};
  for (std::int64_t centre : centres) {
    for (std::int64_t d = -200; d <= 200; ++d) {
      const auto v = static_cast<std::int32_t>(Wrap32(centre + d));
      ASSERT_EQ(CheckAgainstReference(v, 5), 0);
      ASSERT_EQ(CheckAgainstReference(12, v), 0);
      ASSERT_EQ(CheckAgainstReference(v, static_cast<std::int32_t>(Wrap32(5 * std::int64_t{v}))), 0);
    }
  }
}

TEST(FrameReference, RandomStates) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  for (int n = 0; n < 3000; ++n) {
    const std::int32_t angle = any(random), phase = any(random);
    ASSERT_EQ(CheckAgainstReference(angle, phase), 0);
  }
}

TEST(FrameReference, RepeatsEvery360Ticks) {
  // Angles are reduced to one turn before any rounding, so even the ties are
  // decided alike and frames 360 ticks apart are identical.
  for (std::int32_t k = 0; k < 360; ++k) {
    EXPECT_EQ(MakeFrame(k, 5 * k), MakeFrame(k + 360, 5 * k + 1800)) << k;
  }
}

}  // namespace
