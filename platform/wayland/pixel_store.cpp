/*
 * Keeps a frame's pixels in one of a few buffers and moves to another when the compositor holds
 * the current one. Drawing goes through Writable, which then copies, or Fill, which need not;
 * TakeForShowing marks the buffer busy, so the next write moves on. Resize must first give a
 * positive size, as Free makes no empty buffers. dropped_ spans the calls: once set, Writable and
 * TakeForShowing give nothing until Fill or Resize finds a buffer.
 */
#include "platform/wayland/pixel_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace backend::wayland {

std::uint32_t ToDevice(TColor rgb) { return XrgbOf(rgb); }

TColor FromDevice(std::uint32_t xrgb) {
  return RGBColor(static_cast<std::uint8_t>(xrgb >> 16), static_cast<std::uint8_t>(xrgb >> 8),
                  static_cast<std::uint8_t>(xrgb));
}

std::optional<std::uint32_t> PixelStore::At(int x, int y) const {
  if (!Contains(x, y) || current_ == nullptr) return std::nullopt;
  return current_->pixels[Index(x, y)];
}

void PixelStore::Set(int x, int y, std::uint32_t xrgb) {
  if (!Contains(x, y)) return;
  if (std::uint32_t* pixels = Writable()) pixels[Index(x, y)] = xrgb;
}

void PixelStore::Fill(std::uint32_t xrgb) {
  ++generation_;
  Buffer* target = current_ != nullptr && !current_->busy ? current_ : Free();
  if (target == nullptr) {
    dropped_ = true;
    return;
  }
  current_ = target;
  dropped_ = false;
  std::fill_n(current_->pixels, Count(), xrgb);
}

std::uint32_t* PixelStore::Writable() {
  if (dropped_ || current_ == nullptr) return nullptr;
  if (current_->busy) {
    ++generation_;
    Buffer* copy = Free();
    if (copy == nullptr) {  // drawing on the shown one would tear it
      dropped_ = true;
      return nullptr;
    }
    std::memcpy(copy->pixels, current_->pixels, Count() * 4);
    current_ = copy;
  }
  return current_->pixels;
}

void PixelStore::Resize(int width, int height, std::uint32_t fill) {
  if (width == width_ && height == height_ && current_ != nullptr) return;
  ++generation_;
  // A dropped frame's pixels miss some writes, so they are not carried over.
  Buffer* const old = dropped_ ? nullptr : current_;
  const int oldWidth = width_, oldHeight = height_;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  current_ = Free(old);
  dropped_ = current_ == nullptr;
  if (current_ == nullptr) return;
  std::uint32_t* to = current_->pixels;
  for (int y = 0; y < height_; ++y) {
    // From 100 x 50 to 120 x 40, each of the 40 rows keeps 100 pixels and gets 20 of `fill`.
    const int kept = old != nullptr && y < oldHeight ? std::min(width_, oldWidth) : 0;
    std::uint32_t* row = to + static_cast<std::size_t>(y) * width_;
    if (kept > 0) std::memcpy(row, old->pixels + static_cast<std::size_t>(y) * oldWidth, static_cast<std::size_t>(kept) * 4);
    std::fill_n(row + kept, width_ - kept, fill);
  }
}

Buffer* PixelStore::TakeForShowing() {
  ++generation_;
  if (dropped_ || current_ == nullptr) return nullptr;
  current_->busy = true;  // (shown again where it is still shown)
  return current_;
}

Buffer* PixelStore::Free(const Buffer* keep) {
  // Old sizes go before the count is tested, so that they do not use up kMostBuffers; busy ones
  // must stay until the compositor lets them go.
  std::erase_if(buffers_, [&](const std::unique_ptr<Buffer>& b) {
    return !b->busy && b.get() != keep && b.get() != current_ && (b->width != width_ || b->height != height_);
  });
  for (auto& buffer : buffers_)
    if (!buffer->busy && buffer.get() != current_ && buffer->width == width_ && buffer->height == height_)
      return buffer.get();
  if (buffers_.size() >= kMostBuffers || width_ <= 0 || height_ <= 0) return nullptr;
  auto made = source_.Make(width_, height_);
  if (!made) return nullptr;
  buffers_.push_back(std::move(made));
  return buffers_.back().get();
}

}  // namespace backend::wayland
