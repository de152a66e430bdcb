// Fonts as layouts name them, and the one rule about their metrics that
// every backend needs.
#pragma once

#include <limits>
#include <string>

struct FontSpec {
  std::string name;
  int height;  // negative: character height in pixels; positive: cell height
};

// The designed font ("MS Sans Serif") has a text cell 13/11 of its character
// height: 13 pixels for the designed 11. Backends whose own font stands in
// for it size the stand-in to this cell, so layouts scale as designed.
// (In 64 bits: any height gives a height, the largest held to INT_MAX.)
inline int CellHeight(const FontSpec& font) {
  if (font.height >= 0) return font.height;
  const long long cell = (-static_cast<long long>(font.height) * 13 + 5) / 11;
  return cell > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(cell);
}

// The character height whose cell is `font`'s.
inline int CharacterHeight(const FontSpec& font) {
  if (font.height < 0) {
    return font.height == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -font.height;
  }
  return static_cast<int>((static_cast<long long>(font.height) * 11 + 6) / 13);
}
