// The seam between the component layer and the window system.
//
// Each backend implements exactly these declarations in one source file:
// platform/fltk (X11), platform/win32 (Windows) and platform/headless (an
// in-memory one for tests). The portable core calls nothing else of the
// window system; nothing above the core includes this header.
//
// The contract every backend keeps:
// - Nothing here throws. A call that can fail says so in its result: an
//   empty pointer, false, or a one-line reason. The core turns a failure
//   into the error it raises.
// - One thread. Every call comes from the thread that called Open, and every
//   callback a backend makes (a click, a tick, a close request) comes on that
//   thread from inside RunMessageLoop or ShowErrorBox, one at a time. The
//   core's callbacks handle their own errors and never throw.
// - The order of start-up: ExecutablePath (at any time);
//   AnswerInformationRequest; Open, once, before
//   anything else, which also makes whatever every form needs (the Windows
//   owner window); SetApplicationTitle and SetSessionEndHandler; then forms,
//   buttons and timers; StartupShowCommand and FormPeer::Show; and last
//   RunMessageLoop. Peers are destroyed before the program ends, controls
//   before their form.
// - Colours are plain RGB TColor values (red in the low byte); the desktop's
//   own colours are asked for by name.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/color.h"

namespace backend {

// How the program was asked to show its main window.
enum class ShowCommand { Normal, Maximized, Minimized };

struct FontSpec {
  std::string name;
  int height;  // negative: character height in pixels; positive: cell height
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
  // Sets one pixel of the client area. Pixels outside it or under a child
  // control are left alone. When the window grows, only the new strips are
  // erased; what the window system exposes otherwise shows the form colour
  // (or, where the system keeps window contents, what was there).
  virtual void WritePixel(int x, int y, TColor rgb) = 0;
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

// The running executable's path as the system names it, in UTF-8 (`argv0`
// where the system gives nothing better).
std::string ExecutablePath(const char* argv0);

// Answers the command line's requests for information where the system has
// them (on X, --version and --help), on standard output and before anything
// else is done. True: answered, and the program ends with code 0.
bool AnswerInformationRequest(int argc, char** argv, const std::string& program, const std::string& version);

// Connects to the window system, taking its options from the command line,
// and makes what every form needs. Returns a one-line reason on failure.
std::optional<std::string> Open(int argc, char** argv);

// Labels the application (the taskbar button, the error boxes' owner).
void SetApplicationTitle(const std::string& title);

// Where the system may end the process as soon as it has told the program
// that the session ends (Windows, once WM_ENDSESSION returns), the backend
// calls `shutdown` there, which destroys the program's windows and timers
// and returns the exit code, and exits with that code. Elsewhere the loops
// return when the session ends and the program ends as usual.
void SetSessionEndHandler(std::function<int()> shutdown);

// Each returns an empty pointer when the system refuses the window or timer.
// `onClose` runs when the user asks to close the window.
std::unique_ptr<FormPeer> CreateFormPeer(std::function<void()> onClose);
// A push button on `parent`; `onClick` runs for a primary-button click, and
// while it has the focus for Space without Alt, and Enter without Shift,
// Ctrl or Alt. It takes the focus when its form is first activated.
std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick);
std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick);

ShowCommand StartupShowCommand();
// The desktop's logical pixels per inch.
int ScreenPixelsPerInch();
// The height of the text "0" in `font`.
int TextHeight(const FontSpec& font);

enum class SystemColor { ButtonFace, WindowText };
TColor SystemColorValue(SystemColor color);

// The contents of the named resource linked into the executable.
std::optional<std::string_view> ResourceData(std::string_view name);

// Takes and dispatches events until `terminated` turns true or the session
// ends.
void RunMessageLoop(const bool& terminated);
// A modal error box; events for other windows go on while it is open, and
// an error raised meanwhile opens a box of its own. Returns when the user
// closes it or the session ends.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace backend
