// A picture in memory: a client area that keeps its pixels, a frame rendered
// to a file, an icon.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/color.h"
#include "base/rect.h"

class PixelImage {
 public:
  PixelImage() = default;
  PixelImage(int width, int height, TColor fill)
      : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(Count(width_, height_), fill) {}

  int width() const { return width_; }
  int height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  TColor At(int x, int y) const { return pixels_[Index(x, y)]; }
  // Points outside the picture change nothing.
  void Set(int x, int y, TColor color) {
    if (Contains(x, y)) pixels_[Index(x, y)] = color;
  }
  void Fill(TColor color) { std::fill(pixels_.begin(), pixels_.end(), color); }
  void Fill(const Rect& area, TColor color) {
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, height_); ++y)
      for (int x = std::max(area.left, 0); x < std::min(area.right, width_); ++x) pixels_[Index(x, y)] = color;
  }
  // A new size, as a window's client area takes one: the pixels both sizes
  // share stay where they are, and the new strips take `fill`.
  void Resize(int width, int height, TColor fill) {
    PixelImage resized(width, height, fill);
    for (int y = 0; y < std::min(height_, resized.height_); ++y)
      std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(Index(0, y)), std::min(width_, resized.width_),
                  resized.pixels_.begin() + static_cast<std::ptrdiff_t>(resized.Index(0, y)));
    *this = std::move(resized);
  }
  // The pixels row by row, top row first.
  const TColor* data() const { return pixels_.data(); }
  TColor* data() { return pixels_.data(); }

  friend bool operator==(const PixelImage&, const PixelImage&) = default;

 private:
  static std::size_t Count(int width, int height) { return static_cast<std::size_t>(width) * height; }
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
};
