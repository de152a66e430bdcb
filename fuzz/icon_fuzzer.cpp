// The icon file reader: any bytes give pictures within the bounds, never a
// read outside the input or an allocation past the total it allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/icon_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto images = DecodeIcon(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t pixels = 0;
  for (const PixelImage& image : images) {
    if (image.width() <= 0 || image.height() <= 0 || image.width() > 1024 || image.height() > 1024) std::abort();
    pixels += static_cast<std::size_t>(image.width()) * image.height();
  }
  if (pixels > (std::size_t{4} << 20)) std::abort();
  return 0;
}
