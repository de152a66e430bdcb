// libdecor, loaded at run time and only where the compositor draws no frame
// of its own (GNOME's, weston): its functions as its header declares them,
// found by name in libdecor-0.so.0, and its one context on the display.
// The module links no libdecor, so that under a compositor that frames
// windows itself (sway, KWin, labwc) neither libdecor nor its plugin's
// libraries (cairo, pango, GLib; GTK's) are mapped.
#pragma once

#include <libdecor.h>
#include <wayland-client.h>

#include <optional>
#include <string>

namespace backend::wayland {

// The functions this backend calls, each named as libdecor names it.
struct DecorLibrary {
  decltype(&::libdecor_new) libdecor_new = nullptr;
  decltype(&::libdecor_get_fd) libdecor_get_fd = nullptr;
  decltype(&::libdecor_dispatch) libdecor_dispatch = nullptr;
  decltype(&::libdecor_decorate) libdecor_decorate = nullptr;
  decltype(&::libdecor_frame_unref) libdecor_frame_unref = nullptr;
  decltype(&::libdecor_frame_set_app_id) libdecor_frame_set_app_id = nullptr;
  decltype(&::libdecor_frame_set_title) libdecor_frame_set_title = nullptr;
  decltype(&::libdecor_frame_set_parent) libdecor_frame_set_parent = nullptr;
  decltype(&::libdecor_frame_set_maximized) libdecor_frame_set_maximized = nullptr;
  decltype(&::libdecor_frame_set_minimized) libdecor_frame_set_minimized = nullptr;
  decltype(&::libdecor_frame_map) libdecor_frame_map = nullptr;
  decltype(&::libdecor_frame_get_xdg_toplevel) libdecor_frame_get_xdg_toplevel = nullptr;
  decltype(&::libdecor_frame_commit) libdecor_frame_commit = nullptr;
  decltype(&::libdecor_state_new) libdecor_state_new = nullptr;
  decltype(&::libdecor_state_free) libdecor_state_free = nullptr;
  decltype(&::libdecor_configuration_get_content_size) libdecor_configuration_get_content_size = nullptr;
  decltype(&::libdecor_configuration_get_window_state) libdecor_configuration_get_window_state = nullptr;

  libdecor* context = nullptr;  // on the program's display
};

// Loads libdecor and makes its context on `display`; the reason where it
// cannot. Called once.
std::optional<std::string> LoadDecor(wl_display* display);

// libdecor as loaded; none where it was not (or could not be).
const DecorLibrary* Decor();

}  // namespace backend::wayland
