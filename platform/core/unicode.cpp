/*
 * Converts between UTF-8 and code points and lower-cases single code points. DecodeUtf8 moves
 * forward even on failure, so a caller can loop over damaged text; ToLowerCase searches a sorted
 * table of runs.
 */
#include "platform/core/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// With first 0x100 and stride 2, 0x102 would belong to the run and 0x101 would not.
struct LowerCaseRun {
  char32_t first, last;
  int offset;
  unsigned stride;
};

constexpr LowerCaseRun kLowerCase[] = {
#include "platform/core/lower_case_table.inc"
};

}  // namespace

// Needs at < text.size(), as the lead byte is read unchecked. The bytes E2 82 AC give 0x2, then
// 0x82, then 0x20AC, and at moves by 3.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  int length = 0;
  char32_t code = 0, least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  }
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      // Just one byte is skipped, as the byte that broke the sequence may start the next one.
      ++at;
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects forms longer than needed, such as E0 80 80 for 0, as well as surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return code;
}

void AppendUtf8(std::string& text, char32_t code) {
  auto put = [&](unsigned value) { text += static_cast<char>(value); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6)), put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12)), put(0x80 | ((code >> 6) & 0x3F)), put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18)), put(0x80 | ((code >> 12) & 0x3F)), put(0x80 | ((code >> 6) & 0x3F)),
        put(0x80 | (code & 0x3F));
  }
}

char32_t ToLowerCase(char32_t code) {
  // The runs are in order and do not overlap: find the last that starts at or
  // before the code point.
  const auto after = std::upper_bound(std::begin(kLowerCase), std::end(kLowerCase), code,
                                      [](char32_t c, const LowerCaseRun& run) { return c < run.first; });
  if (after == std::begin(kLowerCase)) return code;
  const LowerCaseRun& run = *std::prev(after);
  if (code > run.last || (code - run.first) % run.stride != 0) return code;
  return static_cast<char32_t>(static_cast<std::int64_t>(code) + run.offset);
}
