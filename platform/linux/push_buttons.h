// The push buttons a Linux form draws itself, and the one press they share,
// written once for the X11 and the Wayland window. A backend paints each
// button in its state (StateOf) into its pixels and hands the form's input
// here in the form's device pixels; this decides what is pressed, what has the
// keyboard and when a button clicks, keeps the screen reader's node of each
// button (name, place, the pressed and focused states, the click action)
// and asks the backend to draw again the area whose look changed.
//
// The press, as a system's push button has it:
//  - the primary pointer button or the first touch point down on a button
//    presses it; the look follows the pointer out and back in; released
//    inside, it clicks; a cancelled touch ends it without a click;
//  - Space (without Alt) on the button that has the keyboard presses it
//    while held (the key's repeats change nothing) and clicks as it is let
//    go; Enter clicks at once (ButtonClicksWith);
//  - one press at a time: the others wait until it ends;
//  - while a modal box is open (gModalBoxes) nothing presses or clicks, and
//    a press that was under way ends without a click.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/rect.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/shared/button_keys.h"

namespace backend {

class PushButtons;

// How a button is drawn now.
struct ButtonState {
  bool pressed = false;  // sunk
  bool focused = false;  // has the keyboard: the focus mark
  bool operator==(const ButtonState&) const = default;
};

// One button: its place in the form, its caption, what a click does.
class PushButton {
 public:
  PushButton(PushButtons& buttons, accessibility::Object& window, std::function<void()> onClick);
  virtual ~PushButton();
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;

  const Rect& bounds() const { return bounds_; }
  const std::string& caption() const { return caption_; }
  accessibility::Object& node() { return node_; }

 protected:
  // Keeps the place (a negative size counts as none) or the caption, tells
  // the screen reader and has the form draw the buttons there again.
  void Place(int left, int top, int width, int height);
  void Name(const std::string& utf8);

 private:
  friend class PushButtons;
  PushButtons& buttons_;
  std::function<void()> onClick_;
  accessibility::Object node_;
  Rect bounds_{};
  std::string caption_;
};

class PushButtons {
 public:
  // `redraw` draws the buttons in that area (the form's device pixels)
  // again; `now` where input changed them, outside the core's events, so
  // that a backend which shows its store after each of those shows them
  // at once.
  explicit PushButtons(std::function<void(const Rect& area, bool now)> redraw) : redraw_(std::move(redraw)) {}
  PushButtons(const PushButtons&) = delete;
  PushButtons& operator=(const PushButtons&) = delete;

  const std::vector<PushButton*>& all() const { return buttons_; }
  ButtonState StateOf(const PushButton& button) const;

  // The primary pointer button and where the pointer is.
  void PointerDown(int x, int y);
  void PointerMoved(int x, int y);
  void PointerUp();
  void PointerLeft();  // gone from the form
  // Touch points, by the compositor's ids.
  void TouchDown(std::int32_t id, int x, int y);
  void TouchMoved(std::int32_t id, int x, int y);
  void TouchUp(std::int32_t id);
  void TouchCancelled(std::int32_t id);
  // Keys, while the form has the keyboard; a held key's repeats come as
  // further KeyDowns.
  void KeyDown(ButtonKey key, KeyModifiers modifiers);
  void KeyUp(ButtonKey key);
  void KeyboardFocus(bool has);
  // The window's modal boxes: one opened or closed.
  static void BoxOpened() { ++gModalBoxes; }
  static void BoxClosed() { --gModalBoxes; }
  static bool BoxOpen() { return gModalBoxes > 0; }

 private:
  friend class PushButton;
  // What holds the pressed button down.
  enum class By { Pointer, Touch, Space };

  void Add(PushButton* button);
  void Remove(PushButton* button);
  void Changed(const Rect& area, bool now = true);
  // The button that has the keyboard: the first, as the form's only one.
  PushButton* Focus() const { return buttons_.empty() ? nullptr : buttons_.front(); }
  PushButton* At(int x, int y) const;
  void Press(PushButton* button, By by);
  void Follow(bool inside);
  // Ends the press; clicks where it ended inside and no box is open.
  void EndPress(bool click);
  static void Click(PushButton& button);

  static inline int gModalBoxes = 0;

  std::function<void(const Rect&, bool)> redraw_;
  std::vector<PushButton*> buttons_;
  PushButton* pressed_ = nullptr;  // until the press ends
  By by_ = By::Pointer;
  std::int32_t touch_ = 0;  // the touch point that holds it, by Touch
  bool inside_ = false;     // the pointer or touch point is over it
  bool focused_ = false;    // the form has the keyboard
};

}  // namespace backend
