// The component layer's backend for X11, on Xlib alone: the program speaks
// X11 itself, as its Wayland backend speaks Wayland (platform/wayland/),
// and draws its button and error boxes into pictures of its own with the
// button's look both share (platform/shared/button_look.h), their text on
// FreeType (platform/linux/sans_text.h). It is a module the program loads only in an X11
// session (platform/linux/backend_module.h), so that Wayland's libraries
// are not mapped there; the resources are the executable's. The rest is in
// files by concern beside this one: the connection and its colours
// (display.h), the windows (windows.h).
//
// How it meets the seam (see platform/backend.h):
// - pixels under controls: the button is a picture put onto the form's
//   window; the core's canvas leaves its rectangle alone, and the erase of
//   a repaint fills around it.
// - synchronous repaint: the erase is one fill of the window less the
//   buttons, requested before Repaint returns, so that everything drawn
//   after it comes after it; the canvas's points of one colour go onto the
//   window as one request, sent before the next colour, the next erase or
//   the flush after each event.
// - exposed areas: X keeps no window contents, so what it exposes shows the
//   form colour (the window's background at the server) until the next
//   draw, and the buttons are put back. Growing the window exposes only the
//   new strips (north-west bit gravity).
// - resizing: no size limits.
// - merged ticks: each timer is a periodic timerfd the event loop waits on
//   (platform/posix/loop_timer.h).
// - keys: the primary mouse button and the keys of ButtonClicksWith click
//   the button while the form has the keyboard. Escape does not close the
//   form.
// - show commands: -maximized puts the EWMH maximised state on the window
//   before its map request, so that window managers that read it only then
//   (XWayland's) maximise it; -iconic maps it iconic; -geometry.
// - the event loop: the Linux backends' one (platform/posix/event_loop.h),
//   waiting on the connection, the timers, the session's end and what a
//   screen reader's adapter waits on.
// - session end: SIGTERM and SIGHUP from the start of the process on,
//   through the pipe of platform/posix/session_end.h that every wait
//   watches, so the message loop and open error boxes return.
// - DPI: the desktop's Xft.dpi, else the server's figure where sane, else 96.
//   Read once; a change is not reported.
// - the form colour: the desktop's CLASS.background X resource (the window
//   class the core gives), else the default grey; the button's face too,
//   and its caption and focus mark in CLASS.foreground, else black.
// - the icon: the core's images, on every window (_NET_WM_ICON).
// - the title: the windows' X class (WM_CLASS, in Latin-1).
// - command line: the options the program takes on Linux are listed by
//   platform/linux/system_choice.cpp, for --help.
// - error boxes: modal windows of their own, one per error, stacked.
// - failures: the display, the session pipe and timers are checked; X
//   reports a refused window later, so forms and buttons are always given,
//   and errors the server reports about a request are ignored. A lost
//   connection ends the program with a message, also where it is met in
//   the middle of a write (SIGPIPE is ignored).
// - fonts: the desktop's sans face stands in for "MS Sans Serif", sized to
//   its cell; the layout scales by the designed font's metrics (the seam's
//   default), so it is the same whatever face fontconfig finds.
// Lacks: the other X toolkit options (-fg, -bg, -xrm); input methods (the
// program takes no text).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/core/icon_resource.h"
#include "platform/core/unicode.h"
#include "platform/linux/accessibility/service.h"
#include "platform/linux/backend_module.h"
#include "platform/linux/loop_sources.h"
#include "platform/linux/sans_text.h"
#include "platform/linux/x_options.h"
#include "platform/posix/connection_lost.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/loop_timer.h"
#include "platform/posix/session_end.h"
#include "platform/x11/display.h"
#include "platform/x11/windows.h"

