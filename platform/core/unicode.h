// Just enough Unicode for names: UTF-8 decoding and encoding, and lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The code point that starts at `at`, moving `at` past it; empty, with `at`
// moved one byte on, where the bytes there are no well-formed UTF-8.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at);
void AppendUtf8(std::string& text, char32_t code);
// The simple (one-to-one) lower-case form of a code point, or the code point.
char32_t ToLowerCase(char32_t code);
