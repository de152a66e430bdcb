/*
 * Paints push buttons and a whole error box straight into a caller's pixel buffer, one 32-bit
 * value a pixel. DrawErrorBox lays down the background, then the sign, the text and the OK button,
 * which it draws through DrawPushButton. Flat areas all go through FillRgb, which does the
 * clipping to the buffer; the sign clips its own loops and blends with what is already there, so
 * later steps rely on earlier ones. Nothing is kept between calls.
 */
#include "platform/linux/drawn_controls.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/shared/button_look.h"
#include "platform/shared/error_box_layout.h"

namespace backend {

// Right and bottom are exclusive. An area that is empty, inverted or wholly outside the buffer
// paints nothing, so callers may pass the raw result of an intersection.
void FillRgb(const RgbPixels& pixels, const Rect& area, std::uint32_t rgb) {
  const int left = std::max(area.left, 0), right = std::min(area.right, pixels.width);
  if (pixels.data == nullptr || left >= right) return;
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, pixels.height); ++y) {
    // Rows follow each other without padding: the stride is the width, in pixels.
    std::uint32_t* row = pixels.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width);
    std::fill(row + left, row + right, rgb);
  }
}

void DrawPushButton(const RgbPixels& pixels, const Rect& r, const std::string& caption, int fontPixels,
                    const ButtonColours& colours, bool pressed, bool focused, int unit) {
  const ButtonLook look = PushButtonLook(r, XrgbOf(colours.face), XrgbOf(colours.text), pressed, focused, unit);
  const auto clipped = [&](const Rect& a) {
    return Rect{std::max(a.left, r.left), std::max(a.top, r.top), std::min(a.right, r.right),
                std::min(a.bottom, r.bottom)};
  };
  // The order is the stacking: fills under the caption, the caption, then the fills that must
  // cover it.
  for (const ButtonFill& f : look.under) FillRgb(pixels, clipped(f.area), f.rgb);
  DrawCentredSansText(pixels, caption, fontPixels, look.caption, r, XrgbOf(colours.text));
  for (const ButtonFill& f : look.over) FillRgb(pixels, clipped(f.area), f.rgb);
}

namespace {

// The error sign at `sign`: a red disc with a white cross, as designed on
// ErrorBoxLayout's square (the cross's ends 10 from its corners, 3 wide)
// and scaled to the square's size; its edges smoothed (each pixel sampled
// 4 x 4 times).
void DrawSign(const RgbPixels& pixels, const Rect& sign) {
  const double size = sign.Width(), scale = size / ErrorBoxLayout::kSign;
  const double cx = (sign.left + sign.right) / 2.0, cy = (sign.top + sign.bottom) / 2.0, radius = size / 2.0;
  const double a = 10 * scale, b = size - 10 * scale, half = 1.5 * scale;  // the cross's ends; half its width
  const auto onCross = [&](double x, double y) {
    const auto near = [&](double x0, double y0, double x1, double y1) {  // the distance to the stroke
      const double dx = x1 - x0, dy = y1 - y0;
      // Clamping to the segment's ends makes them round.
      const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= half;
    };
    return near(a, a, b, b) || near(b, a, a, b);
  };
  for (int py = std::max(sign.top, 0); py < std::min(sign.bottom, pixels.height); ++py) {
    for (int px = std::max(sign.left, 0); px < std::min(sign.right, pixels.width); ++px) {
      int disc = 0, cross = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
          // Cross samples are counted only inside the disc, so `disc - cross` below cannot go
          // negative.
          if (std::hypot(x - cx, y - cy) > radius) continue;
          ++disc;
          cross += onCross(x - sign.left, y - sign.top);
        }
      std::uint32_t& pixel = pixels.data[static_cast<std::size_t>(py) * static_cast<std::size_t>(pixels.width) + px];
      const auto mix = [&](int shift, unsigned red) {
        const unsigned was = pixel >> shift & 0xFF;
        // The weights add up to 16 and the 8 rounds: over black, 8 disc samples and no cross give
        // red (217 * 8 + 8) / 16 = 109.
        const unsigned value = (was * (16 - disc) + red * (disc - cross) + 255u * cross + 8) / 16;
        return std::uint32_t{value} << shift;
      };
      pixel = mix(16, 0xD9) | mix(8, 0x1A) | mix(0, 0x1A);
    }
  }
}

}  // namespace

void DrawErrorBox(const RgbPixels& pixels, const ErrorBoxPlaces& places, const std::string& text, bool okPressed) {
  // DrawSign writes to the buffer without a null check of its own.
  if (pixels.data == nullptr) return;
  const Rect whole{0, 0, pixels.width, pixels.height};
  FillRgb(pixels, whole, XrgbOf(kDefaultButtonFace));
  DrawSign(pixels, places.sign);
  DrawSansText(pixels, text, places.textPixels, places.text.left, places.text.top, whole);
  DrawPushButton(pixels, places.ok, "OK", places.okPixels, ButtonColours{}, okPressed, true, places.unit);
}

}  // namespace backend
