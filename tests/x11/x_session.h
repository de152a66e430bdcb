// Driving the real program in a real X server: a private Xvfb, the program as
// a child process, real input through XTest, and pixels read back with
// XGetImage.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/rect.h"
#include "figure/raster.h"

namespace xsession {

using namespace std::chrono_literals;

// A private X server for one test, optionally with a window manager
// (openbox) as a desktop has one; gone with the object.
class XServer {
 public:
  explicit XServer(int dpi = 96, const std::string& screen = "1024x768x24", bool windowManager = false);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  Display* display() const { return display_; }      // the harness's own connection
  // Ends the server at once, as a crash would.
  void Kill();

 private:
  void StartWindowManager();

  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// The program under test, its standard output and error kept in files.
class Program {
 public:
  // `executable` is looked up on PATH unless it holds a slash. `display`
  // empty: started with no DISPLAY at all.
  Program(const std::string& executable, const std::vector<std::string>& args, const std::string& display);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  // The exit code, once the program has ended within `timeout`; -1 for a
  // death by signal.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int signal) const;
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::string outPath_, errPath_;
  std::chrono::steady_clock::time_point started_;
};

// The top-level window with this title, once it is viewable, or None.
Window WaitForWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout = 5s);
// The top-level window with this title, shown or not, or None.
Window FindWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout = 5s);
// The viewable top-level windows with this title.
std::vector<Window> ShownWindows(Display* display, const std::string& title);
// Whether any top-level window with this title is viewable now.
bool WindowShown(Display* display, const std::string& title);
std::string ClassHintName(Display* display, Window window, bool className);
Rect ClientSize(Display* display, Window window);
// Where a top-level window and its window manager's frame are on the screen.
Rect FrameRect(Display* display, Window window);
// The work area the window manager gives windows (the screen without panels).
Rect WorkArea(Display* display);
// Whether the window manager shows the window (WM_STATE NormalState) or
// keeps it minimised (IconicState); -1 without WM_STATE.
int WmState(Display* display, Window window);
// The atoms of a window's ATOM-list property, by name.
std::vector<std::string> AtomNames(Display* display, Window window, const char* property);
// A window's property of `type` (AnyPropertyType: any): the items of a
// 32-bit one, each as a long, or the bytes of an 8-bit one; none where the
// window has no such property.
std::optional<std::vector<long>> PropertyItems(Display* display, Window window, const char* name, Atom type);
std::optional<std::string> PropertyText(Display* display, Window window, const char* name, Atom type);

// The window's client area, pixel by pixel.
Raster Snapshot(Display* display, Window window);
// Freezes the program, lets the server finish what it was sent, reads the
// window and lets the program go on.
Raster FrozenSnapshot(Display* display, Window window, const Program& program);

// Input as a window manager and a user would give it.
void Focus(Display* display, Window window);
void PressKey(Display* display, const char* keysym, const std::vector<const char*>& modifiers = {});
// Presses a key, or lets it go: held, the server repeats it as a keyboard does.
void HoldKey(Display* display, const char* keysym, bool down);
void ClickAt(Display* display, Window window, int x, int y, unsigned button = 1);
// Presses the primary button at one point of the screen, moves to another
// and lets go, in steps, as a hand would.
void Drag(Display* display, int fromX, int fromY, int toX, int toY);
void AskToClose(Display* display, Window window);  // WM_DELETE_WINDOW
void Resize(Display* display, Window window, int width, int height);
// What a taskbar or wmctrl asks of the window manager (EWMH).
void AskWindowManager(Display* display, Window window, const char* message, std::vector<long> data);
void SetMaximized(Display* display, Window window, bool maximized);
// Lets the server and the program settle.
void Settle(Display* display, std::chrono::milliseconds pause = 150ms);

// The requests of every client that map a window or change a property, in
// the order the server carries them out, from the RECORD extension.
class RequestLog {
 public:
  struct Request {
    bool map;       // MapWindow; else ChangeProperty
    Window window;
    Atom property;  // ChangeProperty's
  };
  explicit RequestLog(const std::string& display);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // What has been recorded until now.
  const std::vector<Request>& Read();

 private:
  Display* control_ = nullptr;
  Display* data_ = nullptr;
  unsigned long context_ = 0;
  std::vector<Request> requests_;
};

}  // namespace xsession
