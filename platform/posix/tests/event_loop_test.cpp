// The Linux backends' one event loop, on pipes: what each source is handed,
// and that a round which handled events does not wait.
#include "platform/posix/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <vector>

namespace platform_posix {
namespace {

using namespace std::chrono_literals;

// A pipe, both ends closed with it.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void Write() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  void Drain() const {
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
  }
  int fds[2] = {-1, -1};
};

// Runs one round on another thread; where it has not returned within 10 s
// (it waits for `release`, which nothing writes), releases it and says so.
bool RoundReturns(EventLoop& loop, const Pipe& release) {
  auto round = std::async(std::launch::async, [&] { loop.RunOnce(); });
  if (round.wait_for(10s) == std::future_status::ready) return true;
  release.Write();
  round.wait();
  return false;
}

// A window system's connection as the backends keep one: events read into
// a queue of its own (a reply awaited reads what came before it), so its
// descriptor is not readable while the queue holds them.
struct Connection {
  int queued = 0;
  std::vector<int> handled;  // events, in order
  int next = 0;
  // Handling the first event queues a second, as a roundtrip would.
  bool queueWhileHandling = true;

  void AddTo(EventLoop& loop) {
    loop.AddSource(
        [this](std::vector<pollfd>&, int&) {
          bool any = false;
          while (queued > 0) {
            --queued;
            handled.push_back(next++);
            any = true;
            if (queueWhileHandling && handled.size() == 1) ++queued;
          }
          return any;
        },
        [](const pollfd*, std::size_t) {});
  }
};

// The case the loop must not wait in: events handled before the wait (the
// caller looks at what they did: a box closed) and nothing readable.
TEST(EventLoop, ARoundThatHandledEventsDoesNotWait) {
  EventLoop loop;
  Pipe idle;
  Connection connection;
  loop.AddDescriptor([&] { return idle.fds[0]; }, [&] { idle.Drain(); });
  connection.AddTo(loop);
  connection.queued = 1;
  ASSERT_TRUE(RoundReturns(loop, idle)) << "the loop waited after handling events";
  // The event queued while the first was handled was handled in the same
  // preparation, before the wait.
  EXPECT_EQ(connection.handled, (std::vector<int>{0, 1}));
  // A round with nothing handled waits: for the descriptor here.
  auto round = std::async(std::launch::async, [&] { loop.RunOnce(); });
  EXPECT_EQ(round.wait_for(50ms), std::future_status::timeout);
  idle.Write();
  round.wait();
}

// Each source is handed its own descriptors' results, in the order it
// added them; a source of no descriptor now (-1) is passed over.
TEST(EventLoop, EachSourceIsHandedItsOwnDescriptors) {
  EventLoop loop;
  Pipe a, b, c;
  int aReady = 0, bReady = 0, none = 0;
  std::vector<short> cSeen;
  loop.AddDescriptor([&] { return a.fds[0]; },
                     [&] {
                       ++aReady;
                       a.Drain();
                     });
  loop.AddDescriptor([] { return -1; }, [&] { ++none; });
  loop.AddSource(
      [&](std::vector<pollfd>& fds, int&) {
        fds.push_back({b.fds[0], POLLIN, 0});
        fds.push_back({c.fds[0], POLLIN, 0});
        return false;
      },
      [&](const pollfd* fds, std::size_t count) {
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(fds[0].fd, b.fds[0]);
        EXPECT_EQ(fds[1].fd, c.fds[0]);
        cSeen.push_back(fds[1].revents);
        if (fds[0].revents & POLLIN) {
          ++bReady;
          b.Drain();
        }
      });
  c.Write();
  loop.RunOnce();
  EXPECT_EQ(aReady, 0);
  EXPECT_EQ(bReady, 0);
  ASSERT_EQ(cSeen.size(), 1u);
  EXPECT_TRUE(cSeen[0] & POLLIN);
  a.Write();
  b.Write();
  loop.RunOnce();
  EXPECT_EQ(aReady, 1);
  EXPECT_EQ(bReady, 1);
  EXPECT_EQ(none, 0);
}

// A source's lowered timeout ends the wait; the others are told nothing is
// ready.
TEST(EventLoop, ASourceMayLimitTheWait) {
  EventLoop loop;
  Pipe idle;
  int ready = 0, dispatched = 0;
  loop.AddDescriptor([&] { return idle.fds[0]; }, [&] { ++ready; });
  loop.AddSource(
      [](std::vector<pollfd>&, int& timeout) {
        timeout = 1;
        return false;
      },
      [&](const pollfd*, std::size_t count) {
        EXPECT_EQ(count, 0u);
        ++dispatched;
      });
  ASSERT_TRUE(RoundReturns(loop, idle));
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(dispatched, 1);
}

// A handler that runs a round of its own (a modal box's loop): each round
// hands its sources what its own wait found.
TEST(EventLoop, RoundsNest) {
  EventLoop loop;
  Pipe outer, inner;
  int outerReady = 0, innerReady = 0;
  bool nested = false;
  loop.AddDescriptor([&] { return outer.fds[0]; },
                     [&] {
                       ++outerReady;
                       outer.Drain();
                       if (nested) return;
                       nested = true;
                       inner.Write();
                       loop.RunOnce();  // the box's round
                     });
  loop.AddDescriptor([&] { return inner.fds[0]; },
                     [&] {
                       ++innerReady;
                       inner.Drain();
                     });
  outer.Write();
  loop.RunOnce();
  EXPECT_EQ(outerReady, 1);
  EXPECT_EQ(innerReady, 1);  // by the nested round; the outer one found nothing there
}

// A source whose preparation must be undone by its dispatch before any
// other round begins (a Wayland display's prepared read: preparing it twice
// on one thread hangs its read), added last; a source added before it
// whose handler runs a round of its own (a tick that opens an error box).
TEST(EventLoop, TheLastSourcePreparedIsTheFirstTold) {
  EventLoop loop;
  Pipe tick;
  bool nested = false, readOpen = false, preparedTwice = false;
  std::vector<char> told;
  loop.AddDescriptor([&] { return tick.fds[0]; },
                     [&] {
                       told.push_back('t');
                       tick.Drain();
                       if (nested) return;
                       nested = true;
                       loop.RunOnce();  // the box's round
                     });
  loop.AddSource(
      [&](std::vector<pollfd>&, int& timeout) {
        preparedTwice = preparedTwice || readOpen;
        readOpen = true;
        timeout = 0;
        return false;
      },
      [&](const pollfd*, std::size_t) {
        told.push_back('d');
        readOpen = false;
      });
  tick.Write();
  loop.RunOnce();
  EXPECT_FALSE(preparedTwice) << "a round began between a preparation and its dispatch";
  EXPECT_FALSE(readOpen);
  EXPECT_EQ(told, (std::vector<char>{'d', 't', 'd'}));
}

}  // namespace
}  // namespace platform_posix
