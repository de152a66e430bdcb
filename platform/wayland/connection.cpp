// The registry: each global bound at the version this backend speaks (one
// table, kGlobals, holds every version; the listener tables elsewhere give
// events of those versions only), outputs added and removed.
#include "platform/wayland/connection.h"

#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/connection_lost.h"
#include "platform/wayland/decor_library.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/seat.h"
#include "platform/wayland/toplevel.h"

namespace backend::wayland {

Connection gWl;
std::string gTitle;
std::string gWindowClass;

namespace {

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t, int32_t) {
  if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<Output*>(data)->modeWidth = width;
}
void OutputDone(void*, wl_output*) { Toplevel::OutputsChanged(); }
void OutputScale(void* data, wl_output*, int32_t scale) { static_cast<Output*>(data)->scale = std::max(1, scale); }

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_output_listener kOutputListener = {
    .geometry = OutputGeometry, .mode = OutputMode, .done = OutputDone, .scale = OutputScale};

void XdgOutputPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void XdgOutputSize(void* data, zxdg_output_v1*, int32_t width, int32_t) {
  static_cast<Output*>(data)->logicalWidth = width;
}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void*, zxdg_output_v1*, const char*) {}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}

constinit const zxdg_output_v1_listener kXdgOutputListener = {.logical_position = XdgOutputPosition,
                                                              .logical_size = XdgOutputSize,
                                                              .done = XdgOutputDone,
                                                              .name = XdgOutputName,
                                                              .description = XdgOutputDescription};

void WatchXdgOutput(Output& output) {
  if (gWl.outputManager == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(gWl.outputManager, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

void OutputAdded(void* proxy, uint32_t name) {
  auto output = std::make_unique<Output>();
  output->name = name;
  output->output = static_cast<wl_output*>(proxy);
  wl_output_add_listener(output->output, &kOutputListener, output.get());
  WatchXdgOutput(*output);
  gWl.outputs.push_back(std::move(output));
}

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const xdg_wm_base_listener kWmBaseListener = {.ping = Ping};

// The globals bound: the least version this backend works with, the most
// its listener tables and calls are written for, and what takes the bound
// object. The compositor, the shared memory and xdg_wm_base are needed;
// the others are used where offered.
struct Global {
  const wl_interface* interface;
  std::uint32_t least, most;
  void (*take)(void* proxy, uint32_t name);
};
// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const Global kGlobals[] = {
    // wl_surface.damage_buffer (4).
    {&wl_compositor_interface, 4, 4, [](void* p, uint32_t) { gWl.compositor = static_cast<wl_compositor*>(p); }},
    {&wl_shm_interface, 1, 1, [](void* p, uint32_t) { gWl.shm = static_cast<wl_shm*>(p); }},
    // xdg_toplevel.configure_bounds (4) and wm_capabilities (5), not read.
    {&xdg_wm_base_interface, 1, 5,
     [](void* p, uint32_t) {
       gWl.wmBase = static_cast<xdg_wm_base*>(p);
       xdg_wm_base_add_listener(gWl.wmBase, &kWmBaseListener, nullptr);
     }},
    // Where offered, the compositor draws the windows' frames (frames.h).
    {&zxdg_decoration_manager_v1_interface, 1, 1,
     [](void* p, uint32_t) { gWl.decorations = static_cast<zxdg_decoration_manager_v1*>(p); }},
    {&wp_viewporter_interface, 1, 1, [](void* p, uint32_t) { gWl.viewporter = static_cast<wp_viewporter*>(p); }},
    {&wp_fractional_scale_manager_v1_interface, 1, 1,
     [](void* p, uint32_t) { gWl.fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(p); }},
    {&xdg_activation_v1_interface, 1, 1,
     [](void* p, uint32_t) { gWl.activation = static_cast<xdg_activation_v1*>(p); }},
    // The logical size (1); name and description (2), not read.
    {&zxdg_output_manager_v1_interface, 1, 2,
     [](void* p, uint32_t) {
       gWl.outputManager = static_cast<zxdg_output_manager_v1*>(p);
       for (auto& output : gWl.outputs) WatchXdgOutput(*output);
     }},
    // done and scale (2), release (3).
    {&wl_output_interface, 1, 3, OutputAdded},
    // The first seat: wl_keyboard.repeat_info (4), wl_touch.frame and
    // cancel, release (5); the listener tables in seat.cpp give no later events.
    {&wl_seat_interface, 1, 5,
     [](void* p, uint32_t) {
       gWl.seat = static_cast<wl_seat*>(p);
       WatchSeat(gWl.seat);
     }},
#if WAYLAND_HAS_CURSOR_SHAPE
    {&wp_cursor_shape_manager_v1_interface, 1, 1,
     [](void* p, uint32_t) { gWl.cursorShapes = static_cast<wp_cursor_shape_manager_v1*>(p); }},
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
    {&xdg_toplevel_icon_manager_v1_interface, 1, 1,
     [](void* p, uint32_t) { gWl.icons = static_cast<xdg_toplevel_icon_manager_v1*>(p); }},
#endif
};

// What was refused for its version, for the message where it was needed.
std::string gRefused;

void GlobalAdded(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string_view is = interface;
  for (const Global& global : kGlobals) {
    if (is != global.interface->name) continue;
    if (version < global.least) {
      gRefused = std::string(is) + " " + std::to_string(version) + " (" + std::to_string(global.least) + " needed)";
      return;
    }
    if (global.interface == &wl_seat_interface && gWl.seat != nullptr) return;  // a second seat
    if (global.interface == &xdg_wm_base_interface && gWl.wmBase != nullptr) return;
    global.take(wl_registry_bind(registry, name, global.interface, std::min(version, global.most)), name);
    return;
  }
}

// An output unplugged: the windows that were on it forget it (and follow
// the outputs they are still on), and so does the connection.
void GlobalRemoved(void*, wl_registry*, uint32_t name) {
  const auto gone = std::find_if(gWl.outputs.begin(), gWl.outputs.end(),
                                 [&](const std::unique_ptr<Output>& output) { return output->name == name; });
  if (gone == gWl.outputs.end()) return;
  std::unique_ptr<Output> output = std::move(*gone);
  gWl.outputs.erase(gone);
  Toplevel::OutputRemoved(output->output);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const wl_registry_listener kRegistryListener = {.global = GlobalAdded, .global_remove = GlobalRemoved};

}  // namespace

Output::~Output() {
  if (xdgOutput != nullptr) zxdg_output_v1_destroy(xdgOutput);
  if (output != nullptr) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output);
    } else {
      wl_output_destroy(output);
    }
  }
}

