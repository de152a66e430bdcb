/*
 * Turns the argument list into exactly one Request: the first argument picks the form, and the
 * first problem found ends parsing with a UsageError that holds the message. Nothing is thrown or
 * printed for bad input here. Both the frame numbers and the animation options go through one
 * strict decimal parser, but only the animation path asks it whether a refused number was too
 * large.
 */
#include "tools/parabola-frames/arguments.h"

#include <charconv>
#include <optional>

namespace {

// A decimal integer as ParseInt32 takes it; `tooLarge` tells a number above
// the range from anything else refused.
std::optional<std::int32_t> ParseDecimal(std::string_view text, bool& tooLarge) {
  tooLarge = false;
  // from_chars takes a leading '-' but no '+' and no white space; accept '+'
  // too, as long as a digit follows it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without the '-' test "+-5" would be read as -5, since from_chars takes the minus left after
    // the plus is dropped.
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const char* first = text.data();  // the range is [first, end), no terminator needed
  const char* end = first + text.size();
  const auto [stop, error] = std::from_chars(first, end, value, 10);
  // On overflow from_chars still moves past all the digits, so "99999999999x" stops short of the
  // end and is refused here as malformed, not as too large.
  if (text.empty() || stop != end) return std::nullopt;
  // 2147483648 sets the flag; -2147483649 is out of range too but leaves it false.
  if (error == std::errc::result_out_of_range) tooLarge = text.front() != '-';
  if (error != std::errc{}) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  bool tooLarge = false;
  return ParseDecimal(text, tooLarge);
}

namespace {

std::variant<std::int32_t, UsageError> ParseState(std::string_view name, std::string_view text) {
  if (auto value = ParseInt32(text)) return *value;
  return UsageError{std::string(name) + " '" + std::string(text) +
                    "' is not a decimal integer in the signed 32-bit range"};
}

}  // namespace

namespace {

// A file name where one is expected: an option there is a missing name
// (a file whose name starts so is given as ./--name).
std::optional<UsageError> FileNameRefused(std::string_view option, const std::vector<std::string_view>& args) {
  // args[0] is the option itself, so the name is args[1]; once this passes, callers may index it
  // freely.
  if (args.size() < 2 || args[1].empty()) return UsageError{std::string(option) + " needs a file name"};
  if (args[1].starts_with("--")) {
    return UsageError{std::string(option) + " needs a file name, not the option '" + std::string(args[1]) +
                      "' (a file of that name is ./" + std::string(args[1]) + ")"};
  }
  return std::nullopt;
}

Request ParseAnimation(const std::vector<std::string_view>& args) {
  AnimationRequest request;
  if (auto refused = FileNameRefused("--gif", args)) return *refused;
  request.gifPath = std::string(args[1]);
  bool fromGiven = false, ticksGiven = false;
  // Options come in pairs from index 2, name then value, in either order; one left out keeps the
  // default in AnimationRequest.
  for (std::size_t i = 2; i < args.size(); i += 2) {
    const std::string_view option = args[i];
    if (option != "--from" && option != "--ticks") {
      return UsageError{"unknown argument '" + std::string(option) + "' after --gif"};
    }
    bool& given = option == "--from" ? fromGiven : ticksGiven;
    if (given) return UsageError{std::string(option) + " is given twice"};
    given = true;
    if (i + 1 >= args.size()) return UsageError{std::string(option) + " needs a number"};
    bool tooLarge = false;
    const auto value = ParseDecimal(args[i + 1], tooLarge);
    // Tested before the value, which is empty in this case as well: 3000000000 would otherwise be
    // reported as not a tick count.
    if (tooLarge) {
      return UsageError{std::string(option) + " '" + std::string(args[i + 1]) + "' is too large (2147483647 at most)"};
    }
    if (option == "--from") {
      if (!value || *value < 0) {
        return UsageError{"--from '" + std::string(args[i + 1]) + "' is not a tick count (0 or more)"};
      }
      request.from = *value;
    } else {
      if (!value || *value < 1) {
        return UsageError{"--ticks '" + std::string(args[i + 1]) + "' is not a number of ticks (1 or more)"};
      }
      request.ticks = *value;
    }
  }
  return request;
}

}  // namespace

Request ParseArguments(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && args[0] == "--version") return VersionRequest{};
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return HelpRequest{};
  if (!args.empty() && args[0] == "--gif") return ParseAnimation(args);
  FrameRequest request{};
  std::size_t next = 0;
  if (!args.empty() && args[0] == "--png") {
    if (auto refused = FileNameRefused("--png", args)) return *refused;
    request.pngPath = std::string(args[1]);
    next = 2;
  } else if (!args.empty() && args[0].starts_with("--")) {
    // Only a double dash marks an option, so a negative angle, as in "-90 45", goes on to the
    // number parsing.
    return UsageError{"unknown option '" + std::string(args[0]) + "'"};
  }
  // Cannot wrap below zero: next is 2 only after FileNameRefused has made sure of two arguments.
  const std::size_t given = args.size() - next;
  if (given != 2) {
    return UsageError{given < 2 ? "missing ROTATION_ANGLE or BEND_PHASE" : "too many arguments"};
  }
  auto angle = ParseState("ROTATION_ANGLE", args[next]);
  if (auto* error = std::get_if<UsageError>(&angle)) return *error;
  auto phase = ParseState("BEND_PHASE", args[next + 1]);
  if (auto* error = std::get_if<UsageError>(&phase)) return *error;
  // Both variants hold numbers by now, as either error has already returned, so std::get cannot
  // throw.
  request.rotationAngle = std::get<std::int32_t>(angle);
  request.bendPhase = std::get<std::int32_t>(phase);
  return request;
}
