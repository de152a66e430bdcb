// The program itself in a private X server: what its window shows after
// ticks, clicks and keys, how it starts and how it ends.
//
// Three builds of the same program take part: `parabola` itself, a "still"
// one whose layout has its timer disabled (so that a picture stays put while
// it is examined) and one whose layout names a property no button has.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "figure/animation.h"
#include "figure/raster.h"
#include "tests/gui/x_session.h"

namespace {

using namespace xsession;
namespace fs = std::filesystem;

constexpr TColor kBackground = kDefaultButtonFace;  // a bare Xvfb names no desktop colours
constexpr Rect kButton{8, 352, 8 + 75, 352 + 25};
constexpr int kClientWidth = 442, kClientHeight = 384;

// Background with the frame of `state` over it, as a window of this size shows it.
Raster Picture(int width, int height, std::optional<AnimationState> state, TColor background = kBackground) {
  Raster picture(width, height, background);
  if (state) Draw(*state, picture);
  return picture;
}

// Pixels that differ, leaving out the button's rectangle.
int Differences(const Image& shot, const Raster& expected, const Rect& button = kButton) {
  if (shot.width != expected.width() || shot.height != expected.height()) return -1;
  int differences = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!button.Contains(x, y) && shot.At(x, y) != expected.At(x, y)) ++differences;
    }
  }
  return differences;
}

std::vector<TColor> ButtonPixels(const Image& shot, const Rect& button = kButton) {
  std::vector<TColor> pixels;
  for (int y = button.top; y < button.bottom; ++y)
    for (int x = button.left; x < button.right; ++x) pixels.push_back(shot.At(x, y));
  return pixels;
}

// The bounding box of everything that is not background.
Rect DrawnArea(const Image& shot, TColor background = kBackground) {
  Rect box{shot.width, shot.height, 0, 0};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y) == background) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

// The tick k after which the window shows exactly the frame of state (k, 5k),
// if there is one. Cheap test first: every write the frame leaves visible
// must show red or green.
std::optional<int> ShownTick(const Image& shot, int upTo) {
  for (int k = 1; k <= upTo; ++k) {
    bool plausible = true;
    for (const PixelWrite& w : MakeFrame(k, 5 * k)) {
      if (w.x < 0 || w.y < 0 || w.x >= shot.width || w.y >= shot.height || kButton.Contains(w.x, w.y)) continue;
      const TColor c = shot.At(w.x, w.y);
      if (c != clRed && c != clGreen) {
        plausible = false;
        break;
      }
    }
    if (plausible && Differences(shot, Picture(shot.width, shot.height, AnimationState{k, 5 * k})) == 0) return k;
  }
  return std::nullopt;
}

bool FrameTouches(int k, const Rect& area) {
  for (const PixelWrite& w : MakeFrame(k, 5 * k))
    if (area.Contains(w.x, w.y)) return true;
  return false;
}

// The program's window once it is shown and painted (mapped is not yet
// painted: the button shows when it is), or None.
Window WaitForForm(Display* display) {
  const Window window = WaitForWindow(display, "Form1");
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (window != None && std::chrono::steady_clock::now() < deadline &&
         DrawnArea(Snapshot(display, window)).right == 0) {
    std::this_thread::sleep_for(5ms);
  }
  return window;
}

// A private X server with one build of the program running in it.
class Session {
 public:
  explicit Session(const char* executable, int dpi = 96, std::vector<std::string> args = {})
      : server(dpi), program(executable, args, server.name()), window(WaitForForm(display())) {}
  Display* display() const { return server.display(); }

  XServer server;
  Program program;
  Window window;
};

