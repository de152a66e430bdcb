#include "platform/core/icon_resource.h"

#include <algorithm>
#include <cstddef>

namespace {

// Little-endian fields at an offset, read only where they lie inside `data`.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool Has(std::size_t offset, std::size_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  std::uint32_t U8(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }
  std::uint32_t U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }

 private:
  std::string_view data_;
};

constexpr std::size_t kDirectorySize = 6, kEntrySize = 16, kBitmapHeaderSize = 40;
// All pictures together, at the most: 16 MB of pixels (an icon with every
// size a desktop shows, 16 to 256, has about 100,000).
constexpr std::size_t kMostPixels = std::size_t{4} << 20;

}  // namespace

std::vector<PixelImage> DecodeIcon(std::string_view data) {
  std::vector<PixelImage> images;
  const Reader in(data);
  if (!in.Has(0, kDirectorySize) || in.U16(0) != 0 || in.U16(2) != 1) return images;
  const std::size_t count = in.U16(4);
  std::vector<std::size_t> decoded;  // the offsets of the pictures read
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectorySize + i * kEntrySize;
    if (!in.Has(entry, kEntrySize)) break;
    const std::size_t size = in.U32(entry + 8), offset = in.U32(entry + 12);
    if (!in.Has(offset, size) || size < kBitmapHeaderSize || in.U32(offset) != kBitmapHeaderSize) continue;
    // A bitmap's height counts its colour rows and its mask's.
    const std::uint32_t width = in.U32(offset + 4), doubledHeight = in.U32(offset + 8);
    const std::uint32_t bits = in.U16(offset + 14), compression = in.U32(offset + 16);
    if (bits != 32 || compression != 0 || width == 0 || width > 1024 || doubledHeight % 2 != 0 || doubledHeight == 0 ||
        doubledHeight > 2048) {
      continue;
    }
    const int w = static_cast<int>(width), h = static_cast<int>(doubledHeight / 2);
    const std::size_t pixels = offset + kBitmapHeaderSize;
    if (!in.Has(pixels, static_cast<std::size_t>(w) * h * 4) ||
        pixels + static_cast<std::size_t>(w) * h * 4 > offset + size) {
      continue;
    }
    // Entries that name a picture already read add nothing; a file whose
    // pictures together pass the bound is no icon this program takes.
    if (std::find(decoded.begin(), decoded.end(), offset) != decoded.end()) continue;
    decoded.push_back(offset);
    total += static_cast<std::size_t>(w) * h;
    if (total > kMostPixels) return {};
    PixelImage image(w, h, 0);
    for (int y = 0; y < h; ++y) {
      const std::size_t row = pixels + static_cast<std::size_t>(h - 1 - y) * w * 4;  // bottom row first
      for (int x = 0; x < w; ++x) {
        const std::size_t at = row + static_cast<std::size_t>(x) * 4;  // blue, green, red, alpha
        const TColor rgb = RGBColor(static_cast<std::uint8_t>(in.U8(at + 2)), static_cast<std::uint8_t>(in.U8(at + 1)),
                                    static_cast<std::uint8_t>(in.U8(at)));
        image.Set(x, y, WithOpacity(rgb, static_cast<std::uint8_t>(in.U8(at + 3))));
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}
