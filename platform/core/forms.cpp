/*
 * Keeps the state of forms and buttons in fields and passes changes on to peers, the backend's
 * real windows. ApplyLayout hands a parsed resource to the loader, values arrive by name through
 * SetProperty, and Loaded finally fits everything to this screen's font. Controls enter their
 * form's list while constructed and leave it while destroyed, so the form must outlive them. Each
 * move rebuilds the rectangles by which the canvas leaves out pixels under controls. The canvas
 * functions here are the slower paths behind the inline SetPixel.
 */
#include "platform/core/forms.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/rect.h"
#include "platform/backend.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/core/form_loader.h"

// MulDiv(-11, 120, 96) takes -1320, moves it by half of 96 to -1368, and the division gives -14
// for an exact -13.75. The failure value -1 is also a possible result, so a caller cannot tell the
// two apart.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  const long long half = std::llabs(c) / 2;
  // Division truncates towards zero, so move the numerator half a divisor
  // away from zero first.
  const long long rounded = (product < 0 ? product - half : product + half) / c;
  if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(rounded);
}

namespace {

// What layouts may say, so that no arithmetic on it overflows: places as a
// window system's 16 bits take them; sizes up to the largest form size
// (backend.h) however a layout is scaled; font heights and the designed
// screen's figures as screens have them.
constexpr int kLeastCoordinate = -32768, kMostCoordinate = 32767, kMostSize = backend::kMostFormSize;
constexpr int kMostFontHeight = 1000, kMostPixelsPerInch = 4800, kMostTextHeight = 1000;

// Coordinates and sizes from a layout are checked here before SetBounds gets them, which lets
// ScaleLayout add a position and a size in plain int. Both ends are allowed.
int InRange(const PropertyValue& value, int least, int most) {
  const int number = value.AsInteger();
  if (number < least || number > most) {
    throw Exception("a value from " + std::to_string(least) + " to " + std::to_string(most) + " is expected");
  }
  return number;
}
int Coordinate(const PropertyValue& value) { return InRange(value, kLeastCoordinate, kMostCoordinate); }

// a * b / c, rounded as MulDiv rounds, held to the coordinates windows take
// (a layout scaled for a very dense screen gets no larger).
int ScaledCoordinate(int a, int b, int c) {
  if (c == 0) return 0;
  const long long product = static_cast<long long>(a) * b;
  const long long half = std::llabs(c) / 2;
  const long long rounded = (product < 0 ? product - half : product + half) / c;
  // Clamped while still 64 bits wide, so the narrowing cannot overflow: 30000 * 26 / 13 is 60000
  // and becomes 32767.
  return static_cast<int>(std::clamp<long long>(rounded, kLeastCoordinate, kMostCoordinate));
}
int Size(const PropertyValue& value) { return InRange(value, 0, kMostSize); }

TColor ColorByName(const std::string& name) {
  static const std::pair<const char*, TColor> kColors[] = {
      {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clRed", clRed},
      {"clGreen", clGreen},     {"clBlack", 0x000000},          {"clWhite", 0xFFFFFF},
  };
  for (const auto& [colorName, color] : kColors) {
    if (name == colorName) return color;
  }
  throw Exception("unknown colour '" + name + "'");
}

int CharsetByName(const std::string& name) {
  static const std::pair<const char*, int> kCharsets[] = {
      {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"RUSSIAN_CHARSET", 204}};
  for (const auto& [charsetName, charset] : kCharsets) {
    if (name == charsetName) return charset;
  }
  throw Exception("unknown character set '" + name + "'");
}

}  // namespace

// --- TControl

TControl::TControl(TComponent* AOwner, TForm& parent) : TComponent(AOwner), parent_(parent) {
  // The position and size fields are already 0 here, so the new control is listed but covers
  // nothing until SetBounds.
  parent.InsertControl(this);
}

TControl::~TControl() { parent_.RemoveControl(this); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The fields come first because both calls below read them: ControlMoved through the form's
  // list, BoundsChanged in the derived class.
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  parent_.ControlMoved();
  BoundsChanged();
}

bool TControl::SetProperty(const std::string& name, const PropertyValue& value) {
  // One value changes at a time and the other three are passed back unchanged, so a layout may
  // give the four in any order.
  if (name == "Left") SetBounds(Coordinate(value), top_, width_, height_);
  else if (name == "Top") SetBounds(left_, Coordinate(value), width_, height_);
  else if (name == "Width") SetBounds(left_, top_, Size(value), height_);
  else if (name == "Height") SetBounds(left_, top_, width_, Size(value));
  else return false;
  return true;
}

// --- TButton

TButton::TButton(TComponent* AOwner, TForm& parent)
    : TControl(AOwner, parent),
      peer_(backend::System().CreateButtonPeer(*parent.peer_, [this] { Dispatch([this] { Click(); }); })) {
  // Throwing here still runs TControl's destructor, which takes the half-made button off the
  // form's list.
  if (!peer_) throw EOutOfResources("Error creating window");
  peer_->SetFont({parent.Font().Name, parent.Font().Height});
}

TButton::~TButton() = default;

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  peer_->SetCaption(caption);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

bool TButton::SetProperty(const std::string& name, const PropertyValue& value) {
  if (name == "Caption") SetCaption(value.AsString());
  // The button is the form's only control that takes the focus, so its
  // place in the tab order changes nothing.
  else if (name == "TabOrder") value.AsInteger();
  else if (name == "OnClick") OnClick = HandlerNamedBy(value);
  else return TControl::SetProperty(name, value);
  return true;
}

void TButton::FontChanged(const TFont& font) { peer_->SetFont({font.Name, font.Height}); }

void TButton::BoundsChanged() { peer_->SetBounds(Left(), Top(), Width(), Height()); }

// --- TForm

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      peer_(backend::System().CreateFormPeer({
          .close = [this] { Dispatch([this] { Close(); }); },
          .pixelsPerInchChanged = [this](int pixelsPerInch) { screenPixelsPerInch_ = pixelsPerInch; },
      })),
      canvas_(*this) {
  if (!peer_) throw EOutOfResources("Error creating window");
  peer_->SetColor(ColorToRGB(color_));
}

// The controls live in the form's window: they go before it does.
TForm::~TForm() { DestroyComponents(); }

void TCanvas::SetPixelAnew(int X, int Y, TColor Color) {
  if (form_.OnAControl(X, Y)) return;
  // A backend that lent nothing is asked once and not again; a lent view is asked for anew once it
  // stops holding.
  if (!asked_ || (lent_ && !view_.Holds())) TakeView();
  if (view_.pixels != nullptr) {
    if (view_.Contains(X, Y)) view_.Set(X, Y, ColorToRGB(Color));
  } else {
    form_.peer_->WritePixel(X, Y, ColorToRGB(Color));
  }
}

void TCanvas::SetPixelThrough(int X, int Y, TColor Color) { form_.peer_->WritePixel(X, Y, Color); }

void TCanvas::TakeView() {
  const std::optional<PixelView> view = form_.peer_->DirectPixels();
  asked_ = true;
  lent_ = view.has_value();
  view_ = view.value_or(PixelView{});
  // SetPixel compares *writable_ with view_.taken as its one test. Without memory or a counter it
  // is pointed at kNeverTaken, so the test fails and the point takes a slower path.
  writable_ = view_.pixels != nullptr && view_.generation != nullptr ? view_.generation : &kNeverTaken;
  lastColor_ = 0xFFFFFFFF;  // the view may keep colours another way
}

void TForm::InsertControl(TControl* control) {
  controls_.push_back(control);
  ControlMoved();
}

void TForm::RemoveControl(TControl* control) {
  std::erase(controls_, control);
  ControlMoved();
}

// Rebuilt from nothing because a move can shrink the bounds as well as grow them. Buttons of 75 by
// 25 at (10, 10) and (100, 10) give the bounds {10, 10, 175, 35}; the point (90, 20) lies inside
// them but in neither area, so OnAControl lets it be drawn.
void TForm::ControlMoved() {
  controlAreas_.clear();
  controlBounds_ = {};
  for (const TControl* c : controls_) {
    const Rect area{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
    if (area.Empty()) continue;  // covers nothing
    controlAreas_.push_back(area);
    // The first area replaces the empty bounds, since taking the minimum with their zeros would
    // stretch them to the origin.
    controlBounds_ = controlBounds_.Empty() ? area
                                            : Rect{std::min(controlBounds_.left, area.left),
                                                   std::min(controlBounds_.top, area.top),
                                                   std::max(controlBounds_.right, area.right),
                                                   std::max(controlBounds_.bottom, area.bottom)};
  }
}

void TForm::Repaint() { peer_->Repaint(); }

void TForm::ShowAsStarted() { peer_->Show(backend::System().StartupShowCommand()); }

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  peer_->SetCaption(caption);
}

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  peer_->SetClientSize(width, height);
}

