// The text of the controls the X11 backend draws (the button's caption, the
// error box's text): the desktop's sans face as fontconfig names it,
// rasterised by FreeType, in black on 0xRRGGBB pixels. Lines end at '\n';
// characters are set one after the other (kerned, not shaped), which is
// what the program's own texts need. Without a font nothing is drawn, and
// every text measures nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/rect.h"

namespace backend::x11 {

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
// Draws `text` at `pixels` with its top left at (x, y), inside `clip` only.
void DrawSansText(RgbPixels target, const std::string& text, int pixels, int x, int y, const Rect& clip);
// `text` centred on `area`, as the button's caption is.
void DrawCentredSansText(RgbPixels target, const std::string& text, int pixels, const Rect& area, const Rect& clip);

}  // namespace backend::x11
