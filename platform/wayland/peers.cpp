#include "platform/wayland/peers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/posix/long_call.h"
#include "platform/wayland/scale.h"

namespace backend::wayland {

// --- The push button.

Button::Button(Form& form, std::function<void()> onClick)
    : form_(form), onClick_(std::move(onClick)), node_(accessibility::Role::PushButton, &form.node()) {
  // A screen reader's click is a click: not while an error box is open.
  node_.action = [this] {
    if (ErrorBox::gOpen == 0) Click();
  };
  form_.Add(this);
}
Button::~Button() { form_.Remove(this); }

void Button::SetBounds(int left, int top, int width, int height) {
  bounds_ = {left, top, left + std::max(width, 0), top + std::max(height, 0)};
  node_.SetBounds(bounds_);
  picture_.reset();
  form_.DrawButtons();
}
void Button::SetCaption(const std::string& utf8) {
  caption_ = utf8;
  node_.SetName(utf8);
  picture_.reset();
  form_.DrawButtons();
}
void Button::SetFont(const FontSpec& font) {
  // The first face asked for has fontconfig read its configuration and
  // fonts, which may wait without bound (a FIFO in a font folder).
  static bool fontsRead = false;
  if (fontsRead) {
    font_ = SansFittingCell(CellHeight(font));
  } else {
    platform_posix::LongCall("fontconfig to find the sans-serif face",
                             [&] { font_ = SansFittingCell(CellHeight(font)); });
    fontsRead = true;
  }
  picture_.reset();
  form_.DrawButtons();
}

void Button::DrawOn(PixelStore& store, TColor face, bool pressed, bool focused, int unit) {
  const int width = bounds_.Width(), height = bounds_.Height();
  if (width <= 0 || height <= 0) return;
  const Look look{face, pressed, focused, unit};
  if (!picture_ || !(look == look_)) {
    look_ = look;
    picture_.emplace(width, height, ToDevice(face));
    DrawOnPixels(picture_->data(), width, height, [&](cairo_t* cr) {
      DrawPushButton(cr, Rect{0, 0, width, height}, caption_, font_.get(), face, pressed, focused, unit);
    });
  }
  const int left = std::max(bounds_.left, 0), right = std::min(bounds_.right, store.width());
  if (left >= right) return;
  std::uint32_t* pixels = store.Writable();
  if (pixels == nullptr) return;  // a dropped frame
  for (int y = std::max(bounds_.top, 0); y < std::min(bounds_.bottom, store.height()); ++y)
    std::memcpy(pixels + static_cast<std::size_t>(y) * store.width() + left,
                picture_->data() + static_cast<std::size_t>(y - bounds_.top) * width + (left - bounds_.left),
                static_cast<std::size_t>(right - left) * 4);
}

// --- The form.

void Form::SetCaption(const std::string& utf8) {
  caption_ = utf8;
  node_.SetName(utf8);
  SetTitle(utf8);
}
void Form::SetClientSize(int width, int height) {
  SetLogicalSize(LogicalPixels(width, scale120_), LogicalPixels(height, scale120_));
}
void Form::SetColor(TColor rgb) {
  color_ = rgb;
  if (configured_) Repaint();
}
void Form::Show(ShowCommand command) {
  if (gStartSize) SetClientSize(gStartSize->first, gStartSize->second);
  MapToplevel(caption_, nullptr, command);
  node_.Set(accessibility::State::Showing, true);
}
void Form::Repaint() {
  store_.Fill(ToDevice(color_));
  DrawButtons();
}
void Form::WritePixel(int x, int y, TColor rgb) {
  if (!store_.Contains(x, y)) return;
  store_.Set(x, y, ToDevice(rgb));
  MarkChanged();
}
// The store's buffer, written as WritePixel writes: the window is shown
// changed; no pixels where the frame is dropped.
std::optional<PixelView> Form::DirectPixels() {
  PixelView view{.width = store_.width(), .height = store_.height(), .stride = store_.width(), .redInHighByte = true};
  view.pixels = store_.Writable();
  view.generation = &store_.generation();
  view.taken = store_.generation();
  MarkChanged();
  return view;
}
std::optional<TColor> Form::ReadPixel(int x, int y) const {
  const std::optional<std::uint32_t> xrgb = store_.At(x, y);
  if (!xrgb) return std::nullopt;
  return FromDevice(*xrgb);
}

void Form::Remove(Button* button) {
  std::erase(buttons_, button);
  if (pressed_ == button) {
    pressed_ = nullptr;
    pressedBy_.reset();
  }
}

void Form::DrawButtons() {
  for (Button* button : buttons_) {
    const bool pressed = button == pressed_ && pressInside_, focused = focused_ && button == Focus();
    button->DrawOn(store_, kDefaultButtonFace, pressed, focused, LineUnit());
    button->node().Set(accessibility::State::Pressed, pressed);
    button->node().Set(accessibility::State::Focused, focused);
  }
  MarkChanged();
}

void Form::StoreResized() {
  node_.SetBounds({0, 0, store_.width(), store_.height()});
  DrawButtons();
}

void Form::ScaleChanged() {
  if (events_.pixelsPerInchChanged) events_.pixelsPerInchChanged(PixelsPerInch(scale120_));
}

Button* Form::ButtonAt(double x, double y) const {
  const int dx = static_cast<int>(std::floor(x * scale120_ / kOneToOne));
  const int dy = static_cast<int>(std::floor(y * scale120_ / kOneToOne));
  for (Button* button : buttons_)
    if (button->bounds().Contains(dx, dy)) return button;
  return nullptr;
}

void Form::Press(double x, double y) {
  pressed_ = ButtonAt(x, y);
  pressInside_ = pressed_ != nullptr;
  if (pressed_ != nullptr) {
    DrawButtons();
    Present();
  }
}
void Form::Follow(double x, double y) {
  if (pressed_ == nullptr) return;
  const bool inside = ButtonAt(x, y) == pressed_;
  if (inside != pressInside_) {
    pressInside_ = inside;
    DrawButtons();
    Present();
  }
}
void Form::EndPress(bool click) {
  Button* clicked = click && pressInside_ ? pressed_ : nullptr;
  pressedBy_.reset();
  if (pressed_ != nullptr) {
    pressed_ = nullptr;
    DrawButtons();
    Present();
  }
  if (clicked != nullptr) clicked->Click();
}

void Form::PointerMoved(double x, double y) {
  pointerX_ = x;
  pointerY_ = y;
  if (!pressedBy_) Follow(x, y);
}
void Form::PointerButton(bool down) {
  if (ErrorBox::gOpen > 0 || pressedBy_) return;  // a touch point has the button
  if (down) {
    Press(pointerX_, pointerY_);
  } else {
    EndPress(true);
  }
}
void Form::PointerLeft() {
  if (pressed_ != nullptr && !pressedBy_ && pressInside_) {
    pressInside_ = false;
    DrawButtons();
    Present();
  }
}
void Form::KeyboardFocus(bool has) {
  focused_ = has;
  node_.Set(accessibility::State::Active, has);
  DrawButtons();
  Present();
}
void Form::KeyPressed(xkb_keysym_t key, KeyModifiers modifiers) {
  if (ErrorBox::gOpen > 0) return;
  const ButtonKey which = key == XKB_KEY_space                                ? ButtonKey::Space
                          : key == XKB_KEY_Return || key == XKB_KEY_KP_Enter ? ButtonKey::Enter
                                                                              : ButtonKey::Other;
  if (Button* button = Focus(); button != nullptr && ButtonClicksWith(which, modifiers)) button->Click();
}

// The first touch point that goes down on a button has it, as the primary
// button does; other points, and touches while it is pressed, do nothing.
void Form::TouchDown(int32_t id, double x, double y) {
  if (ErrorBox::gOpen > 0 || pressed_ != nullptr || ButtonAt(x, y) == nullptr) return;
  pressedBy_ = id;
  Press(x, y);
}
void Form::TouchMoved(int32_t id, double x, double y) {
  if (pressedBy_ == id) Follow(x, y);
}
void Form::TouchUp(int32_t id) {
  if (pressedBy_ == id) EndPress(true);
}
void Form::TouchCancelled(int32_t id) {
  if (pressedBy_ == id) EndPress(false);
}

// --- The error box.

ErrorBox::ErrorBox(const std::string& caption, const std::string& text, Toplevel* parent) : text_(text) {
  // The text's size decides the box's.
  const auto [width, height] = TextSize(text_, font_.get());
  layout_ = ErrorBoxLayout::For(width, height);
  SetLogicalSize(layout_.width, layout_.height);
  ++gOpen;
  node_.SetName(caption);
  node_.SetDescription(text);
  textNode_.SetName(text);
  okNode_.SetName("OK");
  okNode_.action = [this] { closed_ = true; };
  MapToplevel(caption, parent, ShowCommand::Normal);
  node_.Set(accessibility::State::Showing, true);
}
ErrorBox::~ErrorBox() { --gOpen; }

void ErrorBox::Draw() {
  store_.Fill(ToDevice(kDefaultButtonFace));
  const Rect ok = Ok();
  const Rect okDevice{DevicePixels(ok.left, scale120_), DevicePixels(ok.top, scale120_),
                      DevicePixels(ok.right, scale120_), DevicePixels(ok.bottom, scale120_)};
  auto device = [&](const Rect& r) {
    return Rect{DevicePixels(r.left, scale120_), DevicePixels(r.top, scale120_), DevicePixels(r.right, scale120_),
                DevicePixels(r.bottom, scale120_)};
  };
  node_.SetBounds({0, 0, store_.width(), store_.height()});
  textNode_.SetBounds(device(layout_.text));
  okNode_.SetBounds(okDevice);
  okNode_.Set(accessibility::State::Pressed, pressed_ && inside_);
  DrawOnPixels(store_.Writable(), store_.width(), store_.height(), [&](cairo_t* cr) {
    DrawErrorBox(cr, layout_, static_cast<double>(scale120_) / kOneToOne, text_, font_.get(), okDevice,
                 DevicePixels(13, scale120_), pressed_ && inside_, LineUnit());
  });
  MarkChanged();
}

void ErrorBox::KeyboardFocus(bool has) {
  node_.Set(accessibility::State::Active, has);
  okNode_.Set(accessibility::State::Focused, has);
}

void ErrorBox::PointerMoved(double x, double y) {
  const bool inside = OnOk(x, y);
  if (inside != inside_) {
    inside_ = inside;
    if (pressed_) {
      Draw();
      Present();
    }
  }
}
void ErrorBox::PointerButton(bool down) {
  if (down) {
    pressed_ = inside_;
  } else {
    if (pressed_ && inside_) closed_ = true;
    pressed_ = false;
  }
  Draw();
  Present();
}
void ErrorBox::KeyPressed(xkb_keysym_t key, KeyModifiers) {
  if (key == XKB_KEY_Return || key == XKB_KEY_KP_Enter || key == XKB_KEY_space || key == XKB_KEY_Escape)
    closed_ = true;
}
void ErrorBox::TouchDown(int32_t id, double x, double y) {
  if (touch_ || !OnOk(x, y)) return;
  touch_ = id;
  touchInside_ = true;
}
void ErrorBox::TouchMoved(int32_t id, double x, double y) {
  if (touch_ == id) touchInside_ = OnOk(x, y);
}
void ErrorBox::TouchUp(int32_t id) {
  if (touch_ != id) return;
  touch_.reset();
  if (touchInside_) closed_ = true;
}
void ErrorBox::TouchCancelled(int32_t id) {
  if (touch_ == id) touch_.reset();
}

}  // namespace backend::wayland
