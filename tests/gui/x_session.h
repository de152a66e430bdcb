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

#include "figure/color.h"

namespace xsession {

using namespace std::chrono_literals;

// A private X server for one test; gone with the object.
class XServer {
 public:
  explicit XServer(int dpi = 96, const std::string& screen = "1024x768x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  Display* display() const { return display_; }       // the harness's own connection
  // Ends the server at once, as a crash would.
  void Kill();

 private:
  pid_t pid_ = -1;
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

// The client area's pixels as colour values.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<TColor> pixels;
  TColor At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The top-level window with this title, once it is viewable, or None.
Window WaitForWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout = 5s);
// Whether any top-level window with this title is viewable now.
bool WindowShown(Display* display, const std::string& title);
std::string ClassHintName(Display* display, Window window, bool className);
Rect ClientSize(Display* display, Window window);

Image Snapshot(Display* display, Window window);
// Freezes the program, lets the server finish what it was sent, reads the
// window and lets the program go on.
Image FrozenSnapshot(Display* display, Window window, const Program& program);

// Input as a window manager and a user would give it.
void Focus(Display* display, Window window);
void PressKey(Display* display, const char* keysym, const std::vector<const char*>& modifiers = {});
void ClickAt(Display* display, Window window, int x, int y);
void AskToClose(Display* display, Window window);  // WM_DELETE_WINDOW
void Resize(Display* display, Window window, int width, int height);
// Lets the server and the program settle.
void Settle(Display* display, std::chrono::milliseconds pause = 150ms);

}  // namespace xsession
