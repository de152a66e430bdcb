// The draw and tick operations against a window that records what it is told.
#include "figure/animation.h"

#include <gtest/gtest.h>

#include <climits>
#include <variant>
#include <vector>

#include "figure/raster.h"

namespace {

// A client area the size of the program's window.
constexpr int kClientWidth = 442, kClientHeight = 384;

// Has no members, so any two compare equal; it marks only where a repaint falls among the writes.
struct RepaintCall {
  friend bool operator==(const RepaintCall&, const RepaintCall&) = default;
};
using WindowCall = std::variant<PixelWrite, RepaintCall>;

// Keeps both kinds of call in one list, so a test can check their order relative to each other.
class RecordingWindow final : public FigureWindow {
 public:
  void WritePixel(std::int32_t x, std::int32_t y, TColor color) override {
    calls.emplace_back(PixelWrite{x, y, color});
  }
  void Repaint() override { calls.emplace_back(RepaintCall{}); }
  std::vector<WindowCall> calls;
};

// The calls a plain draw should make: each PixelWrite of the frame becomes one WindowCall, with no
// repaint among them.
std::vector<WindowCall> FrameCalls(std::int32_t angle, std::int32_t phase) {
  const Frame frame = MakeFrame(angle, phase);
  return {frame.begin(), frame.end()};
}

TEST(Draw, WritesTheCurrentFrameInOrderWithoutClearingOrAdvancing) {
  const AnimationState state{37, 185};
  RecordingWindow window;
  Draw(state, window);
  EXPECT_EQ(window.calls, FrameCalls(37, 185));
  EXPECT_EQ(state.RotationAngle, 37);
  EXPECT_EQ(state.BendPhase, 185);
}

// The expected frame is (1, 5), not (0, 0), so drawing before advancing would fail.
TEST(Tick, AdvancesThenRepaintsThenDrawsTheNewFrame) {
  AnimationState state;
  RecordingWindow window;
  Tick(state, window);
  EXPECT_EQ(state.RotationAngle, 1);
  EXPECT_EQ(state.BendPhase, 5);
  std::vector<WindowCall> expected{RepaintCall{}};
  const auto frame = FrameCalls(1, 5);
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(window.calls, expected);
}

// When the step runs, only the repaint has been recorded and the state has already moved on.
TEST(Tick, HandsTheDrawToTheGivenStepAfterRepainting) {
  AnimationState state;
  RecordingWindow window;
  std::vector<AnimationState> seenByDraw;
  Tick(state, window, [&] {
    EXPECT_EQ(window.calls, std::vector<WindowCall>{RepaintCall{}});
    seenByDraw.push_back(state);
  });
  ASSERT_EQ(seenByDraw.size(), 1u);
  EXPECT_EQ(seenByDraw[0].RotationAngle, 1);
  EXPECT_EQ(seenByDraw[0].BendPhase, 5);
}

// A 1 x 1 window suffices because only the counters matter. They are not reduced to a full turn:
// 1000 steps of 5 give 5000.
TEST(Tick, StateAfterManyTicks) {
  AnimationState state;
  Raster window(1, 1, 0);
  for (int k = 0; k < 1000; ++k) Tick(state, window);
  EXPECT_EQ(state.RotationAngle, 1000);
  EXPECT_EQ(state.BendPhase, 5000);
}

// INT32_MAX - 2 plus 5 is three past the maximum, and the first of those three lands on INT32_MIN,
// giving INT32_MIN + 2.
TEST(Tick, CountersWrapAroundWithoutOverflow) {
  AnimationState state{INT32_MAX, INT32_MAX - 2};
  Raster window(1, 1, 0);
  Tick(state, window);
  EXPECT_EQ(state.RotationAngle, INT32_MIN);
  EXPECT_EQ(state.BendPhase, INT32_MIN + 2);
}

// The picture a client area shows through a sequence of clicks and ticks.
class ClientArea : public testing::Test {
 protected:
  // Differs from the figure's red and green, so a leftover point shows up in the comparison.
  static constexpr TColor kBackground = 0xC0C0C0;
  Raster Expected(std::int32_t angle, std::int32_t phase) {
    Raster r(kClientWidth, kClientHeight, kBackground);
    Draw(AnimationState{angle, phase}, r);
    return r;
  }
  // Walks the size of `a`, so `b` must be at least as large; the rasters here share one size.
  static bool SamePicture(const Raster& a, const Raster& b) {
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.At(x, y) != b.At(x, y)) return false;
    return true;
  }
  AnimationState state;
  Raster window{kClientWidth, kClientHeight, kBackground};
};

TEST_F(ClientArea, ClickBeforeTheFirstTickDrawsTheRestingFrame) {
  Draw(state, window);
  EXPECT_TRUE(SamePicture(window, Expected(0, 0)));
  EXPECT_EQ(state.RotationAngle, 0);
}

// Points left over from an earlier frame would differ from a picture drawn on a fresh background.
TEST_F(ClientArea, TickErasesTheOldFigure) {
  Draw(state, window);
  Tick(state, window);
  EXPECT_TRUE(SamePicture(window, Expected(1, 5)));
  Tick(state, window);
  EXPECT_TRUE(SamePicture(window, Expected(2, 10)));
}

// The same state gives the same writes in the same order, so drawing again replaces each pixel
// with its own colour.
TEST_F(ClientArea, ClickAfterATickChangesNothing) {
  Tick(state, window);
  Draw(state, window);
  EXPECT_TRUE(SamePicture(window, Expected(1, 5)));
}

TEST_F(ClientArea, ClickOverAnOldFigureKeepsBoth) {
  Draw(state, window);  // frame (0, 0) stays: drawing does not erase
  state = {90, 0};
  Draw(state, window);
  // In the resting frame i = 10 puts a red point at (200, 190), and its bend of round(100 / 100) =
  // 1 sets the green one at x = 201. At angle 90 the parabola lies at y >= 200 and cannot reach
  // it.
  EXPECT_EQ(window.At(201, 190), clGreen);  // the resting parabola, untouched
  EXPECT_EQ(window.At(200, 300), clRed);    // the turned diameter pointing down
}

}  // namespace
