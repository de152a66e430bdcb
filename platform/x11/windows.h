// The seam's peers on X11: the form (a top-level window the canvas draws on
// point by point), its push buttons (pictures put onto it) and the error
// box (a window of its own, drawn whole). Each window hears its events
// through Target. The timer is platform/posix/loop_timer.h's.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/rect.h"
#include "platform/backend.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/linux/drawn_controls.h"
#include "platform/linux/push_buttons.h"
#include "platform/shared/error_box_layout.h"

namespace backend::x11 {

// What every window of the program's is made with.
struct WindowIdentity {
  std::string instance, className;  // WM_CLASS, Latin-1
  std::vector<long> icon;           // _NET_WM_ICON's items: width, height, ARGB pixels, for each size
  ButtonColours button;             // the desktop's button face and text
};
extern WindowIdentity gIdentity;

// A window whose events the loop hands on (see Deliver).
class Target {
 public:
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  virtual ~Target();
  virtual void Handle(const XEvent& event) = 0;

 protected:
  // Makes the window, unmapped, of that size and background, with what
  // every window carries (class, icon, protocols, the process).
  void Create(int width, int height, std::uint32_t background);
  void SetTitle(const std::string& utf8);
  Window window_ = None;
};
// Gives the event to the window it is for, if it is one of the program's.
void Deliver(const XEvent& event);

class Form;

// A push button: a picture put onto the form; its press is the form's
// PushButtons'.
class Button final : public ButtonPeer, public PushButton {
 public:
  Button(Form& form, std::function<void()> onClick);
  ~Button() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetFont(const FontSpec& font) override;

  // Puts the part of the button that lies in `area` (the window's
  // coordinates) onto `window`. Each look is drawn once and kept until the
  // look or the button changes.
  void PutOn(Window window, const Rect& area, const ButtonColours& colours, ButtonState state);

 private:
  struct Look {
    ButtonColours colours;
    ButtonState state;
    bool operator==(const Look&) const = default;
  };
  Form& form_;
  int fontPixels_ = 11;
  std::vector<std::uint32_t> picture_;  // the button as last drawn, in `look_`; empty: to draw
  Look look_{};
};

class Form final : public FormPeer, public Target {
 public:
  explicit Form(FormEvents events);
  ~Form() override;

  void SetCaption(const std::string& utf8) override;
  void SetClientSize(int width, int height) override;
  void SetColor(TColor rgb) override;
  void Show(ShowCommand command) override;
  void Repaint() override;
  void WritePixel(int x, int y, TColor rgb) override;

  accessibility::Object& node() { return node_; }
  PushButtons& buttons() { return buttons_; }
  Window window() const { return window_; }
  // The buttons (those in `area`), as they look now.
  void PutButtons(const Rect& area);
  // A button came, went or moved: the repaint's erase is made anew.
  void ButtonsMoved() { eraseClip_ = false; }
  // Sends the canvas's points kept until now, of every form.
  static void SendAllPoints();

  // -geometry, and the show command's state, for the main form.
  static inline std::string gGeometry;
  // The form error boxes belong to (the first shown).
  static inline Form* gMain = nullptr;

 private:
  void Handle(const XEvent& event) override;
  void Focused(bool has);
  void SendPoints();
  // Makes the first pen the colour's: one of the last two colours' own,
  // else the one used longer ago, changed to it.
  void TakePen(TColor rgb);

  FormEvents events_;
  accessibility::Object node_{accessibility::Role::Frame, nullptr};
  TColor color_ = kDefaultButtonFace;
  int width_ = 1, height_ = 1;
  bool shown_ = false;
  // Every one a Button of this form's.
  PushButtons buttons_{[this](const Rect& area, bool) { PutButtons(area); }};
  // The canvas's points: the points of one colour kept and sent as one
  // request (SendPoints) before the next colour, an erase or a flush, with
  // a pen (GC) of that colour. A figure alternates between two colours, so
  // each of the last two keeps a pen of its own and a change of colour
  // changes no GC.
  struct Pen {
    GC gc = nullptr;
    std::optional<TColor> rgb;
  };
  Pen pens_[2];  // the first is the kept points' pen
  static constexpr std::size_t kMostPoints = 4096;  // a request of 16 KB
  XPoint points_[kMostPoints];
  std::size_t pointCount_ = 0;
  static inline std::vector<Form*> gForms;
  // The erase of a repaint: one fill around the buttons.
  GC eraser_ = nullptr;
  bool eraseClip_ = false;  // the eraser's clip is the window less the buttons
};

// A modal message box: an error sign, the text and OK, in a window of its
// own over the main form, its pixels drawn whole and kept.
class ErrorBox final : public Target {
 public:
  ErrorBox(const std::string& caption, const std::string& text);
  ~ErrorBox() override;
  bool closed() const { return closed_; }

 private:
  void Handle(const XEvent& event) override;
  void Draw();
  bool OnOk(int x, int y) const { return layout_.ok.Contains(x, y); }
  void Look(bool pressed, bool inside);

  std::string text_;
  accessibility::Object node_{accessibility::Role::Alert, nullptr};
  accessibility::Object textNode_{accessibility::Role::Label, &node_};
  accessibility::Object okNode_{accessibility::Role::PushButton, &node_};
  ErrorBoxLayout layout_;
  std::vector<std::uint32_t> pixels_;
  bool pressed_ = false, inside_ = false, closed_ = false;
};

}  // namespace backend::x11
