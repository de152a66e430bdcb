// An in-memory client area: a figure window whose pixels can be read back.
// Used to render frames to files and as the expected picture in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "figure/animation.h"

// The client area the main form is designed with (its layout says the same):
// where the figure is seen at the designed scale.
inline constexpr int kDesignedClientWidth = 442;
inline constexpr int kDesignedClientHeight = 384;

class Raster final : public FigureWindow {
 public:
  Raster(int width, int height, TColor background)
      : width_(width),
        height_(height),
        background_(background),
        pixels_(static_cast<std::size_t>(width) * height, background) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }
  TColor At(int x, int y) const { return pixels_[Index(x, y)]; }

  void WritePixel(std::int32_t x, std::int32_t y, TColor color) override {
    if (Contains(x, y)) pixels_[Index(x, y)] = color;
  }
  void Repaint() override { pixels_.assign(pixels_.size(), background_); }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_;
  int height_;
  TColor background_;
  std::vector<TColor> pixels_;
};
