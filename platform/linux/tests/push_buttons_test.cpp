// The drawn push buttons' press, without a display: what pointer, touch and
// keys do to the look, the clicks and the screen reader's states.
#include "platform/linux/push_buttons.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backend {
namespace {

using accessibility::State;

// Makes PushButton's Name and Place public, so that a test can place and caption a button itself.
class TestButton final : public PushButton {
 public:
  TestButton(PushButtons& buttons, accessibility::Object& window, std::function<void()> onClick)
      : PushButton(buttons, window, std::move(onClick)) {}
  using PushButton::Name;
  using PushButton::Place;
};

// A form with two buttons side by side; the first has the keyboard.
class PushButtonsTest : public testing::Test {
 protected:
  // Each Place asks for a redraw through the callback in buttons_, so the list is emptied last: a
  // test then counts from zero and finds only what its own steps redrew.
  PushButtonsTest() {
    // Place takes left, top, width and height, and the right and bottom edges lie outside: 10 + 50
    // = 60, so x = 59 is the last column inside and x = 60 is already beside the button.
    first_.Place(10, 10, 50, 20);    // 10..59 x 10..29
    second_.Place(100, 10, 50, 20);  // 100..149 x 10..29
    redrawn_.clear();
  }

  // The order of these members matters. They are destroyed from the last to the first, so both
  // buttons go while buttons_ and window_, which they were given by reference, still exist, and
  // buttons_ goes before the list its callback writes to.
  accessibility::Object window_{accessibility::Role::Frame, nullptr};
  std::vector<Rect> redrawn_;
  // How many redraws came with `now` set, that is, were to be shown at once; a subset of the
  // entries in redrawn_.
  int shownNow_ = 0;
  PushButtons buttons_{[this](const Rect& area, bool now) {
    redrawn_.push_back(area);
    shownNow_ += now ? 1 : 0;
  }};
  int firstClicks_ = 0, secondClicks_ = 0;
  // Built before second_, and the tests below count on it: this is the button expected to have the
  // focus when the form gets the keyboard.
  TestButton first_{buttons_, window_, [this] { ++firstClicks_; }};
  TestButton second_{buttons_, window_, [this] { ++secondClicks_; }};
};

// Each case: steps, and after each what the first button looks like; then
// how often each button clicked.
struct Step {
  // Gets the fixture's buttons_. The steps that open or close a box ignore it, since BoxOpened and
  // BoxClosed are static.
  std::function<void(PushButtons&)> input;
  // The look expected after the step, of the first button only. A press on the second shows up
  // here as false and is proved by secondClicks.
  bool firstPressed;
};
// All cases run one after another on the same two buttons, so a case must let go of what it
// pressed and close the box it opened, or the next one starts from a wrong state.
struct Case {
  const char* what;
  // Set once before the steps; a step may still change it, as the case does where the form loses
  // the keyboard.
  bool focused;  // the form has the keyboard
  std::vector<Step> steps;
  // Totals for this case alone, compared after its last step, not step by step.
  int firstClicks, secondClicks;
};

const KeyModifiers kNone{}, kAlt{.alt = true}, kShift{.shift = true};

// Plays each case on the fixture and checks the look after every step, then the clicks. Take
// "dragged out and back in": (20, 20) presses, (20, 40) is below the bottom edge at 30 and lifts
// the look, (59, 29) is the last pixel inside and presses again, and the release there makes one
// click.
TEST_F(PushButtonsTest, PressesAndClicks) {
  const Case cases[] = {
      {"pressed and released inside",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true}, {[](PushButtons& b) { b.PointerUp(); }, false}},
       1,
       0},
      {"released outside",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.PointerMoved(70, 20); }, false},
        {[](PushButtons& b) { b.PointerUp(); }, false}},
       0,
       0},
      {"dragged out and back in",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.PointerMoved(20, 40); }, false},
        {[](PushButtons& b) { b.PointerMoved(59, 29); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, false}},
       1,
       0},
      {"dragged onto the other button, which stays up",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.PointerMoved(120, 20); }, false},
        {[](PushButtons& b) { b.PointerUp(); }, false}},
       0,
       0},
      {"pressed beside the buttons, released on one",
       false,
       {{[](PushButtons& b) { b.PointerDown(5, 5); }, false},
        {[](PushButtons& b) { b.PointerMoved(20, 20); }, false},
        {[](PushButtons& b) { b.PointerUp(); }, false}},
       0,
       0},
      {"the pointer left the form while pressed, then came back",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.PointerLeft(); }, false},
        {[](PushButtons& b) { b.PointerMoved(20, 20); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, false}},
       1,
       0},
      {"a touch: down, out, back and up",
       false,
       {{[](PushButtons& b) { b.TouchDown(7, 20, 20); }, true},
        {[](PushButtons& b) { b.TouchMoved(7, 80, 20); }, false},
        {[](PushButtons& b) { b.TouchMoved(7, 30, 15); }, true},
        {[](PushButtons& b) { b.TouchUp(7); }, false}},
       1,
       0},
      {"a touch cancelled",
       false,
       {{[](PushButtons& b) { b.TouchDown(7, 20, 20); }, true}, {[](PushButtons& b) { b.TouchCancelled(7); }, false}},
       0,
       0},
      {"a second touch point and the pointer change nothing while one holds it",
       false,
       {{[](PushButtons& b) { b.TouchDown(7, 20, 20); }, true},
        {[](PushButtons& b) { b.TouchDown(8, 120, 20); }, true},
        {[](PushButtons& b) { b.TouchMoved(8, 500, 500); }, true},
        {[](PushButtons& b) { b.TouchUp(8); }, true},
        {[](PushButtons& b) { b.PointerDown(120, 20); }, true},
        {[](PushButtons& b) { b.PointerMoved(500, 500); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, true},
        {[](PushButtons& b) { b.TouchUp(7); }, false}},
       1,
       0},
      {"the other button by the pointer",
       false,
       {{[](PushButtons& b) { b.PointerDown(120, 20); }, false}, {[](PushButtons& b) { b.PointerUp(); }, false}},
       0,
       1},
      {"Space held: pressed until let go, its repeats no clicks",
       true,
       {{[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, false}},
       1,
       0},
      {"Space with Alt is the window menu's, not the button's",
       true,
       {{[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kAlt); }, false},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, false}},
       0,
       0},
      {"Space held while the form loses the keyboard: no click",
       true,
       {{[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.KeyboardFocus(false); }, false},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, false}},
       0,
       0},
      {"Space while the pointer holds the button, and the pointer while Space does",
       true,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, false},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, true},
        {[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, true},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, false}},
       2,
       0},
      {"Enter clicks at once, each time it comes",
       true,
       {{[](PushButtons& b) { b.KeyDown(ButtonKey::Enter, kNone); }, false},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Enter, kNone); }, false},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Enter); }, false}},
       2,
       0},
      {"Enter with Shift, and other keys, do nothing",
       true,
       {{[](PushButtons& b) { b.KeyDown(ButtonKey::Enter, kShift); }, false},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Other, kNone); }, false},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Other); }, false}},
       0,
       0},
      {"a box open: nothing presses or clicks",
       true,
       {{[](PushButtons&) { PushButtons::BoxOpened(); }, false},
        {[](PushButtons& b) { b.PointerDown(20, 20); }, false},
        {[](PushButtons& b) { b.PointerUp(); }, false},
        {[](PushButtons& b) { b.TouchDown(1, 20, 20); }, false},
        {[](PushButtons& b) { b.TouchUp(1); }, false},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Space, kNone); }, false},
        {[](PushButtons& b) { b.KeyUp(ButtonKey::Space); }, false},
        {[](PushButtons& b) { b.KeyDown(ButtonKey::Enter, kNone); }, false},
        {[](PushButtons&) { PushButtons::BoxClosed(); }, false}},
       0,
       0},
      {"a box opened during a press: it ends without a click",
       false,
       {{[](PushButtons& b) { b.PointerDown(20, 20); }, true},
        {[](PushButtons&) { PushButtons::BoxOpened(); }, true},
        {[](PushButtons& b) { b.PointerUp(); }, false},
        {[](PushButtons&) { PushButtons::BoxClosed(); }, false}},
       0,
       0},
  };
  for (const Case& c : cases) {
    // Names the case in the message of any check that fails below, since the step number alone
    // does not tell which case it was.
    SCOPED_TRACE(c.what);
    // The fixture is built once for the whole table, so clicks of the case before would otherwise
    // be added to this one's.
    firstClicks_ = secondClicks_ = 0;
    // Overrides whatever focus the case before left behind; the key cases need true, because they
    // press the button that has the keyboard.
    buttons_.KeyboardFocus(c.focused);
    int step = 0;
    for (const Step& s : c.steps) {
      s.input(buttons_);
      // The look and the screen reader's state are compared with the same expected value, so the
      // two can't drift apart unnoticed.
      EXPECT_EQ(buttons_.StateOf(first_).pressed, s.firstPressed) << "after step " << step;
      EXPECT_EQ(first_.node().Has(State::Pressed), s.firstPressed) << "the screen reader, after step " << step;
      // Fails only if both are down. Where the first is expected up the second may well be
      // pressed, as in the case that clicks the other button.
      EXPECT_FALSE(s.firstPressed && buttons_.StateOf(second_).pressed) << "one press at a time, step " << step;
      ++step;
    }
    EXPECT_EQ(firstClicks_, c.firstClicks);
    EXPECT_EQ(secondClicks_, c.secondClicks);
    // Whether a box is open is not kept in buttons_ but shared by the whole process, so one left
    // open would block the presses of all later cases and tests. That is why this check ends the
    // test.
    ASSERT_FALSE(PushButtons::BoxOpen());
  }
}

