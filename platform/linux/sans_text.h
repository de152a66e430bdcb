// The text of the controls both Linux backends draw (the button's caption,
// the error box's text): the desktop's sans face as fontconfig names it,
// rasterised by FreeType, blended in a colour onto 0xRRGGBB pixels. Lines
// end at '\n'; characters are set one after the other (kerned, not shaped),
// which is what the program's own texts need. Without a font nothing is
// drawn, every text measures nothing, and that is said once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/rect.h"

namespace backend {

// Pixels to draw on: `width` x `height`, row by row.
struct RgbPixels {
  std::uint32_t* data = nullptr;
  int width = 0, height = 0;
};

// Starts looking for the face beside the rest of the start, in a thread of
// its own; what follows waits for it where it needs the face.
void StartFindingSans();
// The largest pixel size of the face whose line fits `cell` pixels.
int SansSizeFitting(int cell);
// The size of `text` at `pixels`: the widest line, and the lines' height.
std::pair<int, int> SansTextSize(const std::string& text, int pixels);
// Draws `text` at `pixels` in `rgb` (0xRRGGBB) with its top left at (x, y),
// inside `clip` only.
void DrawSansText(RgbPixels target, const std::string& text, int pixels, int x, int y, const Rect& clip,
                  std::uint32_t rgb = 0);
// `text` centred on `area`, as the button's caption is.
void DrawCentredSansText(RgbPixels target, const std::string& text, int pixels, const Rect& area, const Rect& clip,
                         std::uint32_t rgb = 0);

}  // namespace backend
