// Colours as the window system's 32-bit values, shared by the figure and the
// component layer.
#pragma once

#include <cstdint>

// A colour as the window system's 32-bit value: for a plain RGB colour, red in
// the low byte, green in the next, blue in the third and 0 in the top byte.
// A top byte of 0xFF marks a system colour, resolved by the component layer.
using TColor = std::uint32_t;

inline constexpr TColor clRed = 0x0000FF;    // RGB 255, 0, 0
inline constexpr TColor clGreen = 0x008000;  // RGB 0, 128, 0

// The light grey that stands in for the desktop's button-face colour wherever
// the desktop names none (and the background of rendered frames).
inline constexpr TColor kDefaultButtonFace = 0xF0F0F0;

constexpr std::uint8_t RedOf(TColor c) { return c & 0xFF; }
constexpr std::uint8_t GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(TColor c) { return (c >> 16) & 0xFF; }
// 0x00RRGGBB, as the Linux windows' pixels hold a colour.
constexpr std::uint32_t XrgbOf(TColor c) {
  return std::uint32_t{RedOf(c)} << 16 | std::uint32_t{GreenOf(c)} << 8 | BlueOf(c);
}
constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor{r} | TColor{g} << 8 | TColor{b} << 16;
}
