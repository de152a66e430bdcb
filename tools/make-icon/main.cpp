// make-icon: renders the application icon, the figure on the form's grey,
// from the same frames the program draws, its lines solid at every size: as a
// square PNG of one size, as an icon file with a picture for each size
// (32-bit bitmaps with alpha, and PNG from 256 pixels on, as Windows reads
// them), as a scalable SVG of the same picture, or as the symbolic SVG
// desktops draw in one colour of their own (the figure's lines alone).
//
//   make-icon png SIZE FILE
//   make-icon ico FILE SIZE...
//   make-icon svg FILE
//   make-icon symbolic FILE
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/color.h"
#include "figure/frame.h"

namespace {

// The state drawn: the cross upright and the parabola opening towards the
// left, so that even at 16 pixels it reads as the figure, not as a red ✕.
constexpr std::int32_t kAngle = 0, kPhase = 135;
constexpr int kSupersampling = 8;

struct Point {
  double x, y;
};

// The figure's lines: each of the frame's six runs of writes (the two halves
// of each diameter and of the parabola) as a polyline, in figure pixels.
std::vector<std::vector<Point>> FigureLines(std::vector<TColor>& colors) {
  const Frame frame = MakeFrame(kAngle, kPhase);
  std::vector<std::vector<Point>> lines(6);
  colors = {clRed, clGreen, clRed, clGreen, clRed, clRed};
  for (int k = 0; k < kFrameWrites; ++k) {
    const int line = k < 4 * kArmSteps ? k % 4 : 4 + (k - 4 * kArmSteps) % 2;
    lines[line].push_back({frame[k].x + 0.5, frame[k].y + 0.5});
  }
  return lines;
}

constexpr TColor kBorder = 0x808080;

// The figure's lines placed in a square tile `tile` units wide, centred,
// `margin` units left on each side of the larger of its two extents.
std::vector<std::vector<Point>> PlacedLines(double tile, double margin, std::vector<TColor>& colors) {
  auto lines = FigureLines(colors);
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const auto& line : lines)
    for (const Point& p : line) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  const double scale = (tile - 2 * margin) / std::max(right - left, bottom - top);
  const double offsetX = (tile - (right - left) * scale) / 2 - left * scale;
  const double offsetY = (tile - (bottom - top) * scale) / 2 - top * scale;
  for (auto& line : lines)
    for (Point& p : line) p = {p.x * scale + offsetX, p.y * scale + offsetY};
  return lines;
}

// The margin of an icon of `size` pixels: a tenth of it, at least two pixels
// and a half; its strokes about 1.4 pixels wide at the smallest sizes, a 36th
// of the tile at the largest.
double Margin(double size) { return std::max(size * 0.1, 2.5); }
double StrokeWidth(double size) { return std::max(1.4, size / 36.0); }

// The icon of `size` pixels square, as RGBA bytes row by row: the figure's
// lines drawn solid on the form's grey, inside a thin darker border as a
// window has, the whole figure within the tile.
std::vector<std::uint8_t> Render(int size) {
  const int large = size * kSupersampling;
  std::vector<TColor> canvas(static_cast<std::size_t>(large) * large, kDefaultButtonFace);
  auto at = [&](int x, int y) -> TColor& { return canvas[static_cast<std::size_t>(y) * large + x]; };
  for (int i = 0; i < large; ++i) {
    for (int edge = 0; edge < kSupersampling; ++edge) {
      at(i, edge) = at(i, large - 1 - edge) = at(edge, i) = at(large - 1 - edge, i) = kBorder;
    }
  }
  std::vector<TColor> colors;
  const auto lines = PlacedLines(large, Margin(size) * kSupersampling, colors);
  const double radius = StrokeWidth(size) * kSupersampling / 2;
  auto disc = [&](double cx, double cy, TColor color) {
    for (int y = std::max(0, static_cast<int>(cy - radius)); y <= std::min(large - 1, static_cast<int>(cy + radius));
         ++y)
      for (int x = std::max(0, static_cast<int>(cx - radius)); x <= std::min(large - 1, static_cast<int>(cx + radius));
           ++x)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= radius * radius) at(x, y) = color;
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t i = 1; i < lines[l].size(); ++i) {
      const Point a = lines[l][i - 1], b = lines[l][i];
      const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / (radius / 2)));
      for (int s = 0; s <= steps; ++s) disc(a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps, colors[l]);
    }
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
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(std::lround(r / n)),
                                   static_cast<std::uint8_t>(std::lround(g / n)),
                                   static_cast<std::uint8_t>(std::lround(b / n)), 255});
    }
  }
  return pixels;
}

