#include "tools/parabola-frames/png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> SavePng(const Raster& raster, const std::string& path) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return ErrnoText("cannot write '" + path + "'");
  // mkstemp makes the file private; give it the permissions of a plain new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const std::string error = ErrnoText("cannot write '" + path + "'");
    close(fd);
    unlink(temporary.c_str());
    return error;
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(raster.width());
  image.height = static_cast<png_uint_32>(raster.height());
  image.format = PNG_FORMAT_RGB;
  const std::vector<png_byte> bytes = RgbBytes(raster);
  errno = 0;
  const bool encoded = png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) != 0;
  // A failed write leaves the system's reason; libpng's own says less.
  const std::string pngMessage = errno != 0 ? std::strerror(errno) : image.message;
  png_image_free(&image);
  const bool closed = std::fclose(file) == 0;

  std::optional<std::string> error;
  if (!encoded) {
    error = "cannot write '" + path + "': " + pngMessage;
  } else if (!closed) {
    error = ErrnoText("cannot write '" + path + "'");
  } else if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = ErrnoText("cannot write '" + path + "'");
  }
  if (error) unlink(temporary.c_str());
  return error;
}
