// The seam between the component layer's portable core and a window system.
//
// A backend is a folder under platform/ whose one entry file implements the
// Backend below (a large backend keeps the rest in files by concern beside
// it) and opens with how it meets this contract: what it implements, what
// it leaves to the defaults, what it lacks. platform/template/ is where a
// new backend starts. The core reaches the window system only through
// System(); nothing above the core includes this header, and no backend
// knows the program. What backends share is written once beside it: the
// pixel store (base/pixel_image.h), the font rule, the button's keys and
// the error box's layout (platform/shared/), the session-end signals and
// the lost connection on POSIX systems (platform/posix/), the X-style
// options and the drawn controls on Linux (platform/linux/).
//
// The contract every backend keeps:
// - Nothing here throws. A call that can fail says so in its result: an
//   empty pointer, false, or a one-line reason. The core turns a failure
//   into the error it raises.
// - One thread. Every call comes from the thread the program started on, and
//   so does every callback a backend makes (a click, a tick, a close
//   request), one at a time, from inside the event loop: RunMessageLoop or
//   ShowErrorBox where the loop is the backend's, the system's own loop
//   where it is the system's (see RunMessageLoop). The core's callbacks
//   handle their own errors and never throw.
// - After each event the core handles (a click, a tick, a close request) it
//   calls EventHandled, once the handler and any error box it opened are
//   done: a backend that keeps the client area's pixels in a store of its
//   own shows them there.
// - The order of start-up: ExecutablePath and CommandLineOptions (at any
//   time); Open, once, before anything else, which also makes whatever every
//   form needs (the Windows owner window); SetApplicationTitle,
//   SetApplicationIcon, SetApplicationLanguage and SetSessionEndHandler; then forms, buttons and
//   timers; StartupShowCommand and FormPeer::Show; and last RunMessageLoop.
//   Peers are destroyed before the program ends, controls before their form.
// - Colours are plain RGB TColor values (red in the low byte); the desktop's
//   own colour is asked for by name.
// - Pixels: the core's canvas gives WritePixel (or writes into DirectPixels)
//   only points that lie on no control, so a backend need not clip its
//   controls out.
//
// Operations with a body here are optional: the body is what a system
// without the feature does, and a backend overrides only what its system
// has.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"
#include "base/pixel_image.h"
#include "platform/pixel_view.h"
#include "platform/shared/font_metrics.h"

namespace backend {

// The largest client area a form is given, each way, however it is asked
// for (a layout, a command line): more than the largest screens show (8K:
// 7680 x 4320), and a client area a system keeps in memory stays within
// 256 MB.
inline constexpr int kMostFormSize = 8192;

// How the program was asked to show its main window.
enum class ShowCommand { Normal, Maximized, Minimized };

// The core's side of the event loop, which a backend's loop drives.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Whether the program has asked to end (its main form was closed).
  virtual bool Terminated() const = 0;
  // Ends the program where the system, not the program, decides when: its
  // windows and timers are destroyed, and the exit code comes back.
  virtual int Shutdown() = 0;
};

// What a form tells the core.
struct FormEvents {
  std::function<void()> close;  // the user asks to close the window
  // The screen under the window now has this many logical pixels per inch
  // (the window moved to another screen, or the desktop's scale changed).
  std::function<void(int)> pixelsPerInchChanged;
};

// A top-level window; hidden until shown.
class FormPeer {
 public:
  virtual ~FormPeer() = default;
  virtual void SetCaption(const std::string& utf8) = 0;
  // The size of the client area; the window itself may be resized and
  // maximised by the user without limit, and controls keep their place.
  virtual void SetClientSize(int width, int height) = 0;
  virtual void SetColor(TColor rgb) = 0;
  // Shows the window once, as asked: Maximized fills the work area from the
  // first frame; Minimized shows it minimised.
  virtual void Show(ShowCommand command) = 0;
  // Erases the whole client area to the form colour and has it painted
  // before returning. Child controls are neither erased nor covered.
  virtual void Repaint() = 0;
  // Sets one pixel of the client area; points outside it are dropped. When
  // the window grows, only the new strips are erased; what the window
  // system exposes otherwise shows the form colour (or, where the system
  // keeps window contents, what was there).
  virtual void WritePixel(int x, int y, TColor rgb) = 0;
  // The memory the client area is kept in, for the canvas to write into
  // itself (platform/pixel_view.h), where the backend keeps the pixels in
  // memory of its own; none where it does not, and the canvas then calls
  // WritePixel for each point. What the canvas writes there is shown as
  // WritePixel's writes are; a backend that lends it counts on the view's
  // generation whenever the memory moves or must be made ready again.
  virtual std::optional<PixelView> DirectPixels() { return std::nullopt; }
  // The pixel the client area holds at (x, y), where the backend can tell
  // without a screen (the seam's tests read it).
  virtual std::optional<TColor> ReadPixel(int /*x*/, int /*y*/) const { return std::nullopt; }
};

