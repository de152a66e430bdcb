// make-icon: renders the application icon, the figure on the form's grey,
// from the same frames the program draws: as a square PNG of one size, or as
// an icon file with a picture for each size (32-bit bitmaps with alpha, and
// PNG from 256 pixels on, as Windows reads them).
//
//   make-icon png SIZE FILE
//   make-icon ico FILE SIZE...
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/color.h"
#include "figure/frame.h"

namespace {

// A state that shows the cross and the parabola's arms well.
constexpr std::int32_t kAngle = 30, kPhase = 150;
constexpr int kSupersampling = 8;
constexpr int kFigureSpan = 401;  // the figure's points lie in 0 ... 400

// The icon of `size` pixels square, as RGBA bytes row by row.
std::vector<std::uint8_t> Render(int size) {
  // Draw large, each figure pixel a stroke about 1.2 icon pixels wide, then
  // average down: the lines stay visible at 16 pixels.
  const int large = size * kSupersampling;
  const double scale = static_cast<double>(large) / kFigureSpan;
  const int stroke = std::max(1, kSupersampling * 6 / 5);
  std::vector<TColor> canvas(static_cast<std::size_t>(large) * large, kDefaultButtonFace);
  auto at = [&](int x, int y) -> TColor& { return canvas[static_cast<std::size_t>(y) * large + x]; };
  // A thin darker border, as a window has.
  for (int i = 0; i < large; ++i) {
    for (int edge = 0; edge < kSupersampling; ++edge) {
      at(i, edge) = at(i, large - 1 - edge) = at(edge, i) = at(large - 1 - edge, i) = 0x808080;
    }
  }
  for (const PixelWrite& w : MakeFrame(kAngle, kPhase)) {
    if (w.x < 0 || w.y < 0 || w.x >= kFigureSpan || w.y >= kFigureSpan) continue;
    const int cx = static_cast<int>((w.x + 0.5) * scale), cy = static_cast<int>((w.y + 0.5) * scale);
    for (int y = std::max(0, cy - stroke / 2); y < std::min(large, cy + (stroke + 1) / 2); ++y)
      for (int x = std::max(0, cx - stroke / 2); x < std::min(large, cx + (stroke + 1) / 2); ++x) at(x, y) = w.color;
  }
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(size) * size * 4);
  constexpr double n = kSupersampling * kSupersampling;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0;
      for (int dy = 0; dy < kSupersampling; ++dy)
        for (int dx = 0; dx < kSupersampling; ++dx) {
          const TColor c = at(x * kSupersampling + dx, y * kSupersampling + dy);
          r += RedOf(c), g += GreenOf(c), b += BlueOf(c);
        }
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(r / n + 0.5), static_cast<std::uint8_t>(g / n + 0.5),
                                   static_cast<std::uint8_t>(b / n + 0.5), 255});
    }
  }
  return pixels;
}

png_image PngImage(int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  return image;
}

std::vector<std::uint8_t> PngBytes(int size) {
  const auto pixels = Render(size);
  png_image image = PngImage(size);
  png_alloc_size_t length = 0;
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> bytes(length);
  if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, pixels.data(), 0, nullptr)) return {};
  bytes.resize(length);
  return bytes;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.insert(out.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A 32-bit bitmap as icon files hold it: the header with the height doubled
// (colour rows and mask rows), blue-green-red-alpha rows bottom first, and
// an all-clear mask, as the alpha says what shows.
std::vector<std::uint8_t> BitmapBytes(int size) {
  const auto pixels = Render(size);
  const std::uint32_t maskRow = static_cast<std::uint32_t>((size + 31) / 32 * 4);
  std::vector<std::uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  Put32(out, static_cast<std::uint32_t>(size) * 2);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // uncompressed
  Put32(out, static_cast<std::uint32_t>(size) * size * 4 + maskRow * size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  out.insert(out.end(), static_cast<std::size_t>(maskRow) * size, 0);
  return out;
}

bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool ValidSize(int size) { return size >= 8 && size <= 1024; }

int Usage() {
  std::fprintf(stderr, "usage: make-icon png SIZE FILE | make-icon ico FILE SIZE...   (SIZE from 8 to 1024)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "png" && argc == 4) {
    const int size = std::atoi(argv[2]);
    if (!ValidSize(size)) return Usage();
    const auto pixels = Render(size);
    png_image image = PngImage(size);
    if (!png_image_write_to_file(&image, argv[3], 0, pixels.data(), 0, nullptr)) {
      std::fprintf(stderr, "make-icon: cannot write '%s': %s\n", argv[3], image.message);
      return 1;
    }
    return 0;
  }
  if (mode != "ico" || argc < 4 || argc - 3 > 255) return Usage();
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    sizes.push_back(std::atoi(argv[i]));
    if (!ValidSize(sizes.back()) || sizes.back() > 256) return Usage();
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const int size : sizes) pictures.push_back(size >= 256 ? PngBytes(size) : BitmapBytes(size));
  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);  // an icon
  Put16(file, static_cast<std::uint32_t>(sizes.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (pictures[i].empty()) {
      std::fprintf(stderr, "make-icon: cannot render the %d-pixel picture\n", sizes[i]);
      return 1;
    }
    const auto side = static_cast<std::uint8_t>(sizes[i] % 256);  // 0 stands for 256
    file.insert(file.end(), {side, side, 0, 0});
    Put16(file, 1);   // planes
    Put16(file, 32);  // bits per pixel
    Put32(file, static_cast<std::uint32_t>(pictures[i].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(pictures[i].size());
  }
  for (const auto& picture : pictures) file.insert(file.end(), picture.begin(), picture.end());
  if (!WriteFile(argv[2], file)) {
    std::fprintf(stderr, "make-icon: cannot write '%s': %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
