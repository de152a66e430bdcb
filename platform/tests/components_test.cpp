// The component layer and the main form on the headless backend: start-up,
// the layout and its refusals, scaling, events, errors and shutdown, in
// memory and in milliseconds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "figure/animation.h"
#include "figure/raster.h"
#include "platform/core/application.h"
#include "platform/core/icon_resource.h"
#include "platform/core/timer.h"
#include "platform/headless/headless.h"
#include "shell/Unit1.h"
#include "shell/designed_size.h"
#include "shell/headless_program.h"

namespace {

using backend::ShowCommand;

std::string DesignedLayout() {
  std::ifstream in(PARABOLA_SOURCE_DIR "/resources/TFORM1.form");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The designed layout with one piece of text replaced.
std::string LayoutWith(const std::string& from, const std::string& to) {
  std::string layout = DesignedLayout();
  const std::size_t at = layout.find(from);
  if (at == std::string::npos) throw std::logic_error("the layout has no '" + from + "'");
  return layout.replace(at, from.size(), to);
}

using headless::kProgram;
using headless::RunParabola;

class Components : public testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    headless::Settings().resources["TFORM1"] = DesignedLayout();
  }
  void TearDown() override { headless::Reset(); }

  // The only error box shown, which must be the start-up error's.
  static std::string StartupError() {
    const auto& boxes = headless::ErrorBoxes();
    if (boxes.size() != 1 || boxes[0].caption != "Application Error") return "no single Application Error box";
    return boxes[0].text;
  }
};

TEST_F(Components, TheDesignedLayoutMakesTheFormItsButtonAndItsTimer) {
  int shownForms = 0;
  headless::Post([&] {
    ASSERT_EQ(headless::Forms().size(), 1u);
    const headless::Form& form = *headless::Forms()[0];
    EXPECT_EQ(form.caption, "Form1");
    EXPECT_EQ(form.color, kDefaultButtonFace);
    EXPECT_EQ(form.clientArea.width(), 442);
    EXPECT_EQ(form.clientArea.height(), 384);
    EXPECT_EQ(form.shown, ShowCommand::Normal);
    shownForms += form.shown.has_value();
    ASSERT_EQ(form.buttons.size(), 1u);
    const headless::Button& button = *form.buttons[0];
    EXPECT_EQ(button.caption, "рисовать");
    EXPECT_EQ(std::make_tuple(button.left, button.top, button.width, button.height), std::make_tuple(8, 352, 75, 25));
    EXPECT_EQ(button.font.height, -11);
    EXPECT_EQ(button.font.name, "MS Sans Serif");
    ASSERT_EQ(headless::Timers().size(), 1u);
    EXPECT_EQ(headless::Timers()[0]->interval, 100u);
    EXPECT_NE(Form1, nullptr);
  });
  EXPECT_EQ(RunParabola(), 0);
  EXPECT_EQ(shownForms, 1);
  EXPECT_EQ(headless::TheApplication().title, "parabola");
  EXPECT_TRUE(headless::ErrorBoxes().empty());
  // Everything is gone with the application.
  EXPECT_TRUE(headless::Forms().empty());
  EXPECT_TRUE(headless::Timers().empty());
}

// The canvas, on a system that lends it the client area's memory and on
// one that takes each pixel (the parameter: whether the forms lend it).
class Canvas : public Components, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Components::SetUp();
    headless::Settings().lendsPixels = GetParam();
  }
};

