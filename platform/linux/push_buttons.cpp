/*
 * Turns pointer, touch and key input into one shared press and the clicks that come of it. A down
 * event or Space goes through Press, moves go through Follow, and the release goes through
 * EndPress, which may call Click; Enter and the screen reader's action go to Click directly. Each
 * change of look passes through Changed, which updates the accessibility nodes before it asks for
 * the redraw.
 */
#include "platform/linux/push_buttons.h"

#include <algorithm>

namespace backend {

// --- A button.

PushButton::PushButton(PushButtons& buttons, accessibility::Object& window, std::function<void()> onClick)
    : buttons_(buttons), onClick_(std::move(onClick)), node_(accessibility::Role::PushButton, &window) {
  // A screen reader's click is a click: not while a box is open.
  node_.action = [this] { PushButtons::Click(*this); };
  // The list holds plain pointers, so `buttons` must outlive this object; the first one added is
  // the one Focus returns.
  buttons_.Add(this);
}
PushButton::~PushButton() { buttons_.Remove(this); }

void PushButton::Place(int left, int top, int width, int height) {
  // A negative size collapses onto the left or top edge: left 10, width -3 gives right 10.
  bounds_ = {left, top, left + std::max(width, 0), top + std::max(height, 0)};
  node_.SetBounds(bounds_);
  buttons_.Changed(bounds_, false);
}
void PushButton::Name(const std::string& utf8) {
  caption_ = utf8;
  node_.SetName(utf8);
  buttons_.Changed(bounds_, false);
}

// --- The form's buttons and the press.

void PushButtons::Add(PushButton* button) { buttons_.push_back(button); }
void PushButtons::Remove(PushButton* button) {
  std::erase(buttons_, button);
  // Without this, a later release or move would reach a destroyed button.
  if (pressed_ == button) pressed_ = nullptr;
}

ButtonState PushButtons::StateOf(const PushButton& button) const {
  // A press dragged off its button keeps pressed_ set but looks raised, since inside_ is then
  // false.
  return {.pressed = &button == pressed_ && inside_, .focused = focused_ && &button == Focus()};
}

// Tells the screen reader each button's look and has the backend draw the area.
void PushButtons::Changed(const Rect& area, bool now) {
  for (PushButton* button : buttons_) {
    const ButtonState look = StateOf(*button);
    button->node_.Set(accessibility::State::Pressed, look.pressed);
    button->node_.Set(accessibility::State::Focused, look.focused);
  }
  redraw_(area, now);
}

PushButton* PushButtons::At(int x, int y) const {
  for (PushButton* button : buttons_)
    if (button->bounds_.Contains(x, y)) return button;
  return nullptr;
}

void PushButtons::Press(PushButton* button, By by) {
  pressed_ = button;
  by_ = by;
  inside_ = true;
  Changed(button->bounds_);
}
// Needs a press under way: pressed_ is used unchecked once the value differs.
void PushButtons::Follow(bool inside) {
  if (inside == inside_) return;
  inside_ = inside;
  Changed(pressed_->bounds_);
}
void PushButtons::EndPress(bool click) {
  PushButton* button = pressed_;
  // Taken before inside_ is cleared below; the press is over before Changed runs, so the button is
  // reported and drawn raised.
  const bool clicks = click && inside_;
  pressed_ = nullptr;
  inside_ = false;
  Changed(button->bounds_);
  // Last: a click may take the form and its buttons away.
  if (clicks) Click(*button);
}
void PushButtons::Click(PushButton& button) {
  if (!BoxOpen()) button.onClick_();
}

void PushButtons::PointerDown(int x, int y) {
  if (BoxOpen() || pressed_ != nullptr) return;
  if (PushButton* button = At(x, y)) Press(button, By::Pointer);
}
void PushButtons::PointerMoved(int x, int y) {
  if (pressed_ != nullptr && by_ == By::Pointer) Follow(At(x, y) == pressed_);
}
// Takes no position: whether it clicks rests on the last PointerMoved or PointerLeft.
void PushButtons::PointerUp() {
  if (pressed_ != nullptr && by_ == By::Pointer) EndPress(true);
}
void PushButtons::PointerLeft() {
  if (pressed_ != nullptr && by_ == By::Pointer) Follow(false);
}

void PushButtons::TouchDown(std::int32_t id, int x, int y) {
  if (BoxOpen() || pressed_ != nullptr) return;
  if (PushButton* button = At(x, y)) {
    // Later events of this press must carry the same id, so a second finger can neither move nor
    // end it.
    touch_ = id;
    Press(button, By::Touch);
  }
}
void PushButtons::TouchMoved(std::int32_t id, int x, int y) {
  if (pressed_ != nullptr && by_ == By::Touch && touch_ == id) Follow(At(x, y) == pressed_);
}
void PushButtons::TouchUp(std::int32_t id) {
  if (pressed_ != nullptr && by_ == By::Touch && touch_ == id) EndPress(true);
}
void PushButtons::TouchCancelled(std::int32_t id) {
  if (pressed_ != nullptr && by_ == By::Touch && touch_ == id) EndPress(false);
}

void PushButtons::KeyDown(ButtonKey key, KeyModifiers modifiers) {
  PushButton* focus = Focus();
  if (BoxOpen() || focus == nullptr || !ButtonClicksWith(key, modifiers)) return;
  if (key == ButtonKey::Enter) {
    Click(*focus);
  } else if (pressed_ == nullptr) {  // Space; its repeats find the button pressed already
    Press(focus, By::Space);
  }
}
void PushButtons::KeyUp(ButtonKey key) {
  if (key == ButtonKey::Space && pressed_ != nullptr && by_ == By::Space) EndPress(true);
}

void PushButtons::KeyboardFocus(bool has) {
  if (!has && pressed_ != nullptr && by_ == By::Space) {
    // Cleared before EndPress, so that its single redraw shows the button both raised and without
    // the focus mark.
    focused_ = false;
    EndPress(false);
    return;
  }
  if (has == focused_) return;
  focused_ = has;
  if (PushButton* focus = Focus()) Changed(focus->bounds_);
}

}  // namespace backend