TEST(RunningDemo, EachTickShowsBackgroundButtonAndTheNextFrame) {
  Session s(PARABOLA_EXE);
  ASSERT_NE(s.window, None);
  const Image first = FrozenSnapshot(s.display(), s.window, s.program);
  ASSERT_EQ(first.width, kClientWidth);
  ASSERT_EQ(first.height, kClientHeight);
  const std::vector<TColor> button = ButtonPixels(first);

  // Watch until a frame has crossed the button, and at least a few frames.
  int lastTick = 0, framesSeen = 0, misses = 0;
  bool crossedButton = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((!crossedButton || framesSeen < 5) && std::chrono::steady_clock::now() < deadline) {
    const Image shot = FrozenSnapshot(s.display(), s.window, s.program);
    std::this_thread::sleep_for(150ms);  // let the program run between looks
    EXPECT_EQ(ButtonPixels(shot), button) << "the figure wrote over the button";
    const auto tick = ShownTick(shot, 600);
    if (!tick) {
      // Before the first tick, only the background; otherwise frozen in the
      // middle of a frame: that can happen, but not often.
      if (lastTick == 0 && Differences(shot, Picture(kClientWidth, kClientHeight, std::nullopt)) == 0) continue;
      ASSERT_LT(++misses, 5) << "the window shows no frame of the animation";
      continue;
    }
    EXPECT_GT(*tick, lastTick) << "the animation went backwards";
    lastTick = *tick;
    ++framesSeen;
    crossedButton = crossedButton || FrameTouches(*tick, kButton);
  }
  EXPECT_TRUE(crossedButton) << "no frame crossing the button was seen; last tick " << lastTick;
  EXPECT_GE(framesSeen, 5);
}

TEST(RunningDemo, ClicksAndKeysDrawWithoutAdvancing) {
  Session s(PARABOLA_EXE);
  ASSERT_NE(s.window, None);
  Focus(s.display(), s.window);
  for (int n = 0; n < 3; ++n) {
    ClickAt(s.display(), s.window, 40, 364);
    PressKey(s.display(), "space");
    PressKey(s.display(), "Return");
  }
  // A draw that moved the state on would put the figure's turn and its bend
  // out of step: no frame (k, 5k) would match any more.
  std::optional<int> tick;
  for (int attempt = 0; attempt < 4 && !tick; ++attempt) tick = ShownTick(FrozenSnapshot(s.display(), s.window, s.program), 600);
  EXPECT_TRUE(tick.has_value());
}

TEST(RunningDemo, EndsWithCodeZero) {
  const struct {
    const char* how;
    std::function<void(Session&)> close;
  } cases[] = {
      {"close request", [](Session& s) { AskToClose(s.display(), s.window); }},
      {"SIGTERM", [](Session& s) { s.program.Signal(SIGTERM); }},
      {"SIGHUP", [](Session& s) { s.program.Signal(SIGHUP); }},
  };
  for (const auto& c : cases) {
    Session s(PARABOLA_EXE);
    ASSERT_NE(s.window, None) << c.how;
    c.close(s);
    EXPECT_EQ(s.program.WaitExit(5s), 0) << c.how;
    EXPECT_EQ(s.program.Stderr(), "") << c.how;
  }
}

TEST(RunningDemo, LosingTheServerEndsTheProgramWithAMessage) {
  Session s(PARABOLA_EXE);
  ASSERT_NE(s.window, None);
  s.server.Kill();
  EXPECT_EQ(s.program.WaitExit(5s), 1);
  EXPECT_NE(s.program.Stderr().find("lost the connection to the X server"), std::string::npos) << s.program.Stderr();
}

// The still build: nothing moves unless the test makes it.
class StillWindow : public testing::Test {
 protected:
  Session s{PARABOLA_STILL_EXE};
  Display* display() { return s.display(); }
  Image Shot() { return Snapshot(display(), s.window); }
};

TEST_F(StillWindow, StartsWithBackgroundAndButtonOnly) {
  ASSERT_NE(s.window, None);
  const Image shot = Shot();
  EXPECT_EQ(Differences(shot, Picture(kClientWidth, kClientHeight, std::nullopt)), 0);
  // The button fills exactly its designed rectangle.
  const Rect drawn = DrawnArea(shot);
  EXPECT_EQ(drawn.left, kButton.left);
  EXPECT_EQ(drawn.top, kButton.top);
  EXPECT_EQ(drawn.right, kButton.right);
  EXPECT_EQ(drawn.bottom, kButton.bottom);
}