// (The animation state is the program's, kept for the process: one run of
// ticks a process.)
TEST_F(Components, TicksAndClicksDrawTheFigureOnTheForm) {
  std::vector<std::function<void()>> checks;
  // Each tick shows the background, the button and the frame of (k, 5k);
  // a click draws the same frame again without moving on.
  auto expectFrame = [](int k) {
    headless::Post([k] {
      const headless::Form& form = *headless::Forms()[0];
      Raster expected(kDesignedClientWidth, kDesignedClientHeight, kDefaultButtonFace);
      Draw(AnimationState{k, 5 * k}, expected);
      int differences = 0;
      for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 442; ++x) {
          const bool underButton = x >= 8 && x < 83 && y >= 352 && y < 377;
          const TColor shown = form.clientArea.At(x, y);
          differences += underButton ? shown != kDefaultButtonFace : shown != expected.At(x, y);
        }
      EXPECT_EQ(differences, 0) << "after tick " << k;
      EXPECT_EQ(form.repaints, k);
    });
  };
  headless::Post([&] {
    for (int k = 1; k <= 3; ++k) {
      headless::Tick(*headless::Timers()[0]);
      expectFrame(k);
    }
    headless::Click(*headless::Forms()[0]->buttons[0]);
    expectFrame(3);
    headless::AskToClose(*headless::Forms()[0]);
    headless::Tick(*headless::Timers()[0]);  // never delivered: the program has ended
  });
  EXPECT_EQ(RunParabola(), 0);
  EXPECT_TRUE(headless::ErrorBoxes().empty());
}

// The canvas leaves the controls' pixels alone, as a window system that
// clips child windows does, whichever system the form is on.
TEST_P(Canvas, DrawsAroundTheButton) {
  const struct {
    int x, y;
    bool drawn;
  } cases[] = {
      // Beside the button first, so that points on it come to a canvas
      // that holds the backend's memory where it is lent.
      {7, 352, true},  {8, 351, true},   {83, 376, true}, {82, 377, true},
      {8, 352, false}, {82, 376, false}, {45, 364, false},  // the button is at (8, 352), 75 x 25
  };
  headless::Post([&] {
    for (const auto& c : cases) Form1->Canvas()->SetPixel(c.x, c.y, clRed);
    const headless::Form& form = *headless::Forms()[0];
    for (const auto& c : cases) {
      EXPECT_EQ(form.clientArea.At(c.x, c.y), c.drawn ? clRed : kDefaultButtonFace) << c.x << "," << c.y;
    }
  });
  EXPECT_EQ(RunParabola(), 0);
}

// A control that moves takes its rectangle with it: the canvas draws where
// it was and leaves where it is alone.
TEST_P(Canvas, FollowsAButtonThatMoves) {
  headless::Post([&] {
    Form1->Canvas()->SetPixel(105, 105, clRed);
    Form1->Button1->SetBounds(100, 100, 20, 20);
    Form1->Canvas()->SetPixel(106, 106, clRed);
    Form1->Canvas()->SetPixel(45, 364, clGreen);
    const headless::Form& form = *headless::Forms()[0];
    EXPECT_EQ(form.clientArea.At(105, 105), clRed);  // before it came
    EXPECT_EQ(form.clientArea.At(106, 106), kDefaultButtonFace);
    EXPECT_EQ(form.clientArea.At(45, 364), clGreen);  // where it was
  });
  EXPECT_EQ(RunParabola(), 0);
}

// A system colour is drawn as the desktop's, and a value with other bits
// in its top byte as the colour below them.
TEST_P(Canvas, DrawsColoursAsTheyResolve) {
  const struct {
    TColor written, shown;
  } cases[] = {
      {clRed, clRed}, {clWindowText, SystemColorToRGB(clWindowText)}, {clBtnFace, SystemColorToRGB(clBtnFace)},
      {0x010000FF, clRed}, {0x7F00FF00, 0x00FF00},
  };
  headless::Post([&] {
    int x = 10;
    for (const auto& c : cases) Form1->Canvas()->SetPixel(x++, 10, c.written);
    const headless::Form& form = *headless::Forms()[0];
    x = 10;
    for (const auto& c : cases) EXPECT_EQ(form.clientArea.At(x++, 10), c.shown) << std::hex << c.written;
  });
  EXPECT_EQ(RunParabola(), 0);
}

