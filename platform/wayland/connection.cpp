// The registry: each global bound at the version this backend speaks (the
// versions stand beside the bindings; the listener tables elsewhere give
// events of those versions only), outputs added and removed.
#include "platform/wayland/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/connection_lost.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/seat.h"
#include "platform/wayland/toplevel.h"

namespace backend::wayland {

Connection gWl;
std::string gTitle;
std::string gWindowClass;

namespace {

// The versions bound: what the listener tables and calls here are written
// for (the seat's and the surfaces' stand beside their tables: seat.h,
// toplevel.h).
constexpr std::uint32_t kOutputVersion = 3;     // wl_output.done and scale; release
constexpr std::uint32_t kXdgOutputVersion = 2;  // name and description (not read)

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

template <typename T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void GlobalAdded(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  const std::string_view is = interface;
  if (is == wl_compositor_interface.name) {
    if (version >= kCompositorVersion)
      gWl.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, kCompositorVersion);
  } else if (is == wl_shm_interface.name) {
    gWl.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (is == wp_viewporter_interface.name) {
    gWl.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
  } else if (is == wp_fractional_scale_manager_v1_interface.name) {
    gWl.fractionalScale = Bind<wp_fractional_scale_manager_v1>(registry, name,
                                                               &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (is == xdg_activation_v1_interface.name) {
    gWl.activation = Bind<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface, version, 1);
  } else if (is == zxdg_output_manager_v1_interface.name) {
    gWl.outputManager = Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version,
                                                     kXdgOutputVersion);
    for (auto& output : gWl.outputs) WatchXdgOutput(*output);
  } else if (is == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion);
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    WatchXdgOutput(*output);
    gWl.outputs.push_back(std::move(output));
  } else if (is == wl_seat_interface.name) {
    if (gWl.seat == nullptr) {
      gWl.seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
      WatchSeat(gWl.seat);
    }
#if WAYLAND_HAS_CURSOR_SHAPE
  } else if (is == wp_cursor_shape_manager_v1_interface.name) {
    gWl.cursorShapes =
        Bind<wp_cursor_shape_manager_v1>(registry, name, &wp_cursor_shape_manager_v1_interface, version, 1);
#endif
#if WAYLAND_HAS_TOPLEVEL_ICON
  } else if (is == xdg_toplevel_icon_manager_v1_interface.name) {
    gWl.icons =
        Bind<xdg_toplevel_icon_manager_v1>(registry, name, &xdg_toplevel_icon_manager_v1_interface, version, 1);
#endif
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

void DecorError(libdecor*, libdecor_error, const char* message) {
  std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), message);
}

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit libdecor_interface kDecorInterface = {.error = DecorError};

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
  if (gWl.compositor == nullptr || gWl.shm == nullptr)
    return std::string("the Wayland compositor offers no wl_compositor 4 or wl_shm");
  {
    // GTK's frame plugin starts GTK here, and GTK would start the process's
    // AT-SPI bridge for its own windows (the frames), asking the bus for
    // its address and waiting: the program's own adapter, which knows the
    // windows, does that once a screen reader listens
    // (platform/linux/accessibility/service.h).
    const char* noBridge = std::getenv("NO_AT_BRIDGE");
    const std::optional<std::string> was = noBridge != nullptr ? std::optional<std::string>(noBridge) : std::nullopt;
    setenv("NO_AT_BRIDGE", "1", 1);
    gWl.decor = libdecor_new(gWl.display, &kDecorInterface);
    if (was) setenv("NO_AT_BRIDGE", was->c_str(), 1);
    else unsetenv("NO_AT_BRIDGE");
  }
  if (gWl.decor == nullptr) return std::string("cannot make window frames (libdecor)");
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
