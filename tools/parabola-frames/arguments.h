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

struct UsageError {
  std::string message;
};

// Accepts "A P" and "--png FILE A P" (argv without the program name).
std::variant<FrameRequest, UsageError> ParseArguments(const std::vector<std::string_view>& args);

inline constexpr const char* kUsage = "usage: parabola-frames [--png FILE] ROTATION_ANGLE BEND_PHASE";
