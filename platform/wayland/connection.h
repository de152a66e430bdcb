// The connection to the compositor and what it offers: the globals this
// backend binds, and the outputs as they come and go.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#if WAYLAND_HAS_CURSOR_SHAPE
#include "cursor-shape-v1-client-protocol.h"
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
#include "xdg-toplevel-icon-v1-client-protocol.h"
#endif

namespace backend::wayland {

struct Output {
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  std::uint32_t name = 0;  // the registry's
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  int scale = 1;         // integer buffer scale
  int modeWidth = 0;     // device pixels
  int logicalWidth = 0;  // xdg-output's logical width
  // The output's scale in 120ths: its mode against its logical size where
  // both are known, else its integer scale.
  int Scale120() const;
};

struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;  // where the compositor frames windows itself
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;
  xdg_activation_v1* activation = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  wl_seat* seat = nullptr;
#if WAYLAND_HAS_CURSOR_SHAPE
  wp_cursor_shape_manager_v1* cursorShapes = nullptr;
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
  xdg_toplevel_icon_manager_v1* icons = nullptr;
#endif
  std::vector<std::unique_ptr<Output>> outputs;
};

extern Connection gWl;
extern std::string gTitle;        // the application's, for messages
extern std::string gWindowClass;  // the app id

// Connects to the compositor named by the environment and binds its
// globals, and where it frames no windows itself loads libdecor
// (decor_library.h); a one-line reason where it cannot connect.
std::optional<std::string> Connect();

// Says the connection is gone and ends the program with 1.
[[noreturn]] void ConnectionLost();

// The scale of the first output, which a new window most likely gets; in
// 120ths, and whole where the compositor cannot show fractional scales.
int InitialScale120();

}  // namespace backend::wayland
