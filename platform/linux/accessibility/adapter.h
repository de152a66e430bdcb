// The screen reader's adapter: a module of its own (accessibility.so, on
// ATK and atk-bridge), which a Linux backend loads only once the session
// says assistive technologies are enabled (service.h), so that a program
// nobody listens to maps none of its libraries. It puts the tree
// (tree.h) on the AT-SPI bus and runs on the backend's loop, one thread:
// GLib's descriptors and timeout join the loop's wait, and what the bus
// asks is handled when the loop dispatches them.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

#include "platform/linux/accessibility/tree.h"

namespace backend::accessibility {

// Raised whenever this header or tree.h changes, so that an adapter of
// another build is refused instead of called.
inline constexpr int kAdapterVersion = 1;

class Adapter : public Observer {
 public:
  // Adds what the adapter waits on to `fds`, and lowers `timeoutMs` (-1:
  // none) to when it must run again.
  virtual void Prepare(std::vector<pollfd>& fds, int& timeoutMs) = 0;
  // After the wait: `fds` are the `count` entries Prepare added, with what
  // was found (none where the wait was interrupted).
  virtual void Dispatch(const pollfd* fds, std::size_t count) = 0;
};

// The module's adapter, made on the first call; null where the module was
// built against another version, or the bus at AT_SPI_BUS_ADDRESS cannot
// be had.
extern "C" __attribute__((visibility("default"))) Adapter* accessibility_adapter_entry(int version, Tree& tree);
using AdapterEntry = decltype(&accessibility_adapter_entry);
inline constexpr const char kAdapterEntry[] = "accessibility_adapter_entry";

}  // namespace backend::accessibility