// Points outside the client area are dropped, before and after it grows
// (where the memory the pixels are kept in moves); the new strips take
// what is written there.
TEST_P(Canvas, DropsWhatLiesOutsideTheClientAreaAsItGrows) {
  constexpr int kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
  const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {442, 0}, {0, 384}, {kLeast, kLeast}, {kMost, kMost},
                                         {kMost, 0}, {0, kLeast}};
  headless::Post([&] {
    TCanvas& canvas = *Form1->Canvas();
    for (const auto& [x, y] : outside) canvas.SetPixel(x, y, clRed);
    canvas.SetPixel(441, 383, clRed);
    canvas.SetPixel(500, 450, clRed);  // outside for now
    Form1->SetClientSize(600, 500);
    canvas.SetPixel(599, 499, clGreen);
    canvas.SetPixel(550, 20, clGreen);
    for (const auto& [x, y] : outside) canvas.SetPixel(x, y, clRed);
    const headless::Form& form = *headless::Forms()[0];
    ASSERT_EQ(form.clientArea.width(), 600);
    EXPECT_EQ(form.clientArea.At(441, 383), clRed);  // kept as the area grew
    EXPECT_EQ(form.clientArea.At(500, 450), kDefaultButtonFace);
    EXPECT_EQ(form.clientArea.At(599, 499), clGreen);
    EXPECT_EQ(form.clientArea.At(550, 20), clGreen);
    EXPECT_EQ(form.clientArea.At(0, 0), kDefaultButtonFace);
  });
  EXPECT_EQ(RunParabola(), 0);
}

