// The program itself in a private X server: what its window shows after
// ticks, clicks and keys, how it starts and how it ends.
//
// Several builds of the same program take part: `parabola` itself, a "still"
// one whose layout has its timer disabled (so that a picture stays put while
// it is examined) and some whose layouts the loader must refuse. Each test
// runs for the Linux build and, where a Windows build is given, for the
// Windows build under Wine.
#include <gtest/gtest.h>

// After GoogleTest, which has a None of its own.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "figure/animation.h"
#include "figure/raster.h"
#include "platform/core/icon_resource.h"
#include "shell/designed_size.h"
#include "tests/x11/x_session.h"

namespace {

using namespace xsession;
namespace fs = std::filesystem;

constexpr Rect kButton{8, 352, 8 + 75, 352 + 25};
constexpr int kClientWidth = kDesignedClientWidth, kClientHeight = kDesignedClientHeight;

// Clicks the button, at its designed place, with a mouse button.
void ClickButton(Display* display, Window window, unsigned mouseButton = 1) {
  ClickAt(display, window, (kButton.left + kButton.right) / 2, (kButton.top + kButton.bottom) / 2, mouseButton);
}

// One system's build folder and how to start its programs.
struct Target {
  std::string name;
  bool wine;
  std::string folder;
  std::string suffix;  // of executables

  std::string Program(const std::string& build) const { return folder + "/" + build + suffix; }
  std::string Exe() const { return Program("parabola"); }
  std::string Still() const { return Program("stillparabola"); }
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<Target> Targets() {
  std::vector<Target> targets{{"Linux", false, PARABOLA_LINUX_BUILD, ""}};
  const std::string windows = PARABOLA_WINDOWS_BUILD;
  if (!windows.empty()) targets.push_back({"Wine", true, windows, ".exe"});
  return targets;
}

// The executable `name` in a folder of the PATH, else the first of
// `elsewhere` that is one; empty where there is none.
std::string FindProgram(const std::string& name, std::initializer_list<const char*> elsewhere = {}) {
  std::vector<std::string> candidates;
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');)
    if (!folder.empty()) candidates.push_back(folder + "/" + name);
  candidates.insert(candidates.end(), elsewhere.begin(), elsewhere.end());
  for (const std::string& candidate : candidates)
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

// Where a release has no Wine (forky has none), the Windows build's tests
// say so and are skipped.
bool HaveWine() { return !FindProgram("wine").empty(); }
constexpr const char* kNoWine = "no Wine in this release";

// Ends every process of the Wine prefix, its wineserver and desktop too, so
// that the next program under Wine starts afresh on its own X server. Wine's
// server is on the PATH, or (Wine 10 in Debian unstable) only in Wine's
// library folder.
void EndWine() {
  static const std::string server =
      FindProgram("wineserver", {"/usr/lib/x86_64-linux-gnu/wine/wineserver", "/usr/lib/wine/wineserver"});
  if (server.empty()) return;
  const std::string command = "'" + server + "' -k >/dev/null 2>&1; '" + server + "' -w >/dev/null 2>&1";
  std::system(command.c_str());
}

// Ends Wine when it goes, for programs started without a Session.
struct WineCleanup {
  bool wine;
  ~WineCleanup() {
    if (wine) EndWine();
  }
};

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// How the program is asked to show its window, in Windows' numbers.
enum ShowCommand { kShowDefault = 0, kShowMaximized = 3, kShowMinimized = 7 };

// Starts `program` for `target`: directly, or through Wine. A show command
// other than the default is passed as each system takes it: X toolkit
// options on Linux, the process's start-up information under Wine.
std::unique_ptr<Program> Launch(const Target& target, const std::string& program, const std::string& display,
                                std::vector<std::string> args = {}, ShowCommand show = kShowDefault) {
  if (!target.wine) {
    if (show == kShowMaximized) args.insert(args.begin(), "-maximized");
    if (show == kShowMinimized) args.insert(args.begin(), "-iconic");
    return std::make_unique<Program>(program, args, display);
  }
  // Wine reads Unix file names in the locale's character set: a UTF-8 one,
  // whatever the machine's, so that names in any alphabet reach the program.
  std::vector<std::string> wineArgs{"LC_ALL=C.UTF-8", "wine", program};
  if (show != kShowDefault) {
    wineArgs = {"LC_ALL=C.UTF-8", "wine", target.folder + "/start-with-show.exe", std::to_string(show),
                WindowsPath(program)};
  }
  wineArgs.insert(wineArgs.end(), args.begin(), args.end());
  return std::make_unique<Program>("env", wineArgs, display);
}

// Background with the frame of `state` over it, as a window of this size shows it.
Raster Picture(int width, int height, TColor background, std::optional<AnimationState> state) {
  Raster picture(width, height, background);
  if (state) Draw(*state, picture);
  return picture;
}

// `picture` with `area` painted over in `color`.
Raster Filled(Raster picture, const Rect& area, TColor color) {
  picture.Fill(area, color);
  return picture;
}

// What a window grown beyond the designed client area shows of `figure`
// before the next draw: the figure where the window was, and the new strips
// (right of it and below it) in the background.
Raster Grown(Raster figure, TColor background) {
  figure.Fill({kClientWidth, 0, figure.width(), figure.height()}, background);
  figure.Fill({0, kClientHeight, kClientWidth, figure.height()}, background);
  return figure;
}

// Parts of a picture a system may erase to the background, beyond what it
// was asked to repaint: there either is right.
struct Erasable {
  std::vector<Rect> parts;
  TColor background = 0;
};

// Pixels that differ, leaving out the rectangles of `except` (by default the
// button's, whose look is the system's); -1 for pictures of other sizes.
int Differences(const Raster& shot, const Raster& expected, std::initializer_list<Rect> except = {kButton},
                const Erasable& erasable = {}) {
  if (shot.width() != expected.width() || shot.height() != expected.height()) return -1;
  const auto in = [](const auto& rects, int x, int y) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.Contains(x, y); });
  };
  int differences = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.At(x, y) == expected.At(x, y) || in(except, x, y)) continue;
      if (shot.At(x, y) == erasable.background && in(erasable.parts, x, y)) continue;
      ++differences;
    }
  }
  return differences;
}

// The environment entry that lets the address sanitizer's runtime (in the
// sanitizers' build) take a library preloaded before it, the options the
// harness was given kept.
std::string AsanOptionsForAPreload() {
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string options = given != nullptr ? given : "";
  return "ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + "verify_asan_link_order=0";
}

// Waits until `condition` holds, looking every 20 ms for up to `patience`:
// a busy machine is slow to deliver input and to draw. Says whether it came.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Waits until the window shows `expected` (the rectangles of `except`
// aside); returns the differences left.
int DifferencesAfterAWhile(Display* display, Window window, const Raster& expected,
                           std::initializer_list<Rect> except = {kButton}, const Erasable& erasable = {}) {
  int differences = -1;
  Eventually([&] {
    differences = Differences(Snapshot(display, window), expected, except, erasable);
    return differences == 0;
  });
  return differences;
}

// The button's own look may change (it shows when it has the focus), but it
// has no red or green: any there was written over it.
int FigurePixelsOnTheButton(const Raster& shot) {
  int count = 0;
  for (int y = kButton.top; y < kButton.bottom; ++y)
    for (int x = kButton.left; x < kButton.right; ++x) count += shot.At(x, y) == clRed || shot.At(x, y) == clGreen;
  return count;
}

// Pixels of the button's rectangle that differ between two pictures.
int ButtonDifferences(const Raster& shot, const Raster& before) {
  int count = 0;
  for (int y = kButton.top; y < kButton.bottom; ++y)
    for (int x = kButton.left; x < kButton.right; ++x) count += shot.At(x, y) != before.At(x, y);
  return count;
}

// The bounding box of everything that is not background.
Rect DrawnArea(const Raster& shot, TColor background) {
  Rect box{shot.width(), shot.height(), 0, 0};
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.At(x, y) == background) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

// The tick k after which the window shows exactly the frame of state (k, 5k),
// if there is one. Cheap test first: every write the frame leaves visible
// must show red or green.
std::optional<int> ShownTick(const Raster& shot, TColor background, int upTo) {
  for (int k = 1; k <= upTo; ++k) {
    bool plausible = true;
    for (const PixelWrite& w : MakeFrame(k, 5 * k)) {
      if (w.x < 0 || w.y < 0 || w.x >= shot.width() || w.y >= shot.height() || kButton.Contains(w.x, w.y)) continue;
      const TColor c = shot.At(w.x, w.y);
      if (c != clRed && c != clGreen) {
        plausible = false;
        break;
      }
    }
    if (plausible &&
        Differences(shot, Picture(shot.width(), shot.height(), background, AnimationState{k, 5 * k})) == 0) {
      return k;
    }
  }
  return std::nullopt;
}

bool FrameTouches(int k, const Rect& area) {
  for (const PixelWrite& w : MakeFrame(k, 5 * k))
    if (area.Contains(w.x, w.y)) return true;
  return false;
}

// The process a window says it belongs to (_NET_WM_PID), if it says.
std::optional<pid_t> WindowPid(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
  if (data != nullptr) XFree(data);
  return pid;
}

// The form of process `pid` once shown: the one whose _NET_WM_PID is it,
// so that a window of another test's program that reached this server
// (its own server gone before it connected, and the number taken again)
// is not taken for it; within `timeout`, or None.
Window WaitForOwnForm(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    for (const Window window : ShownWindows(display, "Form1"))
      if (WindowPid(display, window) == pid) return window;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return None;
}

// The program's window once it is shown and painted (mapped is not yet
// painted: painted, the top-left corner shows the form colour, which is
// neither of the X server's black and the figure's colours), or None;
// of process `pid` where it is given.
Window WaitForForm(Display* display, std::optional<pid_t> pid = std::nullopt) {
  const Window window = pid ? WaitForOwnForm(display, *pid, 20s) : WaitForWindow(display, "Form1", 20s);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (window != None && std::chrono::steady_clock::now() < deadline) {
    // Painted: two far corners show the form colour and the button is there.
    const Raster shot = Snapshot(display, window);
    const TColor corner = shot.At(shot.width() - 1, 0);
    if (corner != 0 && corner == shot.At(0, shot.height() - 1) && DrawnArea(shot, corner).right > 0) break;
    std::this_thread::sleep_for(5ms);
  }
  return window;
}

// Waits until the window manager has taken the window in (WM_STATE normal)
// and stopped moving it: its frame where it was at the last look. Input
// sent before may land where the window no longer is.
void WaitUntilPlaced(Display* display, Window window) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Rect last{};
  for (;;) {
    const Rect frame = FrameRect(display, window);
    const bool placed = WmState(display, window) == NormalState && frame == last;
    if (placed || std::chrono::steady_clock::now() > deadline) return;
    last = frame;
    Settle(display, 50ms);
  }
}

