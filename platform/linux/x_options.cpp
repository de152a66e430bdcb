/*
 * Reads the command line in one pass from left to right, so a repeated option replaces the earlier
 * one. The geometry is kept as text; GeometrySize takes it apart with LeadingNumber, which moves
 * an offset along the string.
 */
#include "platform/linux/x_options.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace backend {

XOptions ParseXOptions(int argc, char** argv) {
  XOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Must be tested first: the branches below take argv[++i], which for the last argument would
    // be the null pointer that ends argv.
    if ((arg == "-display" || arg == "-geometry") && i + 1 == argc) {
      options.lacksValue = std::string(arg);
      if (arg == "-display") options.asked = AskedSystem::X11;
    } else if (arg == "-display") {
      options.asked = AskedSystem::X11;
      options.display = argv[++i];
    } else if (arg == "-x11") {
      options.asked = AskedSystem::X11;
    } else if (arg == "-wayland") {
      options.asked = AskedSystem::Wayland;
    } else if (arg == "-geometry") {
      options.geometry = argv[++i];
    } else if (arg == "-iconic") {
      options.show = ShowCommand::Minimized;
    } else if (arg == "-maximized") {
      options.show = ShowCommand::Maximized;
    }
  }
  return options;
}

std::optional<int> LeadingNumber(std::string_view text, std::size_t& first) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + first, end, value);
  // `first` stays where it was on failure.
  if (error != std::errc{}) return std::nullopt;
  first = static_cast<std::size_t>(stop - text.data());
  return value;
}

std::optional<std::pair<int, int>> GeometrySize(std::string_view geometry) {
  std::size_t at = 0;
  const std::optional<int> width = LeadingNumber(geometry, at);
  // For "800x600+10+20" the offset stops at 3, on the 'x', then at 7, on the '+'.
  if (!width || at >= geometry.size() || geometry[at] != 'x') return std::nullopt;
  ++at;
  const std::optional<int> height = LeadingNumber(geometry, at);
  if (!height || (at < geometry.size() && geometry[at] != '+' && geometry[at] != '-')) return std::nullopt;
  // from_chars accepts a minus sign, so "-5x10" gets this far.
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return std::pair{std::min(*width, kMostFormSize), std::min(*height, kMostFormSize)};
}

}  // namespace backend