INSTANTIATE_TEST_SUITE_P(LentOrNot, Canvas, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Lent" : "PixelByPixel"; });

TEST_F(Components, StartsAsTheSystemAsks) {
  for (const ShowCommand show : {ShowCommand::Normal, ShowCommand::Maximized, ShowCommand::Minimized}) {
    headless::Settings().show = show;
    std::optional<ShowCommand> shown;
    headless::Post([&] { shown = headless::Forms()[0]->shown; });
    EXPECT_EQ(RunParabola(), 0);
    EXPECT_EQ(shown, show);
  }
}

// A layout the loader cannot apply ends the program before the loop: one
// "Application Error" box naming the class, the module, the code address and
// the place in the layout, exit code 1, Form1 empty and nothing left.
TEST_F(Components, ALayoutTheLoaderRefusesIsAnApplicationError) {
  const struct {
    const char* what;
    std::string layout;
    const char* errorClass;
    const char* message;
  } cases[] = {
      {"unknown property", LayoutWith("TabOrder = 0", "TabOrdr = 0"), "EReadError",
       "Error reading Button1.TabOrdr (TFORM1 line 22): property does not exist"},
      {"unknown class", LayoutWith("Timer1: TTimer", "Timer1: TTimmer"), "EReadError",
       "Error reading Timer1 (TFORM1 line 25): class TTimmer not found"},
      {"unknown handler", LayoutWith("OnClick = Button1Click", "OnClick = Button2Click"), "EReadError",
       "Error reading Button1.OnClick (TFORM1 line 23): the form publishes no handler 'Button2Click'"},
      {"malformed value", LayoutWith("Interval = 100", "Interval = fast"), "EReadError",
       "Error reading Timer1.Interval (TFORM1 line 26): a 32-bit integer is expected"},
      {"negative interval", LayoutWith("Interval = 100", "Interval = -5"), "EReadError",
       "Error reading Timer1.Interval (TFORM1 line 26): the interval cannot be negative"},
      {"unknown colour", LayoutWith("Color = clBtnFace", "Color = clMauve"), "EReadError",
       "Error reading Form1.Color (TFORM1 line 7): unknown colour 'clMauve'"},
      {"field of another class", LayoutWith("Button1: TButton", "Button1: TTimer"), "EReadError",
       "Error reading Button1 (TFORM1 line 16): the form's field is not of class TTimer"},
      {"component owning one",
       LayoutWith("  object Timer1",
                  "  object Box: TButton\n    object Inner: TTimer\n    end\n  end\n  object Timer1"),
       "EReadError", "Error reading Inner (TFORM1 line 26): only the form can own components"},
      {"syntax", LayoutWith("ClientWidth = 442", "ClientWidth 442"), "EReadError",
       "Error reading TFORM1 line 6: '=' expected after ClientWidth"},
      // Values no arithmetic can take: refused where they are read.
      {"no text height", LayoutWith("TextHeight = 13", "TextHeight = 0"), "EReadError",
       "Error reading Form1.TextHeight (TFORM1 line 15): a value from 1 to 1000 is expected"},
      {"no pixels per inch", LayoutWith("PixelsPerInch = 96", "PixelsPerInch = 0"), "EReadError",
       "Error reading Form1.PixelsPerInch (TFORM1 line 14): a value from 1 to 4800 is expected"},
      {"a place past any screen", LayoutWith("Left = 8\n", "Left = 2147483647\n"), "EReadError",
       "Error reading Button1.Left (TFORM1 line 17): a value from -32768 to 32767 is expected"},
      {"a negative size", LayoutWith("Height = 25", "Height = -25"), "EReadError",
       "Error reading Button1.Height (TFORM1 line 20): a value from 0 to 8192 is expected"},
      {"a client area past any screen", LayoutWith("ClientWidth = 442", "ClientWidth = 8193"), "EReadError",
       "Error reading Form1.ClientWidth (TFORM1 line 6): a value from 0 to 8192 is expected"},
      {"the least font height", LayoutWith("Font.Height = -11", "Font.Height = -2147483648"), "EReadError",
       "Error reading Form1.Font.Height (TFORM1 line 10): a value from -1000 to 1000 is expected"},
      {"a vast font", LayoutWith("Font.Height = -11", "Font.Height = -200000000"), "EReadError",
       "Error reading Form1.Font.Height (TFORM1 line 10): a value from -1000 to 1000 is expected"},
      {"the form's place", LayoutWith("Top = 122", "Top = -40000"), "EReadError",
       "Error reading Form1.Top (TFORM1 line 3): a value from -32768 to 32767 is expected"},
      // 50,000 objects, each in the last: refused at the fourth level, read
      // without recursing any deeper.
      {"objects nested without end",
       LayoutWith("  object Timer1", [] {
         std::string nested;
         for (int i = 0; i < 50000; ++i) nested += "object Deep" + std::to_string(i) + ": TTimer\n";
         for (int i = 0; i < 50000; ++i) nested += "end\n";
         return nested + "  object Timer1";
       }()),
       "EReadError", "Error reading TFORM1 line 27: objects nested deeper than 3 levels"},
      {"no layout at all", "", "EResNotFound", "Resource TFORM1 not found"},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.layout.empty()) {
      headless::Settings().resources.clear();
    } else {
      headless::Settings().resources["TFORM1"] = c.layout;
    }
    bool loopRan = false;
    headless::Post([&] { loopRan = true; });
    EXPECT_EQ(RunParabola(), 1) << c.what;
    EXPECT_FALSE(loopRan) << c.what;
    EXPECT_EQ(Form1, nullptr) << c.what;
    EXPECT_TRUE(headless::Forms().empty() && headless::Timers().empty()) << c.what;
    const std::string text = StartupError();
    EXPECT_TRUE(std::regex_search(
        text, std::regex(std::string("^Exception ") + c.errorClass + " in module parabola at [0-9A-F]{16}\\.\n")))
        << c.what << ": " << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
  }
}

// A font far larger than its text height says scales the layout past any
// screen: it is held to the largest size taken (8192 pixels a side), not
// made into gigabytes of client area (found by the layout fuzzer).
TEST_F(Components, ALayoutScaledPastAnyScreenIsHeldToTheLargestSize) {
  headless::Settings().resources["TFORM1"] =
      LayoutWith("PixelsPerInch = 96", "PixelsPerInch = 48").replace(DesignedLayout().find("Font.Height = -11"),
                                                                   17, "Font.Height = 822");
  headless::Post([&] {
    ASSERT_EQ(headless::Forms().size(), 1u);
    const headless::Form& form = *headless::Forms()[0];
    EXPECT_EQ(form.clientArea.width(), 8192);
    EXPECT_EQ(form.clientArea.height(), 8192);
    ASSERT_EQ(form.buttons.size(), 1u);
    EXPECT_LE(form.buttons[0]->width, 8192);
    EXPECT_LE(form.buttons[0]->height, 8192);
  });
  EXPECT_EQ(RunParabola(), 0);
  EXPECT_TRUE(headless::ErrorBoxes().empty());
}