// Focus follows the form's keyboard: given to the form it shows on the first button alone, taken
// from the form it leaves that one too, both in the look and for the screen reader.
TEST_F(PushButtonsTest, TheFirstButtonHasTheKeyboardWhileTheFormHasIt) {
  buttons_.KeyboardFocus(true);
  EXPECT_TRUE(buttons_.StateOf(first_).focused);
  EXPECT_TRUE(first_.node().Has(State::Focused));
  EXPECT_FALSE(buttons_.StateOf(second_).focused);
  EXPECT_FALSE(second_.node().Has(State::Focused));
  // Has to stop the test when it fails, because back() of an empty vector is undefined.
  ASSERT_FALSE(redrawn_.empty());
  EXPECT_EQ(redrawn_.back(), first_.bounds());
  buttons_.KeyboardFocus(false);
  EXPECT_FALSE(buttons_.StateOf(first_).focused);
  EXPECT_FALSE(first_.node().Has(State::Focused));
}

// What changes is drawn again where it is, and input's changes are shown at
// once; placing and naming (the core's doing) are not.
TEST_F(PushButtonsTest, RedrawsWhereTheLookChanges) {
  // Goes through the counts step by step: the press redraws once, the move within the button not
  // at all, the release once more, which makes two entries, both shown at once.
  buttons_.PointerDown(120, 20);
  ASSERT_EQ(redrawn_.size(), 1u);
  EXPECT_EQ(redrawn_[0], second_.bounds());
  buttons_.PointerMoved(121, 21);  // still inside: no change
  EXPECT_EQ(redrawn_.size(), 1u);
  buttons_.PointerUp();
  ASSERT_EQ(redrawn_.size(), 2u);
  EXPECT_EQ(shownNow_, 2);
  // Place and Name together bring the list from two entries to four. The third is the new place,
  // 10 + 60 = 70 by 40 + 25 = 65, and shownNow_ stays at 2 because neither of them sets `now`.
  first_.Place(10, 40, 60, 25);
  first_.Name("caption");
  ASSERT_EQ(redrawn_.size(), 4u);
  EXPECT_EQ(redrawn_[2], (Rect{10, 40, 70, 65}));
  EXPECT_EQ(shownNow_, 2);
  EXPECT_EQ(first_.caption(), "caption");
  EXPECT_EQ(first_.node().name(), "caption");
  EXPECT_EQ(first_.node().bounds(), (Rect{10, 40, 70, 65}));
}

