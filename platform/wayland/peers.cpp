/*
 * Draws a form's client area and its push buttons into the toplevel's pixel store, and runs a
 * modal error box in a toplevel of its own. Input arrives in logical pixels: the form turns it
 * into device pixels for its PushButtons, whose state picks the look each Button is drawn in,
 * while the box tests its OK in logical pixels and scales only to draw. Drawing goes through the
 * store, which may drop a frame. The box does not close itself: it sets closed_, which closed()
 * tells its owner.
 */
#include "platform/wayland/peers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/linux/sans_text.h"
#include "platform/wayland/scale.h"

namespace backend::wayland {

// --- The push button.

Button::Button(Form& form, std::function<void()> onClick)
    : PushButton(form.buttons(), form.node(), std::move(onClick)), form_(form) {}

// DrawOn copies the picture with the new bounds' width as its row length, so one of the old size
// would be read askew or past its end. Look holds no size, caption or font, so each of the three
// setters must drop the picture itself.
void Button::SetBounds(int left, int top, int width, int height) {
  picture_.reset();
  Place(left, top, width, height);
}
void Button::SetCaption(const std::string& utf8) {
  picture_.reset();
  Name(utf8);
}
void Button::SetFont(const FontSpec& font) {
  fontPixels_ = SansSizeFitting(CellHeight(font));
  picture_.reset();
  form_.DrawButtons();
}

void Button::DrawOn(PixelStore& store, const ButtonColours& colours, ButtonState state, int unit) {
  const Rect& place = bounds();
  const int width = place.Width(), height = place.Height();
  if (width <= 0 || height <= 0) return;
  const Look look{colours, state, unit};
  if (!picture_ || !(look == look_)) {
    look_ = look;
    picture_.emplace(width, height, ToDevice(colours.face));
    DrawPushButton({picture_->data(), width, height}, Rect{0, 0, width, height}, caption(), fontPixels_, colours,
                   state.pressed, state.focused, unit);
  }
  // Only what lies inside the store is copied. A button 20 wide at left -3 gives left 0 and right
  // 17: 17 pixels a row, read from the picture's column 3. The columns are clipped before
  // Writable, which may have to copy a whole buffer.
  const int left = std::max(place.left, 0), right = std::min(place.right, store.width());
  if (left >= right) return;
  std::uint32_t* pixels = store.Writable();
  if (pixels == nullptr) return;  // a dropped frame
  for (int y = std::max(place.top, 0); y < std::min(place.bottom, store.height()); ++y)
    std::memcpy(pixels + static_cast<std::size_t>(y) * store.width() + left,
                picture_->data() + static_cast<std::size_t>(y - place.top) * width + (left - place.left),
                static_cast<std::size_t>(right - left) * 4);
}

// --- The form.

void Form::SetCaption(const std::string& utf8) {
  caption_ = utf8;
  node_.SetName(utf8);
  SetTitle(utf8);
}
void Form::SetClientSize(int width, int height) {
  // The size comes in device pixels, the toplevel's is in logical ones. At a scale of 180 (1.5),
  // 301 becomes 201 (302 shown), then the even 202, shown as 303, unless that is more than
  // kMostFormSize.
  SetLogicalSize(WindowLogicalPixels(width, scale120_, kMostFormSize),
                 WindowLogicalPixels(height, scale120_, kMostFormSize));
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
  // The fill wipes the buttons, which lie in the same pixels, so they are drawn again after it.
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
  // Read after Writable, which counts the generation on when it moves to another buffer: a value
  // taken earlier would make the view stale from the start.
  view.taken = store_.generation();
  MarkChanged();
  return view;
}
std::optional<TColor> Form::ReadPixel(int x, int y) const {
  const std::optional<std::uint32_t> xrgb = store_.At(x, y);
  if (!xrgb) return std::nullopt;
  return FromDevice(*xrgb);
}

void Form::DrawButtons() {
  for (PushButton* button : buttons_.all())
    static_cast<Button*>(button)->DrawOn(store_, ButtonColours{}, buttons_.StateOf(*button), LineUnit());
  MarkChanged();
}

void Form::StoreResized() {
  node_.SetBounds({0, 0, store_.width(), store_.height()});
  DrawButtons();
}

void Form::ScaleChanged() {
  if (events_.pixelsPerInchChanged) events_.pixelsPerInchChanged(PixelsPerInch(scale120_));
}

namespace {

ButtonKey KeyOf(xkb_keysym_t key) {
  return key == XKB_KEY_space                                ? ButtonKey::Space
         : key == XKB_KEY_Return || key == XKB_KEY_KP_Enter ? ButtonKey::Enter
                                                             : ButtonKey::Other;
}

}  // namespace

void Form::PointerMoved(double x, double y) {
  // Kept because PointerButton is told no position; logical, so that a press is converted at the
  // scale of that moment.
  pointerX_ = x;
  pointerY_ = y;
  buttons_.PointerMoved(Device(x), Device(y));
}
void Form::PointerButton(bool down) {
  if (down) {
    buttons_.PointerDown(Device(pointerX_), Device(pointerY_));
  } else {
    buttons_.PointerUp();
  }
}
void Form::PointerLeft() { buttons_.PointerLeft(); }
void Form::KeyboardFocus(bool has) {
  node_.Set(accessibility::State::Active, has);
  buttons_.KeyboardFocus(has);
}
void Form::KeyPressed(xkb_keysym_t key, KeyModifiers modifiers) { buttons_.KeyDown(KeyOf(key), modifiers); }
void Form::KeyReleased(xkb_keysym_t key) { buttons_.KeyUp(KeyOf(key)); }
void Form::TouchDown(int32_t id, double x, double y) { buttons_.TouchDown(id, Device(x), Device(y)); }
void Form::TouchMoved(int32_t id, double x, double y) { buttons_.TouchMoved(id, Device(x), Device(y)); }
void Form::TouchUp(int32_t id) { buttons_.TouchUp(id); }
void Form::TouchCancelled(int32_t id) { buttons_.TouchCancelled(id); }

// --- The error box.

ErrorBox::ErrorBox(const std::string& caption, const std::string& text, Toplevel* parent) : text_(text) {
  // The text's size decides the box's.
  const auto [width, height] = SansTextSize(text_, kTextPixels);
  layout_ = ErrorBoxLayout::For(width, height);
  SetLogicalSize(layout_.width, layout_.height);
  PushButtons::BoxOpened();
  node_.SetName(caption);
  node_.SetDescription(text);
  textNode_.SetName(text);
  okNode_.SetName("OK");
  okNode_.action = [this] { closed_ = true; };
  MapToplevel(caption, parent, ShowCommand::Normal);
  node_.Set(accessibility::State::Showing, true);
}
ErrorBox::~ErrorBox() { PushButtons::BoxClosed(); }

// Works out the places anew from logical pixels each time, so a new size or scale needs no more
// than another call. The edges are scaled, not the widths, so places that share an edge still
// meet.
void ErrorBox::Draw() {
  const auto device = [&](const Rect& r) {
    return Rect{DevicePixels(r.left, scale120_), DevicePixels(r.top, scale120_), DevicePixels(r.right, scale120_),
                DevicePixels(r.bottom, scale120_)};
  };
  const ErrorBoxPlaces places{.sign = device(layout_.sign),
                              .text = device(layout_.text),
                              .ok = device(Ok()),
                              .textPixels = DevicePixels(kTextPixels, scale120_),
                              .okPixels = SansSizeFitting(DevicePixels(kOkCell, scale120_)),
                              .unit = LineUnit()};
  node_.SetBounds({0, 0, store_.width(), store_.height()});
  textNode_.SetBounds(places.text);
  okNode_.SetBounds(places.ok);
  okNode_.Set(accessibility::State::Pressed, pressed_ && inside_);
  DrawErrorBox({store_.Writable(), store_.width(), store_.height()}, places, text_, pressed_ && inside_);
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
    // The look depends on pressed_ && inside_, so crossing OK's edge shows only while the button
    // is held.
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
    // A press counts only if it began on OK and ends there; sliding off and back on before the
    // release still closes.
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
  // One touch at a time: a second finger is ignored until the first is up or cancelled. An empty
  // touch_ equals no id, so the handlers below pass over touches that did not start on OK.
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
