// A client area's device pixels, kept in the buffers the compositor shows,
// and where those buffers come from. No Wayland call here: the buffers are
// made by a BufferSource (wl_shm memory in shm_buffers.h, a test's own in
// the tests), so the store is tested without a compositor.
//
// Drawing goes straight into a buffer the compositor does not hold, so
// showing it copies nothing. A buffer the compositor still holds is copied
// once before it is drawn on again; not where it is about to be filled
// whole, as every tick's erase does.
//
// When no buffer can be had (the compositor holds them all, as a hidden
// window's compositor may, or there is no memory), the frame is dropped:
// its writes go nowhere, nothing new is shown, the window keeps what it
// showed, and the next frame that fills the store whole is shown whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/color.h"

struct wl_buffer;

namespace backend::wayland {

// The store holds wl_shm's XRGB8888 (and cairo's RGB24) values: blue in the
// low byte.
std::uint32_t ToDevice(TColor rgb);
TColor FromDevice(std::uint32_t xrgb);

// Pixels the compositor can be handed; it holds them (busy) from then on
// until it says it has let them go.
struct Buffer {
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  virtual ~Buffer() = default;

  wl_buffer* buffer = nullptr;       // the compositor's handle (none in tests)
  std::uint32_t* pixels = nullptr;  // width x height, row by row
  int width = 0, height = 0;
  bool busy = false;
};

class BufferSource {
 public:
  virtual ~BufferSource() = default;
  // A new buffer of that size, or none where it cannot be had.
  virtual std::unique_ptr<Buffer> Make(int width, int height) = 0;
};

class PixelStore {
 public:
  static constexpr std::size_t kMostBuffers = 4;

  explicit PixelStore(BufferSource& source) : source_(source) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // The pixel at (x, y); none outside the store or where it holds no
  // pixels (no buffer could be had).
  std::optional<std::uint32_t> At(int x, int y) const;
  // Sets one pixel; dropped outside the store and in a dropped frame.
  void Set(int x, int y, std::uint32_t xrgb);
  // A new frame, every pixel `xrgb`: a buffer the compositor does not hold,
  // else the frame is dropped.
  void Fill(std::uint32_t xrgb);
  // The pixels to draw on, row by row (width() a row); null where the frame
  // is dropped.
  std::uint32_t* Writable();
  // A new size: what both sizes share stays where it is, the new strips
  // take `fill`. Where no buffer of the new size can be had, the store holds
  // nothing until the next Fill.
  void Resize(int width, int height, std::uint32_t fill);
  // The buffer to show, which the compositor holds from then on (the one
  // shown last, where nothing was drawn since); none where there is nothing
  // whole to show.
  Buffer* TakeForShowing();

  // Counts on whenever the memory Writable gave may no longer be written
  // to as it is (another buffer, a new size, a frame shown or about to be),
  // for those who keep that pointer (PixelView's generation).
  const std::uint64_t& generation() const { return generation_; }
  // Those who keep the pointer are to ask again (the frame is on its way).
  void EndWrites() { ++generation_; }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  std::size_t Count() const { return static_cast<std::size_t>(width_) * height_; }
  // A buffer of the current size that the compositor does not hold and that
  // is not current_; those of other sizes are let go once free (but for
  // `keep`). At most kMostBuffers: past that, none.
  Buffer* Free(const Buffer* keep = nullptr);

  BufferSource& source_;
  int width_ = 0, height_ = 0;
  Buffer* current_ = nullptr;  // the latest pixels: null, or of the store's size
  bool dropped_ = false;       // this frame's writes went nowhere: nothing to show until the next Fill
  std::uint64_t generation_ = 1;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace backend::wayland
