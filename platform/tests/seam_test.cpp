// The seam's contract, as a table of cases any backend that runs without a
// display can be put through: here the headless one. Each case talks to the
// backend only through platform/backend.h.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/backend.h"

namespace {

using backend::Backend;

// The name doubles as the test's name once its punctuation is replaced. A fatal assertion in
// `check` leaves only that function, which is why it returns void.
struct SeamCase {
  const char* name;
  std::function<void(Backend&)> check;
};

// What the client area holds, where the backend can tell.
std::optional<TColor> Shown(const backend::FormPeer& form, int x, int y) { return form.ReadPixel(x, y); }

const SeamCase kSeamCases[] = {
    {"a repaint erases the client area to the form colour",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       ASSERT_TRUE(form);
       form->SetClientSize(20, 10);
       form->SetColor(0x123456);
       // Written before the repaint, so that finding the form colour here afterwards proves the
       // erase. The other point read, 19,9, is the last pixel of a 20 by 10 area.
       form->WritePixel(3, 4, clRed);
       form->Repaint();
       EXPECT_EQ(Shown(*form, 3, 4), 0x123456u);
       EXPECT_EQ(Shown(*form, 19, 9), 0x123456u);
     }},
    {"a pixel lands where it is written, and only there",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       form->SetClientSize(20, 10);
       form->SetColor(kDefaultButtonFace);
       form->Repaint();
       form->WritePixel(5, 6, clGreen);
       EXPECT_EQ(Shown(*form, 5, 6), clGreen);
       // The neighbours to the right and above must keep the background, which catches a write
       // that spills over.
       EXPECT_EQ(Shown(*form, 6, 6), kDefaultButtonFace);
       EXPECT_EQ(Shown(*form, 5, 5), kDefaultButtonFace);
     }},
    {"points outside the client area are dropped",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       form->SetClientSize(4, 3);
       form->SetColor(kDefaultButtonFace);
       form->Repaint();
       // One point just past each edge, then the extremes of int. In a buffer stored row by row an
       // unchecked 4,0 would land on 0,1, so all twelve pixels are read back afterwards. The least
       // int is spelled as a subtraction because 2147483648 alone does not fit an int.
       for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-2147483647 - 1, 2147483647}}) {
         form->WritePixel(x, y, clRed);
       }
       for (int y = 0; y < 3; ++y)
         for (int x = 0; x < 4; ++x) EXPECT_EQ(Shown(*form, x, y), kDefaultButtonFace) << x << "," << y;
     }},
    {"growing keeps the pixels and fills the new strips with the form colour",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       form->SetColor(0x0000AA);
       form->SetClientSize(10, 10);
       form->Repaint();
       form->WritePixel(9, 9, clRed);
       // Setting the colour alone must not recolour what is already shown: 0,0 keeps the old one.
       // The growth adds columns 10 to 14 and rows 10 and 11, and 14,0 and 0,11 sample one strip
       // each.
       form->SetColor(0x00AA00);  // a new colour: the new strips take it
       form->SetClientSize(15, 12);
       EXPECT_EQ(Shown(*form, 9, 9), clRed);
       EXPECT_EQ(Shown(*form, 0, 0), 0x0000AAu);
       EXPECT_EQ(Shown(*form, 14, 0), 0x00AA00u);
       EXPECT_EQ(Shown(*form, 0, 11), 0x00AA00u);
     }},
    {"shrinking and growing again shows the form colour where the window was cut",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       form->SetColor(kDefaultButtonFace);
       form->SetClientSize(10, 10);
       form->Repaint();
       form->WritePixel(8, 8, clRed);
       form->WritePixel(2, 2, clRed);
       form->SetClientSize(5, 5);
       form->SetClientSize(10, 10);
       // 2,2 lies inside the 5 by 5 that remained and survives; 8,8 was cut off, so its old red
       // must not come back.
       EXPECT_EQ(Shown(*form, 2, 2), clRed);
       EXPECT_EQ(Shown(*form, 8, 8), kDefaultButtonFace);
     }},
    {"controls and timers come and go in the contract's order",
     [](Backend& system) {
       auto form = system.CreateFormPeer({});
       auto button = system.CreateButtonPeer(*form, [] {});
       ASSERT_TRUE(button);
       button->SetBounds(1, 2, 30, 20);
       button->SetCaption("рисовать & co");
       button->SetFont({"MS Sans Serif", -11});
       auto timer = system.CreateTimerPeer([] {});
       ASSERT_TRUE(timer);
       EXPECT_TRUE(timer->Start(100));
       EXPECT_TRUE(timer->Start(50));  // a restart replaces the running timer
       timer->Stop();
       timer->Stop();  // stopping twice is harmless
       // The button goes before the form it was created on.
       button.reset();
       form.reset();
     }},
    {"the designed font measures in proportion to its height",
     [](Backend& system) {
       const int designed = system.TextHeight({"MS Sans Serif", -11});
       const int doubled = system.TextHeight({"MS Sans Serif", -22});
       EXPECT_GT(designed, 0);
       // Text heights are whole pixels, so rounding may put the doubled font slightly off: a
       // designed height of 13 allows 24 to 28.
       EXPECT_GE(doubled, designed * 2 - 2);
       EXPECT_LE(doubled, designed * 2 + 2);
     }},
    {"the screen's resolution is one screens have",
     [](Backend& system) {
       const int dpi = system.ScreenPixelsPerInch();
       // The bounds are half and five times the common 96 dots per inch.
       EXPECT_GE(dpi, 48);
       EXPECT_LE(dpi, 480);
     }},
    {"a resource that was never linked in is not found",
     [](Backend& system) { EXPECT_FALSE(system.ResourceData("NO SUCH RESOURCE")); }},
    {"the button face is a plain colour", [](Backend& system) { EXPECT_EQ(system.ButtonFace() & 0xFF000000u, 0u); }},
};

// Carries no state of its own; each entry of the table becomes one test through the parameter.
class Seam : public testing::TestWithParam<SeamCase> {};

TEST_P(Seam, HeadlessBackendKeepsTheContract) {
  Backend& system = backend::System();
  // Open runs once per case, so within one run of the program it is called repeatedly and must
  // report no error each time.
  ASSERT_EQ(system.Open(0, nullptr, "seam-test"), std::nullopt);
  GetParam().check(system);
}

// GoogleTest allows only letters, digits and underscores in these names, so "the screen's" becomes
// "the_screen_s". Case names must still differ after that. The cast to unsigned char is needed
// because isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Cases, Seam, testing::ValuesIn(kSeamCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