TEST_F(Components, ATimerTheSystemCannotGiveIsAReadErrorOfOnTimer) {
  headless::Settings().timersAvailable = 0;
  headless::Post([] { ADD_FAILURE() << "the loop ran"; });
  EXPECT_EQ(RunParabola(), 1);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_TRUE(headless::Forms().empty());
  const std::string text = StartupError();
  EXPECT_TRUE(std::regex_match(text, std::regex("Exception EReadError in module parabola at [0-9A-F]{16}\\.\n"
                                                "Error reading Timer1\\.OnTimer \\(TFORM1 line 27\\): "
                                                "Not enough timers available")))
      << text;
}

TEST_F(Components, AWindowTheSystemRefusesIsAnApplicationError) {
  headless::Settings().windowsAvailable = false;
  EXPECT_EQ(RunParabola(), 1);
  EXPECT_EQ(Form1, nullptr);
  const std::string text = StartupError();
  EXPECT_TRUE(std::regex_match(text, std::regex("Exception EOutOfResources in module parabola at [0-9A-F]{16}\\.\n"
                                                "Error creating window")))
      << text;
}

// Fitting the layout to the screen: the font follows the pixels per inch,
// then everything follows the font's measured height (against 13).
TEST_F(Components, TheLayoutIsScaledToTheScreenWhenLoaded) {
  const struct {
    int pixelsPerInch, textHeight;
    int fontHeight, clientWidth, clientHeight, left, top, width, height;
  } cases[] = {
      {96, 13, -11, 442, 384, 8, 352, 75, 25},     // as designed: nothing changes
      {96, 15, -11, 510, 443, 9, 406, 87, 29},     // another font on the same screen
      {120, 16, -14, 544, 473, 10, 433, 92, 31},   // 5/4 of the designed resolution
      {144, 19, -17, 646, 561, 12, 514, 109, 37},  // 3/2
      {192, 26, -22, 884, 768, 16, 704, 150, 50},  // twice
      {72, 10, -8, 340, 295, 6, 271, 58, 19},      // 3/4
      {144, 13, -17, 442, 384, 8, 352, 75, 25},    // a font that measures as designed
  };
  for (const auto& c : cases) {
    SetUp();
    headless::Settings().pixelsPerInch = c.pixelsPerInch;
    std::vector<int> measured;
    headless::Settings().textHeight = [&](const FontSpec& font) {
      measured.push_back(font.height);
      return c.textHeight;
    };
    std::string trace = std::to_string(c.pixelsPerInch) + " dpi, text height " + std::to_string(c.textHeight);
    headless::Post([&] {
      const headless::Form& form = *headless::Forms()[0];
      const headless::Button& button = *form.buttons[0];
      EXPECT_EQ(form.clientArea.width(), c.clientWidth) << trace;
      EXPECT_EQ(form.clientArea.height(), c.clientHeight) << trace;
      EXPECT_EQ(std::make_tuple(button.left, button.top, button.width, button.height),
                std::make_tuple(c.left, c.top, c.width, c.height))
          << trace;
      EXPECT_EQ(button.font.height, c.fontHeight) << trace;
    });
    EXPECT_EQ(RunParabola(), 0) << trace;
    EXPECT_EQ(measured, std::vector<int>{c.fontHeight}) << trace;
  }
}

