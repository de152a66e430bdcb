// What comes from the session bus, as the program reads it: a stream of
// messages is cut where each says it ends and read with every bound
// checked; a call the program writes reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/accessibility/dbus_message.h"
#include "platform/linux/accessibility/session_bus.h"

using namespace backend::dbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::string_view rest = input; !rest.empty();) {
    const auto length = MessageLength(rest);
    if (!length || *length == 0 || *length > rest.size()) break;
    if (*length > kMostMessage) std::abort();
    if (const auto message = ParseMessage(rest.substr(0, *length))) {
      (void)VariantBoolean(*message);
      (void)StringBody(*message);
      (void)ChangedBooleans(*message, "org.a11y.Status");
    }
    rest.remove_prefix(*length);
  }
  (void)UnixSocketOf(input);
  // The input's first line as a member and argument, where D-Bus can carry it.
  const std::string_view text = input.substr(0, input.find('\n'));
  if (text.find('\0') == std::string_view::npos && text.size() < 1000) {
    const std::string call = MethodCall(1, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", text, {text});
    const auto message = ParseMessage(call);
    if (!message || message->member != text || message->signature != "s" || StringBody(*message) != text) std::abort();
  }
  return 0;
}