class ButtonPeer {
 public:
  virtual ~ButtonPeer() = default;
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;  // no accelerator
  virtual void SetFont(const FontSpec& font) = 0;
};

// One system timer, ticking every interval while started. Ticks that fall
// due while the program cannot run merge into one: at most one is pending.
class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  virtual bool Start(unsigned milliseconds) = 0;  // false: no timer to give
  virtual void Stop() = 0;
};

// What a program that answers --help is told about the system's options.
struct CommandLine {
  std::string synopsis;  // "[-display NAME] ...", after the program's name
  std::string options;   // one line each: "  -display NAME   what it does\n"
};

class Backend {
 public:
  virtual ~Backend() = default;

  // --- Start-up

  // The running executable's path as the system names it, in UTF-8; none
  // where the program is no file of its own (a page), and the core then
  // goes by the program's title.
  virtual std::optional<std::string> ExecutablePath(const char* argv0) { return argv0; }
  // The options the system takes from the command line, where the program
  // has a standard output to answer --help and --version on; none where it
  // has not (a Windows GUI program, a page): the core then answers neither.
  virtual std::optional<CommandLine> CommandLineOptions() { return std::nullopt; }
  // Connects to the window system, taking its options from the command
  // line, and makes what every form needs. `windowClass` is the desktop's
  // name for the program (its X resources, its Wayland app id). Returns a
  // one-line reason on failure.
  virtual std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) = 0;
  // Labels the application (the taskbar button, the error boxes' owner).
  virtual void SetApplicationTitle(const std::string& /*title*/) {}
  // The program's icon for every window: the resource `name` and the images
  // the core read from it, which are none where the system keeps icons in
  // a form of its own (Windows loads the resource itself).
  virtual void SetApplicationIcon(std::string_view /*name*/, const std::vector<PixelImage>& /*images*/) {}
  // The language the texts of the program's forms are in, as a BCP 47 tag
  // ("ru"), for systems that read text aloud or pick fonts by it.
  virtual void SetApplicationLanguage(const std::string& /*tag*/) {}
  virtual ShowCommand StartupShowCommand() { return ShowCommand::Normal; }
  // The desktop's logical pixels per inch.
  virtual int ScreenPixelsPerInch() { return 96; }
  // The height of the text "0" in `font`. By default the designed font's
  // own metrics: a system whose stand-in font is sized to them measures the
  // same.
  virtual int TextHeight(const FontSpec& font) { return CellHeight(font); }
  // The desktop's button-face colour, which forms have by default.
  virtual TColor ButtonFace() { return kDefaultButtonFace; }
  // The contents of the named resource linked into the executable.
  virtual std::optional<std::string_view> ResourceData(std::string_view name) = 0;

  // --- Windows and timers; each gives an empty pointer when the system
  // refuses the window or timer.

  virtual std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) = 0;
  // A push button on `parent`; `onClick` runs for a primary-button click,
  // and while it has the focus for the keys ButtonClicksWith names
  // (platform/shared/button_keys.h). It takes the focus when its form is
  // first activated.
  virtual std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) = 0;
  virtual std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) = 0;

  // --- Events

  // The loop to end the program with where the system may end the process
  // as soon as it has told it that the session ends (Windows, once
  // WM_ENDSESSION returns): the backend calls loop->Shutdown() there and
  // exits with the code. Set before the program's start-up runs and
  // cleared (null) after it. Elsewhere the loops return when the session
  // ends and the program ends as usual, so there is nothing to do.
  virtual void SetSessionEndHandler(EventLoop* /*loop*/) {}
  // Takes and dispatches events until loop.Terminated() or the session
  // ends, and returns true. Where the loop is the system's own (the
  // browser's), returns false at once instead: the core then hands the
  // loop to Keep and returns to the system, and the backend ends it with
  // EndKeptLoop once it has terminated.
  virtual bool RunMessageLoop(EventLoop& loop) = 0;
  // Called by the core after each event it handled.
  virtual void EventHandled() {}
  // A modal error box; events for other windows go on while it is open, and
  // an error raised meanwhile opens a box of its own. Returns when the user
  // closes it or the session ends (at once where boxes do not block).
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;

  // Keeps the program's loop where the system runs it (see RunMessageLoop).
  void Keep(std::unique_ptr<EventLoop> loop) { kept_ = std::move(loop); }

 protected:
  EventLoop* kept() const { return kept_.get(); }
  // Shuts the kept program down and lets it go.
  void EndKeptLoop() {
    if (!kept_) return;
    kept_->Shutdown();
    kept_.reset();
  }

 private:
  std::unique_ptr<EventLoop> kept_;
};

// The backend the program is linked with: one object, made on first use.
Backend& System();

}  // namespace backend
