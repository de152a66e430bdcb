// Forms and the controls on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "platform/core/color.h"
#include "platform/core/components.h"
#include "platform/pixel_view.h"

namespace backend {
class ButtonPeer;
class FormPeer;
}  // namespace backend

// The form's font, which its controls use. A layout may also give its
// colour, character set and style; they are checked but change nothing
// here, as the controls draw their captions as the system does.
struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels
};

class TForm;

// The client area of a form as a drawing surface.
class TCanvas {
 public:
  // Sets one pixel; points outside the client area or under a control are
  // dropped without a word, as a window system that clips child windows
  // drops them. (Inline below TForm: the figure writes a thousand a tick.)
  inline void SetPixel(int X, int Y, TColor Color);

 private:
  friend class TForm;
  explicit TCanvas(TForm& form) : form_(form) {}
  // SetPixel where the view does not hold or holds no memory (it asks for
  // it again, or goes through the backend), and for system colours.
  void SetPixelAnew(int X, int Y, TColor Color);
  // A plain colour's pixel through the backend, which lends no memory.
  void SetPixelThrough(int X, int Y, TColor Color);
  // Asks the backend for the memory of the client area anew.
  void TakeView();
  // A plain colour as the view keeps it: a figure alternates between a
  // few, so the last one is remembered.
  std::uint32_t Stored(TColor Color) {
    if (Color != lastColor_) {
      lastColor_ = Color;
      lastStored_ = view_.Stored(Color);
    }
    return lastStored_;
  }

  TForm& form_;
  // Where the backend lends the client area's memory, pixels go straight
  // there while the view holds; elsewhere through the backend, one by one.
  PixelView view_;
  bool lent_ = false;   // the backend lends its memory
  bool asked_ = false;  // the backend has been asked
  TColor lastColor_ = 0xFFFFFFFF;  // no plain colour: none remembered yet
  std::uint32_t lastStored_ = 0;
  // The view's count where it lends memory to write into, else one that
  // never matches: the one check of the figure's path.
  static constexpr std::uint64_t kNeverTaken = ~std::uint64_t{0};
  const std::uint64_t* writable_ = &kNeverTaken;
};

// A component with a position on its form.
class TControl : public TComponent {
 public:
  TControl(TComponent* AOwner, TForm& parent);
  ~TControl() override;
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  bool SetProperty(const std::string& name, const PropertyValue& value) override;
  // Follows a change of the form's font (controls use their form's font).
  virtual void FontChanged(const TFont&) {}

 protected:
  TForm& Parent() const { return parent_; }
  virtual void BoundsChanged() {}

 private:
  TForm& parent_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class TButton : public TControl {
 public:
  TButton(TComponent* AOwner, TForm& parent);
  ~TButton() override;
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TNotifyEvent OnClick;
  // What a click does: calls OnClick with this button as sender.
  void Click();

  bool SetProperty(const std::string& name, const PropertyValue& value) override;
  void FontChanged(const TFont& font) override;

 protected:
  void BoundsChanged() override;

 private:
  std::string caption_;
  std::unique_ptr<backend::ButtonPeer> peer_;
};

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetClientSize(int width, int height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  const TFont& Font() const { return font_; }
  void SetFontHeight(int height);
  int PixelsPerInch = 96;  // the screen the layout was made on
  int TextHeight = 13;     // the height of "0" in the font there
  bool Scaled = true;      // fit the layout to this screen's font when loaded
  // The pixels per inch of the screen the form is on now, as the system last
  // said. The layout is fitted once, when loaded, and stays as it is when
  // the form moves to another screen.
  int ScreenPixelsPerInch() const { return screenPixelsPerInch_; }

  TCanvas* Canvas() { return &canvas_; }
  // Erases the whole client area to the form colour before returning.
  void Repaint();
  // Shows the form as the program was started to show its main window
  // (normally, maximised or minimised).
  void ShowAsStarted();
  // Asks the form to close; closing the main form ends the program.
  void Close();

  bool SetProperty(const std::string& name, const PropertyValue& value) override;
  TNotifyEvent FindMethod(std::string_view name) const override;
  void Loaded() override;

  // Controls placed on the form register here, say when they move, and
  // leave when destroyed.
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void ControlMoved();

 protected:
  // One name a form's layout may use: a component field the loader fills in,
  // or a handler it binds to an event.
  struct Published {
    std::string_view name;
    std::function<bool(TComponent*)> field;  // false: the component is of the wrong class
    TNotifyEvent method;
  };
  template <class T>
  static Published PublishedField(std::string_view name, T*& field) {
    return {name, [&field](TComponent* c) { return (field = dynamic_cast<T*>(c)) != nullptr; }, {}};
  }
  template <class Form>
  static Published PublishedMethod(std::string_view name, Form* form, void (Form::*handler)(TObject*)) {
    return {name, {}, [form, handler](TObject* sender) { (form->*handler)(sender); }};
  }
  // Reads the named layout resource and applies it: properties, components,
  // fields and event bindings, then scaling. Throws EReadError if the layout
  // cannot be applied.
  void ApplyLayout(std::string_view resourceName, std::initializer_list<Published> published);

 private:
  friend class FormLoader;
  friend class TButton;  // places its window on the form's
  friend class TCanvas;  // draws on it, around its controls
  void ScaleLayout();
  bool OnAControl(int x, int y) const {
    if (!controlBounds_.Contains(x, y)) return false;  // most of the client area
    for (const Rect& area : controlAreas_)
      if (area.Contains(x, y)) return true;
    return false;
  }

  std::unique_ptr<backend::FormPeer> peer_;
  TCanvas canvas_;
  std::vector<TControl*> controls_;
  std::vector<Rect> controlAreas_;  // the controls' rectangles, as they last moved
  Rect controlBounds_;              // the least rectangle that holds them all
  std::vector<Published> published_;
  std::string caption_;
  int clientWidth_ = 0, clientHeight_ = 0;
  TColor color_ = clBtnFace;
  TFont font_;
  int screenPixelsPerInch_ = 0;
};

void TCanvas::SetPixel(int X, int Y, TColor Color) {
  // The figure's cases, kept short: a plain colour into a view that holds
  // memory, or through a backend that lends none.
  if ((Color & 0xFF000000) != 0) return SetPixelAnew(X, Y, Color);
  if (*writable_ == view_.taken) {
    if (view_.Contains(X, Y) && !form_.OnAControl(X, Y)) view_.Put(X, Y, Stored(Color));
  } else if (asked_ && !lent_) {
    if (!form_.OnAControl(X, Y)) SetPixelThrough(X, Y, Color);
  } else {
    SetPixelAnew(X, Y, Color);
  }
}

// Rounds a * b / c to the nearest integer, halves away from zero, as layouts
// scale; -1 where c is 0 or the result is no 32-bit integer, as the
// system's own MulDiv answers.
int MulDiv(int a, int b, int c);
