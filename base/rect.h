// A rectangle of pixels.
#pragma once

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};
