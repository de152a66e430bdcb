// The two window systems of a Linux desktop, each a backend of its own; the
// program chooses one at start (platform/linux/system_choice.cpp).
#pragma once

#include "platform/backend.h"

namespace backend {

Backend& X11System();      // platform/fltk/
Backend& WaylandSystem();  // platform/wayland/

}  // namespace backend
