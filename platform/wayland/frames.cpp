#include "platform/wayland/frames.h"

#include <cstdint>
#include <utility>

#include "platform/wayland/connection.h"
#include "platform/wayland/decor_library.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace backend::wayland {
namespace {

// --- A plain xdg toplevel, framed by the compositor.

class XdgFrame final : public Frame {
 public:
  XdgFrame(wl_surface* surface, FrameOwner& owner, const FrameStart& start) : surface_(surface), owner_(owner) {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(gWl.wmBase, surface);
    xdg_surface_add_listener(xdgSurface_, &kSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
    xdg_toplevel_set_app_id(toplevel_, start.appId.c_str());
    xdg_toplevel_set_title(toplevel_, start.title.c_str());
    if (start.parent != nullptr) xdg_toplevel_set_parent(toplevel_, start.parent->Toplevel());
    if (start.maximized) xdg_toplevel_set_maximized(toplevel_);
    if (gWl.decorations != nullptr) {
      decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(gWl.decorations, toplevel_);
      zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
  }
  ~XdgFrame() override {
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(xdgSurface_);
  }

  void Map() override { wl_surface_commit(surface_); }  // no buffer: asks for the first configure
  void SetTitle(const std::string& title) override { xdg_toplevel_set_title(toplevel_, title.c_str()); }
  void Resized(int, int) override {}  // the buffer's logical size is the window's
  void Minimize() override { xdg_toplevel_set_minimized(toplevel_); }
  xdg_toplevel* Toplevel() const override { return toplevel_; }

 private:
  // xdg_toplevel.configure: kept until xdg_surface.configure ends the set.
  static void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    auto* self = static_cast<XdgFrame*>(data);
    self->given_ = width > 0 && height > 0 ? std::optional<LogicalSize>(LogicalSize{width, height}) : std::nullopt;
    self->floating_ = true;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
      switch (state[i]) {
        case XDG_TOPLEVEL_STATE_MAXIMIZED:
        case XDG_TOPLEVEL_STATE_FULLSCREEN:
        case XDG_TOPLEVEL_STATE_TILED_LEFT:
        case XDG_TOPLEVEL_STATE_TILED_RIGHT:
        case XDG_TOPLEVEL_STATE_TILED_TOP:
        case XDG_TOPLEVEL_STATE_TILED_BOTTOM:
          self->floating_ = false;
          break;
        default:
          break;
      }
    }
  }
  static void ToplevelClose(void* data, xdg_toplevel*) { static_cast<XdgFrame*>(data)->owner_.CloseAsked(); }
  static void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
  static void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
  static void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* self = static_cast<XdgFrame*>(data);
    xdg_surface_ack_configure(surface, serial);
    self->owner_.Configure(self->given_, self->floating_);
    self->owner_.Configured();
  }

  static const xdg_surface_listener kSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;

  wl_surface* surface_;
  FrameOwner& owner_;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  std::optional<LogicalSize> given_;
  bool floating_ = true;
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const xdg_surface_listener XdgFrame::kSurfaceListener = {.configure = SurfaceConfigure};
// The events of xdg_wm_base 5 (connection.cpp binds no later one).
// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit const xdg_toplevel_listener XdgFrame::kToplevelListener = {.configure = ToplevelConfigure,
                                                                     .close = ToplevelClose,
                                                                     .configure_bounds = ToplevelBounds,
                                                                     .wm_capabilities = ToplevelCapabilities};

// --- libdecor's frame, where the compositor draws none.

