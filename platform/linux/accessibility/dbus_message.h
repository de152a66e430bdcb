// The little of the D-Bus wire format that asking the session bus about
// assistive technologies takes: method calls with string arguments out;
// replies, errors and signals in, read with every bound checked (what
// comes from the bus is anyone's). The program speaks it itself so that a
// start with nobody listening maps no D-Bus library at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend::dbus {

enum class MessageType : std::uint8_t { Invalid = 0, MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// The largest message taken; a larger one ends the connection. (The bus
// allows 128 MB; what this program asks for comes back in a few hundred
// bytes.)
inline constexpr std::size_t kMostMessage = 1 << 20;

// A method call, marshalled little-endian, with string arguments.
std::string MethodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
                       std::string_view interface, std::string_view member,
                       std::initializer_list<std::string_view> arguments = {});

// How many bytes the message that `data` starts with takes: 0 while its
// fixed header is incomplete, none where it is no message this side takes.
std::optional<std::size_t> MessageLength(std::string_view data);

struct Message {
  MessageType type = MessageType::Invalid;
  bool bigEndian = false;
  std::uint32_t serial = 0;
  std::optional<std::uint32_t> replySerial;
  std::string path, interface, member, errorName, signature;
  std::string body;
};

// The message that `whole` is, exactly (MessageLength bytes); none where it
// breaks the format.
std::optional<Message> ParseMessage(std::string_view whole);

// A reply whose body is one variant holding a boolean (Properties.Get).
std::optional<bool> VariantBoolean(const Message& message);
// A reply whose body is one string.
std::optional<std::string> StringBody(const Message& message);
// A PropertiesChanged signal (sa{sv}as) for `interface`: the properties it
// gives that are booleans, in order; empty for another interface or where
// the body breaks the format.
std::vector<std::pair<std::string, bool>> ChangedBooleans(const Message& message, std::string_view interface);

}  // namespace backend::dbus
