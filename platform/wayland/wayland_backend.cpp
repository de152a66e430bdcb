// The component layer's backend for a Wayland session, on libwayland-client
// itself: every pixel the program writes is one device pixel at any output
// scale, fractional ones included. It is a module the program loads only
// in a Wayland session (platform/linux/backend_module.h), so that X11's
// libraries are not mapped there; the resources are the executable's. This
// file is its entry (the Backend) and its event loop; the rest is split by
// concern:
//   connection.cpp  the connection, the globals and their versions, outputs
//   seat.cpp        pointer, keyboard (and its repeat), touch, the cursor
//   toplevel.cpp    a window: surface, viewport, fractional scale, libdecor's
//                   frame, icon, activation, frame pacing
//   pixel_store.cpp the client area's device pixels (scale.h: the arithmetic)
//   shm_buffers.cpp the shared-memory buffers the store is kept in
//   peers.cpp       the form, its buttons and the error box
// What is not Wayland is shared with the X11 backend: the options
// (platform/linux/x_options.h), the push buttons and their press
// (platform/linux/push_buttons.h), the controls drawn into pixels and their
// text (platform/linux/drawn_controls.h, sans_text.h), the error box's layout
// (platform/shared/error_box_layout.h), the loop and the timer
// (platform/posix/event_loop.h, loop_timer.h).
//
// How it meets the seam (see platform/backend.h):
// - the window: an xdg toplevel through libdecor, which asks the compositor
//   for server-side decorations (xdg-decoration) and draws a frame of its
//   own where none is offered (GNOME's compositor, weston). libdecor's
//   plugin (cairo, or GTK's, which runs GTK inside libdecor_dispatch) is
//   dispatched by the loop. The title is the form's caption, the app id the
//   window class the core gives.
// - pixels: the client area is a store of device pixels (round(logical size
//   x scale / 120), as wp_fractional_scale_v1 says), shown through a
//   wp_viewport of the logical size; without those protocols, at the
//   integer buffer scale of the outputs the window is on. The button is
//   drawn into the store at its device-pixel rectangle
//   (platform/linux/drawn_controls.h): normal, pressed, and with a focus
//   mark while the form has the keyboard.
//   The core's canvas leaves its rectangle alone.
// - synchronous repaint: Repaint fills the store; what the handlers drew is
//   shown when the core says the event is handled, so the erase before a
//   frame is never seen. A frame is committed once the compositor has drawn
//   the last one; a window it does not show (minimised, behind an
//   overview) keeps drawing into one buffer and shows the latest frame when
//   it is shown again.
// - no buffer to draw in (the compositor holds them all, or no memory): the
//   frame is dropped, the window keeps what it showed, the next whole frame
//   is shown; want of memory is said once.
// - exposed areas: the compositor keeps what was shown; growing the window
//   keeps the store's pixels at their device coordinates and fills the new
//   strips with the form colour.
// - a change of scale while the program runs (another output, the output's
//   scale changed, an output unplugged) is a resize of the store (the
//   layout stays as it was made, in device pixels), and the core hears
//   pixelsPerInchChanged.
// - merged ticks: periodic timerfds (platform/posix/loop_timer.h) the
//   loop waits on.
// - keys: xkbcommon; the primary mouse button, a tap and the keys of
//   ButtonClicksWith click the button; a held key repeats at the
//   compositor's rate; Escape does not close the form.
// - touch: the first touch point that goes down on the button presses it,
//   and lifted there clicks it; a tap elsewhere does nothing.
// - show commands: -maximized asks for it before the first commit, so the
//   first buffer already has the maximised size; -iconic asks to minimise
//   once the window is shown (xdg-shell has no minimised start; compositors
//   may ignore the request, sway does).
// - the event loop: the Linux backends' one (platform/posix/event_loop.h),
//   waiting on the display (and libdecor's plugin), the timers, the key
//   repeat, a screen reader's descriptors and the session-end pipe
//   (platform/posix/session_end.h).
// - DPI: 96 x the scale of the first output (xdg-output's logical size
//   against its mode, else its integer scale), read at start.
// - fonts: the desktop's sans face (fontconfig, FreeType:
//   platform/linux/sans_text.h) stands in for "MS Sans Serif", sized to its
//   cell; the layout scales by the designed font's metrics (the seam's
//   default).
// - the icon: the core's images through xdg-toplevel-icon-v1 where the
//   compositor offers it (and the headers know it); the desktop entry's
//   otherwise, paired by the app id.
// - activation: a launcher's XDG_ACTIVATION_TOKEN is handed back through
//   xdg-activation-v1.
// - the cursor: wp_cursor_shape_v1's default where offered, else the cursor
//   theme's left_ptr.
// - error boxes: toplevels of their own, parented to the form, one per
//   error; events go on while they are open, the form's input waits.
// - failures: no compositor is a reason from Open; a compositor without a
//   seat, decorations, viewporter or fractional scale is run with what it
//   has; a lost connection ends the program with a message and code 1.
// Lacks: -geometry's position (Wayland clients do not place windows).
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/accessibility/service.h"
#include "platform/linux/backend_module.h"
#include "platform/linux/loop_sources.h"
#include "platform/linux/sans_text.h"
#include "platform/linux/x_options.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/loop_timer.h"
#include "platform/posix/session_end.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/decor_library.h"
#include "platform/wayland/peers.h"
#include "platform/wayland/scale.h"
#include "platform/wayland/seat.h"

