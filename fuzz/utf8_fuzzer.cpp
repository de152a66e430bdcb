// UTF-8 text as the program takes it from file names: decoding walks every
// byte exactly once, what decodes encodes back to the same bytes, and a
// title is made of any name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/application.h"
#include "platform/core/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const auto code = DecodeUtf8(text, at);
    if (at <= start || at > text.size()) std::abort();
    if (code) {
      if (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) std::abort();
      std::string again;
      AppendUtf8(again, *code);
      if (again != text.substr(start, at - start)) std::abort();
      (void)ToLowerCase(*code);
    }
  }
  (void)ApplicationTitle(text);
  return 0;
}
