#include "platform/wayland/shm_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/wayland/connection.h"

namespace backend::wayland {
namespace {

// Owns the wl_buffer and the mapping. Either is still null when MakeShmBuffer gives up half way,
// hence the checks.
struct ShmBuffer final : Buffer {
  std::size_t bytes = 0;
  ~ShmBuffer() override {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
  }
};

void BufferReleased(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }

constinit const wl_buffer_listener kBufferListener = {.release = BufferReleased};

}  // namespace

std::unique_ptr<Buffer> MakeShmBuffer(int width, int height, std::uint32_t format) {
  auto made = std::make_unique<ShmBuffer>();
  made->width = width;
  made->height = height;
  made->bytes = static_cast<std::size_t>(width) * height * 4;
  const int fd = memfd_create("client-area", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // The descriptor goes; errno stays what failed.
  auto fail = [fd]() -> std::unique_ptr<Buffer> {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  };
  if (ftruncate(fd, static_cast<off_t>(made->bytes)) != 0) return fail();
  void* memory = mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return fail();
  made->pixels = static_cast<std::uint32_t*>(memory);
  // libwayland sends a copy of the descriptor, made as the request is
  // queued, and ends the connection where it cannot make one: a copy is
  // tried here first, so that no descriptor to spare is no buffer, as no
  // memory is.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail();
  close(copy);
  wl_shm_pool* pool = wl_shm_create_pool(gWl.shm, fd, static_cast<int32_t>(made->bytes));
  made->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(made->buffer, &kBufferListener, made.get());
  return made;
}

std::unique_ptr<Buffer> ShmSource::Make(int width, int height) {
  auto made = MakeShmBuffer(width, height, WL_SHM_FORMAT_XRGB8888);
  if (!made && !told_) {
    told_ = true;
    std::fprintf(stderr, "%s: no memory for the window's pixels (%s); frames are dropped until there is\n",
                 gTitle.c_str(), std::strerror(errno));
  }
  return made;
}

}  // namespace backend::wayland