// A handler's error is reported in a box captioned with the title; the loop
// and the timer go on, and the next ticks are handled.
TEST_F(Components, AnErrorInAHandlerIsReportedAndTheProgramGoesOn) {
  int ticks = 0;
  char name[] = "/opt/demo/DEMO.V2";
  char* argv[] = {name, nullptr};
  static std::function<void()> program;
  program = [&] {
    TForm* form = nullptr;
    Application->CreateForm(form);
    auto* timer = form->CreateComponent<TTimer>();
    timer->SetInterval(100);
    timer->SetOnTimer([&](TObject* sender) {
      EXPECT_EQ(sender, timer);
      if (++ticks == 1) throw EOutOfResources("the handler failed");
    });
    for (int k = 0; k < 3; ++k) headless::Tick(*headless::Timers()[0]);
    Application->Run();
  };
  EXPECT_EQ(RunApplication(1, argv, kProgram, [] { program(); }), 0);
  EXPECT_EQ(ticks, 3);
  ASSERT_EQ(headless::ErrorBoxes().size(), 1u);
  EXPECT_EQ(headless::ErrorBoxes()[0].caption, "Demo");
  EXPECT_EQ(headless::ErrorBoxes()[0].text, "the handler failed");
}

TEST_F(Components, ClosingTheMainFormEndsTheProgramAndAnotherFormDoesNot) {
  char name[] = "parabola";
  char* argv[] = {name, nullptr};
  int ticksAfterClosingTheSecond = 0;
  static std::function<void()> program;
  program = [&] {
    TForm* main = nullptr;
    TForm* second = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), main);
    auto* timer = main->CreateComponent<TTimer>();
    timer->SetInterval(100);
    timer->SetOnTimer([&](TObject*) { ++ticksAfterClosingTheSecond; });
    headless::AskToClose(*headless::Forms()[1]);
    headless::Tick(*headless::Timers()[0]);
    headless::AskToClose(*headless::Forms()[0]);
    headless::Tick(*headless::Timers()[0]);
    Application->Run();
  };
  EXPECT_EQ(RunApplication(1, argv, kProgram, [] { program(); }), 0);
  EXPECT_EQ(ticksAfterClosingTheSecond, 1);
}

// An icon file with one 2 x 2 picture: red, green / blue, and white at half
// opacity; the format's bottom row comes first.
std::string TwoByTwoIcon() {
  std::string icon = std::string("\0\0\1\0\1\0", 6);
  const auto put32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  std::string bitmap;
  put32(bitmap, 40);
  put32(bitmap, 2);
  put32(bitmap, 4);
  bitmap += std::string("\1\0\x20\0", 4);  // one plane, 32 bits
  for (int i = 0; i < 6; ++i) put32(bitmap, 0);
  bitmap += std::string(
      "\xFF\0\0\xFF"
      "\xFF\xFF\xFF\x80",
      8);  // bottom row: blue, half-white
  bitmap += std::string(
      "\0\0\xFF\xFF"
      "\0\x80\0\xFF",
      8);                          // top row: red, green
  bitmap += std::string(8, '\0');  // the mask
  icon += std::string("\2\2\0\0\1\0\x20\0", 8);
  put32(icon, static_cast<std::uint32_t>(bitmap.size()));
  put32(icon, 22);
  return icon + bitmap;
}

TEST(Icons, TheBitmapsOfAnIconFileAreRead) {
  const auto images = DecodeIcon(TwoByTwoIcon());
  ASSERT_EQ(images.size(), 1u);
  const PixelImage& image = images[0];
  ASSERT_EQ(std::make_pair(image.width(), image.height()), std::make_pair(2, 2));
  EXPECT_EQ(image.At(0, 0), clRed);
  EXPECT_EQ(image.At(1, 0), clGreen);
  EXPECT_EQ(image.At(0, 1), 0xFF0000u);
  EXPECT_EQ(image.At(1, 1) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(OpacityOf(image.At(1, 1)), 0x80);
  EXPECT_EQ(OpacityOf(image.At(0, 0)), 255);
}

TEST(Icons, WhatIsNotAReadableBitmapIsLeftOut) {
  const std::string icon = TwoByTwoIcon();
  auto changed = [&](std::size_t at, char value) {
    std::string copy = icon;
    copy[at] = value;
    return copy;
  };
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"nothing", ""},
      {"a cursor file", changed(2, 2)},
      {"cut in the directory", icon.substr(0, 10)},
      {"cut in the picture", icon.substr(0, icon.size() - 20)},
      {"a picture past the end", changed(18, 0x7F)},
      {"24 bits a pixel", changed(22 + 14, 24)},
      {"compressed", changed(22 + 16, 3)},
      {"a PNG picture", changed(22, '\x89')},
  };
  for (const auto& c : cases) {
    const auto images = DecodeIcon(c.data);
    EXPECT_TRUE(images.empty()) << c.what;
  }
  // A directory that promises more pictures than the file holds still gives
  // the one it has.
  EXPECT_EQ(DecodeIcon(changed(4, 9)).size(), 1u);
}