// How a session's X server is set up and its program started.
struct Setup {
  int dpi = 96;
  std::string screen = "1024x768x24";
  std::vector<std::string> args;  // the program's arguments
  ShowCommand show = kShowDefault;
  bool windowManager = false;
  bool waitUntilShown = true;  // else `window` is found whether shown or not
};

// A private X server with one build of the program running in it.
class Session {
 public:
  Session(const Target& target, const std::string& program, Setup setup = {})
      : wine(target.wine),
        server(setup.dpi, setup.screen, setup.windowManager),
        program(Launch(target, program, server.name(), std::move(setup.args), setup.show)),
        window(setup.waitUntilShown ? WaitForForm(display(), OwnPid()) : FindWindow(display(), "Form1", 20s)) {
    if (setup.windowManager && setup.waitUntilShown && window != None) WaitUntilPlaced(display(), window);
  }
  ~Session() {
    program.reset();
    if (wine) EndWine();
  }
  Display* display() const { return server.display(); }
  // The program's own process, where its windows say it (Wine's say the
  // Wine process's).
  std::optional<pid_t> OwnPid() const { return wine ? std::nullopt : std::optional<pid_t>(program->pid()); }
  Raster Shot() const { return Snapshot(display(), window); }
  // Waits until the window shows `expected` (the button, at `button`, aside),
  // a busy machine being slow to deliver input; returns the differences left.
  int DifferencesAfterAWhile(const Raster& expected, const Erasable& erasable = {}, const Rect& button = kButton) const {
    return ::DifferencesAfterAWhile(display(), window, expected, {button}, erasable);
  }
  Raster FrozenShot() const { return FrozenSnapshot(display(), window, *program); }
  void ClickButton() const { ::ClickButton(display(), window); }
  // Clicks the button and waits until the window shows `expected`; returns
  // the differences left.
  int ClickAndWaitFor(const Raster& expected) const {
    ClickButton();
    return DifferencesAfterAWhile(expected);
  }
  // What a user does before typing: clicks the window (away from the
  // button) and so gives it the keyboard. Wine then sets the X focus itself;
  // with no window manager here, the harness does so for the X11 window.
  void Activate() const {
    ClickAt(display(), window, 300, 300);
    if (!wine) Focus(display(), window);
    Settle(display(), 400ms);
  }

  bool wine;
  XServer server;
  std::unique_ptr<Program> program;
  Window window;
};

// The form colour each system shows (the desktop's button face: a light grey
// here, Wine's own under Wine), read where the still build's window shows
// nothing else. Read once per system: CTest runs FormColour.Read first and
// the tests after it find the colours in PARABOLA_GUI_CACHE; a lone run of
// the tests reads them once per process.
// Where the colours are kept between test processes, if anywhere.
fs::path FormColourFile(const Target& target) {
  const char* cache = std::getenv("PARABOLA_GUI_CACHE");
  return cache != nullptr ? fs::path(cache) / ("form-colour-" + target.name) : fs::path();
}

std::map<std::string, TColor>& FormColours() {
  static std::map<std::string, TColor> colours;
  return colours;
}

std::optional<TColor> KnownFormColour(const Target& target) {
  if (const auto known = FormColours().find(target.name); known != FormColours().end()) return known->second;
  TColor colour = 0;
  const fs::path file = FormColourFile(target);
  if (!file.empty() && std::ifstream(file) >> colour) return FormColours()[target.name] = colour;
  return std::nullopt;
}

TColor ReadFormColour(const Target& target) {
  Session s(target, target.Still());
  if (s.window == None) return kDefaultButtonFace;  // not remembered: the next test tries again
  const TColor colour = s.Shot().At(300, 100);
  FormColours()[target.name] = colour;
  if (const fs::path file = FormColourFile(target); !file.empty()) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << colour;
  }
  return colour;
}

TEST(FormColour, Read) {
  for (const Target& target : Targets()) {
    if (target.wine && !HaveWine()) continue;
    const TColor colour = ReadFormColour(target);
    EXPECT_NE(colour, 0u) << target.name;  // painted, not the X server's black
  }
}

class Demo : public testing::TestWithParam<Target> {
 public:
  const Target& target() const { return GetParam(); }
  TColor Background() const { return background_; }
  Raster Expected(int width, int height, std::optional<AnimationState> state) const {
    return Picture(width, height, background_, state);
  }
  Raster Expected(std::optional<AnimationState> state) const { return Expected(kClientWidth, kClientHeight, state); }
  // Growing the window, Wine 10 erases the old client area's last row as
  // well as the new strips (its last column holds none of the figure here).
  Erasable GrownEdges() const {
    if (!target().wine) return {};
    return {{Rect{0, kClientHeight - 1, kClientWidth, kClientHeight}}, background_};
  }

 protected:
  // Before any other program of the test starts.
  void SetUp() override {
    if (target().wine && !HaveWine()) GTEST_SKIP() << kNoWine;
    const auto cached = KnownFormColour(target());
    background_ = cached ? *cached : ReadFormColour(target());
  }

 private:
  TColor background_ = kDefaultButtonFace;
};

std::string TargetName(const testing::TestParamInfo<Target>& info) { return info.param.name; }

TEST_P(Demo, EachTickShowsBackgroundButtonAndTheNextFrame) {
  const TColor background = Background();
  Session s(target(), target().Exe());
  ASSERT_NE(s.window, None);
  const Raster first = s.FrozenShot();
  ASSERT_EQ(first.width(), kClientWidth);
  ASSERT_EQ(first.height(), kClientHeight);

  // Watch until a frame has crossed the button, and at least a few frames.
  int lastTick = 0, framesSeen = 0, misses = 0;
  bool crossedButton = false;
  std::optional<Raster> buttonAsDrawn;  // the first frame's picture
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((!crossedButton || framesSeen < 5) && std::chrono::steady_clock::now() < deadline) {
    const Raster shot = s.FrozenShot();
    std::this_thread::sleep_for(150ms);  // let the program run between looks
    EXPECT_EQ(FigurePixelsOnTheButton(shot), 0) << "the figure wrote over the button";
    const auto tick = ShownTick(shot, background, 1000);
    if (!tick) {
      // Before the first tick, only the background; otherwise frozen in the
      // middle of a frame: that can happen, but not often.
      if (lastTick == 0 && Differences(shot, Expected(std::nullopt)) == 0) continue;
      ASSERT_LT(++misses, 5) << "the window shows no frame of the animation";
      continue;
    }
    EXPECT_GE(*tick, lastTick) << "the animation went backwards";
    // No tick between two looks: a busy machine let the timer fall behind
    // (late ticks merge); the next look sees the animation on.
    if (*tick == lastTick) continue;
    // Nothing moves the pointer or the keyboard: the erase of each tick
    // leaves the button as the first frame showed it, drawn (the first look
    // may come before the window has painted it, or before it has the focus).
    if (buttonAsDrawn) {
      EXPECT_EQ(ButtonDifferences(shot, *buttonAsDrawn), 0) << "the button changed by tick " << *tick;
    } else {
      buttonAsDrawn = shot;
      EXPECT_GT(ButtonDifferences(shot, Filled(shot, kButton, background)), 0) << "no button at tick " << *tick;
    }
    lastTick = *tick;
    ++framesSeen;
    crossedButton = crossedButton || FrameTouches(*tick, kButton);
  }
  EXPECT_TRUE(crossedButton) << "no frame crossing the button was seen; last tick " << lastTick;
  EXPECT_GE(framesSeen, 5);
}

TEST_P(Demo, ClicksAndKeysDrawWithoutAdvancing) {
  const TColor background = Background();
  Session s(target(), target().Exe());
  ASSERT_NE(s.window, None);
  s.Activate();
  for (int n = 0; n < 3; ++n) {
    s.ClickButton();
    PressKey(s.display(), "space");
    PressKey(s.display(), "Return");
  }
  // A draw that moved the state on would put the figure's turn and its bend
  // out of step: no frame (k, 5k) would match any more.
  std::optional<int> tick;
  for (int attempt = 0; attempt < 4 && !tick; ++attempt) tick = ShownTick(s.FrozenShot(), background, 1000);
  EXPECT_TRUE(tick.has_value());
}

TEST_P(Demo, EndsWithCodeZero) {
  enum Systems { kBoth, kLinuxOnly, kWineOnly };
  const struct {
    const char* how;
    Systems systems;
    std::function<void(Session&)> close;
  } cases[] = {
      {"close request", kBoth, [](Session& s) { AskToClose(s.display(), s.window); }},
      // On X, Alt+F4 belongs to the window manager, and there is none here
      // (the window manager's tests press it on both).
      {"Alt+F4", kWineOnly,
       [](Session& s) {
         s.Activate();
         PressKey(s.display(), "F4", {"Alt_L"});
       }},
      {"SIGTERM", kLinuxOnly, [](Session& s) { s.program->Signal(SIGTERM); }},
      {"SIGHUP", kLinuxOnly, [](Session& s) { s.program->Signal(SIGHUP); }},
  };
  for (const auto& c : cases) {
    if (c.systems == (target().wine ? kLinuxOnly : kWineOnly)) continue;
    Session s(target(), target().Exe());
    ASSERT_NE(s.window, None) << c.how;
    c.close(s);
    EXPECT_EQ(s.program->WaitExit(10s), 0) << c.how;
    if (!target().wine) {
      EXPECT_EQ(s.program->Stderr(), "") << c.how;
    }
  }
}

TEST_P(Demo, StartsWithBackgroundAndButtonOnly) {
  Session s(target(), target().Still());
  ASSERT_NE(s.window, None);
  const Raster shot = s.Shot();
  EXPECT_EQ(Differences(shot, Expected(std::nullopt)), 0);
  // The button fills exactly its designed rectangle.
  const Rect drawn = DrawnArea(shot, Background());
  EXPECT_EQ(drawn.left, kButton.left);
  EXPECT_EQ(drawn.top, kButton.top);
  EXPECT_EQ(drawn.right, kButton.right);
  EXPECT_EQ(drawn.bottom, kButton.bottom);
}