// A colour as SVG writes it: #rrggbb.
std::string SvgColour(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

// The icon as SVG, `size` units square: the same picture as the PNGs (the
// tile, its border and the figure's lines in their colours), or, symbolic,
// the lines alone in one dark grey that desktops recolour.
std::string Svg(int size, bool symbolic) {
  std::vector<TColor> colors;
  const auto lines = PlacedLines(size, symbolic ? 1.0 : Margin(size), colors);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(size) + "\" height=\"" + std::to_string(size) + "\" viewBox=\"0 0 " +
                    std::to_string(size) + " " + std::to_string(size) + "\">\n";
  if (!symbolic) {
    svg += "  <rect x=\"0.5\" y=\"0.5\" width=\"" + std::to_string(size - 1) + "\" height=\"" +
           std::to_string(size - 1) + "\" fill=\"" + SvgColour(kDefaultButtonFace) + "\" stroke=\"" +
           SvgColour(kBorder) + "\"/>\n";
  }
  char width[16];
  std::snprintf(width, sizeof width, "%.2f", symbolic ? 1.5 : StrokeWidth(size));
  for (std::size_t l = 0; l < lines.size(); ++l) {
    svg += "  <polyline fill=\"none\" stroke=\"" + (symbolic ? std::string("#2e3436") : SvgColour(colors[l])) +
           "\" stroke-width=\"" + width + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"";
    for (std::size_t i = 0; i < lines[l].size(); ++i) {
      char point[40];
      std::snprintf(point, sizeof point, "%s%.2f,%.2f", i == 0 ? "" : " ", lines[l][i].x, lines[l][i].y);
      svg += point;
    }
    svg += "\"/>\n";
  }
  return svg + "</svg>\n";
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
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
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

// A size as the command line gives it: decimal digits and nothing else,
// else 0 (no size): "32abc" and 4294967312 are no sizes.
int ParseSize(const char* text) {
  int size = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || size > 100000) return 0;
    size = size * 10 + (*c - '0');
  }
  return size;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make-icon png SIZE FILE | make-icon ico FILE SIZE... | make-icon svg FILE |"
               " make-icon symbolic FILE   (SIZE from 8 to 1024)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "png" && argc == 4) {
    const int size = ParseSize(argv[2]);
    if (!ValidSize(size)) return Usage();
    const auto pixels = Render(size);
    png_image image = PngImage(size);
    if (!png_image_write_to_file(&image, argv[3], 0, pixels.data(), 0, nullptr)) {
      std::fprintf(stderr, "make-icon: cannot write '%s': %s\n", argv[3], image.message);
      return 1;
    }
    return 0;
  }
  if ((mode == "svg" || mode == "symbolic") && argc == 3) {
    // The scalable icon drawn as the 128-pixel one is; the symbolic one on
    // the 16-unit grid symbolic icons are made on.
    const std::string svg = mode == "svg" ? Svg(128, false) : Svg(16, true);
    if (!WriteFile(argv[2], std::vector<std::uint8_t>(svg.begin(), svg.end()))) {
      std::fprintf(stderr, "make-icon: cannot write '%s': %s\n", argv[2], std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (mode != "ico" || argc < 4 || argc - 3 > 255) return Usage();
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    sizes.push_back(ParseSize(argv[i]));
    if (!ValidSize(sizes.back()) || sizes.back() > 256) return Usage();
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  pictures.reserve(sizes.size());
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
