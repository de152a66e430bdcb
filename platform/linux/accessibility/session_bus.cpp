#include "platform/linux/accessibility/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace backend::dbus {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address's value with its %XX escapes undone; none where one is broken.
std::optional<std::string> Unescaped(std::string_view value) {
  std::string plain;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '%') {
      plain.push_back(value[at]);
      continue;
    }
    // Both digits must be there: in "a%2" the % is at 1, and 1 + 2 reaches the size 3, so it is
    // refused.
    if (at + 2 >= value.size()) return std::nullopt;
    const int high = HexDigit(value[at + 1]), low = HexDigit(value[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For %2c this is 2 * 16 + 12 = 44, a comma.
    plain.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  return plain;
}

}  // namespace

// Walks the list split at ';', then the pairs of a unix: entry split at ','. Where no separator is
// left, the minimum turns npos into the size, and stepping one past that ends the loop.
std::optional<SocketAddress> UnixSocketOf(std::string_view address) {
  for (std::size_t start = 0; start <= address.size();) {
    const std::size_t end = std::min(address.find(';', start), address.size());
    const std::string_view one = address.substr(start, end - start);
    start = end + 1;
    if (one.substr(0, 5) != "unix:") continue;
    for (std::size_t at = 5; at <= one.size();) {
      const std::size_t comma = std::min(one.find(',', at), one.size());
      const std::string_view pair = one.substr(at, comma - at);
      at = comma + 1;
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      if (key != "path" && key != "abstract") continue;
      auto name = Unescaped(pair.substr(equals + 1));
      // A name must leave one byte of sun_path free, for the nul that ends a path or starts an
      // abstract name. The break gives up this entry alone; the next in the list is still tried.
      if (!name || name->empty() || name->size() >= sizeof(sockaddr_un::sun_path)) break;
      return SocketAddress{std::move(*name), key == "abstract"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat status {};
  // A missing socket, or something else under that name, gives no address at all.
  if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
  return "unix:path=" + path;
}

SessionBus::~SessionBus() { Close(); }

bool SessionBus::Connect(std::string_view address) {
  Close();
  const auto socketAddress = UnixSocketOf(address);
  if (!socketAddress) return false;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_un place{};
  place.sun_family = AF_UNIX;
  // An abstract name starts with a nul, and its length is all it has.
  const std::size_t offset = socketAddress->abstract ? 1 : 0;
  std::memcpy(place.sun_path + offset, socketAddress->name.data(), socketAddress->name.size());
  // The path /tmp/x counts 6 bytes and its closing nul, 7 in all; an abstract name of 6 bytes
  // counts its leading nul and 6. A closing nul counted there would become part of the name.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socketAddress->name.size() +
                                             (socketAddress->abstract ? 0 : 1));
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&place), length) != 0 && errno != EINPROGRESS &&
      errno != EAGAIN) {
    Close();
    return false;
  }
  // The bus knows who connects from the socket itself; EXTERNAL names the
  // user it should find there, in hexadecimal ASCII.
  std::string uid = std::to_string(getuid()), hex;
  for (const char c : uid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  // The protocol wants a single nul byte before the first authentication command.
  out_.assign(1, '\0');
  out_.append("AUTH EXTERNAL ").append(hex).append("\r\n");
  // Set before Hello is called below, so that Call puts it into pending_, ahead of the caller's
  // own calls.
  stage_ = Stage::Connecting;
  pending_.clear();
  in_.clear();
  serial_ = 0;
  // Every connection says Hello first; the bus answers with its name.
  Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
  return true;
}

short SessionBus::Events() const {
  if (fd_ < 0) return 0;
  // An idle socket is nearly always writable, so asking for POLLOUT with nothing to send would end
  // the loop's wait at once, over and over.
  return static_cast<short>(POLLIN | (stage_ == Stage::Connecting || !out_.empty() ? POLLOUT : 0));
}

