// The push button as the desktop the program was designed for draws one, in
// device pixels: the rectangles to fill, in order, and where the caption
// goes. The backends that draw their own controls paint it
// (platform/linux/drawn_controls.h for both Linux windows).
#pragma once

#include <cstdint>
#include <vector>

#include "base/rect.h"

namespace backend {

struct ButtonFill {
  Rect area;
  std::uint32_t rgb;  // 0xRRGGBB
};

struct ButtonLook {
  std::vector<ButtonFill> under;  // the face, the frame and the bevel: before the caption
  Rect caption;                   // the caption, in the text colour, is centred on this
  std::vector<ButtonFill> over;   // the focus mark: after the caption
};

// A button at `r` with the face colour `faceRgb`: a raised bevel, sunk while
// pressed; with the keyboard, a dark frame and a dotted mark in the text
// colour `textRgb` around the caption. `unit` is the width of one line
// (whole device pixels, for the scale). Nothing is drawn outside `r`.
inline ButtonLook PushButtonLook(const Rect& r, std::uint32_t faceRgb, std::uint32_t textRgb, bool pressed,
                                 bool focused, int unit) {
  ButtonLook look;
  auto fill = [](std::vector<ButtonFill>& to, int x, int y, int w, int h, std::uint32_t rgb) {
    to.push_back({Rect{x, y, x + w, y + h}, rgb});
  };
  const auto under = [&](int x, int y, int w, int h, std::uint32_t rgb) { fill(look.under, x, y, w, h, rgb); };
  constexpr std::uint32_t light = 0xFFFFFF, shadow = 0xA0A0A0, dark = 0x404040, frame = 0x000000;
  const int x = r.left, y = r.top, w = r.Width(), h = r.Height();
  under(x, y, w, h, faceRgb);
  int inset = 0;
  if (focused || pressed) {  // the default button's frame
    under(x, y, w, unit, frame);
    under(x, y + h - unit, w, unit, frame);
    under(x, y, unit, h, frame);
    under(x + w - unit, y, unit, h, frame);
    inset = unit;
  }
  const int bx = x + inset, by = y + inset, bw = w - 2 * inset, bh = h - 2 * inset;
  if (pressed) {  // sunk: one flat shadow line
    under(bx, by, bw, unit, shadow);
    under(bx, by + bh - unit, bw, unit, shadow);
    under(bx, by, unit, bh, shadow);
    under(bx + bw - unit, by, unit, bh, shadow);
  } else {  // raised: light top-left, dark and shadow bottom-right
    under(bx, by, bw, unit, light);
    under(bx, by, unit, bh, light);
    under(bx, by + bh - unit, bw, unit, dark);
    under(bx + bw - unit, by, unit, bh, dark);
    under(bx + unit, by + bh - 2 * unit, bw - 2 * unit, unit, shadow);
    under(bx + bw - 2 * unit, by + unit, unit, bh - 2 * unit, shadow);
  }
  const int shift = pressed ? unit : 0;
  look.caption = {x + shift, y + shift, x + shift + w, y + shift + h};
  if (focused) {  // the focus mark: a dotted rectangle inside the bevel, every other dot on
    const int left = x + 4 * unit + shift, top = y + 4 * unit + shift;
    const int right = x + w - 5 * unit + shift, bottom = y + h - 5 * unit + shift;  // the last dots' places
    const auto dots = [&](int from, int to) { return to >= from ? (to - from) / (2 * unit) + 1 : 0; };
    for (int dot = 0, count = dots(left, right); dot < count; ++dot) {
      fill(look.over, left + 2 * unit * dot, top, unit, unit, textRgb);
      fill(look.over, left + 2 * unit * dot, bottom, unit, unit, textRgb);
    }
    for (int dot = 0, count = dots(top, bottom); dot < count; ++dot) {
      fill(look.over, left, top + 2 * unit * dot, unit, unit, textRgb);
      fill(look.over, right, top + 2 * unit * dot, unit, unit, textRgb);
    }
  }
  return look;
}

}  // namespace backend