void TForm::SetColor(TColor color) {
  color_ = color;
  peer_->SetColor(ColorToRGB(color));
}

void TForm::SetFontHeight(int height) {
  font_.Height = height;
  for (TControl* control : controls_) control->FontChanged(font_);
}

void TForm::Close() {
  TApplication* application = TApplication::Of(this);
  // Closing a form other than the main one does nothing here, nor does closing one that belongs to
  // no application.
  if (application != nullptr && application->MainForm() == this) application->Terminate();
}

// False means the name is unknown, while a known name with a number out of range throws.
// PixelsPerInch and TextHeight start at 1 because ScaleLayout divides by both.
bool TForm::SetProperty(const std::string& name, const PropertyValue& value) {
  if (name == "Caption") SetCaption(value.AsString());
  else if (name == "ClientWidth") SetClientSize(Size(value), clientHeight_);
  else if (name == "ClientHeight") SetClientSize(clientWidth_, Size(value));
  else if (name == "Color") SetColor(ColorByName(value.AsIdentifier()));
  else if (name == "Font.Height") SetFontHeight(InRange(value, -kMostFontHeight, kMostFontHeight));
  else if (name == "Font.Name") font_.Name = value.AsString();
  // Checked, but the controls draw their captions as the system does.
  else if (name == "Font.Color") ColorByName(value.AsIdentifier());
  else if (name == "Font.Charset") CharsetByName(value.AsIdentifier());
  else if (name == "Font.Style") value.AsSet();
  else if (name == "PixelsPerInch") PixelsPerInch = InRange(value, 1, kMostPixelsPerInch);
  else if (name == "TextHeight") TextHeight = InRange(value, 1, kMostTextHeight);
  else if (name == "Scaled") Scaled = value.AsBoolean();
  // The window system chooses where a new window goes, so the designed
  // position is read but never applied.
  else if (name == "Left" || name == "Top") Coordinate(value);
  else if (name == "OldCreateOrder") value.AsBoolean();
  else return false;
  return true;
}

