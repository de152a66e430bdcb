// The seam's peers on Wayland: the form (a toplevel whose store holds the
// client area), its push buttons (drawn into the store) and the error box (a
// toplevel of its own). The timer is platform/posix/loop_timer.h's.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/pixel_image.h"
#include "base/rect.h"
#include "platform/backend.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/linux/drawn_controls.h"
#include "platform/linux/push_buttons.h"
#include "platform/shared/error_box_layout.h"
#include "platform/wayland/toplevel.h"

namespace backend::wayland {

class Form;

// A push button: drawn into the form's store; its press is the form's
// PushButtons'.
class Button final : public ButtonPeer, public PushButton {
 public:
  Button(Form& form, std::function<void()> onClick);
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetFont(const FontSpec& font) override;

  // Puts the button on the form's store. Each look is drawn once (text is
  // the costly part) and kept until the look or the button changes, so a
  // repaint only copies it.
  void DrawOn(PixelStore& store, const ButtonColours& colours, ButtonState state, int unit);

 private:
  struct Look {
    ButtonColours colours;
    ButtonState state;
    int unit;
    bool operator==(const Look&) const = default;
  };
  Form& form_;
  int fontPixels_ = 11;  // the sans face's size, until SetFont (which the core calls at once) fits it
  std::optional<PixelImage> picture_;  // the button as last drawn, in `look_`
  Look look_{};
};

class Form final : public Toplevel, public FormPeer {
 public:
  explicit Form(FormEvents events) : events_(std::move(events)) {}

  void SetCaption(const std::string& utf8) override;
  void SetClientSize(int width, int height) override;
  void SetColor(TColor rgb) override;
  void Show(ShowCommand command) override;
  void Repaint() override;
  void WritePixel(int x, int y, TColor rgb) override;
  std::optional<PixelView> DirectPixels() override;
  std::optional<TColor> ReadPixel(int x, int y) const override;

  accessibility::Object& node() { return node_; }
  PushButtons& buttons() { return buttons_; }
  void DrawButtons();

  // -geometry's size, device pixels, for the main form.
  static inline std::optional<std::pair<int, int>> gStartSize;

 private:
  TColor Background() const override { return color_; }
  void StoreResized() override;
  void ScaleChanged() override;
  void CloseRequested() override { events_.close(); }

  // A point of the surface (logical pixels) in the store's device pixels.
  int Device(double logical) const { return static_cast<int>(std::floor(logical * scale120_ / kOneToOne)); }

  void PointerMoved(double x, double y) override;
  void PointerButton(bool down) override;
  void PointerLeft() override;
  void KeyboardFocus(bool has) override;
  void KeyPressed(xkb_keysym_t key, KeyModifiers modifiers) override;
  void KeyReleased(xkb_keysym_t key) override;
  void TouchDown(int32_t id, double x, double y) override;
  void TouchMoved(int32_t id, double x, double y) override;
  void TouchUp(int32_t id) override;
  void TouchCancelled(int32_t id) override;

  FormEvents events_;
  accessibility::Object node_{accessibility::Role::Frame, nullptr};
  std::string caption_;
  TColor color_ = kDefaultButtonFace;
  // Every one a Button of this form's.
  PushButtons buttons_{[this](const Rect&, bool now) {
    DrawButtons();
    if (now) Present();
  }};
  double pointerX_ = 0, pointerY_ = 0;
};

// A modal message box: an error sign, the text and OK, in a toplevel of its
// own parented to the main form. Its layout is in logical pixels, drawn at
// the toplevel's scale.
class ErrorBox final : public Toplevel {
 public:
  ErrorBox(const std::string& caption, const std::string& text, Toplevel* parent);
  ~ErrorBox() override;
  bool closed() const { return closed_; }

 private:
  TColor Background() const override { return kDefaultButtonFace; }
  void StoreResized() override { Draw(); }
  void ScaleChanged() override { Draw(); }
  void CloseRequested() override { closed_ = true; }
  void KeyboardFocus(bool has) override;

  void Draw();
  Rect Ok() const { return ErrorBoxLayout::OkIn(logicalWidth_, logicalHeight_); }
  bool OnOk(double x, double y) const {
    const Rect ok = Ok();
    return x >= ok.left && x < ok.right && y >= ok.top && y < ok.bottom;
  }
  void PointerMoved(double x, double y) override;
  void PointerButton(bool down) override;
  void KeyPressed(xkb_keysym_t key, KeyModifiers modifiers) override;
  void TouchDown(int32_t id, double x, double y) override;
  void TouchMoved(int32_t id, double x, double y) override;
  void TouchUp(int32_t id) override;
  void TouchCancelled(int32_t id) override;

  std::string text_;
  // What a screen reader is told: an alert with the text and OK.
  accessibility::Object node_{accessibility::Role::Alert, nullptr};
  accessibility::Object textNode_{accessibility::Role::Label, &node_};
  accessibility::Object okNode_{accessibility::Role::PushButton, &node_};
  static constexpr int kTextPixels = 12, kOkCell = 13;  // logical pixels
  ErrorBoxLayout layout_;
  bool pressed_ = false, inside_ = false, closed_ = false;
  std::optional<int32_t> touch_;  // the touch point that went down on OK
  bool touchInside_ = false;
};

}  // namespace backend::wayland