TEST(StillWindowInput, WhatDrawsAndWhatDoesNot) {
  const struct {
    const char* input;
    std::function<void(Display*, Window)> give;
    bool draws;
  } cases[] = {
      {"mouse click", [](Display* d, Window w) { ClickAt(d, w, 45, 364); }, true},
      {"Space", [](Display* d, Window) { PressKey(d, "space"); }, true},
      {"Enter", [](Display* d, Window) { PressKey(d, "Return"); }, true},
      {"keypad Enter", [](Display* d, Window) { PressKey(d, "KP_Enter"); }, true},
      {"Shift+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Shift_L"}); }, false},
      {"Ctrl+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Control_L"}); }, false},
      {"Alt+Enter", [](Display* d, Window) { PressKey(d, "Return", {"Alt_L"}); }, false},
      {"Escape", [](Display* d, Window) { PressKey(d, "Escape"); }, false},
      {"Tab, then Space", [](Display* d, Window) { PressKey(d, "Tab"); PressKey(d, "space"); }, true},
      {"arrows, then Enter",
       [](Display* d, Window) {
         for (const char* arrow : {"Right", "Down", "Left", "Up"}) PressKey(d, arrow);
         PressKey(d, "Return");
       },
       true},
      {"click outside the button", [](Display* d, Window w) { ClickAt(d, w, 300, 300); }, false},
  };
  for (const auto& c : cases) {
    Session s(PARABOLA_STILL_EXE);
    ASSERT_NE(s.window, None) << c.input;
    Focus(s.display(), s.window);
    c.give(s.display(), s.window);
    const auto expected = c.draws ? std::optional(AnimationState{0, 0}) : std::nullopt;
    ASSERT_TRUE(WindowShown(s.display(), "Form1")) << c.input << " closed the window";
    EXPECT_EQ(Differences(Snapshot(s.display(), s.window), Picture(kClientWidth, kClientHeight, expected)), 0)
        << c.input;
    EXPECT_TRUE(s.program.Running()) << c.input;
  }
}

TEST_F(StillWindow, ClickingAgainDrawsTheSameFrame) {
  ASSERT_NE(s.window, None);
  ClickAt(display(), s.window, 45, 364);
  const Image once = Shot();
  ClickAt(display(), s.window, 45, 364);
  ClickAt(display(), s.window, 45, 364);
  EXPECT_EQ(Differences(once, Picture(kClientWidth, kClientHeight, AnimationState{0, 0})), 0);
  EXPECT_EQ(Shot().pixels, once.pixels);
}

TEST_F(StillWindow, GrowingKeepsTheFigureAndTheNextDrawShowsMore) {
  ASSERT_NE(s.window, None);
  ClickAt(display(), s.window, 45, 364);
  Resize(display(), s.window, 700, 520);
  const Image grown = Shot();
  ASSERT_EQ(grown.width, 700);
  ASSERT_EQ(grown.height, 520);
  // The old client area keeps the figure; the new strips show background.
  const Raster old = Picture(kClientWidth, kClientHeight, AnimationState{0, 0});
  int differences = 0;
  for (int y = 0; y < grown.height; ++y) {
    for (int x = 0; x < grown.width; ++x) {
      if (kButton.Contains(x, y)) continue;
      const bool inOld = x < kClientWidth && y < kClientHeight;
      differences += grown.At(x, y) != (inOld ? old.At(x, y) : kBackground);
    }
  }
  EXPECT_EQ(differences, 0);
  // The parabola reaches x = 600: the next draw shows its arms in full.
  ClickAt(display(), s.window, 45, 364);
  EXPECT_EQ(Differences(Shot(), Picture(700, 520, AnimationState{0, 0})), 0);
}

TEST_F(StillWindow, ExposedPartsShowBackgroundUntilTheNextDraw) {
  ASSERT_NE(s.window, None);
  ClickAt(display(), s.window, 45, 364);
  // Another window covers part of the figure and goes away again.
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display(), s.window, DefaultRootWindow(display()), 150, 150, &rootX, &rootY, &child);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover = XCreateWindow(display(), DefaultRootWindow(display()), rootX, rootY, 100, 100, 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display(), cover);
  Settle(display());
  XDestroyWindow(display(), cover);
  Settle(display());
  const Image exposed = Shot();
  const Raster figure = Picture(kClientWidth, kClientHeight, AnimationState{0, 0});
  const Rect covered{150, 150, 250, 250};
  int differences = 0;
  for (int y = 0; y < kClientHeight; ++y)
    for (int x = 0; x < kClientWidth; ++x)
      if (!kButton.Contains(x, y)) differences += exposed.At(x, y) != (covered.Contains(x, y) ? kBackground : figure.At(x, y));
  EXPECT_EQ(differences, 0);
  ClickAt(display(), s.window, 45, 364);
  EXPECT_EQ(Differences(Shot(), figure), 0);
}

