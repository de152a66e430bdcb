// What a program does when its window system has gone (the X server or
// the Wayland compositor closed the connection): it says so, naming itself
// and what it lost, and ends at once with code 1. Nothing else runs: no
// destructor or handler could use the connection again.
#pragma once

#include <string>

namespace platform_posix {

// "PROGRAM: lost the connection to WHAT" on the standard error, then exit 1.
[[noreturn]] void EndForLostConnection(const std::string& program, const std::string& what);

}  // namespace platform_posix
