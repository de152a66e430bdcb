// The frame's exact writes and end pixels at states whose picture is known.
#include "figure/frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <utility>

namespace {

constexpr std::int32_t k2To30 = 1 << 30;

// Index of the writes for arm parameter i in each pass.
constexpr int Pass1(int i) { return 4 * i; }
constexpr int Pass2(int i) { return 4 * kArmSteps + 2 * i; }

// The colour each pixel ends with once the frame is applied in order, with no
// clipping.
std::map<std::pair<int, int>, TColor> EndPixels(const Frame& frame) {
  std::map<std::pair<int, int>, TColor> pixels;
  for (const PixelWrite& w : frame) pixels[{w.x, w.y}] = w.color;
  return pixels;
}

int CountColor(const std::map<std::pair<int, int>, TColor>& pixels, TColor color) {
  int n = 0;
  for (const auto& [point, c] : pixels) n += c == color;
  return n;
}

TEST(Frame, OrderAndColoursAtRest) {
  const Frame frame = MakeFrame(0, 0);
  // The frame opens with four writes to the centre: red, green, red, green.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(frame[k], (PixelWrite{200, 200, k % 2 == 0 ? clRed : clGreen})) << k;
  }
  // At i = 10 the bend length is 1.
  EXPECT_EQ(frame[Pass1(10) + 0], (PixelWrite{200, 190, clRed}));
  EXPECT_EQ(frame[Pass1(10) + 1], (PixelWrite{201, 190, clGreen}));
  EXPECT_EQ(frame[Pass1(10) + 2], (PixelWrite{200, 210, clRed}));
  EXPECT_EQ(frame[Pass1(10) + 3], (PixelWrite{201, 210, clGreen}));
  EXPECT_EQ(frame[Pass2(10) + 0], (PixelWrite{210, 200, clRed}));
  EXPECT_EQ(frame[Pass2(10) + 1], (PixelWrite{190, 200, clRed}));
  // The parabola's arm ends lie far outside any client area and are kept.
  EXPECT_EQ(frame[Pass1(200) + 1], (PixelWrite{600, 0, clGreen}));
  EXPECT_EQ(frame[Pass1(200) + 3], (PixelWrite{600, 400, clGreen}));
  EXPECT_EQ(frame.back(), (PixelWrite{0, 200, clRed}));
}

// Every write of the frame at states where the figure is axis-aligned.
struct AxisAlignedCase {
  std::int32_t bendPhase;
  int bendSign;  // the parabola opens towards +x (1), -x (-1) or lies flat (0)
};

class AxisAlignedFrame : public testing::TestWithParam<AxisAlignedCase> {};

TEST_P(AxisAlignedFrame, EveryWrite) {
  const auto [phase, sign] = GetParam();
  const Frame frame = MakeFrame(0, phase);
  for (int i = 0; i < kArmSteps; ++i) {
    const int m = (i * i + 50) / 100;  // no i*i ends in 50, so this never ties
    const int bend = sign * m;
    SCOPED_TRACE(i);
    EXPECT_EQ(frame[Pass1(i) + 0], (PixelWrite{200, 200 - i, clRed}));
    EXPECT_EQ(frame[Pass1(i) + 1], (PixelWrite{200 + bend, 200 - i, clGreen}));
    EXPECT_EQ(frame[Pass1(i) + 2], (PixelWrite{200, 200 + i, clRed}));
    EXPECT_EQ(frame[Pass1(i) + 3], (PixelWrite{200 + bend, 200 + i, clGreen}));
    EXPECT_EQ(frame[Pass2(i) + 0], (PixelWrite{200 + i, 200, clRed}));
    EXPECT_EQ(frame[Pass2(i) + 1], (PixelWrite{200 - i, 200, clRed}));
  }
}

INSTANTIATE_TEST_SUITE_P(States, AxisAlignedFrame,
                         testing::Values(AxisAlignedCase{0, 1}, AxisAlignedCase{90, 0}, AxisAlignedCase{180, -1},
                                         AxisAlignedCase{270, 0}, AxisAlignedCase{360, 1}, AxisAlignedCase{-180, -1},
                                         AxisAlignedCase{k2To30 - 64, 1}, AxisAlignedCase{k2To30 - 64 - 90, 0}));