TEST_P(Demo, WhatDrawsAndWhatDoesNot) {
  const struct {
    const char* input;
    std::function<void(Display*, Window)> give;
    bool draws;
  } cases[] = {
      {"mouse click", [](Display* d, Window w) { ClickButton(d, w); }, true},
      {"Space", [](Display* d, Window) { PressKey(d, "space"); }, true},
      {"Enter", [](Display* d, Window) { PressKey(d, "Return"); }, true},
      {"keypad Enter", [](Display* d, Window) { PressKey(d, "KP_Enter"); }, true},
      {"Shift+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Shift_L"}); }, false},
      {"Ctrl+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Control_L"}); }, false},
      {"Alt+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Alt_L"}); }, false},
      {"Escape", [](Display* d, Window) { PressKey(d, "Escape"); }, false},
      {"Tab, then Space",
       [](Display* d, Window) {
         PressKey(d, "Tab");
         PressKey(d, "space");
       },
       true},
      {"arrows, then Enter",
       [](Display* d, Window) {
         for (const char* arrow : {"Right", "Down", "Left", "Up"}) PressKey(d, arrow);
         PressKey(d, "Return");
       },
       true},
      {"click outside the button", [](Display* d, Window w) { ClickAt(d, w, 300, 300); }, false},
      // Only the primary mouse button clicks; Space does with Shift or Ctrl
      // too, not with Alt, which belongs to the window menu.
      {"middle click", [](Display* d, Window w) { ClickButton(d, w, 2); }, false},
      {"right click", [](Display* d, Window w) { ClickButton(d, w, 3); }, false},
      {"mouse button 8", [](Display* d, Window w) { ClickButton(d, w, 8); }, false},
      {"Shift+Space", [](Display* d, Window) { PressKey(d, "space", {"Shift_L"}); }, true},
      {"Ctrl+Space", [](Display* d, Window) { PressKey(d, "space", {"Control_L"}); }, true},
  };
  for (const auto& c : cases) {
    Session s(target(), target().Still());
    ASSERT_NE(s.window, None) << c.input;
    s.Activate();
    c.give(s.display(), s.window);
    if (c.draws) {
      EXPECT_EQ(s.DifferencesAfterAWhile(Expected(AnimationState{0, 0})), 0) << c.input;
    } else {
      Settle(s.display(), 300ms);
      EXPECT_EQ(Differences(s.Shot(), Expected(std::nullopt)), 0) << c.input;
    }
    ASSERT_TRUE(WindowShown(s.display(), "Form1")) << c.input << " closed the window";
    EXPECT_TRUE(s.program->Running()) << c.input;
  }
}

// Space held sinks the button that has the keyboard, as the primary mouse
// button does, through the keyboard's repeats; the click comes once, as the
// key is let go.
TEST_P(Demo, SpaceHeldSinksTheButtonAndClicksAsItIsLetGo) {
  Session s(target(), target().Still());
  ASSERT_NE(s.window, None);
  s.Activate();
  const Raster up = s.Shot();
  ASSERT_EQ(Differences(up, Expected(std::nullopt)), 0);
  HoldKey(s.display(), "space", true);
  const auto sunk = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ButtonDifferences(s.Shot(), up) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return ButtonDifferences(s.Shot(), up) > 0;
  };
  EXPECT_TRUE(sunk()) << "the button does not look pressed while Space is held";
  // Held past the keyboard's repeat delay (660 ms on the X server here).
  Settle(s.display(), 1200ms);
  const Raster held = s.Shot();
  EXPECT_EQ(Differences(held, Expected(std::nullopt)), 0) << "Space held drew before it was let go";
  EXPECT_GT(ButtonDifferences(held, up), 0) << "the button came up while Space was held";
  HoldKey(s.display(), "space", false);
  const Raster figure = Expected(AnimationState{0, 0});
  EXPECT_EQ(s.DifferencesAfterAWhile(figure), 0) << "let go, Space did not click";
  EXPECT_TRUE(Eventually([&] { return ButtonDifferences(s.Shot(), up) == 0; }))
      << "the button did not come up as it was";
  EXPECT_EQ(Differences(s.Shot(), figure), 0);
}

TEST_P(Demo, ClickingAgainDrawsTheSameFrame) {
  Session s(target(), target().Still());
  ASSERT_NE(s.window, None);
  const Raster resting = Expected(AnimationState{0, 0});
  EXPECT_EQ(s.ClickAndWaitFor(resting), 0);
  s.ClickButton();
  s.ClickButton();
  Settle(s.display(), 300ms);
  EXPECT_EQ(Differences(s.Shot(), resting), 0);
}

TEST_P(Demo, GrowingKeepsTheFigureAndTheNextDrawShowsMore) {
  const TColor background = Background();
  // Wine 10 follows a resize of its window only through a window manager
  // (without one nobody but the program resizes a window).
  Session s(target(), target().Still(), {.windowManager = target().wine});
  ASSERT_NE(s.window, None);
  ASSERT_EQ(s.ClickAndWaitFor(Expected(AnimationState{0, 0})), 0);
  Resize(s.display(), s.window, 700, 520);
  const Raster grown = s.Shot();
  ASSERT_EQ(grown.width(), 700);
  ASSERT_EQ(grown.height(), 520);
  // The old client area keeps the figure; the new strips show background
  // (once the program has had them erased: a busy machine may be slow).
  const Raster figure = Expected(700, 520, AnimationState{0, 0});
  EXPECT_EQ(s.DifferencesAfterAWhile(Grown(figure, background), GrownEdges()), 0);
  // The parabola reaches x = 600: the next draw shows its arms in full.
  EXPECT_EQ(s.ClickAndWaitFor(figure), 0);
}

TEST_P(Demo, ExposedPartsShowBackgroundOrTheKeptFigureUntilTheNextDraw) {
  const TColor background = Background();
  Session s(target(), target().Still());
  ASSERT_NE(s.window, None);
  ASSERT_EQ(s.ClickAndWaitFor(Expected(AnimationState{0, 0})), 0);
  // Another window covers part of the figure and goes away again.
  Display* d = s.display();
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(d, s.window, DefaultRootWindow(d), 150, 150, &rootX, &rootY, &child);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover = XCreateWindow(d, DefaultRootWindow(d), rootX, rootY, 100, 100, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(d, cover);
  Settle(d);
  XDestroyWindow(d, cover);
  const Raster figure = Expected(AnimationState{0, 0});
  // Wine keeps each window's contents in a surface of its own: Wine 8 puts
  // the exposed part back from there; Wine 10 has the form erase it and one
  // pixel around it. X keeps nothing: the exposed part, and only that, shows
  // the form colour. Where a system may erase, the figure may be gone until
  // the next draw.
  if (target().wine) {
    EXPECT_EQ(s.DifferencesAfterAWhile(figure, {{Rect{149, 149, 251, 251}}, background}), 0);
  } else {
    EXPECT_EQ(s.DifferencesAfterAWhile(Filled(figure, Rect{150, 150, 250, 250}, background)), 0);
  }
  EXPECT_EQ(s.ClickAndWaitFor(figure), 0);
}

// A folder of the test's own, gone with the object whatever happens.
struct TemporaryFolder {
  fs::path path = fs::temp_directory_path() / ("parabola-gui-" + std::to_string(getpid()));
  TemporaryFolder() { fs::create_directories(path); }
  ~TemporaryFolder() { fs::remove_all(path); }
};

TEST_P(Demo, TitleComesFromTheExecutableName) {
  // Cut at the first dot; every character after the first in lower case,
  // whatever its alphabet. On X it is the window's class: WM_CLASS is Latin-1,
  // so what lies beyond it is '?', and its class part starts in upper case.
  const struct {
    const char* name;
    const char* title;
    const char* className;  // WM_CLASS: the instance, then the class
    const char* classClass;
  } cases[] = {
      {"DEMO.V2", "Demo", "Demo", "Demo"},
      {"РИСУНОК.V2", "Рисунок", "???????", "???????"},
      {"ÀBÇD.x", "Àbçd",
       "\xC0"
       "b\xE7"
       "d",
       "\xC0"
       "b\xE7"
       "d"},
      {"a.b.c", "a", "a", "A"},
  };
  TemporaryFolder folder;
  // On Linux the copies load the backends beside them.
  if (!target().wine) fs::copy(target().folder + "/backends", folder.path / "backends");
  for (const auto& c : cases) {
    const fs::path copy = folder.path / (c.name + std::string(target().wine ? ".EXE" : ""));
    fs::copy_file(target().Still(), copy, fs::copy_options::overwrite_existing);
    Session s(target(), copy);
    ASSERT_NE(s.window, None) << c.name;
    if (target().wine) {
      // The application's own window carries the title and the taskbar button.
      EXPECT_NE(WaitForWindow(s.display(), c.title, 2s), None) << c.name;
    } else {
      EXPECT_EQ(ClassHintName(s.display(), s.window, false), c.className);
      EXPECT_EQ(ClassHintName(s.display(), s.window, true), c.classClass);
    }
    EXPECT_TRUE(WindowShown(s.display(), "Form1")) << c.name;  // the caption stays
  }
}

TEST_P(Demo, EachErrorInAHandlerGetsItsOwnBoxAndTheTimerGoesOn) {
  XServer server;
  WineCleanup cleanup{target().wine};
  const auto program = Launch(target(), target().Program("failing-handler"), server.name());
  // The handler fails every 300 ms; each failure opens a box captioned with
  // the title while the boxes before it are still open.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ShownWindows(server.display(), "failing-handler").size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(ShownWindows(server.display(), "failing-handler").size(), 3u);
  EXPECT_TRUE(program->Running());
  EXPECT_NE(FindWindow(server.display(), "Form1"), None);
}

TEST_P(Demo, TicksThatFallDueWhileTheProgramCannotRunMerge) {
  // A timer of one second, so that the machine's own delays cannot blur it.
  Session s(target(), target().Program("slowparabola"));
  ASSERT_NE(s.window, None);
  constexpr auto kPeriod = 1s;
  // How long the program has run since `ran` was last set to zero.
  std::chrono::steady_clock::duration ran{};
  auto run = [&](std::chrono::milliseconds time) {
    const auto from = std::chrono::steady_clock::now();
    s.program->Signal(SIGCONT);
    std::this_thread::sleep_for(time);
    s.program->Signal(SIGSTOP);
    ran += std::chrono::steady_clock::now() - from;
    Settle(s.display(), 60ms);
  };
  auto shownTick = [&] {
    std::optional<int> tick;
    for (int attempt = 0; attempt < 10 && !tick; ++attempt) {
      tick = ShownTick(Snapshot(s.display(), s.window), Background(), 100);
      if (!tick) run(100ms);
    }
    return tick;
  };
  std::this_thread::sleep_for(1500ms);
  s.program->Signal(SIGSTOP);
  Settle(s.display(), 60ms);
  const auto before = shownTick();
  ASSERT_TRUE(before.has_value());
  // Five ticks and a half fall due while the program is stopped.
  std::this_thread::sleep_for(5500ms);
  ran = {};
  run(500ms);
  const auto after = shownTick();
  s.program->Signal(SIGCONT);
  ASSERT_TRUE(after.has_value());
  // The five late ticks come as one. While the program ran, its timer went
  // on: each period it ran for began at most one more tick (on a busy
  // machine the run is longer than asked, and a tick of the timer's own
  // schedule may fall in it), far fewer than five.
  const auto periods = static_cast<int>((ran + kPeriod - std::chrono::nanoseconds(1)) / kPeriod);
  EXPECT_GE(*after, *before + 1) << "no late tick came";
  EXPECT_LE(*after, *before + 1 + periods)
      << "the late ticks came one after another (the program ran " << std::chrono::duration<double>(ran).count()
      << " s)";
}

// The loader's refusals are tried one by one on the headless backend; here
// one of them, end to end, as a user of each system meets it.
TEST_P(Demo, ALayoutTheLoaderRefusesIsAnApplicationError) {
  XServer server;
  WineCleanup cleanup{target().wine};
  const auto program = Launch(target(), target().Program("badproperty"), server.name());
  const Window box = WaitForWindow(server.display(), "Application Error", 20s);
  ASSERT_NE(box, None);
  EXPECT_FALSE(WindowShown(server.display(), "Form1"));
  const std::string err = program->Stderr();
  for (const std::string& part :
       {std::string("Application Error: Exception EReadError"), "in module badproperty" + target().suffix + " at ",
        std::string("Error reading Button1.TabOrdr (TFORM1 line 22): property does not exist")}) {
    EXPECT_NE(err.find(part), std::string::npos) << part << " missing from: " << err;
  }
  EXPECT_TRUE(program->Running()) << "the error box must wait for the user";
  Focus(server.display(), box);
  PressKey(server.display(), "Return");
  EXPECT_EQ(program->WaitExit(10s), 1);
}

// --- Under a window manager, as on a desktop.

// The window a taskbar shows for the program: the form itself on X; under
// Wine the application's own window, captioned with the application title.
Window TaskbarWindow(const Session& s, const std::string& title) {
  return s.wine ? FindWindow(s.display(), title) : s.window;
}

// Whether no client holds the pointer: a window manager holds it while the
// user moves or resizes a window, and lets it go as that ends.
bool PointerFree(Display* display) {
  const int status = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None,
                                  None, CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  return status == GrabSuccess;
}

void Activate(Display* display, Window window) {
  AskWindowManager(display, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});  // 2: from a taskbar
}