// A negative width or height counts as 0, so the right edge equals the left and the bottom the
// top. Such a button contains no point, and a press on its own corner (10, 10) finds nothing.
TEST_F(PushButtonsTest, ANegativeSizeIsNone) {
  first_.Place(10, 10, -5, -1);
  EXPECT_EQ(first_.bounds(), (Rect{10, 10, 10, 10}));
  buttons_.PointerDown(10, 10);
  EXPECT_FALSE(buttons_.StateOf(first_).pressed);
}

// The screen reader's action clicks, but not while a box is open.
TEST_F(PushButtonsTest, TheScreenReadersActionClicks) {
  // Calls the action with no pointer or key before it: the click needs no press.
  second_.node().action();
  EXPECT_EQ(secondClicks_, 1);
  PushButtons::BoxOpened();
  // Comes between BoxOpened and BoxClosed, so the count must still be 1 at the end.
  second_.node().action();
  PushButtons::BoxClosed();
  EXPECT_EQ(secondClicks_, 1);
}

// A click that takes the button away, and a button gone while pressed.
TEST_F(PushButtonsTest, AButtonMayGoDuringItsPress) {
  {
    // The inner block destroys this button while the pointer still holds it down; the release then
    // comes after it is gone.
    auto third = std::make_unique<TestButton>(buttons_, window_, [] {});
    third->Place(200, 10, 20, 20);
    buttons_.PointerDown(210, 20);
    EXPECT_TRUE(buttons_.StateOf(*third).pressed);
  }
  buttons_.PointerUp();  // nothing pressed any more: no click, no crash
  // A new press has to work at once. Had the vanished button's press been kept, this one would be
  // ignored, as only one press is held at a time.
  buttons_.PointerDown(20, 20);
  EXPECT_TRUE(buttons_.StateOf(first_).pressed);
  buttons_.PointerUp();
  EXPECT_EQ(firstClicks_, 1);

  std::unique_ptr<TestButton> gone;
  // The handler destroys the very button whose click is running, so the code that called it must
  // not use the button once the handler returns.
  gone = std::make_unique<TestButton>(buttons_, window_, [&gone] { gone.reset(); });
  gone->Place(200, 10, 20, 20);
  buttons_.PointerDown(210, 20);
  buttons_.PointerUp();
  EXPECT_EQ(gone, nullptr);
  // Only first_ and second_ are left: a button destroyed during its press or its click is off the
  // list as well.
  EXPECT_EQ(buttons_.all().size(), 2u);
}

}  // namespace
}  // namespace backend
