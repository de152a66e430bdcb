// The program's own D-Bus reading and writing, against messages another
// implementation (GLib's GDBus) marshalled, as the bus would pass them on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/accessibility/dbus_message.h"
#include "platform/linux/accessibility/session_bus.h"

namespace backend::dbus {
namespace {

// Reads two digits as one byte, so "6c02" gives two bytes. An odd digit at the end is dropped, and
// a pair that does not start as a number makes stoi throw.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  return bytes;
}

// Made by GDBus: replies to Properties.Get (serial 7) and GetAddress, a
// PropertiesChanged signal, an error.
const std::string kEnabled = FromHex(
    "6c02010108000000070000002000000007017300040000003a312e3500000000080167000176000005017500070000000162000001000000");
// A reply in the other byte order, which must read as false where the one above reads as true.
const std::string kDisabledBigEndian = FromHex(
    "4202010100000008000000070000002007017300000000043a312e3500000000080167000176000005017500000000070162000000000000");
const std::string kAddress = FromHex(
    "6c02010128000000070000002000000007017300040000003a312e35000000000801670001730000050175000700000023000000756e6978"
    "3a706174683d2f746d702f61742d7370692f6275732c677569643d3031323300");
// {ScreenReaderEnabled: true, Other: ['a', 'b'], IsEnabled: false, Count: (3, 4)} for org.a11y.Status.
const std::string kChanged = FromHex(
    "6c0401019c000000090000007a00000007017300040000003a312e350000000001016f000d0000002f6f72672f613131792f6275730000"
    "00020173001f0000006f72672e667265656465736b746f702e444275732e50726f7065727469657300080167000873617b73767d6173000000"
    "030173001100000050726f706572746965734368616e676564000000000000000f0000006f72672e613131792e537461747573008000000013"
    "00000053637265656e526561646572456e61626c6564000162000001000000050000004f74686572000261730000000e00000001000000610000"
    "00010000006200000000000000090000004973456e61626c6564000162000000000000000005000000436f756e740004286978290003000000"
    "00000000040000000000000000000000");
const std::string kError = FromHex(
    "6c0301012b000000030000004800000004017300290000006f72672e667265656465736b746f702e444275732e4572726f722e5365727669"
    "6365556e6b6e6f776e000000000000000801670001730000050175000700000026000000546865206e616d65206f72672e613131792e427573"
    "20776173206e6f742070726f766964656400");

// Takes exactly one whole message, as SessionBus::TakeMessages would cut it from its buffer. Where
// MessageLength finds the header broken, or a length other than the bytes given, there is none,
// and ParseMessage is not reached.
std::optional<Message> Parse(const std::string& bytes) {
  const auto length = MessageLength(bytes);
  if (!length || *length != bytes.size()) return std::nullopt;
  return ParseMessage(bytes);
}

TEST(DBusMessage, RepliesAndSignalsOfAnotherImplementation) {
  const auto enabled = Parse(kEnabled);
  // An ASSERT ends the test here, since the lines after it dereference the optional.
  ASSERT_TRUE(enabled);
  EXPECT_EQ(enabled->type, MessageType::MethodReturn);
  EXPECT_EQ(enabled->replySerial, 7u);
  EXPECT_EQ(VariantBoolean(*enabled), true);

  const auto disabled = Parse(kDisabledBigEndian);
  ASSERT_TRUE(disabled);
  EXPECT_TRUE(disabled->bigEndian);
  EXPECT_EQ(disabled->replySerial, 7u);
  // Compared with false instead of tested for falsehood: an empty optional would pass such a test,
  // though it means that no boolean was found.
  EXPECT_EQ(VariantBoolean(*disabled), false);

  const auto address = Parse(kAddress);
  ASSERT_TRUE(address);
  EXPECT_EQ(StringBody(*address), "unix:path=/tmp/at-spi/bus,guid=0123");
  EXPECT_EQ(VariantBoolean(*address), std::nullopt);  // a string is no boolean

  const auto changed = Parse(kChanged);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->type, MessageType::Signal);
  EXPECT_EQ(changed->path, "/org/a11y/bus");
  EXPECT_EQ(changed->interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(changed->member, "PropertiesChanged");
  // The booleans, in order; the array and the struct stepped over.
  const std::vector<std::pair<std::string, bool>> booleans{{"ScreenReaderEnabled", true}, {"IsEnabled", false}};
  // Comparing vectors checks the order and the count too, so an entry wrongly taken for a boolean
  // would show.
  EXPECT_EQ(ChangedBooleans(*changed, "org.a11y.Status"), booleans);
  // The same message asked about another interface gives nothing, although it holds booleans.
  EXPECT_TRUE(ChangedBooleans(*changed, "org.example.Other").empty());

  const auto error = Parse(kError);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type, MessageType::Error);
  EXPECT_EQ(error->errorName, "org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_EQ(error->replySerial, 7u);
}

// Checks MethodCall and ParseMessage against each other, then the body against bytes written by
// hand, since a mistake shared by both would otherwise go unseen.
TEST(DBusMessage, MethodCallReadsBack) {
  const std::string call =
      MethodCall(42, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                 {"org.a11y.Status", "IsEnabled"});
  const auto message = Parse(call);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, MessageType::MethodCall);
  EXPECT_EQ(message->serial, 42u);
  EXPECT_EQ(message->path, "/org/a11y/bus");
  EXPECT_EQ(message->interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(message->member, "Get");
  // Two strings. The first takes 4 + 15 + 1 = 20 bytes, already a multiple of 4, so no padding
  // follows; the second takes 4 + 9 + 1 = 14, which makes the 34 below. That count is passed
  // because the literal holds nuls.
  EXPECT_EQ(message->signature, "ss");
  // Each string: its length, its bytes, a nul, aligned to 4.
  EXPECT_EQ(message->body, std::string("\x0f\0\0\0org.a11y.Status\0\x09\0\0\0IsEnabled\0", 34));
  // A call without arguments, as SessionBus::Connect makes it, has neither a signature nor a body.
  const auto bare = Parse(MethodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->signature, "");
  EXPECT_TRUE(bare->body.empty());
}

// A message spoilt at one byte: none where the format is broken.
struct Spoilt {
  // Printed when the case fails, and turned into the test's name, so the cases must still differ
  // once their punctuation is replaced.
  const char* what;
  // Counted from 0 in kEnabled; a change to that message would shift what the cases hit.
  std::size_t at;
  char byte;
};
class SpoiltMessage : public testing::TestWithParam<Spoilt> {};
// Runs once for each case below, on a fresh copy of the good message with a single byte replaced.
TEST_P(SpoiltMessage, IsRefused) {
  std::string bytes = kEnabled;
  // Checks that a boolean is found at all, not that it is true, so that a refusal below can come
  // from the changed byte alone.
  ASSERT_TRUE(VariantBoolean(*Parse(bytes)));  // as it was
  bytes[GetParam().at] = GetParam().byte;
  const auto message = Parse(bytes);
  // Either step may refuse: Parse for the message, or VariantBoolean for its body. A boolean read
  // as false would still count as found and fail the test.
  EXPECT_FALSE(message && VariantBoolean(*message)) << GetParam().what;
}
// The third argument of a case is the new byte itself: "a boolean of 2" writes the value 2 at byte
// 52, not the character.
INSTANTIATE_TEST_SUITE_P(DBusMessage, SpoiltMessage,
                         testing::Values(Spoilt{"no byte order", 0, 'x'}, Spoilt{"protocol version 2", 3, 2},
                                         Spoilt{"serial 0", 8, 0},
                                         Spoilt{"a body longer than what follows", 4, 9},
                                         Spoilt{"fields longer than the header", 12, 0x28},
                                         Spoilt{"padding after a string that is not zero", 29, 1},
                                         Spoilt{"padding before a field that is not zero", 39, 1},
                                         Spoilt{"a sender without its nul", 28, 'x'},
                                         Spoilt{"a boolean of 2", 52, 2},
                                         Spoilt{"a variant of an unknown type", 49, '!'}),
                         [](const auto& info) {
                           // GoogleTest takes just letters, digits and underscores in a name, so
                           // "serial 0" becomes serial_0. The cast is there because isalnum is
                           // undefined for negative values.
                           std::string name;
                           for (const char c : std::string_view(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// MessageLength has three answers, which SessionBus::TakeMessages acts on: 0 to wait for more, a
// length to cut the message by, and none to end the connection.
TEST(DBusMessage, IncompleteAndOversized) {
  EXPECT_EQ(MessageLength(kEnabled.substr(0, 15)), 0u);  // the fixed header not in yet
  // The first 16 bytes are enough to tell the size of the whole message, the part not yet in
  // included.
  EXPECT_EQ(MessageLength(kEnabled.substr(0, 16)), kEnabled.size());
  // One byte short is refused by ParseMessage, so a caller must wait for the full length first.
  EXPECT_FALSE(ParseMessage(kEnabled.substr(0, kEnabled.size() - 1)));
  std::string huge = kEnabled;
  // The body's length is in bytes 4 to 7, lowest first, so 0x10 in byte 6 adds 16 * 65536 =
  // 1048576.
  huge[6] = 0x10;  // a body of 1 MB and more
  EXPECT_EQ(MessageLength(huge), std::nullopt);
}

// Runs the address parser over a table; no socket is opened, so the paths need not exist.
TEST(SessionBusAddress, UnixSocketOf) {
  struct Case {
    const char* address;
    // None where the address must give no socket; the abstract flag is then not looked at.
    std::optional<std::string> name;
    bool abstract;
  };
  // The escaped comma must end up in the name: pairs are split before the escapes are undone. The
  // address with two entries checks that one of another transport is passed over.
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus", false},
      {"unix:abstract=/tmp/dbus-AbC,guid=0f", "/tmp/dbus-AbC", true},
      {"unix:guid=0f,path=/tmp/x", "/tmp/x", false},
      {"tcp:host=localhost,port=1;unix:path=/tmp/second", "/tmp/second", false},
      {"unix:path=/tmp/with%20space%2c", "/tmp/with space,", false},
      {"unix:path=/tmp/broken%2", std::nullopt, false},
      {"unix:path=/tmp/broken%zz", std::nullopt, false},
      {"unix:tmpdir=/tmp", std::nullopt, false},
      {"unix:path=", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto socket = UnixSocketOf(c.address);
    // Ends the test on a mismatch, as the comparisons below dereference both optionals.
    ASSERT_EQ(socket.has_value(), c.name.has_value()) << c.address;
    if (!socket) continue;
    EXPECT_EQ(socket->name, *c.name) << c.address;
    EXPECT_EQ(socket->abstract, c.abstract) << c.address;
  }
  // The name is 201 bytes with its slash, and sun_path on Linux has room for 107 and a nul.
  EXPECT_FALSE(UnixSocketOf("unix:path=/" + std::string(200, 'x')));  // longer than a socket's name
}

}  // namespace
}  // namespace backend::dbus