void TForm::ApplyLayout(std::string_view resourceName, std::initializer_list<Published> published) {
  // Stored before loading, as FindMethod searches this list. The entries hold views of their
  // names, so that text must live as long as the lookups.
  published_.assign(published.begin(), published.end());
  const auto text = backend::System().ResourceData(resourceName);
  if (!text) throw EResNotFound("Resource " + std::string(resourceName) + " not found");
  // Parsing finishes before the loader starts, so a layout that does not parse leaves the form's
  // properties untouched.
  LoadFormLayout(*this, resourceName, ParseFormLayout(*text, resourceName));
}

TNotifyEvent TForm::FindMethod(std::string_view name) const {
  for (const Published& p : published_) {
    if (p.name == name && p.method) return p.method;
  }
  return {};
}

void TForm::Loaded() {
  if (Scaled) ScaleLayout();
}

// Fits a layout made on another screen: the font follows the screen's pixels
// per inch, and the controls and client area follow the font's measured
// height, so the text keeps its room.
void TForm::ScaleLayout() {
  const int screenPixelsPerInch = backend::System().ScreenPixelsPerInch();
  screenPixelsPerInch_ = screenPixelsPerInch;
  if (screenPixelsPerInch != PixelsPerInch) {
    SetFontHeight(MulDiv(font_.Height, screenPixelsPerInch, PixelsPerInch));
  }
  const int measured = backend::System().TextHeight({font_.Name, font_.Height});
  if (measured == TextHeight) return;
  for (TControl* control : controls_) {
    // Edges are scaled rather than widths, so controls that touch still touch. From text height 13
    // to 16, a control at 10 with width 75 runs from 12 to 105, and a neighbour designed at 85
    // also starts at 105; scaling the width alone would give 92 and leave a gap of one.
    const int left = ScaledCoordinate(control->Left(), measured, TextHeight);
    const int top = ScaledCoordinate(control->Top(), measured, TextHeight);
    const int right = ScaledCoordinate(control->Left() + control->Width(), measured, TextHeight);
    const int bottom = ScaledCoordinate(control->Top() + control->Height(), measured, TextHeight);
    // Holding the edges to coordinates does not hold their distance to kMostSize, so the size is
    // capped separately.
    control->SetBounds(left, top, std::min(right - left, kMostSize), std::min(bottom - top, kMostSize));
  }
  SetClientSize(std::clamp(ScaledCoordinate(clientWidth_, measured, TextHeight), 0, kMostSize),
                std::clamp(ScaledCoordinate(clientHeight_, measured, TextHeight), 0, kMostSize));
}