class DecorFrame final : public Frame {
 public:
  DecorFrame(const DecorLibrary& decor, wl_surface* surface, FrameOwner& owner, const FrameStart& start)
      : decor_(decor), owner_(owner), surface_(surface), lastSize_(start.size) {
    frame_ = decor_.libdecor_decorate(decor_.context, surface, &kFrameInterface, this);
    // libdecor makes the frame's xdg_toplevel once its own start is done
    // (its globals, its plugin: a round trip or two after libdecor_new),
    // and libdecor 0.1 and 0.2 crash on a state asked of a frame without
    // one.
    for (int trip = 0; trip < 4 && Toplevel() == nullptr; ++trip) {
      if (wl_display_roundtrip(gWl.display) < 0) break;
    }
    decor_.libdecor_frame_set_app_id(frame_, start.appId.c_str());
    decor_.libdecor_frame_set_title(frame_, start.title.c_str());
    if (start.parent != nullptr)
      decor_.libdecor_frame_set_parent(frame_, static_cast<DecorFrame*>(start.parent)->frame_);
    if (start.maximized && Toplevel() != nullptr) decor_.libdecor_frame_set_maximized(frame_);
  }
  ~DecorFrame() override { decor_.libdecor_frame_unref(frame_); }

  void Map() override { decor_.libdecor_frame_map(frame_); }
  void SetTitle(const std::string& title) override { decor_.libdecor_frame_set_title(frame_, title.c_str()); }
  void Resized(int width, int height) override { Commit(width, height, nullptr); }
  void Minimize() override { decor_.libdecor_frame_set_minimized(frame_); }
  xdg_toplevel* Toplevel() const override { return decor_.libdecor_frame_get_xdg_toplevel(frame_); }

 private:
  void Commit(int width, int height, libdecor_configuration* configuration) {
    libdecor_state* state = decor_.libdecor_state_new(width, height);
    decor_.libdecor_frame_commit(frame_, state, configuration);
    decor_.libdecor_state_free(state);
  }

  void Configure(libdecor_configuration* configuration) {
    if (!configuredOnce_) {
      // libdecor's cairo plugin counts its title bar in a frame's borders
      // only once it has drawn it: the first configure's content size would
      // keep the title bar's height in (a window maximised from the start,
      // then a size weston refuses). The frame is drawn once first.
      Commit(lastSize_.width, lastSize_.height, nullptr);
      configuredOnce_ = true;
    }
    int width = 0, height = 0;
    std::optional<LogicalSize> given;
    if (decor_.libdecor_configuration_get_content_size(configuration, frame_, &width, &height) && width > 0 &&
        height > 0)
      given = LogicalSize{width, height};
    libdecor_window_state windowState = LIBDECOR_WINDOW_STATE_NONE;
    constexpr int kNotFloating = LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                                 LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                                 LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM;
    const bool floating = !decor_.libdecor_configuration_get_window_state(configuration, &windowState) ||
                          (windowState & kNotFloating) == 0;
    lastSize_ = owner_.Configure(given, floating);
    Commit(lastSize_.width, lastSize_.height, configuration);
    owner_.Configured();
  }

  static void Configured(libdecor_frame*, libdecor_configuration* configuration, void* data) {
    static_cast<DecorFrame*>(data)->Configure(configuration);
  }
  static void CloseAsked(libdecor_frame*, void* data) { static_cast<DecorFrame*>(data)->owner_.CloseAsked(); }
  static void CommitAsked(libdecor_frame*, void* data) { wl_surface_commit(static_cast<DecorFrame*>(data)->surface_); }
  static void PopupDismissed(libdecor_frame*, const char*, void*) {}

  static libdecor_frame_interface kFrameInterface;

  const DecorLibrary& decor_;
  FrameOwner& owner_;
  wl_surface* surface_;
  LogicalSize lastSize_;  // the size asked for before the first configure, then the one committed to
  libdecor_frame* frame_ = nullptr;
  bool configuredOnce_ = false;
};

// NOLINTNEXTLINE(cert-err58-cpp): constinit, so nothing runs (or throws) to initialise it
constinit libdecor_frame_interface DecorFrame::kFrameInterface = {
    .configure = Configured, .close = CloseAsked, .commit = CommitAsked, .dismiss_popup = PopupDismissed};

}  // namespace

std::unique_ptr<Frame> Frame::Make(wl_surface* surface, FrameOwner& owner, const FrameStart& start) {
  if (const DecorLibrary* decor = Decor()) return std::make_unique<DecorFrame>(*decor, surface, owner, start);
  return std::make_unique<XdgFrame>(surface, owner, start);
}

}  // namespace backend::wayland
