#include "tools/parabola-frames/arguments.h"

#include <charconv>

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  // from_chars takes a leading '-' but no '+' and no white space; accept '+'
  // too, as long as a digit follows it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

namespace {

std::variant<std::int32_t, UsageError> ParseState(std::string_view name, std::string_view text) {
  if (auto value = ParseInt32(text)) return *value;
  return UsageError{std::string(name) + " '" + std::string(text) +
                    "' is not a decimal integer in the signed 32-bit range"};
}

}  // namespace

std::variant<FrameRequest, UsageError> ParseArguments(const std::vector<std::string_view>& args) {
  FrameRequest request{};
  std::size_t next = 0;
  if (!args.empty() && args[0] == "--png") {
    if (args.size() < 2 || args[1].empty()) return UsageError{"--png needs a file name"};
    request.pngPath = std::string(args[1]);
    next = 2;
  } else if (!args.empty() && args[0].starts_with("--")) {
    return UsageError{"unknown option '" + std::string(args[0]) + "'"};
  }
  const std::size_t given = args.size() - next;
  if (given != 2) {
    return UsageError{given < 2 ? "missing ROTATION_ANGLE or BEND_PHASE" : "too many arguments"};
  }
  auto angle = ParseState("ROTATION_ANGLE", args[next]);
  if (auto* error = std::get_if<UsageError>(&angle)) return *error;
  auto phase = ParseState("BEND_PHASE", args[next + 1]);
  if (auto* error = std::get_if<UsageError>(&phase)) return *error;
  request.rotationAngle = std::get<std::int32_t>(angle);
  request.bendPhase = std::get<std::int32_t>(phase);
  return request;
}
