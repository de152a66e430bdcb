// A connection to the D-Bus session bus that never blocks: it connects,
// authenticates, sends calls and reads what comes back only as the event
// loop finds its socket ready, so a bus that is slow, silent or gone
// delays nothing. Only what the environment names is connected to (no bus
// is ever started for it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/accessibility/dbus_message.h"

namespace backend::dbus {

// The socket a D-Bus address names ("unix:path=…", "unix:abstract=…", the
// first of a list that can be had), with its escapes undone; none where
// it names no Unix socket.
struct SocketAddress {
  std::string name;
  bool abstract = false;
};
std::optional<SocketAddress> UnixSocketOf(std::string_view address);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in XDG_RUNTIME_DIR where there is one.
std::optional<std::string> SessionBusAddress();

class SessionBus {
 public:
  SessionBus() = default;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();

  // Starts connecting to `address`; false where it cannot be reached.
  bool Connect(std::string_view address);
  // The socket to watch (-1 once closed) and what to watch it for.
  int fd() const { return fd_; }
  short Events() const;
  // Does what the loop found the socket ready for. Each message that comes
  // in goes to `received`; a connection that breaks, or a bus that breaks
  // the protocol, is closed and said through `closed`.
  void Handle(short revents);
  // Queues a method call (sent once the connection is authenticated) and
  // returns its serial, which the reply names.
  std::uint32_t Call(std::string_view destination, std::string_view path, std::string_view interface,
                     std::string_view member, std::initializer_list<std::string_view> arguments = {});
  void Close();

  std::function<void(const Message&)> received;
  std::function<void()> closed;

 private:
  enum class Stage { Connecting, Authenticating, Running, Closed };
  // The most read from the socket in one Handle.
  static constexpr std::size_t kMostReadAtOnce = std::size_t{64} << 10;
  void Fail();
  void Write();
  void Read();
  bool TakeAuthentication();
  void TakeMessages();

  int fd_ = -1;
  Stage stage_ = Stage::Closed;
  std::string out_;      // what waits to go, authentication first
  std::string pending_;  // calls made before authentication ends
  std::string in_;
  std::uint32_t serial_ = 0;
};

}  // namespace backend::dbus