std::uint32_t SessionBus::Call(std::string_view destination, std::string_view path, std::string_view interface,
                               std::string_view member, std::initializer_list<std::string_view> arguments) {
  // D-Bus does not allow the serial 0, so the count wraps round to 1.
  serial_ = serial_ == UINT32_MAX ? 1 : serial_ + 1;
  const std::string message = MethodCall(serial_, destination, path, interface, member, arguments);
  (stage_ == Stage::Running ? out_ : pending_).append(message);
  return serial_;
}

void SessionBus::Handle(short revents) {
  if (fd_ < 0) return;
  if (stage_ == Stage::Connecting && (revents & (POLLOUT | POLLIN | POLLHUP | POLLERR)) != 0) {
    int error = 0;
    socklen_t size = sizeof error;
    // A non-blocking connect leaves its outcome in SO_ERROR.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Fail();
    stage_ = Stage::Authenticating;
  }
  if (revents & POLLOUT) Write();
  // Write may have failed and closed the socket. A hang-up or an error is read too, so that recv
  // reports it.
  if (fd_ >= 0 && (revents & (POLLIN | POLLHUP | POLLERR))) Read();
}

void SessionBus::Write() {
  while (!out_.empty()) {
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return Fail();
    }
    // The kernel may take just a part; the rest stays at the front for the next send.
    out_.erase(0, static_cast<std::size_t>(sent));
  }
}

// Reads what has come, a bounded amount a call, so that a bus that floods
// the socket delays the loop's other work by no more than that: the rest
// stays in the socket, which the loop finds ready again at once.
void SessionBus::Read() {
  char chunk[4096];
  for (std::size_t taken = 0; taken < kMostReadAtOnce;) {
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Fail();
    }
    if (got == 0) return Fail();  // the bus has gone
    taken += static_cast<std::size_t>(got);
    in_.append(chunk, static_cast<std::size_t>(got));
    if (stage_ == Stage::Authenticating && !TakeAuthentication()) {
      if (fd_ < 0) return;
      continue;
    }
    if (stage_ == Stage::Running) TakeMessages();
    if (fd_ < 0) return;
  }
}

// The bus's answer to AUTH: "OK <guid>" lets the messages go; anything else
// ends the attempt.
bool SessionBus::TakeAuthentication() {
  const std::size_t end = in_.find("\r\n");
  if (end == std::string::npos) {
    if (in_.size() > 512) Fail();
    return false;
  }
  if (in_.compare(0, 3, "OK ") != 0) {
    Fail();
    return false;
  }
  // Bytes after the line stay in in_, as the start of the first message.
  in_.erase(0, end + 2);
  out_.append("BEGIN\r\n").append(pending_);
  pending_.clear();
  stage_ = Stage::Running;
  Write();
  // Write may have failed and closed the connection, and Read must not go on then.
  return fd_ >= 0;
}

// Hands on each whole message in the buffer, then drops them all at once:
// what is taken is counted from the front, never erased one by one.
void SessionBus::TakeMessages() {
  std::size_t at = 0;
  while (fd_ >= 0) {
    const std::string_view rest = std::string_view(in_).substr(at);
    const auto length = MessageLength(rest);
    if (!length) return Fail();
    if (*length == 0 || rest.size() < *length) break;
    const auto message = ParseMessage(rest.substr(0, *length));
    if (!message) return Fail();
    at += *length;
    if (received) received(*message);
  }
  if (fd_ >= 0) in_.erase(0, at);
}

void SessionBus::Fail() {
  // Closed first, so that the callback already finds fd() at -1.
  Close();
  if (closed) closed();
}

// Does no harm on a connection already closed, which Connect and the destructor rely on. Calls not
// yet sent are dropped; the callbacks stay set.
void SessionBus::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  stage_ = Stage::Closed;
  out_.clear();
  pending_.clear();
  in_.clear();
}

}  // namespace backend::dbus