namespace backend {
namespace {

// What the executable that loaded this module lends it.
ModuleHost gHost;

using wayland::ConnectionLost;
using wayland::gWl;

// The loop (platform/posix/event_loop.h): the session's end, the key's
// repeat, the timers, a screen reader's descriptors, and last the display
// (with libdecor's plugin): its read is prepared last and read (or
// cancelled) first, so that nothing runs between the prepared read and
// the wait, and no handler (a tick that opens an error box) starts a
// round of its own while it is open.
platform_posix::EventLoop gLoop;

void StartLoop() {
  AddSharedSources(gLoop);
  gLoop.AddDescriptor(wayland::KeyRepeatFd, wayland::KeyRepeatDue);
  // The events already queued are handled before the read is prepared; a
  // round that handled any does not wait.
  gLoop.AddSource(
      [](std::vector<pollfd>& fds, int&) {
        wl_display* display = gWl.display;
        bool handled = false;
        while (wl_display_prepare_read(display) != 0) {
          const int count = wl_display_dispatch_pending(display);
          if (count < 0) ConnectionLost();
          handled = handled || count > 0;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
          wl_display_cancel_read(display);
          ConnectionLost();
        }
        fds.push_back({wl_display_get_fd(display), POLLIN, 0});
        // The GTK plugin's connection; the cairo plugin's is the display's.
        if (const wayland::DecorLibrary* decor = wayland::Decor()) {
          const int fd = decor->libdecor_get_fd(decor->context);
          if (fd != fds.back().fd) fds.push_back({fd, POLLIN, 0});
        }
        return handled;
      },
      [](const pollfd* fds, std::size_t) {
        wl_display* display = gWl.display;
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
          if (wl_display_read_events(display) < 0) ConnectionLost();
        } else {
          wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) ConnectionLost();
        // The plugin's own work, without waiting.
        if (const wayland::DecorLibrary* decor = wayland::Decor()) {
          if (decor->libdecor_dispatch(decor->context, 0) < 0) ConnectionLost();
        }
      });
}

class WaylandBackend final : public Backend {
 public:
  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    wayland::gWindowClass = windowClass;
    const XOptions options = ParseXOptions(argc, argv);
    show_ = options.show;
    wayland::Form::gStartSize = GeometrySize(options.geometry);
    // The session's end is watched before the window system is touched.
    if (auto failure = platform_posix::WatchSessionEnd()) return failure;
    StartFindingSans();  // the button's text is soon asked for
    if (auto failure = wayland::Connect()) return failure;
    accessibility::Start(windowClass, "Wayland", gHost.findModule);
    StartLoop();
    return std::nullopt;
  }

  void SetApplicationTitle(const std::string& title) override { wayland::gTitle = title; }
  void SetApplicationIcon(std::string_view, const std::vector<PixelImage>& images) override {
    wayland::Toplevel::SetIcons(images);
  }
  ShowCommand StartupShowCommand() override { return show_; }
  int ScreenPixelsPerInch() override { return wayland::PixelsPerInch(wayland::InitialScale120()); }
  void EventHandled() override { wayland::Toplevel::PresentAllChanged(); }
  // The executable's, as the loader lends them.
  std::optional<std::string_view> ResourceData(std::string_view name) override { return gHost.resourceData(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    auto form = std::make_unique<wayland::Form>(std::move(events));
    if (mainForm_ == nullptr) mainForm_ = form.get();
    return form;
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return std::make_unique<wayland::Button>(static_cast<wayland::Form&>(parent), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<platform_posix::LoopTimer>(std::move(onTick));
  }

  bool RunMessageLoop(EventLoop& loop) override {
    while (!loop.Terminated() && !platform_posix::SessionEnded()) gLoop.RunOnce();
    return true;
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    wayland::ErrorBox box(caption, text, MainFormIfOpen());
    while (!box.closed() && !platform_posix::SessionEnded()) gLoop.RunOnce();
  }

 private:
  // The main form, where it still exists, to parent the boxes to.
  wayland::Toplevel* MainFormIfOpen() const {
    return mainForm_ != nullptr && wayland::Toplevel::Exists(mainForm_) ? mainForm_ : nullptr;
  }

  ShowCommand show_ = ShowCommand::Normal;
  wayland::Form* mainForm_ = nullptr;
};

}  // namespace

Backend* backend_module_entry(const ModuleHost& host) {
  if (host.seamVersion != kSeamVersion || host.resourceData == nullptr || host.findModule == nullptr) return nullptr;
  gHost = host;
  platform_posix::UseSessionEnd(host.sessionEnd);
  static WaylandBackend backend;
  return &backend;
}

}  // namespace backend
