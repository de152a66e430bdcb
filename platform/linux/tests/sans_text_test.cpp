// The Linux windows' text: sized to fit a cell, measured line by line, and
// drawn only inside its clip, wherever it starts (the sanitizers' build
// runs this too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/linux/sans_text.h"

namespace backend {
namespace {

// The background the tests start from. Inked takes every pixel of another value for ink, blended
// edges included.
constexpr std::uint32_t kWhite = 0xFFFFFF;

TEST(SansText, TheFittingSizeIsTheLargestWhoseLineFitsTheCell) {
  // Checks the limit from both sides: the line at `size` is no higher than the cell, and one size
  // more is too high. `second` is the height.
  for (const int cell : {8, 13, 20, 31, 64}) {
    const int size = SansSizeFitting(cell);
    EXPECT_LE(SansTextSize("0", size).second, cell) << cell;
    EXPECT_GT(SansTextSize("0", size + 1).second, cell) << cell;
  }
}

TEST(SansText, LinesAreMeasuredOneUnderAnother) {
  const auto [oneWidth, oneHeight] = SansTextSize("рисовать", 12);
  // Stops here when no font was found, since the comparisons below would say nothing about widths
  // of 0.
  ASSERT_GT(oneWidth, 0) << "no sans face found";
  ASSERT_GT(oneHeight, 0);
  // "OK" is narrower than the first line, so it adds no width, only a second line of the same
  // height with no gap between.
  const auto [twoWidth, twoHeight] = SansTextSize("рисовать\nOK", 12);
  EXPECT_EQ(twoWidth, oneWidth) << "the widest line";
  EXPECT_EQ(twoHeight, 2 * oneHeight);
  EXPECT_GT(SansTextSize("рисовать рисовать", 12).first, oneWidth);
  EXPECT_EQ(SansTextSize("", 12).first, 0);
}

// Where `pixels` (width w) differs from white: the bounding box.
Rect Inked(const std::vector<std::uint32_t>& pixels, int w) {
  // Starts inside out, so the first inked pixel sets all four edges; with no ink it stays so and
  // counts as empty. In a width of 60, index 125 alone is x = 5, y = 2 and gives {5, 2, 6, 3},
  // right and bottom being exclusive.
  Rect box{w, static_cast<int>(pixels.size()) / w, 0, 0};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] == kWhite) continue;
    const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
  }
  return box;
}

TEST(SansText, DrawnOnlyInsideTheClipWhereverItStarts) {
  constexpr int w = 60, h = 30;
  const struct {
    const char* what;
    int x, y;
    Rect clip;
  } cases[] = {
      {"inside", 2, 2, {0, 0, w, h}},
      {"clipped to a part", 2, 2, {10, 5, 30, 12}},
      {"starting left of and above the pixels", -25, -6, {0, 0, w, h}},
      {"running past the right and the bottom", w - 12, h - 8, {0, 0, w, h}},
      {"a clip larger than the pixels", 40, 20, {-100, -100, 500, 500}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> pixels(w * h, kWhite);
    DrawSansText({pixels.data(), w, h}, "рисовать OK", 14, c.x, c.y, c.clip);
    const Rect inked = Inked(pixels, w);
    // Needed before the four checks, because the inside-out box of an undrawn text would pass them
    // all.
    ASSERT_FALSE(inked.Empty()) << c.what << ": nothing drawn";
    // The limit is the clip cut down to the pixels: {-100, -100, 500, 500} becomes 0, 0, 60, 30.
    EXPECT_GE(inked.left, std::max(c.clip.left, 0)) << c.what;
    EXPECT_GE(inked.top, std::max(c.clip.top, 0)) << c.what;
    EXPECT_LE(inked.right, std::min(c.clip.right, w)) << c.what;
    EXPECT_LE(inked.bottom, std::min(c.clip.bottom, h)) << c.what;
  }
}

TEST(SansText, CentredOnTheArea) {
  constexpr int w = 120, h = 40;
  std::vector<std::uint32_t> pixels(w * h, kWhite);
  DrawCentredSansText({pixels.data(), w, h}, "OK", 14, {0, 0, w, h}, {0, 0, w, h});
  const Rect inked = Inked(pixels, w);
  // Compares opposite margins: ink from 48 to 71 in a width of 120 leaves 48 and 49.
  ASSERT_FALSE(inked.Empty());
  // The ink's margins left and right differ by the glyphs' own bearings only.
  EXPECT_LE(std::abs(inked.left - (w - inked.right)), 3);
  // Looser than the width, as a line also keeps room below the baseline that "OK" does not use.
  EXPECT_LE(std::abs(inked.top - (h - inked.bottom)), 6);
}

}  // namespace
}  // namespace backend
