// Buffers in shared memory (wl_shm), one pool a buffer: the client area's
// stores and the program's icon.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>

#include "platform/wayland/pixel_store.h"

namespace backend::wayland {

// A buffer of `format` pixels in memory of its own; the compositor's
// release clears `busy`. None where no memory could be had (why is in
// errno).
std::unique_ptr<Buffer> MakeShmBuffer(int width, int height, std::uint32_t format);

// The stores' source: XRGB8888 buffers. The first failure for want of
// memory is told once on the standard error.
class ShmSource final : public BufferSource {
 public:
  std::unique_ptr<Buffer> Make(int width, int height) override;

 private:
  bool told_ = false;
};

}  // namespace backend::wayland
