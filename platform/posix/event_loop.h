// The one event loop both Linux backends run. Each source of events (the
// window system's connection, the timers, the session's end, a key's
// repeat, a screen reader's descriptors, a frame plugin's) is registered
// once with what it waits on and what it does; a round asks every source,
// in the order they were added, what it waits on, waits once for all of
// them, and hands each what the wait found in the reverse order: the last
// asked is the first told, so that a source whose preparation nothing may
// follow before the wait (a Wayland display's prepared read, which must be
// read or cancelled before anything could start another round) is added
// last.
//
// A source that handled events before the wait (a connection's queue,
// read while a reply was awaited) says so, and that round does not wait:
// the caller looks first at what they did (a box closed, the loop ended),
// and nothing already read waits for the next descriptor to wake the loop.
// A signal that interrupts the wait ends the round with every source told
// that nothing is ready, for the caller to look at the session. A handler
// may run a round of its own (a modal box's loop): rounds nest.
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace platform_posix {

class EventLoop {
 public:
  // Before the wait: adds what the source waits on to `fds`, may lower
  // `timeoutMs` (-1: no limit); true where it handled events already.
  using Prepare = std::function<bool(std::vector<pollfd>& fds, int& timeoutMs)>;
  // After it: the source's own descriptors, as `Prepare` added them.
  using Dispatch = std::function<void(const pollfd* fds, std::size_t count)>;

  // Sources are added before the first round.
  void AddSource(Prepare prepare, Dispatch dispatch);
  // A source of one descriptor (asked each round; negative: none now), read
  // by `ready` once it can be.
  void AddDescriptor(std::function<int()> fd, std::function<void()> ready);

  void RunOnce();

 private:
  struct Source {
    Prepare prepare;
    Dispatch dispatch;
  };
  std::vector<Source> sources_;
};

}  // namespace platform_posix
