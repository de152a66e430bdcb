// The options a Linux program takes for its window system, as X toolkits
// name them: -display NAME, -geometry WxH+X+Y, -iconic and xterm's
// -maximized; and -x11 or -wayland to choose the window system. Both Linux
// backends and the choice between them read the command line through this
// one parser; every other argument is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/backend.h"

namespace backend {

enum class AskedSystem { Either, X11, Wayland };

struct XOptions {
  std::optional<std::string> display;  // -display's name
  std::string geometry;                // -geometry's value, as given
  ShowCommand show = ShowCommand::Normal;
  // -display or -x11 ask for X11, -wayland for Wayland; the last one counts.
  AskedSystem asked = AskedSystem::Either;
  // An option that takes a value given last, without one ("-display").
  std::optional<std::string> lacksValue;
};

XOptions ParseXOptions(int argc, char** argv);

// -geometry's WxH (a place, +X+Y or -X-Y, may follow), each held to the
// largest form size (backend.h); none unless it begins with two positive
// whole sizes that fit an int.
std::optional<std::pair<int, int>> GeometrySize(std::string_view geometry);

// A whole decimal number of `text` from `first`, and where it stops; none
// when there is no digit or it does not fit an int.
std::optional<int> LeadingNumber(std::string_view text, std::size_t& first);

}  // namespace backend
