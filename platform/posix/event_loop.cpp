/*
 * Runs rounds of prepare, poll and dispatch over the added sources. A round's lists are local to
 * it, so a handler can run another round inside.
 */
#include "platform/posix/event_loop.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace platform_posix {

void EventLoop::AddSource(Prepare prepare, Dispatch dispatch) {
  sources_.push_back({std::move(prepare), std::move(dispatch)});
}

void EventLoop::AddDescriptor(std::function<int()> fd, std::function<void()> ready) {
  AddSource(
      [fd = std::move(fd)](std::vector<pollfd>& fds, int&) {
        const int descriptor = fd();
        if (descriptor >= 0) fds.push_back({descriptor, POLLIN, 0});
        return false;
      },
      [ready = std::move(ready)](const pollfd* fds, std::size_t count) {
        // A count of 0 means no descriptor this round. Errors and hang-ups call `ready` too, or
        // poll would return at once again and again.
        if (count == 1 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) ready();
      });
}

void EventLoop::RunOnce() {
  // Where each source's descriptors are in this round's list.
  struct Slice {
    std::size_t at, count;
  };
  std::vector<pollfd> fds;
  std::vector<Slice> slices;
  slices.reserve(sources_.size());
  int timeout = -1;
  bool handled = false;
  for (Source& source : sources_) {
    const std::size_t at = fds.size();
    // prepare stands left of the ||, so it runs even after an earlier source handled events.
    handled = source.prepare(fds, timeout) || handled;
    slices.push_back({at, fds.size() - at});
  }
  if (handled) timeout = 0;
  if (poll(fds.data(), fds.size(), timeout) < 0) {
    // A failed poll leaves no usable results.
    for (pollfd& fd : fds) fd.revents = 0;
  }
  for (std::size_t i = slices.size(); i-- > 0;) sources_[i].dispatch(fds.data() + slices[i].at, slices[i].count);
}

}  // namespace platform_posix