TEST(Frame, EndPixelsAtRest) {
  const auto pixels = EndPixels(MakeFrame(0, 0));
  EXPECT_EQ(CountColor(pixels, clRed), 787);
  EXPECT_EQ(CountColor(pixels, clGreen), 400);
  // The centre is written six times and pass 2 writes it last.
  EXPECT_EQ(pixels.at({200, 200}), clRed);
  // Up to i = 7 the bend length is 0 and each green write covers its red one.
  for (int d = 1; d <= 7; ++d) {
    EXPECT_EQ(pixels.at({200, 200 - d}), clGreen) << d;
    EXPECT_EQ(pixels.at({200, 200 + d}), clGreen) << d;
  }
  EXPECT_EQ(pixels.at({200, 192}), clRed);
  EXPECT_EQ(pixels.at({200, 208}), clRed);
}

TEST(Frame, FlatBendTurnsThePerpendicularDiameterGreen) {
  const auto pixels = EndPixels(MakeFrame(0, 90));
  EXPECT_EQ(pixels.size(), 801u);
  for (int y = 0; y <= 400; ++y) {
    if (y == 200) continue;
    EXPECT_EQ(pixels.at({200, y}), clGreen) << y;
  }
  for (int x = 0; x <= 400; ++x) EXPECT_EQ(pixels.at({x, 200}), clRed) << x;
}

TEST(Frame, NoPointBesidesTheFirstFallsOnTheCentre) {
  for (const auto& [angle, phase] : {std::pair{0, 0}, {37, 185}, {45, 45}, {300, 11}}) {
    const Frame frame = MakeFrame(angle, phase);
    for (int i = 1; i < kArmSteps; ++i) {
      for (int k : {Pass1(i), Pass1(i) + 2, Pass2(i), Pass2(i) + 1}) {
        EXPECT_FALSE(frame[k].x == 200 && frame[k].y == 200) << angle << " " << i;
      }
    }
  }
}

// States whose doubled angles wrap give exactly the frame of a small state.
struct EquivalentStates {
  const char* name;
  std::int32_t angle, phase;
  std::int32_t smallAngle, smallPhase;
};

class WrappedState : public testing::TestWithParam<EquivalentStates> {};

TEST_P(WrappedState, MatchesSmallState) {
  const auto& c = GetParam();
  EXPECT_EQ(MakeFrame(c.angle, c.phase), MakeFrame(c.smallAngle, c.smallPhase));
}

INSTANTIATE_TEST_SUITE_P(Wraps, WrappedState,
                         testing::Values(
                             // 2^30 = 64 (mod 360); past it the doubled phase wraps: 128 degrees back.
                             EquivalentStates{"PhaseJustBelowWrap", 7, k2To30 - 4, 7, 60},
                             EquivalentStates{"PhaseJustPastWrap", 7, k2To30 + 1, 7, 297},
                             // From 2^30 + 90 all three rotation integers have wrapped alike.
                             EquivalentStates{"RotationPastWrap", k2To30 + 90, 5, 26, 5},
                             EquivalentStates{"Extremes", INT32_MAX, INT32_MAX, -1, -1},
                             EquivalentStates{"Minimum", INT32_MIN, INT32_MIN, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, RotationWrapDistortsTheFigureInTheWrapWindow) {
  // At 2^30 - 50 only 2*(A + 90) has wrapped: that half-arm points at -24
  // degrees while the main diameter points at 14 and the other half at 284.
  const Frame distorted = MakeFrame(k2To30 - 50, 0);
  const Frame mainAt14 = MakeFrame(14, 0);     // a = 14
  const Frame plusArmAt = MakeFrame(-114, 0);  // a+ = -24
  const Frame minusArmAt = MakeFrame(14, 0);   // a- = 284 = 14 - 90 (mod 360)
  for (int i = 0; i < kArmSteps; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(distorted[Pass2(i)], mainAt14[Pass2(i)]);
    EXPECT_EQ(distorted[Pass2(i) + 1], mainAt14[Pass2(i) + 1]);
    EXPECT_EQ(distorted[Pass1(i)], minusArmAt[Pass1(i)]);
    EXPECT_EQ(distorted[Pass1(i) + 2], plusArmAt[Pass1(i) + 2]);
  }
}

TEST(DoubledDegrees, WrapsInsteadOfOverflowing) {
  EXPECT_EQ(DoubledDegrees(10), 20);
  EXPECT_EQ(DoubledDegrees(10, -90), -160);
  EXPECT_EQ(DoubledDegrees(k2To30), INT32_MIN);
  EXPECT_EQ(DoubledDegrees(k2To30 - 90, 90), INT32_MIN);
  EXPECT_EQ(DoubledDegrees(INT32_MAX), -2);
  EXPECT_EQ(DoubledDegrees(INT32_MAX, 90), 178);  // the shift itself wraps first
  EXPECT_EQ(DoubledDegrees(INT32_MIN, -90), -180);
}

}  // namespace