int Output::Scale120() const {
  if (modeWidth > 0 && logicalWidth > 0) return (modeWidth * kOneToOne + logicalWidth / 2) / logicalWidth;
  return scale * kOneToOne;
}

std::optional<std::string> Connect() {
  gWl.display = wl_display_connect(nullptr);
  if (gWl.display == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return std::string("cannot connect to the Wayland compositor '") + (name != nullptr ? name : "wayland-0") + "'";
  }
  gWl.registry = wl_display_get_registry(gWl.display);
  wl_registry_add_listener(gWl.registry, &kRegistryListener, nullptr);
  // The globals, then what they say at once (outputs' modes and scales).
  if (wl_display_roundtrip(gWl.display) < 0 || wl_display_roundtrip(gWl.display) < 0)
    return std::string("the Wayland compositor closed the connection");
  if (gWl.compositor == nullptr || gWl.shm == nullptr || gWl.wmBase == nullptr) {
    return std::string("the Wayland compositor offers no wl_compositor 4, wl_shm or xdg_wm_base") +
           (gRefused.empty() ? "" : ": it offers " + gRefused);
  }
  // A compositor that draws no frames (no decoration manager) gets
  // libdecor's; without libdecor the window has none, which is said.
  if (gWl.decorations == nullptr) {
    if (const auto failure = LoadDecor(gWl.display))
      std::fprintf(stderr,
                   "%s: the compositor draws no window frames and libdecor cannot draw one (%s): the window has "
                   "none\n",
                   program_invocation_short_name, failure->c_str());
  }
  return std::nullopt;
}

void ConnectionLost() {
  const int error = wl_display_get_error(gWl.display);
  platform_posix::EndForLostConnection(
      gTitle, std::string("the Wayland compositor (") + std::strerror(error != 0 ? error : EPIPE) + ")");
}

int InitialScale120() {
  for (const auto& output : gWl.outputs) {
    const int scale = output->Scale120();
    // Without the fractional protocol only whole scales can be shown.
    if (gWl.fractionalScale == nullptr || gWl.viewporter == nullptr) return NearestWholeScale(scale) * kOneToOne;
    return std::max(scale, 1);
  }
  return kOneToOne;
}

}  // namespace backend::wayland
