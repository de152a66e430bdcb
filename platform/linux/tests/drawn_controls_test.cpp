// The controls both Linux windows draw: the button's caption and focus mark
// in the desktop's text colour, nothing outside the button, and the error
// box's sign drawn to its square at any scale.
#include "platform/linux/drawn_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace backend {
namespace {

constexpr std::uint32_t kOutside = 0x123456;

struct Pixels {
  int width, height;
  std::vector<std::uint32_t> data = std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, kOutside);
  RgbPixels view() { return {data.data(), width, height}; }
  std::uint32_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

// Whether `rgb` lies, channel by channel, between `from` and `to`.
bool Between(std::uint32_t rgb, std::uint32_t from, std::uint32_t to) {
  for (const int shift : {16, 8, 0}) {
    const int c = Channel(rgb, shift), a = Channel(from, shift), b = Channel(to, shift);
    if (c < std::min(a, b) || c > std::max(a, b)) return false;
  }
  return true;
}

TEST(DrawnControls, TheCaptionAndTheFocusMarkTakeTheTextColour) {
  const ButtonColours colours{.face = RGBColor(0x20, 0x20, 0x20), .text = RGBColor(0xF0, 0xF0, 0xA0)};
  const std::uint32_t face = XrgbOf(colours.face), text = XrgbOf(colours.text);
  const struct { bool pressed, focused; } cases[] = {{false, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    Pixels pixels{120, 40};
    const Rect button{10, 5, 110, 35};
    DrawPushButton(pixels.view(), button, "рисовать", 11, colours, c.pressed, c.focused, 1);
    // Inside the bevel and the frame only the face, the text colour and
    // blends of the two: no black caption on a dark face.
    int inText = 0;
    for (int y = button.top + 3; y < button.bottom - 3; ++y)
      for (int x = button.left + 3; x < button.right - 3; ++x) {
        const std::uint32_t pixel = pixels.At(x, y);
        EXPECT_TRUE(Between(pixel, face, text)) << std::hex << pixel << " at " << std::dec << x << "," << y;
        inText += pixel == text;
      }
    EXPECT_GT(inText, 10) << "pressed " << c.pressed << ", focused " << c.focused;
  }
}

TEST(DrawnControls, NothingIsDrawnOutsideTheButton) {
  const struct {
    const char* what;
    Rect button;
  } cases[] = {
      {"inside", {10, 5, 110, 35}},
      {"past the top left", {-30, -10, 50, 20}},
      {"past the bottom right", {90, 30, 200, 80}},
  };
  for (const auto& c : cases) {
    Pixels pixels{120, 40};
    DrawPushButton(pixels.view(), c.button, "рисовать", 11, {}, true, true, 2);
    bool drawn = false;
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x) {
        const bool inside = c.button.Contains(x, y);
        if (!inside) {
          EXPECT_EQ(pixels.At(x, y), kOutside) << c.what << " at " << x << "," << y;
        }
        drawn = drawn || (inside && pixels.At(x, y) != kOutside);
      }
    EXPECT_TRUE(drawn) << c.what;
  }
}

// The sign at 32 pixels (scale 1) and at 64 (scale 2): red around, white on
// the cross at the centre, and the cross as wide as the scale makes it.
TEST(DrawnControls, TheErrorSignFollowsItsSquare) {
  const auto crossWidth = [](const Pixels& pixels, const Rect& sign) {
    // White pixels along the row through the centre, where the strokes cross.
    int white = 0;
    const int y = (sign.top + sign.bottom) / 2;
    for (int x = sign.left; x < sign.right; ++x) white += pixels.At(x, y) == 0xFFFFFF;
    return white;
  };
  int widths[2] = {};
  for (const int scale : {1, 2}) {
    const int size = 32 * scale;
    Pixels pixels{300 * scale, 120 * scale};
    const ErrorBoxPlaces places{.sign = {12 * scale, 12 * scale, 12 * scale + size, 12 * scale + size},
                                .text = {56 * scale, 20 * scale, 200 * scale, 34 * scale},
                                .ok = {110 * scale, 80 * scale, 185 * scale, 105 * scale},
                                .textPixels = 12 * scale,
                                .okPixels = 11 * scale,
                                .unit = scale};
    DrawErrorBox(pixels.view(), places, "An error", false);
    const Rect& sign = places.sign;
    const int cx = (sign.left + sign.right) / 2, cy = (sign.top + sign.bottom) / 2;
    EXPECT_EQ(pixels.At(cx, cy), 0xFFFFFFu) << "scale " << scale;
    EXPECT_EQ(pixels.At(cx, sign.top + 2 * scale), 0xD91A1Au) << "scale " << scale;  // the disc above the cross
    EXPECT_EQ(pixels.At(sign.left, sign.top), XrgbOf(kDefaultButtonFace)) << "the corner stays the face";
    EXPECT_EQ(pixels.At(0, 0), XrgbOf(kDefaultButtonFace)) << "the whole box is filled";
    widths[scale - 1] = crossWidth(pixels, sign);
  }
  EXPECT_GT(widths[0], 0);
  EXPECT_GE(widths[1], 2 * widths[0] - 1);
  EXPECT_LE(widths[1], 2 * widths[0] + 1);
}

}  // namespace
}  // namespace backend