TEST(Layout, ScaledWithTheFontOnADenserScreen) {
  Session s(PARABOLA_STILL_EXE, 144);
  ASSERT_NE(s.window, None);
  const Rect client = ClientSize(s.display(), s.window);
  // Everything scales by (measured text height) / 13: find that height from
  // the width and check the rest against it.
  auto scale = [](int v, int h) { return (v * h * 2 + 13) / 26; };  // rounded, as layouts scale
  int height = 0;
  for (int h = 14; h < 40 && height == 0; ++h)
    if (scale(kClientWidth, h) == client.right) height = h;
  ASSERT_NE(height, 0) << "client width " << client.right << " is no scaled 442";
  EXPECT_EQ(client.bottom, scale(kClientHeight, height));
  const Image shot = Snapshot(s.display(), s.window);
  const Rect button = DrawnArea(shot);
  EXPECT_EQ(button.left, scale(kButton.left, height));
  EXPECT_EQ(button.top, scale(kButton.top, height));
  EXPECT_EQ(button.right, scale(kButton.right, height));
  EXPECT_EQ(button.bottom, scale(kButton.bottom, height));
  // The figure is in device pixels and never scales.
  ClickAt(s.display(), s.window, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
  EXPECT_EQ(Differences(Snapshot(s.display(), s.window), Picture(client.right, client.bottom, AnimationState{0, 0}), button), 0);
}

TEST(Layout, DesktopButtonFaceColour) {
  XServer server;
  const std::string resources = "*background: #d4d0c8\n";
  XChangeProperty(server.display(), DefaultRootWindow(server.display()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(server.display(), False);
  Program program(PARABOLA_STILL_EXE, {}, server.name());
  const Window window = WaitForForm(server.display());
  ASSERT_NE(window, None);
  const TColor face = RGBColor(0xd4, 0xd0, 0xc8);
  ClickAt(server.display(), window, 45, 364);
  EXPECT_EQ(Differences(Snapshot(server.display(), window), Picture(kClientWidth, kClientHeight, AnimationState{0, 0}, face)), 0);
}

TEST(StartUp, TitleComesFromTheExecutableName) {
  const fs::path dir = fs::temp_directory_path() / ("parabola-title-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "DEMO.V2";
  fs::copy_file(PARABOLA_STILL_EXE, copy, fs::copy_options::overwrite_existing);
  {
    Session s(copy.c_str());
    ASSERT_NE(s.window, None);
    EXPECT_EQ(ClassHintName(s.display(), s.window, false), "Demo");
    EXPECT_EQ(ClassHintName(s.display(), s.window, true), "Demo");
  }
  fs::remove_all(dir);
}

TEST(StartUp, IconicStartAsksForAMinimisedWindow) {
  Session s(PARABOLA_STILL_EXE, 96, {"-iconic", "--some-ignored-argument"});
  ASSERT_NE(s.window, None);
  XWMHints* hints = XGetWMHints(s.display(), s.window);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(hints->initial_state, IconicState);
  XFree(hints);
}

TEST(StartUp, WithoutADisplayTheProgramSaysSoAndEnds) {
  const struct {
    const char* display;
    const char* message;
  } cases[] = {
      {"", "no display: DISPLAY is not set"},
      {":4999", "cannot open display ':4999'"},
  };
  for (const auto& c : cases) {
    Program program(PARABOLA_EXE, {}, c.display);
    EXPECT_EQ(program.WaitExit(10s), 1) << c.display;
    const std::string err = program.Stderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(StartUp, ABrokenLayoutIsAnApplicationError) {
  XServer server;
  Program program(PARABOLA_BROKEN_EXE, {}, server.name());
  const Window box = WaitForWindow(server.display(), "Application Error");
  ASSERT_NE(box, None);
  EXPECT_FALSE(WindowShown(server.display(), "Form1"));
  const std::string err = program.Stderr();
  for (const char* part : {"Application Error", "EReadError", "brokenparabola", "Button1.TabOrdr", "line 22",
                           "property does not exist"}) {
    EXPECT_NE(err.find(part), std::string::npos) << part << " missing from: " << err;
  }
  EXPECT_TRUE(program.Running()) << "the error box must wait for the user";
  Focus(server.display(), box);
  PressKey(server.display(), "Return");
  EXPECT_EQ(program.WaitExit(5s), 1);
}

}  // namespace
