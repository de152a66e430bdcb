#include "tools/parabola-frames/gif_file.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/rect.h"
#include "figure/animation.h"
#include "figure/raster.h"
#include "shell/designed_size.h"
#include "tools/parabola-frames/atomic_file.h"

namespace {

// The palette: the three colours a frame has, and one that marks "as before".
enum Index : GifPixelType { kBackground, kRed, kGreen, kUnchanged };

GifPixelType IndexOf(TColor color) {
  if (color == clRed) return kRed;
  if (color == clGreen) return kGreen;
  return kBackground;
}

class GifWriter {
 public:
  explicit GifWriter(int fd) : gif_(EGifOpenFileHandle(fd, &error_)) {}
  ~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, &error_);
  }

  bool Open() const { return gif_ != nullptr; }

  bool Begin(int width, int height) {
    GifColorType colours[4] = {{RedOf(kDefaultButtonFace), GreenOf(kDefaultButtonFace), BlueOf(kDefaultButtonFace)},
                               {RedOf(clRed), GreenOf(clRed), BlueOf(clRed)},
                               {RedOf(clGreen), GreenOf(clGreen), BlueOf(clGreen)},
                               {0, 0, 0}};
    ColorMapObject* palette = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif_, true);
    const bool ok = palette != nullptr && EGifPutScreenDesc(gif_, width, height, 8, kBackground, palette) == GIF_OK;
    GifFreeMapObject(palette);
    // Loop for ever (the Netscape application extension, count 0).
    const unsigned char loop[] = {1, 0, 0};
    return ok && EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
  }

  // One frame of 100 ms: the rectangle `area` of `pixels` (a row-major image
  // `stride` wide), drawn over what the last frames left.
  bool Frame(const std::vector<GifPixelType>& pixels, int stride, const Rect& area) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = 10;  // hundredths of a second
    control.TransparentColor = kUnchanged;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK) return false;
    const int width = area.right - area.left;
    if (EGifPutImageDesc(gif_, area.left, area.top, width, area.bottom - area.top, false, nullptr) != GIF_OK) {
      return false;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = area.top; y < area.bottom; ++y) {
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * stride + area.left, width, line.begin());
      if (EGifPutLine(gif_, line.data(), width) != GIF_OK) return false;
    }
    return true;
  }

  // Closes the file; false if the last of it could not be written.
  bool Close() {
    const bool closed = EGifCloseFile(gif_, &error_) == GIF_OK;
    gif_ = nullptr;
    return closed;
  }

  std::string Reason() const {
    if (errno != 0) return std::strerror(errno);
    const char* text = GifErrorString(error_ != 0 ? error_ : gif_ != nullptr ? gif_->Error : 0);
    return text != nullptr ? text : "GIF error";
  }

 private:
  int error_ = 0;
  GifFileType* gif_;
};

}  // namespace

std::optional<std::string> SaveAnimationGif(std::int32_t from, std::int32_t ticks, const std::string& path) {
  return WriteFileAtomically(path, [&](int fd) -> std::optional<std::string> {
    GifWriter gif(fd);
    if (!gif.Open()) return gif.Reason();
    const int width = kDesignedClientWidth, height = kDesignedClientHeight;
    if (!gif.Begin(width, height)) return gif.Reason();

    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<GifPixelType> shown(size, kBackground), next(size), frame(size);
    Raster clientArea(width, height, kDefaultButtonFace);
    // After `from` ticks: the angle `from` degrees on, the phase five times
    // that, wrapped as the animation wraps.
    const auto fiveTimes = static_cast<std::int32_t>(static_cast<std::uint32_t>(from) * 5u);
    AnimationState state{from, fiveTimes};
    for (std::int32_t tick = 0; tick < ticks; ++tick) {
      Tick(state, clientArea);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) next[static_cast<std::size_t>(y) * width + x] = IndexOf(clientArea.At(x, y));
      // The first frame whole; then what changed, the rest left as it was.
      Rect changed{width, height, 0, 0};
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * width + x;
          const bool differs = tick == 0 || next[i] != shown[i];
          frame[i] = differs ? next[i] : GifPixelType{kUnchanged};
          if (differs) {
            changed = {std::min(changed.left, x), std::min(changed.top, y), std::max(changed.right, x + 1),
                       std::max(changed.bottom, y + 1)};
          }
        }
      }
      if (changed.right == 0) changed = {0, 0, 1, 1};  // nothing changed: one transparent pixel
      if (!gif.Frame(frame, width, changed)) return gif.Reason();
      shown.swap(next);
    }
    if (!gif.Close()) return gif.Reason();
    return std::nullopt;
  });
}
