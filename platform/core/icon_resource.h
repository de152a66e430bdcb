// Icons as the program links them in: the Windows icon file format, which
// holds one picture per size.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/pixel_image.h"

// An icon's pixels carry their transparency in the top byte, which plain
// colours leave 0: 0 is opaque, 255 fully transparent.
constexpr std::uint8_t OpacityOf(TColor pixel) { return static_cast<std::uint8_t>(255 - (pixel >> 24)); }
constexpr TColor WithOpacity(TColor rgb, std::uint8_t opacity) {
  return (rgb & 0x00FFFFFF) | static_cast<TColor>(255 - opacity) << 24;
}

// The pictures of an icon file that are 32-bit bitmaps, in the file's order;
// pictures in other forms (PNG, palettes) are left out, and so is anything
// that runs past the end of `data`. Each picture is read once, however many
// entries name it; a file whose pictures hold more than 4 Mi pixels in all
// gives none.
std::vector<PixelImage> DecodeIcon(std::string_view data);
