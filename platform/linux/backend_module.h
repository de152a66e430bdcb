// The two Linux backends as modules that the program loads at start (see
// platform/linux/system_choice.cpp), so that only the chosen window
// system's libraries are ever mapped: X11's (Xlib, FreeType, fontconfig) in an X11 session,
// Wayland's (libwayland, libdecor, xkbcommon, pango, cairo) in a Wayland
// one. A module exports one function, named kModuleEntry, of type
// ModuleEntry, and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/posix/session_end.h"

namespace backend {

// Raised whenever backend.h or ModuleHost changes, so that a module of
// another build is refused instead of called.
inline constexpr int kSeamVersion = 3;

// What the executable lends the module it loads: what lives in the
// executable.
struct ModuleHost {
  int seamVersion = kSeamVersion;  // as the executable was built
  // The resources linked into the executable.
  std::optional<std::string_view> (*resourceData)(std::string_view name) = nullptr;
  // The entry `entry` of the program's module `name` ("accessibility"),
  // found and loaded as the backends are; null with the reason in
  // `failure`.
  void* (*findModule)(const char* name, const char* entry, std::string& failure) = nullptr;
  // The session-end handlers, installed as the process started.
  platform_posix::SessionEndSignals sessionEnd;
};

// The module's backend, one for the process; null where the module was
// built against another seam. Each module defines it; the executable finds
// it by its name, kModuleEntry.
extern "C" __attribute__((visibility("default"))) Backend* backend_module_entry(const ModuleHost& host);
using ModuleEntry = decltype(&backend_module_entry);
inline constexpr const char kModuleEntry[] = "backend_module_entry";

}  // namespace backend
