#include "platform/wayland/decor_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/wayland/connection.h"

namespace backend::wayland {
namespace {

DecorLibrary gLibrary;
bool gLoaded = false;

// The library's soname: the ABI these declarations are for.
constexpr const char* kDecorSoname = "libdecor-0.so.0";

template <typename Function>
bool Find(void* handle, Function& function, const char* name, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

void DecorError(libdecor*, libdecor_error, const char* message) {
  std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), message);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit libdecor_interface kDecorInterface = {.error = DecorError};

}  // namespace

std::optional<std::string> LoadDecor(wl_display* display) {
  void* handle = dlopen(kDecorSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return std::string(why != nullptr ? why : kDecorSoname);
  }
  DecorLibrary library;
  std::string missing;
  // Each found by the name of the member it fills.
#define FIND(name) Find(handle, library.name, #name, missing)
  const bool found = FIND(libdecor_new) && FIND(libdecor_get_fd) && FIND(libdecor_dispatch) &&
                     FIND(libdecor_decorate) && FIND(libdecor_frame_unref) && FIND(libdecor_frame_set_app_id) &&
                     FIND(libdecor_frame_set_title) && FIND(libdecor_frame_set_parent) &&
                     FIND(libdecor_frame_set_maximized) && FIND(libdecor_frame_set_minimized) &&
                     FIND(libdecor_frame_map) && FIND(libdecor_frame_get_xdg_toplevel) && FIND(libdecor_frame_commit) &&
                     FIND(libdecor_state_new) && FIND(libdecor_state_free) &&
                     FIND(libdecor_configuration_get_content_size) && FIND(libdecor_configuration_get_window_state);
#undef FIND
  if (!found) {
    dlclose(handle);
    return std::string(kDecorSoname) + " lacks " + missing;
  }
  {
    // GTK's frame plugin starts GTK here, and GTK would start the process's
    // AT-SPI bridge for its own windows (the frames), asking the bus for
    // its address and waiting: the program's own adapter, which knows the
    // windows, does that once a screen reader listens
    // (platform/linux/accessibility/service.h).
    const char* noBridge = std::getenv("NO_AT_BRIDGE");
    const std::optional<std::string> was = noBridge != nullptr ? std::optional<std::string>(noBridge) : std::nullopt;
    setenv("NO_AT_BRIDGE", "1", 1);
    library.context = library.libdecor_new(display, &kDecorInterface);
    if (was) {
      setenv("NO_AT_BRIDGE", was->c_str(), 1);
    } else {
      unsetenv("NO_AT_BRIDGE");
    }
  }
  if (library.context == nullptr) return std::string("libdecor_new failed");
  gLibrary = library;  // the library stays loaded for the process
  gLoaded = true;
  return std::nullopt;
}

const DecorLibrary* Decor() { return gLoaded ? &gLibrary : nullptr; }

}  // namespace backend::wayland