namespace backend {
namespace {

using x11::gX;

// What the executable that loaded this module lends it.
ModuleHost gHost;

std::string gTitle;
ShowCommand gShow = ShowCommand::Normal;

// Xlib cannot go on once the server has gone, so say so and end at once.
// Set before the connection is made: the server may go while the program
// starts, before the title is known (the command's name stands in).
int ConnectionLost(Display*) {
  platform_posix::EndForLostConnection(gTitle.empty() ? program_invocation_short_name : gTitle,
                                       "the X server on display '" + gX.name + "'");
}

// The loop (platform/posix/event_loop.h): the session's end, the timers, a
// screen reader's descriptors and the server's connection.
platform_posix::EventLoop gLoop;

void StartLoop() {
  AddSharedSources(gLoop);
  // The server's events are read and handled before the wait. XPending
  // sends what waits to be sent and then reads: events a reply's wait read
  // sit in the connection's own queue, which no wait would wake for. A
  // round that handled any, or that read more while handling them, does
  // not wait.
  gLoop.AddSource(
      [](std::vector<pollfd>& fds, int&) {
        Display* display = gX.display;
        bool handled = false;
        while (XPending(display) > 0) {
          XEvent event;
          XNextEvent(display, &event);
          if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
          x11::Deliver(event);
          handled = true;
        }
        x11::Form::SendAllPoints();  // points drawn outside an event (EventHandled sends the rest)
        XFlush(display);
        fds.push_back({ConnectionNumber(display), POLLIN, 0});
        return handled || XEventsQueued(display, QueuedAlready) > 0;
      },
      [](const pollfd* fds, std::size_t count) {
        // A closed connection: XPending meets it and ends the program.
        if (count == 1 && (fds[0].revents & (POLLERR | POLLHUP)) != 0) XPending(gX.display);
      });
}

// The colour the X resources give the program's class for `name`
// (CLASS.name, as the window class the core gives, or *name), if any.
std::optional<TColor> ClassColour(const std::string& windowClass, const char* name, const char* className) {
  std::string capitalised = windowClass;
  if (!capitalised.empty())
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
  const auto colorName = x11::Resource((windowClass + "." + name).c_str(), (capitalised + "." + className).c_str());
  XColor color;
  if (!colorName || XParseColor(gX.display, gX.colormap, colorName->c_str(), &color) == 0) return std::nullopt;
  return RGBColor(static_cast<std::uint8_t>(color.red >> 8), static_cast<std::uint8_t>(color.green >> 8),
                  static_cast<std::uint8_t>(color.blue >> 8));
}

class X11Backend final : public Backend {
 public:
  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    windowClass_ = windowClass;
    // The session's end is watched before the window system is touched.
    if (auto failure = platform_posix::WatchSessionEnd()) return failure;
    StartFindingSans();  // the button's text is soon asked for
    const XOptions options = ParseXOptions(argc, argv);
    gShow = options.show;
    x11::Form::gGeometry = options.geometry;
    std::string name;
    if (options.display) {
      name = *options.display;
      if (name.empty()) return "no display: -display was given an empty name";
    } else {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0') return "no display: DISPLAY is not set and no -display was given";
      name = display;
    }
    XSetIOErrorHandler(ConnectionLost);
    // A write to a server that has gone raises SIGPIPE, whose default ends
    // the process without a word; ignored, the write fails and Xlib reports
    // the lost connection. (Xlib waits for the socket before it writes, so
    // only a server that goes between that wait and the write meets this.)
    signal(SIGPIPE, SIG_IGN);
    if (auto failure = x11::Connect(name)) return failure;
    accessibility::Start(windowClass, "X11", gHost.findModule);
    StartLoop();
    return std::nullopt;
  }

  // The title is the windows' X class: the instance as it is, the class
  // with the first letter in upper case; a STRING property, Latin-1, so
  // characters beyond it become '?'. A title longer than kMostClass is cut
  // there: a server refuses a property past 64 KB without a word, and
  // WM_CLASS would be lost.
  void SetApplicationTitle(const std::string& title) override {
    constexpr std::size_t kMostClass = 4096;
    gTitle = title;
    std::string latin1;
    for (std::size_t at = 0; at < title.size() && latin1.size() < kMostClass;) {
      const auto code = DecodeUtf8(title, at);
      latin1 += code && *code <= 0xFF ? static_cast<char>(*code) : '?';
    }
    x11::gIdentity.instance = latin1;
    if (!latin1.empty() && latin1[0] >= 'a' && latin1[0] <= 'z') latin1[0] = static_cast<char>(latin1[0] - 'a' + 'A');
    x11::gIdentity.className = latin1;
  }

  // Every window carries the icon, in each size the core read.
  void SetApplicationIcon(std::string_view, const std::vector<PixelImage>& images) override {
    std::vector<long>& items = x11::gIdentity.icon;
    items.clear();
    for (const PixelImage& image : images) {
      items.push_back(image.width());
      items.push_back(image.height());
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const TColor pixel = image.At(x, y);
          items.push_back(static_cast<long>(std::uint32_t{OpacityOf(pixel)} << 24 | x11::Rgb(pixel)));
        }
    }
  }

  ShowCommand StartupShowCommand() override { return gShow; }
  int ScreenPixelsPerInch() override { return x11::DesktopPixelsPerInch(); }

  // The desktop's colours, as X resources give them to every toolkit: the
  // background the form and the buttons' faces take, the foreground their
  // captions take.
  TColor ButtonFace() override {
    if (!buttonFace_) {
      buttonFace_ = ResourceColour("background", "Background").value_or(kDefaultButtonFace);
      x11::gIdentity.button = {.face = *buttonFace_, .text = ResourceColour("foreground", "Foreground").value_or(0)};
    }
    return *buttonFace_;
  }

  // The executable's, as the loader lends them.
  std::optional<std::string_view> ResourceData(std::string_view name) override { return gHost.resourceData(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    ButtonFace();  // the buttons' faces are the desktop's
    return std::make_unique<x11::Form>(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return std::make_unique<x11::Button>(static_cast<x11::Form&>(parent), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<platform_posix::LoopTimer>(std::move(onTick));
  }

  // Every loop returns once the session has ended, so the program ends as
  // usual.
  bool RunMessageLoop(EventLoop& loop) override {
    while (!loop.Terminated() && !platform_posix::SessionEnded()) gLoop.RunOnce();
    return true;
  }
  void EventHandled() override {
    x11::Form::SendAllPoints();
    XFlush(gX.display);
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    x11::ErrorBox box(caption, text);
    while (!box.closed() && !platform_posix::SessionEnded()) gLoop.RunOnce();
  }

 private:
  std::optional<TColor> ResourceColour(const char* name, const char* className) const {
    return ClassColour(windowClass_, name, className);
  }

  std::string windowClass_;
  std::optional<TColor> buttonFace_;
};

}  // namespace

Backend* backend_module_entry(const ModuleHost& host) {
  if (host.seamVersion != kSeamVersion || host.resourceData == nullptr || host.findModule == nullptr) return nullptr;
  gHost = host;
  platform_posix::UseSessionEnd(host.sessionEnd);
  static X11Backend backend;
  return &backend;
}

}  // namespace backend
