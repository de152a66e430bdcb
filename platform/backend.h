// The seam between the component layer and the window system. Each backend
// (platform/fltk, platform/win32) implements exactly these declarations in one
// source file; nothing else in the program talks to the window system.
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
  virtual void SetClientSize(int width, int height) = 0;
  virtual void SetColor(TColor rgb) = 0;
  virtual void Show(ShowCommand command) = 0;
  // Erases the whole client area to the form colour and has it painted before
  // returning. Child controls are neither erased nor covered.
  virtual void Repaint() = 0;
  // Sets one pixel of the client area. Pixels outside it or under a child
  // control are left alone.
  virtual void WritePixel(int x, int y, TColor rgb) = 0;
};

class ButtonPeer {
 public:
  virtual ~ButtonPeer() = default;
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  virtual void SetFont(const FontSpec& font) = 0;
};

// One system timer; a tick that falls due while another is handled is merged.
class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  virtual bool Start(unsigned milliseconds) = 0;  // false: no timer available
  virtual void Stop() = 0;
};

// `onClose` runs when the user asks to close the window.
std::unique_ptr<FormPeer> CreateFormPeer(std::function<void()> onClose);
// A push button on `parent`; `onClick` runs for a mouse click, Space, or Enter
// without Shift, Ctrl or Alt while it has the focus.
std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick);
std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick);

// Connects to the window system, taking the window-system options from the
// command line. Returns a one-line reason on failure.
std::optional<std::string> Open(int argc, char** argv);
// The running executable's path as the system names it, in UTF-8 (`argv0`
// where the system gives nothing better).
std::string ExecutablePath(const char* argv0);
// Where the system may end the process as soon as it has told the program
// that the session ends (Windows, once WM_ENDSESSION returns), the backend
// calls `shutdown` there, which destroys the program's windows and timers
// and returns the exit code, and exits with that code. Elsewhere the loops
// return when the session ends and the program ends as usual.
void SetSessionEndHandler(std::function<int()> shutdown);
void SetApplicationTitle(const std::string& title);
ShowCommand StartupShowCommand();
int ScreenPixelsPerInch();
// The height of the text "0" in `font`.
int TextHeight(const FontSpec& font);
// The RGB value of system colour `index` (clBtnFace is index 15).
TColor SystemColor(int index);
// The contents of the named resource linked into the executable.
std::optional<std::string_view> ResourceData(std::string_view name);

// Takes and dispatches events until `terminated` turns true or the session
// ends (the program is told to quit by the system).
void RunMessageLoop(const bool& terminated);
// A modal error box; events for other windows go on while it is open.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace backend
