// An in-memory client area: a figure window whose pixels can be read back.
// Used to render frames to files and as the expected picture in tests.
#pragma once

#include <cstdint>

#include "base/pixel_image.h"
#include "figure/animation.h"

class Raster final : public PixelImage, public FigureWindow {
 public:
  Raster(int width, int height, TColor background) : PixelImage(width, height, background), background_(background) {}

  void WritePixel(std::int32_t x, std::int32_t y, TColor color) override { Set(x, y, color); }
  void Repaint() override { Fill(background_); }

 private:
  TColor background_;
};
