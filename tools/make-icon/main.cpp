// make-icon: renders the application icon, the figure on the form's grey, as
// a square RGBA PNG of any size, from the same frames the program draws.
//
//   make-icon SIZE FILE
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "figure/frame.h"
#include "figure/raster.h"

namespace {

// A state that shows the cross and the parabola's arms well.
constexpr std::int32_t kAngle = 30, kPhase = 150;
constexpr int kSupersampling = 8;
constexpr int kFigureSpan = 401;  // the figure's points lie in 0 ... 400

struct Rgb {
  double r = 0, g = 0, b = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "usage: make-icon SIZE FILE   (SIZE from 8 to 1024)\n");
    return 2;
  }
  // Draw large, each figure pixel a stroke about 1.2 icon pixels wide, then
  // average down: the lines stay visible at 16 pixels.
  const int large = size * kSupersampling;
  const double scale = static_cast<double>(large) / kFigureSpan;
  const int stroke = std::max(1, kSupersampling * 6 / 5);
  std::vector<TColor> canvas(static_cast<std::size_t>(large) * large, kDefaultButtonFace);
  // A thin darker border, as a window has.
  for (int i = 0; i < large; ++i) {
    for (int edge = 0; edge < kSupersampling; ++edge) {
      canvas[static_cast<std::size_t>(edge) * large + i] =
          canvas[static_cast<std::size_t>(large - 1 - edge) * large + i] =
              canvas[static_cast<std::size_t>(i) * large + edge] =
                  canvas[static_cast<std::size_t>(i) * large + large - 1 - edge] = 0x808080;
    }
  }
  for (const PixelWrite& w : MakeFrame(kAngle, kPhase)) {
    if (w.x < 0 || w.y < 0 || w.x >= kFigureSpan || w.y >= kFigureSpan) continue;
    const int cx = static_cast<int>((w.x + 0.5) * scale), cy = static_cast<int>((w.y + 0.5) * scale);
    for (int y = std::max(0, cy - stroke / 2); y < std::min(large, cy + (stroke + 1) / 2); ++y)
      for (int x = std::max(0, cx - stroke / 2); x < std::min(large, cx + (stroke + 1) / 2); ++x)
        canvas[static_cast<std::size_t>(y) * large + x] = w.color;
  }
  std::vector<png_byte> pixels;
  pixels.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgb sum;
      for (int dy = 0; dy < kSupersampling; ++dy)
        for (int dx = 0; dx < kSupersampling; ++dx) {
          const TColor c = canvas[static_cast<std::size_t>(y * kSupersampling + dy) * large + x * kSupersampling + dx];
          sum.r += RedOf(c), sum.g += GreenOf(c), sum.b += BlueOf(c);
        }
      const double n = kSupersampling * kSupersampling;
      pixels.insert(pixels.end(), {static_cast<png_byte>(sum.r / n + 0.5), static_cast<png_byte>(sum.g / n + 0.5),
                                   static_cast<png_byte>(sum.b / n + 0.5), 255});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "make-icon: cannot write '%s': %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
