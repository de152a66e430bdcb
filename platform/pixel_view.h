// Memory that a backend keeps a client area's pixels in, lent to the core's
// canvas so that it writes each pixel there itself (one store) instead of
// asking the backend for each (FormPeer::DirectPixels in backend.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/color.h"

struct PixelView {
  // The client area's device pixels, the top row first, `stride` values a
  // row; null where there is nothing to write into now (a frame the
  // backend drops): writes then go through the backend's WritePixel.
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  // How a colour is kept: 0x00RRGGBB (wl_shm's XRGB8888, X's 24-bit
  // visuals), else as a TColor, 0x00BBGGRR (an RGBA byte array's order).
  bool redInHighByte = false;
  std::uint32_t alpha = 0;  // or'd into each value (0xFF000000: opaque RGBA)
  // The view holds while the backend's count is still `taken`: the backend
  // counts on whenever the memory moves or must be made ready again (a new
  // size, another buffer, a frame shown).
  const std::uint64_t* generation = nullptr;
  std::uint64_t taken = 0;

  bool Holds() const { return generation != nullptr && *generation == taken; }
  // A negative place is a large unsigned one.
  bool Contains(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(height);
  }
  std::uint32_t Stored(TColor rgb) const {
    const std::uint32_t value = redInHighByte ? (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF) : rgb;
    return value | alpha;
  }
  // (x, y) must lie in the view.
  void Set(int x, int y, TColor rgb) const { Put(x, y, Stored(rgb)); }
  // Puts a value Stored made; (x, y) must lie in the view.
  void Put(int x, int y, std::uint32_t stored) const {
    pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)] = stored;
  }
};
