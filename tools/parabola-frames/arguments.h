// Command-line parsing for parabola-frames, kept apart from main() for testing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A decimal integer in the signed 32-bit range: an optional sign and digits,
// nothing else. Anything else is nullopt.
std::optional<std::int32_t> ParseInt32(std::string_view text);

struct FrameRequest {
  std::int32_t rotationAngle;
  std::int32_t bendPhase;
  std::optional<std::string> pngPath;  // set: render a picture instead of listing writes
};

// The animation as the client area shows it after ticks from + 1 ... from +
// ticks, one GIF frame each.
struct AnimationRequest {
  std::string gifPath;
  std::int32_t from = 0;
  std::int32_t ticks = 360;
};

struct VersionRequest {};
struct HelpRequest {};

struct UsageError {
  std::string message;
};

using Request = std::variant<FrameRequest, AnimationRequest, VersionRequest, HelpRequest, UsageError>;

// Accepts "A P", "--png FILE A P", "--gif FILE [--from K] [--ticks N]",
// "--version" and "--help" or "-h" (argv without the program name).
Request ParseArguments(const std::vector<std::string_view>& args);

inline constexpr const char* kUsage =
    "usage: parabola-frames [--png FILE] ROTATION_ANGLE BEND_PHASE\n"
    "       parabola-frames --gif FILE [--from K] [--ticks N]\n"
    "       parabola-frames --version | --help";
