// Where an error box's parts go, for backends that build the box
// themselves rather than ask the system for one: the error sign at the top
// left, the text beside it (centred on the sign where it is shorter), OK
// centred at the bottom. In the box's own units (logical pixels), from the
// size of the text in the box's font.
#pragma once

#include <algorithm>

#include "base/rect.h"

struct ErrorBoxLayout {
  static constexpr int kMargin = 12, kSign = 32, kButtonWidth = 75, kButtonHeight = 25, kLeastWidth = 240;

  int width = 0, height = 0;  // the client area
  Rect sign, text, ok;

  static ErrorBoxLayout For(int textWidth, int textHeight) {
    ErrorBoxLayout box;
    box.width = std::max(kMargin * 3 + kSign + textWidth, kLeastWidth);
    box.height = kMargin * 3 + std::max(kSign, textHeight) + kButtonHeight;
    box.sign = {kMargin, kMargin, kMargin + kSign, kMargin + kSign};
    const int textTop = kMargin + std::max(0, (kSign - textHeight) / 2);
    box.text = {kMargin * 2 + kSign, textTop, kMargin * 2 + kSign + textWidth, textTop + textHeight};
    box.ok = OkIn(box.width, box.height);
    return box;
  }

  // OK in a box of that size (the window system may size it otherwise).
  static Rect OkIn(int width, int height) {
    const int left = (width - kButtonWidth) / 2, top = height - kMargin - kButtonHeight;
    return {left, top, left + kButtonWidth, top + kButtonHeight};
  }
};