// An icon file of square 32-bit pictures of these sizes, each entry naming
// the picture `pictureOf` gives (by its index among the sizes).
std::string IconOf(const std::vector<int>& sizes, const std::function<std::size_t(std::size_t)>& pictureOf) {
  const auto put32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  std::vector<std::string> bitmaps;
  for (const int size : sizes) {
    std::string bitmap;
    put32(bitmap, 40);
    put32(bitmap, static_cast<std::uint32_t>(size));
    put32(bitmap, static_cast<std::uint32_t>(size * 2));
    bitmap += std::string("\1\0\x20\0", 4);
    for (int i = 0; i < 6; ++i) put32(bitmap, 0);
    bitmap += std::string(static_cast<std::size_t>(size) * size * 4, '\x40');  // the pixels, grey
    bitmap += std::string(static_cast<std::size_t>((size + 31) / 32 * 4) * size, '\0');  // the mask
    bitmaps.push_back(std::move(bitmap));
  }
  std::vector<std::size_t> offsets;
  std::size_t at = 6 + 16 * sizes.size();
  for (const std::string& bitmap : bitmaps) {
    offsets.push_back(at);
    at += bitmap.size();
  }
  std::string icon = std::string("\0\0\1\0", 4);
  icon += static_cast<char>(sizes.size() & 0xFF);
  icon += static_cast<char>(sizes.size() >> 8);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::size_t picture = pictureOf(i);
    icon += std::string("\0\0\0\0\1\0\x20\0", 8);
    put32(icon, static_cast<std::uint32_t>(bitmaps[picture].size()));
    put32(icon, static_cast<std::uint32_t>(offsets[picture]));
  }
  for (const std::string& bitmap : bitmaps) icon += bitmap;
  return icon;
}

TEST(Icons, EachPictureIsReadOnceAndTheTotalIsBounded) {
  // 40 entries, all naming the first 256 x 256 picture: one picture read.
  const auto same = DecodeIcon(IconOf(std::vector<int>(40, 256), [](std::size_t) { return 0; }));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].width(), 256);
  // Distinct pictures are all read...
  EXPECT_EQ(DecodeIcon(IconOf({16, 32, 48, 256}, [](std::size_t i) { return i; })).size(), 4u);
  // ... up to 4 Mi pixels in all: four 1024 x 1024 pictures are taken, a
  // fifth makes the file one this program does not take.
  EXPECT_EQ(DecodeIcon(IconOf(std::vector<int>(4, 1024), [](std::size_t i) { return i; })).size(), 4u);
  EXPECT_TRUE(DecodeIcon(IconOf(std::vector<int>(5, 1024), [](std::size_t i) { return i; })).empty());
}

// Who the program is reaches the system through the runtime alone.
TEST_F(Components, TheProgramsIdentityReachesTheSystemThroughTheCore) {
  headless::Settings().resources["ICON"] = TwoByTwoIcon();
  EXPECT_EQ(RunParabola(), 0);
  const headless::Application& application = headless::TheApplication();
  EXPECT_EQ(application.title, "parabola");
  EXPECT_EQ(application.windowClass, "parabola");
  EXPECT_EQ(application.iconName, "ICON");
  EXPECT_EQ(application.language, "ru");
  ASSERT_EQ(application.icon.size(), 1u);
  EXPECT_EQ(application.icon[0].At(1, 0), clGreen);
}

