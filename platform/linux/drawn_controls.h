// Controls both Linux backends draw into pixels of their own (0xRRGGBB, row
// by row): the push button as platform/shared/button_look.h has it, with
// its caption, and the error box's sign, text and OK. Their text is
// sans_text.h's.
#pragma once

#include <cstdint>
#include <string>

#include "base/color.h"
#include "base/rect.h"
#include "platform/linux/sans_text.h"

namespace backend {

// Fills `area`, held to the pixels, with `rgb` (0xRRGGBB).
void FillRgb(const RgbPixels& pixels, const Rect& area, std::uint32_t rgb);

// The colours a push button is drawn in: the desktop's button face, and its
// text, which the caption and the focus mark take.
struct ButtonColours {
  TColor face = kDefaultButtonFace;
  TColor text = 0;
  bool operator==(const ButtonColours&) const = default;
};

// A push button at `r`, its caption at `fontPixels` of the sans face;
// `unit` is the width of one line (whole device pixels, for the scale).
// Nothing is drawn outside `r`.
void DrawPushButton(const RgbPixels& pixels, const Rect& r, const std::string& caption, int fontPixels,
                    const ButtonColours& colours, bool pressed, bool focused, int unit);

// Where an error box's parts go, in device pixels, and its texts' sizes.
struct ErrorBoxPlaces {
  Rect sign, text, ok;
  int textPixels = 12, okPixels = 11, unit = 1;
};

// An error box's whole client area: the default face, the error sign (a red
// disc with a white cross, its edges smoothed), the text in black, and OK
// as a push button with the keyboard, pressed or not.
void DrawErrorBox(const RgbPixels& pixels, const ErrorBoxPlaces& places, const std::string& text, bool okPressed);

}  // namespace backend
