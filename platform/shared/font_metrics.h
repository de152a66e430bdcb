// Fonts as layouts name them, and the one rule about their metrics that
// every backend needs.
#pragma once

#include <string>

struct FontSpec {
  std::string name;
  int height;  // negative: character height in pixels; positive: cell height
};

// The designed font ("MS Sans Serif") has a text cell 13/11 of its character
// height: 13 pixels for the designed 11. Backends whose own font stands in
// for it size the stand-in to this cell, so layouts scale as designed.
inline int CellHeight(const FontSpec& font) { return font.height < 0 ? (-font.height * 13 + 5) / 11 : font.height; }

// The character height whose cell is `font`'s.
inline int CharacterHeight(const FontSpec& font) {
  return font.height < 0 ? -font.height : (font.height * 11 + 6) / 13;
}