// Waits until the window's size on the screen, frame included, is `expected`.
bool FrameBecomes(Display* display, Window window, const Rect& expected, std::chrono::milliseconds patience = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const Rect frame = FrameRect(display, window);
    if (frame.left == expected.left && frame.top == expected.top && frame.right == expected.right &&
        frame.bottom == expected.bottom) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_P(Demo, UnderAWindowManager) {
  const struct {
    const char* what;
    bool still;  // the build whose timer is off, else the animated one
    ShowCommand show;
    std::function<void(Demo&, Session&)> check;
  } cases[] = {
      {"the window may be resized, maximised, minimised and closed", true, kShowDefault,
       [](Demo&, Session& s) {
         XSizeHints hints{};
         long supplied = 0;
         ASSERT_TRUE(XGetWMNormalHints(s.display(), s.window, &hints, &supplied));
         if (hints.flags & PMinSize) {
           EXPECT_LT(hints.min_width, kClientWidth);
           EXPECT_LT(hints.min_height, kClientHeight);
         }
         if (hints.flags & PMaxSize) {
           EXPECT_GE(hints.max_width, 1024);
           EXPECT_GE(hints.max_height, 768);
         }
         const auto actions = AtomNames(s.display(), s.window, "_NET_WM_ALLOWED_ACTIONS");
         for (const char* action :
              {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
               "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
           EXPECT_TRUE(Contains(actions, action)) << action;
         }
       }},
      {"dragging the frame's corner keeps the figure, new strips background", true, kShowDefault,
       [](Demo& demo, Session& s) {
         ASSERT_EQ(s.ClickAndWaitFor(demo.Expected(AnimationState{0, 0})), 0);
         const Rect frame = FrameRect(s.display(), s.window);
         Drag(s.display(), frame.right - 3, frame.bottom - 3, frame.right + 197, frame.bottom + 117);
         // The window manager follows the pointer in its own time: the
         // resize is over once it has let the pointer go.
         ASSERT_TRUE(Eventually([&] { return PointerFree(s.display()); })) << "the window manager holds the pointer";
         const Rect client = ClientSize(s.display(), s.window);
         ASSERT_GT(client.right, kClientWidth + 150);
         ASSERT_GT(client.bottom, kClientHeight + 80);
         const Raster figure = demo.Expected(client.right, client.bottom, AnimationState{0, 0});
         EXPECT_EQ(s.DifferencesAfterAWhile(Grown(figure, demo.Background()), demo.GrownEdges()), 0);
         EXPECT_EQ(s.ClickAndWaitFor(figure), 0);  // the button has not moved
       }},
      {"maximise fills the work area, restore brings the designed size back", true, kShowDefault,
       [](Demo& demo, Session& s) {
         ASSERT_EQ(s.ClickAndWaitFor(demo.Expected(AnimationState{0, 0})), 0);
         SetMaximized(s.display(), s.window, true);
         ASSERT_TRUE(FrameBecomes(s.display(), s.window, WorkArea(s.display())));
         const Rect client = ClientSize(s.display(), s.window);
         const Raster figure = demo.Expected(client.right, client.bottom, AnimationState{0, 0});
         EXPECT_EQ(s.DifferencesAfterAWhile(Grown(figure, demo.Background()), demo.GrownEdges()), 0);
         SetMaximized(s.display(), s.window, false);
         Rect restored{};
         EXPECT_TRUE(Eventually([&] {
           restored = ClientSize(s.display(), s.window);
           return restored.right == kClientWidth && restored.bottom == kClientHeight;
         })) << "restored to " << restored.right << " x " << restored.bottom;
       }},
      {"a maximised start fills the work area from the first frame", true, kShowMaximized,
       [](Demo& demo, Session& s) {
         EXPECT_TRUE(FrameBecomes(s.display(), s.window, WorkArea(s.display()), 0ms))
             << "first seen at " << FrameRect(s.display(), s.window).right << " x "
             << FrameRect(s.display(), s.window).bottom;
         const Rect client = ClientSize(s.display(), s.window);
         EXPECT_GT(client.right, kClientWidth);
         // The figure's coordinates are the same.
         EXPECT_EQ(s.ClickAndWaitFor(demo.Expected(client.right, client.bottom, AnimationState{0, 0})), 0);
       }},
      {"a minimised start animates unseen; restored, it shows the current frame", false, kShowMinimized,
       [](Demo& demo, Session& s) {
         Settle(s.display(), 1500ms);
         EXPECT_FALSE(WindowShown(s.display(), "Form1"));
         EXPECT_TRUE(s.program->Running());
         const Window entry = TaskbarWindow(s, "parabola");  // the title of parabola.exe
         ASSERT_NE(entry, None);
         EXPECT_EQ(WmState(s.display(), entry), IconicState);
         Activate(s.display(), entry);
         s.window = WaitForForm(s.display(), s.OwnPid());
         ASSERT_NE(s.window, None);
         // Restored, the window shows the background until the next tick;
         // the ticks went on while nothing was seen.
         std::optional<int> tick;
         for (int attempt = 0; attempt < 20 && !tick; ++attempt) {
           tick = ShownTick(s.FrozenShot(), demo.Background(), 1000);
           std::this_thread::sleep_for(150ms);  // let the program run between looks
         }
         ASSERT_TRUE(tick.has_value());
         EXPECT_GE(*tick, 10);
       }},
      {"the close box ends the program with code 0", true, kShowDefault,
       [](Demo&, Session& s) {
         const Rect frame = FrameRect(s.display(), s.window);
         ClickAt(s.display(), DefaultRootWindow(s.display()), frame.right - 10, frame.top + 10);
         EXPECT_EQ(s.program->WaitExit(10s), 0);
       }},
      {"Alt+F4 ends the program with code 0", true, kShowDefault,
       [](Demo&, Session& s) {
         Activate(s.display(), s.window);
         ASSERT_TRUE(Eventually([&] {
           const auto active = PropertyItems(s.display(), DefaultRootWindow(s.display()), "_NET_ACTIVE_WINDOW",
                                             XA_WINDOW);
           return active && !active->empty() && static_cast<Window>(active->front()) == s.window;
         })) << "the window manager did not activate the window";
         PressKey(s.display(), "F4", {"Alt_L"});
         EXPECT_EQ(s.program->WaitExit(10s), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(target(), c.still ? target().Still() : target().Exe(),
              {.show = c.show, .windowManager = true, .waitUntilShown = c.show != kShowMinimized});
    if (c.show != kShowMinimized) {
      ASSERT_NE(s.window, None);
    }
    c.check(*this, s);
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, Demo, testing::ValuesIn(Targets()), TargetName);

// The desktop's own resources, as a session's resource manager sets them.
void SetDesktopResources(Display* display, const std::string& resources) {
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
}

// What only the X11 build does: X resources and screen resolution, the X
// toolkit options, a lost connection, no display at all.
class LinuxDemo : public testing::Test {
 protected:
  Target linux_ = Targets().front();
  Raster Expected(std::optional<AnimationState> state, TColor background = kDefaultButtonFace) {
    return Picture(kClientWidth, kClientHeight, background, state);
  }
};

TEST_F(LinuxDemo, WithoutDesktopColoursTheFormIsLightGrey) {
  Session s(linux_, linux_.Still());
  ASSERT_NE(s.window, None);
  EXPECT_EQ(Differences(s.Shot(), Expected(std::nullopt)), 0);
}

TEST_F(LinuxDemo, DesktopButtonFaceColour) {
  XServer server;
  SetDesktopResources(server.display(), "*background: #d4d0c8\n");
  Program program(linux_.Still(), {}, server.name());
  const Window window = WaitForForm(server.display(), program.pid());
  ASSERT_NE(window, None);
  ClickButton(server.display(), window);
  EXPECT_EQ(DifferencesAfterAWhile(server.display(), window, Expected(AnimationState{0, 0}, RGBColor(0xd4, 0xd0, 0xc8))),
            0);
}

// The desktop's text colour is the caption's: a light foreground on a dark
// face, as a dark desktop theme sets them, gives a light caption (inside
// the bevel only the face, the foreground and blends of the two).
TEST_F(LinuxDemo, TheCaptionTakesTheDesktopsForeground) {
  XServer server;
  SetDesktopResources(server.display(), "*background: #202020\n*foreground: #f0f0a0\n");
  Program program(linux_.Still(), {}, server.name());
  const Window window = WaitForForm(server.display(), program.pid());
  ASSERT_NE(window, None);
  Settle(server.display(), 300ms);
  const Raster shot = Snapshot(server.display(), window);
  const TColor face = RGBColor(0x20, 0x20, 0x20), text = RGBColor(0xf0, 0xf0, 0xa0);
  // Whether each channel of `pixel` lies between the face's and the text's.
  const auto blend = [&](TColor pixel) {
    const auto between = [](std::uint8_t c, std::uint8_t a, std::uint8_t b) {
      return c >= std::min(a, b) && c <= std::max(a, b);
    };
    return between(RedOf(pixel), RedOf(face), RedOf(text)) && between(GreenOf(pixel), GreenOf(face), GreenOf(text)) &&
           between(BlueOf(pixel), BlueOf(face), BlueOf(text));
  };
  int caption = 0, outside = 0;
  for (int y = kButton.top + 3; y < kButton.bottom - 3; ++y)
    for (int x = kButton.left + 3; x < kButton.right - 3; ++x) {
      const TColor pixel = shot.At(x, y);
      caption += pixel == text;
      outside += !blend(pixel);
    }
  EXPECT_GT(caption, 10) << "pixels in the foreground's colour";
  EXPECT_EQ(outside, 0) << "pixels neither the face, the foreground nor a blend of them";
}

// Without any font the program says so once and runs: the figure is drawn,
// the button has no caption, and the session's end ends it with 0.
TEST_F(LinuxDemo, WithoutAnyFontItSaysSoOnceAndRuns) {
  const fs::path folder = fs::temp_directory_path() / ("no-fonts-" + std::to_string(getpid()));
  fs::create_directories(folder / "fonts");
  std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (folder / "fonts").string()
                                        << "</dir><cachedir>" << (folder / "cache").string()
                                        << "</cachedir></fontconfig>\n";
  XServer server;
  Program program("/usr/bin/env", {"FONTCONFIG_FILE=" + (folder / "fonts.conf").string(), linux_.Still()},
                  server.name());
  const Window window = WaitForForm(server.display(), program.pid());
  ASSERT_NE(window, None);
  ClickButton(server.display(), window);
  EXPECT_EQ(DifferencesAfterAWhile(server.display(), window, Expected(AnimationState{0, 0})), 0);
  const std::string name = fs::path(linux_.Still()).filename().string();
  EXPECT_EQ(program.Stderr(),
            name + ": no font for the button's caption: fontconfig found no sans-serif face FreeType opens\n");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(5s), 0);
  fs::remove_all(folder);
}

// Pixels per inch come from the desktop's Xft.dpi setting where it has a
// sane one, else from the server's screen size where that is sane, else 96.
// The form's font follows them; the layout follows the height of the
// designed font's cell (13 at 96 and 20 at 144 pixels per inch: 442 x 384
// becomes 680 x 591, as on the page), whatever font stands in for it.
TEST_F(LinuxDemo, PixelsPerInchAndTheLayoutScaledToThem) {
  const struct {
    int serverDpi;
    const char* resources;
    int width, height;
  } cases[] = {
      {96, "", 442, 384},
      {144, "", 680, 591},
      {96, "Xft.dpi: 144\n", 680, 591},
      {20, "Xft.dpi: 144\n", 680, 591},
      {144, "Xft.dpi: 96\n", 442, 384},
      {20, "", 442, 384},  // a screen size nobody has
      {3000, "", 442, 384},
      {144, "Xft.dpi: none\n", 680, 591},  // a setting that says nothing
      {144, "Xft.dpi: 5000\n", 680, 591},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.serverDpi) + " dpi, resources '" + c.resources + "'";
    XServer server(c.serverDpi);
    SetDesktopResources(server.display(), c.resources);
    Program program(linux_.Still(), {}, server.name());
    const Window window = WaitForForm(server.display(), program.pid());
    ASSERT_NE(window, None) << what;
    const Rect client = ClientSize(server.display(), window);
    EXPECT_EQ(client.right, c.width) << what;
    EXPECT_EQ(client.bottom, c.height) << what;
  }
}

TEST_F(LinuxDemo, ScaledLayoutScalesTheButtonButNotTheFigure) {
  Session s(linux_, linux_.Still(), {.dpi = 144});
  ASSERT_NE(s.window, None);
  const Rect client = ClientSize(s.display(), s.window);
  ASSERT_EQ(client.right, 680);
  // Each edge of the button times 20/13 (the cell of the font made for 144
  // pixels per inch), rounded.
  const Rect button = DrawnArea(s.Shot(), kDefaultButtonFace);
  EXPECT_EQ(button.left, 12);
  EXPECT_EQ(button.top, 542);
  EXPECT_EQ(button.right, 128);
  EXPECT_EQ(button.bottom, 580);
  // The figure is in device pixels and never scales.
  ClickAt(s.display(), s.window, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
  EXPECT_EQ(s.DifferencesAfterAWhile(Picture(client.right, client.bottom, kDefaultButtonFace, AnimationState{0, 0}),
                                     {}, button),
            0);
}

// When the session ends the program ends, whatever loop it is in.
TEST_F(LinuxDemo, TheSessionEndsWhileAnErrorBoxIsOpen) {
  const struct {
    const char* build;
    const char* box;
    int exitCode;
  } cases[] = {
      {"badproperty", "Application Error", 1},    // a start-up error: the program was ending anyway
      {"failing-handler", "failing-handler", 0},  // a handler's error: it ends as on closing
  };
  for (const auto& c : cases) {
    for (const int signal : {SIGTERM, SIGHUP}) {
      XServer server;
      Program program(linux_.Program(c.build), {}, server.name());
      ASSERT_NE(WaitForWindow(server.display(), c.box, 20s), None) << c.build;
      program.Signal(signal);
      EXPECT_EQ(program.WaitExit(5s), c.exitCode) << c.build << ", signal " << signal;
    }
  }
}

// The window carries the icon the build rendered, in each of its sizes, as
// the desktop's task switcher and title bars take it (_NET_WM_ICON: width,
// height, then ARGB pixels, for each size).
TEST_F(LinuxDemo, TheWindowCarriesTheIcon) {
  std::ifstream file(PARABOLA_WINDOW_ICON, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::vector<PixelImage> expected = DecodeIcon(bytes);
  ASSERT_EQ(expected.size(), 3u) << "the build's icon file has 16, 32 and 48 pixels";
  Session s(linux_, linux_.Still());
  ASSERT_NE(s.window, None);
  const auto items = PropertyItems(s.display(), s.window, "_NET_WM_ICON", XA_CARDINAL);
  ASSERT_TRUE(items.has_value());
  std::map<int, const PixelImage*> bySize;
  for (const PixelImage& image : expected) bySize[image.width()] = &image;
  std::size_t at = 0, seen = 0;
  while (at + 2 <= items->size()) {
    const int width = static_cast<int>((*items)[at]), height = static_cast<int>((*items)[at + 1]);
    at += 2;
    ASSERT_LE(at + static_cast<std::size_t>(width) * height, items->size());
    ASSERT_TRUE(bySize.count(width)) << "an icon of " << width << " pixels";
    const PixelImage& image = *bySize[width];
    ASSERT_EQ(height, image.height());
    int differences = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto argb = static_cast<std::uint32_t>((*items)[at++]);
        const TColor pixel = image.At(x, y);
        const std::uint32_t wanted = static_cast<std::uint32_t>(OpacityOf(pixel)) << 24 |
                                     static_cast<std::uint32_t>(RedOf(pixel)) << 16 |
                                     static_cast<std::uint32_t>(GreenOf(pixel)) << 8 | BlueOf(pixel);
        differences += argb != wanted;
      }
    EXPECT_EQ(differences, 0) << "in the icon of " << width << " pixels";
    ++seen;
  }
  EXPECT_EQ(seen, expected.size());
}

// The session may end at any moment of the start, before the window exists
// or while it is made, and the program still ends as on closing: the
// handlers are in place before the program touches the window system (the
// pipe they write to is made before the connection to the X server), and
// from the moment the process shows them, a signal at any later moment of
// the start ends it with 0.
TEST_F(LinuxDemo, TheSessionMayEndAtAnyMomentOfTheStart) {
  XServer server;
  const std::string exe = fs::canonical(linux_.Exe()).string();
  const std::string proc = "/proc/";
  {
    Program program(exe, {}, server.name());
    ASSERT_NE(WaitForWindow(server.display(), "Form1", 20s), None);
    int firstPipe = 1 << 30, firstSocket = 1 << 30;
    for (const auto& entry : fs::directory_iterator(proc + std::to_string(program.pid()) + "/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      const int fd = std::stoi(entry.path().filename().string());
      if (target.starts_with("pipe:")) firstPipe = std::min(firstPipe, fd);
      if (target.starts_with("socket:")) firstSocket = std::min(firstSocket, fd);
    }
    EXPECT_LT(firstPipe, firstSocket) << "the X connection was made before the session-end pipe";
  }
  // Whether the process handles both signals (SigCgt, a hexadecimal mask).
  auto handles = [&](pid_t pid) {
    std::ifstream status(proc + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigCgt:")) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (SIGTERM - 1) & 1) != 0 && (mask >> (SIGHUP - 1) & 1) != 0;
    }
    return false;
  };
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const int delay : {0, 10, 20, 30, 45, 60, 75, 90, 105, 120, 140, 160, 200}) {
      Program program(exe, {}, server.name());
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!handles(program.pid()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100us);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      program.Signal(signal);
      EXPECT_EQ(program.WaitExit(10s), 0) << "signal " << signal << " after " << delay << " ms";
    }
  }
}

// The handlers are the executable's, installed before any initialiser runs,
// a library's or the program's own: a library preloaded into the program
// finds them in place from its initialiser. (Before that only the dynamic
// loader has run; a signal then ends the process as the system's default
// does.)
TEST_F(LinuxDemo, TheSessionEndHandlersComeBeforeEveryInitialiser) {
  const fs::path report = fs::temp_directory_path() / ("session-end-probe-" + std::to_string(getpid()));
  Program program("/usr/bin/env",
                  {std::string("LD_PRELOAD=") + PARABOLA_SESSION_END_PROBE, "SESSION_END_PROBE=" + report.string(),
                   AsanOptionsForAPreload(), linux_.Exe(), "--version"},
                  "");
  EXPECT_EQ(program.WaitExit(10s), 0) << program.Stderr();
  std::ifstream file(report);
  std::string said;
  std::getline(file, said);
  EXPECT_EQ(said, "SIGTERM caught, SIGHUP caught");
  fs::remove(report);
}

// SIGTERM at a random moment 2 to 20 ms after the start, 200 times: the
// module's load, the connection, the font's thread, the form, the first
// frame. Each ends with 0. Where the process has not yet shown its
// handlers (only the dynamic loader has run: a busy machine), the signal
// goes as soon as it has, and such runs are counted.
TEST_F(LinuxDemo, SIGTERMAtRandomMomentsOfTheStartEndsItWithZero) {
  XServer server;
  const std::string exe = fs::canonical(linux_.Exe()).string();
  auto handles = [](pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
    return false;
  };
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> microseconds(2000, 20000);
  int early = 0;
  for (int run = 0; run < 200; ++run) {
    Program program(exe, {}, server.name());
    const auto at = program.started() + std::chrono::microseconds(microseconds(random));
    std::this_thread::sleep_until(at);
    if (!handles(program.pid())) {
      ++early;
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!handles(program.pid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100us);
    }
    program.Signal(SIGTERM);
    const auto code = program.WaitExit(10s);
    ASSERT_EQ(code, 0) << "run " << run << ", " << std::chrono::duration<double, std::milli>(at - program.started()).count()
                       << " ms after the start: " << program.Stderr();
  }
  std::printf("handlers not yet shown when the signal was due: %d of 200 runs\n", early);
}

// Started with SIGHUP or SIGTERM ignored (nohup, a shell's `trap ''`), the
// program keeps it ignored and runs on when it comes; the other one still
// ends it with 0.
TEST_F(LinuxDemo, ASignalTheCallerIgnoresStaysIgnored) {
  XServer server;
  const std::string exe = fs::canonical(linux_.Exe()).string();
  // Whether the process ignores and whether it handles `signal`, from the
  // masks in /proc/PID/status.
  auto masks = [](pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool ignored = false, caught = false;
    for (std::string line; std::getline(status, line);) {
      const bool ign = line.starts_with("SigIgn:"), cgt = line.starts_with("SigCgt:");
      if (!ign && !cgt) continue;
      const bool set = (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
      (ign ? ignored : caught) = set;
    }
    return std::pair{ignored, caught};
  };
  for (const auto& [ignored, other, trap] : {std::tuple{SIGHUP, SIGTERM, "HUP"}, {SIGTERM, SIGHUP, "TERM"}}) {
    SCOPED_TRACE(trap);
    Program program("/bin/sh", {"-c", std::string("trap '' ") + trap + "; exec \"$0\"", exe}, server.name());
    ASSERT_NE(WaitForWindow(server.display(), "Form1", 20s), None);
    EXPECT_EQ(masks(program.pid(), ignored), std::pair(true, false)) << "ignored, not caught";
    EXPECT_EQ(masks(program.pid(), other), std::pair(false, true)) << "caught";
    program.Signal(ignored);
    // Were it handled, the program would be on its way out: its loop wakes
    // at once. Ignored, the window stays and answers.
    EXPECT_NE(WaitForWindow(server.display(), "Form1", 2s), None);
    EXPECT_TRUE(program.Running());
    program.Signal(other);
    EXPECT_EQ(program.WaitExit(10s), 0);
  }
}

// Where X shows the window before the program has painted it, it shows the
// form colour: here the program is stopped while its window is unmapped and
// mapped again (as a window manager minimises and restores it), and while a
// part of it is covered and uncovered.
TEST_F(LinuxDemo, TheServerShowsTheFormColourBeforeTheProgramPaints) {
  const struct {
    const char* what;
    bool windowManager;
    std::function<void(Display*, Window)> hideAndShow;
    Rect exposed;
  } cases[] = {
      {"minimised and restored by the window manager",
       true,
       [](Display* d, Window w) {
         XIconifyWindow(d, w, DefaultScreen(d));
         Eventually([&] { return WmState(d, w) == IconicState; });
         AskWindowManager(d, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
       },
       {0, 0, kClientWidth, kClientHeight}},
      {"unmapped and mapped again",
       false,
       [](Display* d, Window w) {
         XUnmapWindow(d, w);
         Settle(d);
         XMapWindow(d, w);
       },
       {0, 0, kClientWidth, kClientHeight}},
      {"covered and uncovered",
       false,
       [](Display* d, Window w) {
         int rootX = 0, rootY = 0;
         Window child = 0;
         XTranslateCoordinates(d, w, DefaultRootWindow(d), 150, 150, &rootX, &rootY, &child);
         XSetWindowAttributes attributes{};
         attributes.override_redirect = True;
         attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
         const Window cover = XCreateWindow(d, DefaultRootWindow(d), rootX, rootY, 100, 100, 0, CopyFromParent,
                                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
         XMapRaised(d, cover);
         Settle(d);
         XDestroyWindow(d, cover);
       },
       {150, 150, 250, 250}},
  };
  for (const auto& c : cases) {
    Session s(linux_, linux_.Still(), {.windowManager = c.windowManager});
    ASSERT_NE(s.window, None) << c.what;
    ASSERT_EQ(s.ClickAndWaitFor(Expected(AnimationState{0, 0})), 0) << c.what;
    s.program->Signal(SIGSTOP);
    Settle(s.display());
    c.hideAndShow(s.display(), s.window);
    EXPECT_TRUE(Eventually([&] { return WindowShown(s.display(), "Form1"); })) << c.what;
    // The button is the program's to paint: the server clears it too.
    EXPECT_EQ(DifferencesAfterAWhile(s.display(), s.window,
                                     Filled(Expected(AnimationState{0, 0}), c.exposed, kDefaultButtonFace),
                                     {c.exposed.Contains(kButton.left, kButton.top) ? Rect{} : kButton}),
              0)
        << c.what;
    s.program->Signal(SIGCONT);
  }
}

// On a screen of 8 bits a pixel, whose colours come from a colormap, the
// form colour, the button's face and the figure are the colours the program
// asks for, as the colormap has room for them.
TEST_F(LinuxDemo, AtDepth8TheColoursAreAsAsked) {
  auto commonest = [](const Raster& shot, const Rect& area) {
    std::map<TColor, int> counts;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) ++counts[shot.At(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  };
  std::optional<TColor> face;  // the button's face at depth 24
  for (const char* screen : {"1024x768x24", "1024x768x8"}) {
    XServer server(96, screen);
    Program program(linux_.Still(), {}, server.name());
    const Window window = WaitForForm(server.display(), program.pid());
    ASSERT_NE(window, None) << screen;
    ClickButton(server.display(), window);
    EXPECT_EQ(DifferencesAfterAWhile(server.display(), window, Expected(AnimationState{0, 0})), 0) << screen;
    const Raster shot = Snapshot(server.display(), window);
    if (!face) face = commonest(shot, kButton);
    EXPECT_EQ(commonest(shot, kButton), *face) << screen;
  }
}

// On screens of 15, 16 and 30 bits a pixel (and 24 for comparison), each
// pixel of the drawn frame is the colour asked for as near as the screen
// holds it: within half a step of its channels' depth, as the server reads
// the pixel back (so the harness's reading is judged too: a pixel taken for
// 0xRRGGBB at 16 bits is far off). The button is left out: its caption is
// smoothed.
TEST_F(LinuxDemo, AtEveryTrueColourDepthThePixelsAreTheNearestColours) {
  const struct {
    const char* screen;
    int leastBits;  // of the screen's channels
  } cases[] = {{"1024x768x15", 5}, {"1024x768x16", 5}, {"1024x768x24", 8}, {"1024x768x30", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    XServer server(96, c.screen);
    Program program(linux_.Still(), {}, server.name());
    const Window window = WaitForForm(server.display(), program.pid());
    ASSERT_NE(window, None);
    ClickButton(server.display(), window);
    const Raster expected = Expected(AnimationState{0, 0});
    // Half a step of the coarsest channel, in 8 bits, and one for rounding.
    const int slack = 255 / ((1 << c.leastBits) - 1) / 2 + 1;
    int far = -1;
    std::string first;
    // Looked at until the click's frame is there, or for 5 s.
    Eventually([&] {
      const Raster shot = Snapshot(server.display(), window);
      if (shot.width() != expected.width() || shot.height() != expected.height()) return false;
      far = 0;
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
          if (kButton.Contains(x, y)) continue;
          const TColor got = shot.At(x, y), want = expected.At(x, y);
          const bool near = std::abs(RedOf(got) - RedOf(want)) <= slack &&
                            std::abs(GreenOf(got) - GreenOf(want)) <= slack &&
                            std::abs(BlueOf(got) - BlueOf(want)) <= slack;
          if (near) continue;
          if (far++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
      }
      return far == 0;
    });
    EXPECT_EQ(far, 0) << "first at " << first << " (-1: the window is not the form's size)";
  }
}

// A window manager may read the maximised state once, from what it knew
// before the map request (XWayland's do): the state must come first.
TEST_F(LinuxDemo, AMaximisedStartPutsItsStateOnTheWindowBeforeMappingIt) {
  XServer server;
  RequestLog log(server.name());
  Program program(linux_.Still(), {"-maximized"}, server.name());
  const Window form = WaitForWindow(server.display(), "Form1", 10s);
  ASSERT_NE(form, None);
  const Atom state = XInternAtom(server.display(), "_NET_WM_STATE", False);
  std::optional<std::size_t> stateAt, mapAt;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!mapAt && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);  // the record of the map may still be on its way
    const auto& requests = log.Read();
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].window != form) continue;
      if (!requests[i].map && requests[i].property == state && !stateAt) stateAt = i;
      if (requests[i].map && !mapAt) mapAt = i;
    }
  }
  ASSERT_TRUE(stateAt.has_value()) << "no _NET_WM_STATE on the window";
  ASSERT_TRUE(mapAt.has_value()) << "the window was not seen mapped";
  EXPECT_LT(*stateAt, *mapAt);
  const auto states = AtomNames(server.display(), form, "_NET_WM_STATE");
  EXPECT_TRUE(Contains(states, "_NET_WM_STATE_MAXIMIZED_VERT") && Contains(states, "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

TEST_F(LinuxDemo, GeometryOptionSizesTheWindow) {
  Session s(linux_, linux_.Still(), {.args = {"-geometry", "500x420+30+40", "-unknown"}});
  ASSERT_NE(s.window, None);
  const Rect client = ClientSize(s.display(), s.window);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 420);
}

// A size past the largest form is held to it (8192 each way), and sizes and
// places at the ends of an int are taken without overflow (the sanitizers'
// build checks the arithmetic).
TEST_F(LinuxDemo, GeometryIsHeldToTheLargestForm) {
  const struct {
    const char* geometry;
    int width, height;
  } cases[] = {
      {"100000x100000", 8192, 8192},
      {"2147483647x2147483647-2147483648-2147483648", 8192, 8192},
      {"300x8193+2147483647+2147483647", 300, 8192},
  };
  for (const auto& c : cases) {
    // Larger than the screen: found, not read back.
    Session s(linux_, linux_.Still(), {.args = {"-geometry", c.geometry}, .waitUntilShown = false});
    ASSERT_NE(s.window, None) << c.geometry;
    const Rect client = ClientSize(s.display(), s.window);
    EXPECT_EQ(client.right, c.width) << c.geometry;
    EXPECT_EQ(client.bottom, c.height) << c.geometry;
    s.program->Signal(SIGTERM);
    EXPECT_EQ(s.program->WaitExit(10s), 0) << c.geometry;
  }
}

// Negative offsets count from the screen's right and bottom edges to the
// frame's: the window manager puts the frame there by the corner's gravity.
TEST_F(LinuxDemo, NegativeGeometryOffsetsPutTheFrameAtTheFarEdges) {
  const struct {
    const char* geometry;
    std::optional<int> right, bottom, left, top;  // the frame's edges
  } cases[] = {
      {"800x600-0-0", 1280, 800, std::nullopt, std::nullopt},
      {"400x300-20+0", 1260, std::nullopt, std::nullopt, 0},
      {"400x300+0-30", std::nullopt, 770, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    Session s(linux_, linux_.Still(), {.screen = "1280x800x24", .args = {"-geometry", c.geometry}, .windowManager = true});
    ASSERT_NE(s.window, None) << c.geometry;
    const Rect frame = FrameRect(s.display(), s.window);
    const std::pair<std::optional<int>, int> edges[] = {
        {c.right, frame.right}, {c.bottom, frame.bottom}, {c.left, frame.left}, {c.top, frame.top}};
    for (const auto& [wanted, got] : edges) {
      if (wanted) {
        EXPECT_EQ(got, *wanted) << c.geometry;
      }
    }
  }
}

// A screen the display does not have (a negative number too, which Xlib
// takes) is said, and the program ends with 1.
TEST_F(LinuxDemo, AScreenTheDisplayLacksIsAnError) {
  XServer server;
  const struct {
    std::string display;
    std::vector<std::string> args;
  } cases[] = {
      {server.name() + ".-1", {}},
      {"", {"-display", server.name() + ".-2"}},
      {server.name() + ".1", {}},
  };
  for (const auto& c : cases) {
    Program program(linux_.Exe(), c.args, c.display);
    EXPECT_EQ(program.WaitExit(10s), 1) << c.display;
    const std::string err = program.Stderr();
    EXPECT_NE(err.find("cannot open display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// An address space too small for the libraries (fontconfig crashes where
// its memory runs out) is said before they run, and the program ends with
// 1; the least one it asks for is enough for the window.
TEST_F(LinuxDemo, AnAddressSpaceTooSmallIsSaidNotMetByACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#else
  XServer server;
  const std::string exe = fs::canonical(linux_.Exe()).string();
  for (const int kilobytes : {20000, 40000, 60000}) {
    Program program("/bin/sh", {"-c", "ulimit -v " + std::to_string(kilobytes) + "; exec \"$0\"", exe}, server.name());
    EXPECT_EQ(program.WaitExit(10s), 1) << kilobytes;
    EXPECT_NE(program.Stderr().find("parabola: cannot load the X11 backend: the address space is limited to"),
              std::string::npos)
        << program.Stderr();
  }
  Program program("/bin/sh", {"-c", "ulimit -v 65536; exec \"$0\"", exe}, server.name());
  ASSERT_NE(WaitForForm(server.display(), program.pid()), None) << program.Stderr();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(10s), 0);
#endif
}

// A font folder that holds a FIFO keeps fontconfig waiting for good: the
// window comes all the same, without its texts, once the program has said
// so; the session's end is heard meanwhile and after.
TEST_F(LinuxDemo, AFontconfigThatNeverAnswersLeavesTheTextsOut) {
  const fs::path folder = fs::temp_directory_path() / ("fifo-fonts-" + std::to_string(getpid()));
  fs::create_directories(folder / "fonts");
  ASSERT_EQ(mkfifo((folder / "fonts" / "waiting.ttf").c_str(), 0644), 0);
  std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (folder / "fonts").string()
                                        << "</dir><cachedir>" << (folder / "cache").string() << "</cachedir></fontconfig>\n";
  const std::string config = "FONTCONFIG_FILE=" + (folder / "fonts.conf").string();
  XServer server;
  {
    // The session ends while the program waits.
    Program program("/usr/bin/env", {config, linux_.Exe()}, server.name());
    std::this_thread::sleep_for(500ms);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(5s), 0);
  }
  Program program("/usr/bin/env", {config, linux_.Still()}, server.name());
  const Window window = WaitForForm(server.display(), program.pid());
  ASSERT_NE(window, None);
  const std::string name = fs::path(linux_.Still()).filename().string();
  EXPECT_EQ(program.Stderr(), name + ": fontconfig found no sans-serif face within 5 s: the texts are left out\n");
  ClickButton(server.display(), window);
  EXPECT_EQ(DifferencesAfterAWhile(server.display(), window, Expected(AnimationState{0, 0})), 0);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(5s), 0);
  fs::remove_all(folder);
}

// The server going once the window ticks ends the program with 1 and a
// word, whether the program waits for it then or is about to write to it
// (a write to a socket whose peer has gone raises SIGPIPE, which ends a
// process silently unless it is ignored). The second is held there by a
// preloaded probe, between Xlib's wait for the socket and its write.
TEST_F(LinuxDemo, LosingTheServerEndsTheProgramWithAMessage) {
  const fs::path folder = fs::temp_directory_path() / ("write-hold-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const bool inAWrite : {false, true}) {
    SCOPED_TRACE(inAWrite ? "in the middle of a write" : "while it waits");
    XServer server;
    Program program("/usr/bin/env",
                    {std::string("LD_PRELOAD=") + PARABOLA_WRITE_HOLD, "WRITE_HOLD=" + folder.string(),
                     AsanOptionsForAPreload(), linux_.Exe()},
                    server.name());
    ASSERT_NE(WaitForForm(server.display(), program.pid()), None) << program.Stderr();
    if (inAWrite) {
      std::ofstream(folder / "hold").close();
      // The next tick's frame is written within 100 ms.
      EXPECT_TRUE(Eventually([&] { return fs::exists(folder / "held"); }));
    }
    server.Kill();
    fs::remove(folder / "hold");
    EXPECT_EQ(program.WaitExit(5s), 1) << program.Stderr();
    const std::string name = fs::path(linux_.Exe()).filename().string();
    EXPECT_TRUE(program.Stderr().starts_with(name + ": lost the connection to the X server on display '" +
                                             server.name() + "'\n"))
        << program.Stderr();
  }
  fs::remove_all(folder);
}

// A name too long for a property the server takes (131,000 characters, as
// `exec -a` gives) is cut to the class's 4096, not dropped.
TEST_F(LinuxDemo, AVeryLongNameIsCutInTheClass) {
  XServer server;
  const std::string name(131000, 'a');
  Program program("/bin/bash", {"-c", "exec -a \"$0\" \"$1\"", name, fs::canonical(linux_.Still()).string()},
                  server.name());
  const Window window = WaitForForm(server.display(), program.pid());
  ASSERT_NE(window, None);
  EXPECT_EQ(ClassHintName(server.display(), window, false), std::string(4096, 'a'));
  EXPECT_EQ(ClassHintName(server.display(), window, true), "A" + std::string(4095, 'a'));
}

// The X server going while the program starts (the connection's handshake,
// asking for the atoms, making the window, the first frame) is said in the
// program's words, never Xlib's. The server goes only once it has the
// program's connection: a program still to connect could reach another
// test's server that took the display's number meanwhile (windows of this
// test's have turned up in other tests' servers so, when the server went
// between the socket's making and its connect, and when the harness took
// another socket of the program's for that connection).
TEST_F(LinuxDemo, LosingTheServerDuringTheStartIsSaidInTheProgramsWords) {
  // The connections the X server of `display` (":N") has accepted: /proc/net/unix
  // lists each with the address it came in by (Num RefCount Protocol Flags
  // Type St Inode Path; St 03 is connected). Any other socket of the program
  // (a bus it asks about a screen reader, say) is not the one that matters.
  const auto accepted = [](const std::string& display) {
    const std::string suffix = "/tmp/.X11-unix/X" + display.substr(1);
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    std::getline(sockets, line);
    int count = 0;
    while (std::getline(sockets, line)) {
      std::istringstream fields(line);
      std::string num, refs, protocol, flags, type, state, inode, path;
      fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
      count += state == "03" && path.ends_with(suffix);
    }
    return count;
  };
  std::mt19937 random(42);
  std::uniform_int_distribution<int> microseconds(0, 20000);
  for (int run = 0; run < 40; ++run) {
    XServer server;
    const int before = accepted(server.name());  // the harness's own
    Program program(linux_.Exe(), {}, server.name());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (accepted(server.name()) == before && program.Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100us);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
    server.Kill();
    const auto code = program.WaitExit(10s);
    const std::string err = program.Stderr();
    EXPECT_EQ(code, 1) << "run " << run << ": " << err;
    EXPECT_EQ(err.find("X connection to"), std::string::npos) << "run " << run << ": " << err;
    // Gone during the connection's own handshake, the display cannot be
    // opened; after it, the connection to that display is lost.
    const bool said =
        err.starts_with("parabola: lost the connection to the X server on display '" + server.name() + "'\n") ||
        err.starts_with("parabola: cannot open display");
    EXPECT_TRUE(said) << "run " << run << ": " << err;
  }
}

// Information the command line asks for needs no display.
TEST_F(LinuxDemo, AnswersVersionAndHelpWithoutADisplay) {
  const struct {
    const char* option;
    std::vector<std::string> expected;  // parts of what it prints
  } cases[] = {
      {"--version", {"parabola 1.0.0\n"}},
      {"--help", {"usage: parabola ", "-display NAME", "-geometry WxH+X+Y", "-iconic", "-maximized", "--version"}},
  };
  for (const auto& c : cases) {
    Program program(linux_.Exe(), {"-iconic", c.option}, "");
    EXPECT_EQ(program.WaitExit(10s), 0) << c.option;
    EXPECT_EQ(program.Stderr(), "") << c.option;
    const std::string out = program.Stdout();
    if (std::string(c.option) == "--version") {
      EXPECT_EQ(out, c.expected[0]);
    }
    for (const std::string& part : c.expected) EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
  }
}

TEST_F(LinuxDemo, WithoutADisplayTheProgramSaysSoAndEnds) {
  const struct {
    const char* display;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"", {}, "no display: DISPLAY is not set"},
      {":4999", {}, "cannot open display ':4999'"},
      {"", {"-display", ":4998"}, "cannot open display ':4998'"},
      {":0", {"-display", ""}, "no display: -display was given an empty name"},
      {":0", {"-display"}, "-display needs a value"},
      {":0", {"-geometry"}, "-geometry needs a value"},
  };
  for (const auto& c : cases) {
    Program program(linux_.Exe(), c.args, c.display);
    EXPECT_EQ(program.WaitExit(10s), 1) << c.display;
    const std::string err = program.Stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// What only the Windows build does: the show command it was started with.
class WineDemo : public testing::Test {
 protected:
  void SetUp() override {
    if (Targets().size() < 2) GTEST_SKIP() << "no Windows build given";
    if (!HaveWine()) GTEST_SKIP() << kNoWine;
  }
  const Target wine_ = Targets().back();
};

bool HasAtom(Display* display, Window window, const char* property, const char* atom) {
  return Contains(AtomNames(display, window, property), atom);
}

// Minimised by the window manager, the form comes back whole whichever way
// it is restored: it shows the form colour and the button at once.
TEST_F(WineDemo, AMinimisedFormComesBackWholeHoweverItIsRestored) {
  const struct {
    const char* how;
    std::function<void(Session&)> restore;
  } cases[] = {
      {"the form activated", [](Session& s) { Activate(s.display(), s.window); }},
      {"the application's window activated",
       [](Session& s) { Activate(s.display(), FindWindow(s.display(), "stillparabola")); }},
      {"the form mapped", [](Session& s) { XMapWindow(s.display(), s.window); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Session s(wine_, wine_.Still(), {.windowManager = true});
    ASSERT_NE(s.window, None);
    XIconifyWindow(s.display(), s.window, DefaultScreen(s.display()));
    Settle(s.display(), 1s);
    ASSERT_FALSE(WindowShown(s.display(), "Form1")) << "not minimised";
    c.restore(s);
    // Looked at until it is whole, or for 5 s; meanwhile the window may come
    // and go as the window manager takes it back.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool shown = false, whole = false;
    TColor background = 0;
    Rect drawn{};
    while (!whole && std::chrono::steady_clock::now() < deadline) {
      s.window = WaitForWindow(s.display(), "Form1", 100ms);
      try {
        if (s.window == None) continue;
        const Raster shot = s.Shot();
        shown = true;
        background = shot.At(300, 100);
        drawn = DrawnArea(shot, background);
        whole = background != 0 && drawn == kButton;
      } catch (const std::exception&) {
        // unmapped again between the look and the read
      }
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << "not restored";
    EXPECT_NE(background, 0u) << "the client area is black";
    EXPECT_EQ(drawn, kButton) << "no button, or more than the button";
  }
}

TEST_F(WineDemo, ShowCommandTheProgramStartsWith) {
  enum class Shown { Normal, Maximized, Minimized };
  const std::string starter = std::string(PARABOLA_WINDOWS_BUILD) + "/start-with-show.exe";
  const struct {
    const char* how;
    std::vector<std::string> wineArgs;
    Shown shown;
  } cases[] = {
      {"show command 3", {starter, "3", WindowsPath(wine_.Still())}, Shown::Maximized},
      {"show command 7", {starter, "7", WindowsPath(wine_.Still())}, Shown::Minimized},
      {"show command 1", {starter, "1", WindowsPath(wine_.Still())}, Shown::Normal},
      {"start /max", {"start", "/wait", "/max", "/unix", wine_.Still()}, Shown::Maximized},
      // Wine's start passes 2 (minimised, activated) where Windows' passes 7;
      // only 7 asks this program for a minimised start.
      {"start /min", {"start", "/wait", "/min", "/unix", wine_.Still()}, Shown::Normal},
  };
  for (const auto& c : cases) {
    // Under a window manager, as users run it: Wine 10 asks the window
    // manager for the states of a shown window and leaves the property to it.
    XServer server(96, "1024x768x24", /*windowManager=*/true);
    WineCleanup cleanup{true};
    Program program("wine", c.wineArgs, server.name());
    // The application's window (the taskbar button) is there either way.
    const Window form = WaitForWindow(server.display(), "Form1", c.shown == Shown::Minimized ? 5s : 20s);
    Settle(server.display(), 1s);
    const bool formShown = WindowShown(server.display(), "Form1");
    EXPECT_TRUE(program.Running()) << c.how;
    if (c.shown == Shown::Minimized) {
      EXPECT_FALSE(formShown) << c.how << ": a minimised start hides the form with the application";
      continue;
    }
    ASSERT_NE(form, None) << c.how;
    EXPECT_TRUE(formShown) << c.how;
    const bool maximized = HasAtom(server.display(), form, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") &&
                           HasAtom(server.display(), form, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
    EXPECT_EQ(maximized, c.shown == Shown::Maximized) << c.how;
    // The form is owned by the application's window, which has the taskbar button.
    EXPECT_TRUE(HasAtom(server.display(), form, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR")) << c.how;
  }
}

// The pixels per inch Wine gives its programs (the desktop's LogPixels),
// for as long as the object lives; Wine's default of 96 again after.
class WineLogPixels {
 public:
  explicit WineLogPixels(int dpi) {
    if (!Set(dpi)) throw std::runtime_error("cannot set LogPixels to " + std::to_string(dpi));
  }
  ~WineLogPixels() {
    if (!Set(96)) ADD_FAILURE() << "cannot set LogPixels back to 96";
  }
  WineLogPixels(const WineLogPixels&) = delete;
  WineLogPixels& operator=(const WineLogPixels&) = delete;

 private:
  static bool Set(int dpi) {
    EndWine();  // read when Wine starts
    const std::string command = "env -u DISPLAY wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " +
                                std::to_string(dpi) + " /f >/dev/null 2>&1";
    const bool set = std::system(command.c_str()) == 0;
    EndWine();
    return set;
  }
};

// The pixels of `area` in `shot`, row by row.
std::vector<TColor> PixelsOf(const Raster& shot, const Rect& area) {
  std::vector<TColor> pixels;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) pixels.push_back(shot.At(x, y));
  return pixels;
}

// The cell of the form's font (MS Sans Serif, 11 pixels to the em at 96
// pixels per inch) at `dpi`, as Wine makes that font at the Windows
// program's height for it: measured by another program (font-cell.exe).
int WineFontCell(int dpi) {
  const std::string command = "env -u DISPLAY wine '" + std::string(PARABOLA_WINDOWS_BUILD) +
                              "/font-cell.exe' 'MS Sans Serif' " + std::to_string(-(11 * dpi + 48) / 96) +
                              " 2>/dev/null";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return 0;
  int cell = 0;
  if (std::fscanf(out, "%d", &cell) != 1) cell = 0;
  pclose(out);
  EndWine();
  return cell;
}

// The layout is scaled once, when it loads, to the screen's pixels per inch
// (through the cell height of the font made for them, 13 pixels as
// designed), as the Linux build scales it to Xft.dpi: the same client sizes
// and button. The cell is the one Wine gives: where its face has a bitmap
// for that size, the bitmap's (Wine 10 in Debian unstable takes the bitmap
// MS Sans Serif at 192, whose cell is 20, as at 144; Wine 8 and 10 in Debian
// 12 and 13 a scalable face, 25).
TEST_F(WineDemo, TheLayoutIsScaledAtLoadToTheScreensPixelsPerInch) {
  const struct {
    int dpi;
    int cell;  // as on Windows, 0 where Wine's faces differ
  } cases[] = {{96, 13}, {120, 16}, {144, 20}, {192, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " pixels per inch");
    WineLogPixels logPixels(c.dpi);
    const int cell = WineFontCell(c.dpi);
    ASSERT_GE(cell, 13) << "font-cell.exe measured no cell";
    if (c.cell != 0) {
      EXPECT_EQ(cell, c.cell);
    }
    Session s(wine_, wine_.Still(), {.screen = "1280x1024x24"});
    ASSERT_NE(s.window, None);
    const Raster shot = s.Shot();
    const auto scaled = [&](int designed) { return (designed * cell + 6) / 13; };
    EXPECT_EQ(shot.width(), scaled(kClientWidth));
    EXPECT_EQ(shot.height(), scaled(kClientHeight));
    const Rect button = DrawnArea(shot, shot.At(shot.width() - 1, 0));
    EXPECT_EQ(button.left, scaled(kButton.left));
    EXPECT_EQ(button.top, scaled(kButton.top));
    EXPECT_EQ(button.right, scaled(kButton.right));
    EXPECT_EQ(button.bottom, scaled(kButton.bottom));
  }
}

// Moved to a screen of another density, the window is told so (WM_DPICHANGED,
// as Windows sends it to a per-monitor aware program) and takes the size
// Windows suggests: its client area gains or loses device pixels as in a
// resize, the kept figure stays at its device pixels, new strips show the
// form colour, the button keeps its rectangle and look (shrinking, the
// client area may leave it out, as a resize would), and the next draw writes
// the figure one device pixel a write at the new size.
TEST_F(WineDemo, OnAScreenOfAnotherDensityTheWindowDrawsAtItsDevicePixels) {
  const std::string sender = std::string(PARABOLA_WINDOWS_BUILD) + "/send-dpi-changed.exe";
  const struct {
    int from, to;
  } cases[] = {{144, 96}, {96, 192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " pixels per inch");
    WineLogPixels logPixels(c.from);
    // Wine follows a resize of its window only through a window manager.
    Session s(wine_, wine_.Still(), {.screen = "1920x1200x24", .windowManager = true});
    ASSERT_NE(s.window, None);
    const Raster before = s.Shot();
    const TColor background = before.At(before.width() - 1, 0);
    const Rect button = DrawnArea(before, background);
    ASSERT_GT(button.right, 0);
    const AnimationState resting{0, 0};
    const auto waitFor = [&](const Raster& expected, const Erasable& erasable = {}) {
      return s.DifferencesAfterAWhile(expected, erasable, button);
    };
    ClickAt(s.display(), s.window, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    ASSERT_EQ(waitFor(Picture(before.width(), before.height(), background, resting)), 0) << "the first draw";
    const Raster drawn = s.Shot();

    Program send("wine", {sender, "Form1", std::to_string(c.from), std::to_string(c.to)}, s.server.name());
    ASSERT_EQ(send.WaitExit(30s), 0) << send.Stderr();
    const int width = (before.width() * c.to + c.from / 2) / c.from;
    const int height = (before.height() * c.to + c.from / 2) / c.from;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Rect client = ClientSize(s.display(), s.window);
    while ((client.right != width || client.bottom != height) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      client = ClientSize(s.display(), s.window);
    }
    ASSERT_EQ(client.right, width);
    ASSERT_EQ(client.bottom, height);

    // The figure drawn before, where it was; what is new, the form colour.
    // (Wine 10 erases the old client area's last row as well, growing.)
    Raster kept = Picture(width, height, background, resting);
    kept.Fill({before.width(), 0, width, height}, background);
    kept.Fill({0, before.height(), width, height}, background);
    const Erasable lastRow{{Rect{0, before.height() - 1, before.width(), before.height()}}, background};
    EXPECT_EQ(waitFor(kept, width > before.width() ? lastRow : Erasable{}), 0) << "the kept figure";
    const Raster after = s.Shot();
    const Rect shown{button.left, button.top, std::min(button.right, width), std::min(button.bottom, height)};
    if (shown.right > shown.left && shown.bottom > shown.top) {
      EXPECT_EQ(PixelsOf(after, shown), PixelsOf(drawn, shown)) << "the button changed";
      ClickAt(s.display(), s.window, (shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
    } else {
      EXPECT_EQ(Differences(after, kept, {}), 0) << "the button, or anything but the kept figure, in the client area";
      PressKey(s.display(), "space");  // the button kept the keyboard
    }
    EXPECT_EQ(waitFor(Picture(width, height, background, resting)), 0) << "the next draw";
  }
}

}  // namespace