// The title and the module errors name: the executable's name, or the
// program's title where it is no file of its own (a page).
TEST_F(Components, AProgramThatIsNoFileGoesByItsTitle) {
  for (const bool isAFile : {true, false}) {
    SetUp();
    headless::Settings().programIsAFile = isAFile;
    headless::Settings().resources["TFORM1"] = LayoutWith("TabOrder = 0", "TabOrdr = 0");
    EXPECT_EQ(RunParabola(), 1);
    EXPECT_EQ(headless::TheApplication().title, isAFile ? "parabola" : "Parabola");
    EXPECT_NE(StartupError().find(isAFile ? " in module parabola " : " in module Parabola "), std::string::npos)
        << StartupError();
  }
}

TEST_F(Components, HelpAndVersionAreAnsweredWhereTheSystemHasACommandLine) {
  const struct {
    const char* option;
    bool commandLine;
    const char* expected;  // what standard output must hold; empty: nothing, and the program runs
  } cases[] = {
      {"--version", true, "parabola 1.0\n"},
      {"--help", true,
       "usage: demo [-x]\n\nTurns.\n\n  -x   the system's own\n"
       "  --help              show this and end\n  --version           show the version and end\n"},
      {"--version", false, ""},
      {"--help", false, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.commandLine) headless::Settings().commandLine = backend::CommandLine{"[-x]", "  -x   the system's own\n"};
    char name[] = "/usr/bin/demo";
    std::string option = c.option;
    char* argv[] = {name, option.data(), nullptr};
    testing::internal::CaptureStdout();
    bool ran = false;
    static bool* started;
    started = &ran;
    EXPECT_EQ(RunApplication(2, argv, kProgram, [] { *started = true; }), 0) << c.option;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.option;
    EXPECT_EQ(ran, std::string(c.expected).empty()) << c.option;
  }
}

// The core tells the system after each event it handled, so that a system
// that keeps the pixels can show them.
TEST_F(Components, TheSystemHearsWhenEachEventIsHandled) {
  std::vector<int> counts;
  auto count = [&] { headless::Post([&] { counts.push_back(headless::TheApplication().eventsHandled); }); };
  headless::Post([&] {
    count();
    headless::Tick(*headless::Timers()[0]);
    count();
    headless::Click(*headless::Forms()[0]->buttons[0]);
    count();
  });
  EXPECT_EQ(RunParabola(), 0);
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2}));
}

TEST_F(Components, AFormMovedToAnotherScreenKeepsItsLayout) {
  int checked = 0;
  headless::Post([&] {
    EXPECT_EQ(Form1->ScreenPixelsPerInch(), 96);
    headless::MoveToScreen(*headless::Forms()[0], 192);
    headless::Post([&] {
      EXPECT_EQ(Form1->ScreenPixelsPerInch(), 192);
      EXPECT_EQ(headless::Forms()[0]->clientArea.width(), kDesignedClientWidth);
      EXPECT_EQ(Form1->Button1->Width(), 75);
      ++checked;
    });
  });
  EXPECT_EQ(RunParabola(), 0);
  EXPECT_EQ(checked, 1);
}

// Where the system runs the loop (a browser), the program outlives the
// runtime's return and is ended by the system once it has terminated.
TEST_F(Components, WhereTheSystemRunsTheLoopTheProgramLivesOnUntilItTerminates) {
  headless::Settings().systemRunsTheLoop = true;
  EXPECT_EQ(RunParabola(), 0);
  ASSERT_EQ(headless::Forms().size(), 1u);
  EXPECT_NE(Application, nullptr);
  headless::Tick(*headless::Timers()[0]);
  headless::Post([] { EXPECT_EQ(headless::Forms()[0]->repaints, 1); });
  headless::AskToClose(*headless::Forms()[0]);
  headless::Post([] { ADD_FAILURE() << "an event after the program ended"; });
  EXPECT_TRUE(headless::RunSystemLoop());
  EXPECT_TRUE(headless::Forms().empty());
  EXPECT_TRUE(headless::Timers().empty());
  EXPECT_EQ(Application, nullptr);
  EXPECT_EQ(headless::TheApplication().eventsHandled, 2);
}

}  // namespace
