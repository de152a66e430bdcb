// TColor and the named colours the forms use.
#pragma once

#include "base/color.h"

// System colours carry 0xFF in the top byte and a system colour index below;
// they follow the desktop and are resolved to RGB when drawn.
inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

// The RGB value of a system colour, as the desktop defines it.
TColor SystemColorToRGB(TColor color);

// The RGB value of `color`: plain colours as they are, system colours as the
// desktop defines them.
inline TColor ColorToRGB(TColor color) {
  return (color & 0xFF000000) != clSystemColor ? color & 0x00FFFFFF : SystemColorToRGB(color);
}
