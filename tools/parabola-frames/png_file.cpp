/*
 * Packs a raster into RGB bytes, row by row from the top, and has libpng encode them into the
 * temporary file that WriteFileAtomically hands over. The descriptor is wrapped in a stdio stream,
 * so from then on fclose is what closes it. A returned reason means failure, and the old file
 * stays.
 */
#include "tools/parabola-frames/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/parabola-frames/atomic_file.h"

namespace {

std::vector<png_byte> RgbBytes(const Raster& raster) {
  std::vector<png_byte> bytes;
  bytes.reserve(static_cast<std::size_t>(raster.width()) * raster.height() * 3);
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      const TColor c = raster.At(x, y);
      bytes.insert(bytes.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> SavePng(const Raster& raster, const std::string& path) {
  return WriteFileAtomically(path, [&](int fd) -> std::optional<std::string> {
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      std::string reason = std::strerror(errno);
      close(fd);
      return reason;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(raster.width());
    image.height = static_cast<png_uint_32>(raster.height());
    image.format = PNG_FORMAT_RGB;
    const std::vector<png_byte> bytes = RgbBytes(raster);
    // Cleared so that a nonzero value after the write stems from the write and not from an earlier
    // call.
    errno = 0;
    const bool encoded = png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) != 0;
    // A failed write leaves the system's reason; libpng's own says less.
    std::string reason = errno != 0 ? std::strerror(errno) : image.message;
    png_image_free(&image);
    // Closed before either result is looked at; closing flushes, so it can be the first to meet a
    // full disk.
    const bool closed = std::fclose(file) == 0;
    if (!encoded) return reason;
    if (!closed) return std::strerror(errno);
    return std::nullopt;
  });
}
