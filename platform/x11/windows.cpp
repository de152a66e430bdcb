/*
 * Creates the X windows for the form and the error box, draws in them, and turns X events into
 * button, focus and close actions. Target creates a window and records it in gTargets, where
 * Deliver looks up the receiver of an event and calls its Handle. A Form queues points by colour
 * and erases around its buttons, while a Button keeps a finished picture and copies the parts
 * asked for. ErrorBox draws itself into its own pixels and marks itself closed. The connection gX
 * must be open, and gIdentity filled, before the first window is made.
 */
#include "platform/x11/windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/core/unicode.h"
#include "platform/linux/drawn_controls.h"
#include "platform/linux/sans_text.h"
#include "platform/shared/button_keys.h"
#include "platform/x11/display.h"

namespace backend::x11 {

// Create reads the class names and the icon once, as a window is made, so later changes do not
// reach windows that exist. The button colours are read anew at each PutButtons.
WindowIdentity gIdentity;

namespace {

// The program's windows, for the events the loop takes.
std::vector<std::pair<Window, Target*>> gTargets;

Rect Intersection(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Right and bottom are exclusive: x 10 with width 5 gives 10 to 15, and column 15 is not part of
// it.
Rect Exposed(const XExposeEvent& e) { return {e.x, e.y, e.x + e.width, e.y + e.height}; }

bool DeleteRequest(const XEvent& event) {
  // The type is tested first because xclient is one member of a union and means something for a
  // ClientMessage alone. WM_PROTOCOLS messages carry the protocol's atom in the first data item.
  return event.type == ClientMessage && event.xclient.message_type == AtomOf(KnownAtom::WmProtocols) &&
         static_cast<Atom>(event.xclient.data.l[0]) == AtomOf(KnownAtom::WmDeleteWindow);
}

// A focus change that moves the keyboard to or from the window (not the
// pointer's doings).
std::optional<bool> KeyboardFocus(const XEvent& event) {
  if (event.type != FocusIn && event.type != FocusOut) return std::nullopt;
  // NotifyInferior is focus passing between the window and a child of its own; NotifyPointer is
  // focus that merely follows the pointer's position. Neither changes whether the window has the
  // keyboard.
  if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) return std::nullopt;
  return event.type == FocusIn;
}

// Whether the window was mapped (true) or unmapped (false), if either.
std::optional<bool> MappedOrNot(const XEvent& event) {
  if (event.type != MapNotify && event.type != UnmapNotify) return std::nullopt;
  return event.type == MapNotify;
}

// The key's symbol, as the keyboard has it without modifiers.
KeySym Symbol(const XEvent& event) {
  XKeyEvent key = event.xkey;  // Xlib's declaration wants it writable
  return XLookupKeysym(&key, 0);
}

// Replaces the whole property with the listed atoms. Format 32 data goes to Xlib as an array of
// longs, whatever a long's size, and Atom is an unsigned long, so the vector can be passed as it
// stands.
void SetAtoms(Window window, KnownAtom property, std::initializer_list<KnownAtom> values) {
  std::vector<Atom> atoms;
  for (const KnownAtom value : values) atoms.push_back(AtomOf(value));
  XChangeProperty(gX.display, window, AtomOf(property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Input set to True asks the window manager to give the window the keyboard focus. The initial
// state is read when the window goes from withdrawn to mapped, so this has to be called before
// XMapWindow.
void SetHints(Window window, bool iconic) {
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = iconic ? IconicState : NormalState;
  XSetWMHints(gX.display, window, &hints);
}

}  // namespace

// --- Every window.

Target::~Target() {
  // Out of the list first, so that events still queued for this window find no target in Deliver
  // and are dropped.
  std::erase_if(gTargets, [&](const auto& entry) { return entry.second == this; });
  // None means that Create never ran, and there is nothing to destroy.
  if (window_ != None) XDestroyWindow(gX.display, window_);
}

// Makes the window but does not map it: the derived classes set their title, hints and state
// first. A size below 1 is raised to 1, since X refuses a window without width or height.
void Target::Create(int width, int height, std::uint32_t background) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(background);
  attributes.border_pixel = 0;
  // Growing, the server keeps what the window shows and exposes only the
  // new strips.
  attributes.bit_gravity = NorthWestGravity;
  attributes.colormap = gX.colormap;
  // Button1MotionMask reports motion only while the first button is held, so the handlers see
  // drags and no idle pointer movement.
  attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                          ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
  window_ = XCreateWindow(gX.display, gX.root, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                          static_cast<unsigned>(std::max(height, 1)), 0, gX.depth, InputOutput, gX.visual,
                          CWBackPixel | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask, &attributes);
  gTargets.emplace_back(window_, this);
  XClassHint classHint{gIdentity.instance.data(), gIdentity.className.data()};
  XSetClassHint(gX.display, window_, &classHint);
  // With WM_DELETE_WINDOW listed, the window manager sends a message when the user closes the
  // window instead of cutting the connection. DeleteRequest recognises that message.
  Atom protocols[] = {AtomOf(KnownAtom::WmDeleteWindow)};
  XSetWMProtocols(gX.display, window_, protocols, 1);
  // A long and not a pid_t, because Xlib reads each 32-bit property item from a long.
  const long pid = getpid();
  XChangeProperty(gX.display, window_, AtomOf(KnownAtom::NetWmPid), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // Zeroed, and filled to one byte less than its size, so strlen finds an end even where the name
  // was cut short. The process id means something only together with the machine it belongs to.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(gX.display, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), static_cast<int>(std::strlen(host)));
  }
  if (!gIdentity.icon.empty()) {
    XChangeProperty(gX.display, window_, AtomOf(KnownAtom::NetWmIcon), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(gIdentity.icon.data()),
                    static_cast<int>(gIdentity.icon.size()));
  }
}

// WM_NAME in Latin-1 where the title is, as ICCCM has it, else in UTF-8 as
// toolkits write it; _NET_WM_NAME in UTF-8.
void Target::SetTitle(const std::string& utf8) {
  std::string latin1;
  bool fits = true;
  for (std::size_t at = 0; at < utf8.size();) {
    // The decoder moves `at` forward; the loop has no step of its own. U+00E9 fits and becomes the
    // single byte 0xE9, while U+20AC is above 0xFF and sends the whole title to WM_NAME as UTF-8.
    // Text that does not decode takes the same way.
    const auto code = DecodeUtf8(utf8, at);
    if (!code || *code > 0xFF) {
      fits = false;
      break;
    }
    latin1 += static_cast<char>(*code);
  }
  const Atom utf8String = AtomOf(KnownAtom::Utf8String);
  const std::string& name = fits ? latin1 : utf8;
  XChangeProperty(gX.display, window_, XA_WM_NAME, fits ? XA_STRING : utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  XChangeProperty(gX.display, window_, AtomOf(KnownAtom::NetWmName), utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
}

// Hands the event to the target that owns its window; an event for a window not in the list is
// dropped. The return straight after Handle matters: a handler that creates or destroys a window
// changes gTargets, and the loop must not go on over it.
void Deliver(const XEvent& event) {
  for (const auto& [window, target] : gTargets) {
    if (window == event.xany.window) {
      target->Handle(event);
      return;
    }
  }
}

// --- The push button.

Button::Button(Form& form, std::function<void()> onClick)
    : PushButton(form.buttons(), form.node(), std::move(onClick)), form_(form) {
  form_.ButtonsMoved();
}
Button::~Button() { form_.ButtonsMoved(); }

// The kept picture has the size of the old bounds, so it is dropped here and PutOn draws a new one
// when next asked.
void Button::SetBounds(int left, int top, int width, int height) {
  picture_.clear();
  form_.ButtonsMoved();
  Place(left, top, width, height);
}
// The caption is not part of the Look that PutOn compares, so a new one has to drop the picture
// itself.
void Button::SetCaption(const std::string& utf8) {
  picture_.clear();
  Name(utf8);
}
// The font size is not in the Look either, hence the clear before the button is put again. Before
// the form is shown, PutButtons does nothing and the new size simply waits.
void Button::SetFont(const FontSpec& font) {
  fontPixels_ = SansSizeFitting(CellHeight(font));
  picture_.clear();
  form_.PutButtons(bounds());
}

// Draws the whole button once for each change of colours or state and afterwards copies only the
// part that meets `area`. Repeated exposures thus cost no text drawing.
void Button::PutOn(Window window, const Rect& area, const ButtonColours& colours, ButtonState state) {
  const Rect& bounds = this->bounds();
  const int width = bounds.Width(), height = bounds.Height();
  const Rect part = Intersection(area, bounds);
  if (width <= 0 || height <= 0 || part.Empty()) return;
  const Look look{colours, state};
  if (picture_.empty() || !(look == look_)) {
    look_ = look;
    picture_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb(colours.face));
    DrawPushButton({picture_.data(), width, height}, Rect{0, 0, width, height}, caption(), fontPixels_, colours,
                   state.pressed, state.focused, 1);
  }
  // The part is given in the picture's coordinates and the offset leads back to the window's. With
  // the button at left 10 and an area starting at 15, the part starts at 5, and Put lands it at 10
  // + 5 = 15.
  Put(window, {picture_.data(), width, height},
      {part.left - bounds.left, part.top - bounds.top, part.right - bounds.left, part.bottom - bounds.top},
      bounds.left, bounds.top);
}

// --- The form.

Form::Form(FormEvents events) : events_(std::move(events)) {
  // The window comes first, as the graphics contexts below are created for it.
  Create(width_, height_, Rgb(color_));
  for (Pen& pen : pens_) pen.gc = XCreateGC(gX.display, window_, 0, nullptr);
  eraser_ = XCreateGC(gX.display, window_, 0, nullptr);
  XSetForeground(gX.display, eraser_, PixelOf(Rgb(color_)));
  // Asked of the server at each call, so no stored position has to follow the window as it moves.
  node_.place = [this] { return PlaceOnScreen(window_); };
  gForms.push_back(this);
}
Form::~Form() {
  std::erase(gForms, this);
  for (const Pen& pen : pens_) XFreeGC(gX.display, pen.gc);
  XFreeGC(gX.display, eraser_);
  // With gMain empty again, the next form shown becomes the main one.
  if (gMain == this) gMain = nullptr;
}

void Form::SetCaption(const std::string& utf8) {
  node_.SetName(utf8);
  SetTitle(utf8);
}
// Takes the new size at once, without waiting for the server. If the window manager grants
// another, the ConfigureNotify in Handle corrects it; if it grants this one, that event finds
// nothing to change.
void Form::SetClientSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  eraseClip_ = false;
  node_.SetBounds({0, 0, width_, height_});
  XResizeWindow(gX.display, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
}
void Form::SetColor(TColor rgb) {
  color_ = rgb;
  // What the server shows where the window is exposed before the program
  // paints it (restored, uncovered, grown): the form colour, not black.
  XSetWindowBackground(gX.display, window_, PixelOf(Rgb(rgb)));
  XSetForeground(gX.display, eraser_, PixelOf(Rgb(rgb)));
  if (shown_) Repaint();
}

// Settles size, then position, then hints, and maps last, because window managers read the hints
// at the map request.
void Form::Show(ShowCommand command) {
  XSizeHints hints{};
  hints.flags = PMinSize;
  hints.min_width = hints.min_height = 1;
  if (!gGeometry.empty()) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    const int given = XParseGeometry(gGeometry.c_str(), &x, &y, &width, &height);
    gGeometry.clear();  // the main form's only
    // Capped while still unsigned, so a huge figure cannot turn negative in the cast. A zero is
    // ignored, and a dimension not given keeps its present value.
    const auto most = static_cast<unsigned>(kMostFormSize);
    if ((given & WidthValue) != 0 && width > 0) width_ = static_cast<int>(std::min(width, most));
    if ((given & HeightValue) != 0 && height > 0) height_ = static_cast<int>(std::min(height, most));
    if ((given & (WidthValue | HeightValue)) != 0) {
      SetClientSize(width_, height_);
      hints.flags |= USSize;
    }
    if ((given & (XValue | YValue)) != 0) {
      // A negative offset counts from the screen's right or bottom edge to
      // the frame's: the window manager places the frame by the gravity
      // of that corner (ICCCM), as xlogo's -0-0 sits flush. Places are
      // held to what X's 16-bit coordinates take.
      const bool fromRight = (given & XNegative) != 0, fromBottom = (given & YNegative) != 0;
      // The flag decides and not the sign of x, since "-0" parses as 0 with XNegative set. For
      // "800x600-10+20" on a screen 1920 wide, left is 1920 - 800 - 10 = 1110, top is 20 and the
      // gravity is north-east. It uses width_, so the size must be applied before.
      const long long left = fromRight ? 0LL + DisplayWidth(gX.display, gX.screen) - width_ + x : x;
      const long long top = fromBottom ? 0LL + DisplayHeight(gX.display, gX.screen) - height_ + y : y;
      hints.x = static_cast<int>(std::clamp(left, -0x8000LL, 0x7FFFLL));
      hints.y = static_cast<int>(std::clamp(top, -0x8000LL, 0x7FFFLL));
      XMoveWindow(gX.display, window_, hints.x, hints.y);
      hints.flags |= USPosition | PWinGravity;
      hints.win_gravity = fromRight ? (fromBottom ? SouthEastGravity : NorthEastGravity)
                                    : (fromBottom ? SouthWestGravity : NorthWestGravity);
    }
  }
  hints.width = width_;
  hints.height = height_;
  XSetWMNormalHints(gX.display, window_, &hints);
  SetHints(window_, command == ShowCommand::Minimized);
  // Window managers read the maximised state when the window is mapped,
  // some (XWayland's) only from what they knew before the map request.
  if (command == ShowCommand::Maximized)
    SetAtoms(window_, KnownAtom::NetWmState,
             {KnownAtom::NetWmStateMaximizedVert, KnownAtom::NetWmStateMaximizedHorz});
  XMapWindow(gX.display, window_);
  // Set at the map request, not at MapNotify. Repaint, WritePixel and PutButtons do nothing until
  // then.
  shown_ = true;
  if (gMain == nullptr) gMain = this;
}

// Fills the form with its colour except where buttons are, so they need no redrawing and do not
// flicker. Anything drawn by WritePixel is gone afterwards.
void Form::Repaint() {
  if (!shown_) return;
  if (!eraseClip_) {  // the window less the buttons, kept until either changes
    Region area = XCreateRegion();
    XRectangle whole{0, 0, static_cast<unsigned short>(std::min(width_, 0xFFFF)),
                     static_cast<unsigned short>(std::min(height_, 0xFFFF))};
    XUnionRectWithRegion(&whole, area, area);
    for (const PushButton* button : buttons_.all()) {
      const Rect& b = button->bounds();
      if (b.Empty()) continue;
      // XRectangle holds 16-bit numbers; without the clamps a button placed far outside would wrap
      // round and cut its hole somewhere in the visible form.
      XRectangle kept{static_cast<short>(std::clamp(b.left, -0x8000, 0x7FFF)),
                      static_cast<short>(std::clamp(b.top, -0x8000, 0x7FFF)),
                      static_cast<unsigned short>(std::clamp(b.Width(), 0, 0xFFFF)),
                      static_cast<unsigned short>(std::clamp(b.Height(), 0, 0xFFFF))};
      Region control = XCreateRegion();
      XUnionRectWithRegion(&kept, control, control);
      XSubtractRegion(area, control, area);
      XDestroyRegion(control);
    }
    // Xlib copies the region into the graphics context, so it can be destroyed right after. The
    // clip then serves every Repaint until eraseClip_ is reset.
    XSetRegion(gX.display, eraser_, area);
    XDestroyRegion(area);
    eraseClip_ = true;
  }
  SendPoints();  // drawn before the erase, erased with it
  XFillRectangle(gX.display, window_, eraser_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
}

// Queues the point instead of sending a request for each. All queued points share the colour of
// pens_[0]; points outside the form are dropped.
void Form::WritePixel(int x, int y, TColor rgb) {
  if (!shown_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (pens_[0].rgb != rgb) {
    // Sent before the pens change places, or the waiting points would come out in the new colour.
    SendPoints();
    TakePen(rgb);
  }
  // Within the form, which X's 16-bit coordinates hold (kMostFormSize).
  points_[pointCount_++] = {static_cast<short>(x), static_cast<short>(y)};
  // Emptied as soon as it is full, so the next write always has a free slot.
  if (pointCount_ == kMostPoints) SendPoints();
}

void Form::SendPoints() {
  if (pointCount_ == 0) return;
  XDrawPoints(gX.display, window_, pens_[0].gc, points_, static_cast<int>(pointCount_), CoordModeOrigin);
  pointCount_ = 0;
}

// A batch that is not full stays in its form until the colour changes, the form is repainted or
// this is called; only then do its last points reach Xlib.
void Form::SendAllPoints() {
  for (Form* form : gForms) form->SendPoints();
}

// Two pens let a drawing that alternates between two colours go without colour changes at the
// server. After red, then blue, a return to red finds it in pens_[1] and only swaps; a third
// colour would replace the one used longer ago.
void Form::TakePen(TColor rgb) {
  if (pens_[1].rgb != rgb) {
    // The one used longer ago (the second) takes the new colour.
    XSetForeground(gX.display, pens_[1].gc, PixelOf(Rgb(rgb)));
    pens_[1].rgb = rgb;
  }
  std::swap(pens_[0], pens_[1]);  // the first is the points' pen
}

// The cast relies on each entry of buttons_ being a Button; another kind of PushButton put in a
// form's list would break it.
void Form::PutButtons(const Rect& area) {
  if (!shown_) return;
  for (PushButton* button : buttons_.all())
    static_cast<Button*>(button)->PutOn(window_, area, gIdentity.button, buttons_.StateOf(*button));
}

void Form::Focused(bool has) {
  node_.Set(accessibility::State::Active, has);
  buttons_.KeyboardFocus(has);
}

void Form::Handle(const XEvent& event) {
  // The condition tests whether there is an answer, not the answer itself: losing the focus gives
  // an optional holding false and still enters.
  if (const auto focus = KeyboardFocus(event)) {
    Focused(*focus);
    return;
  }
  if (const auto mapped = MappedOrNot(event)) {
    node_.Set(accessibility::State::Showing, *mapped);
    return;
  }
  switch (event.type) {
    case Expose:
      // Only the buttons are put back. The server has already filled the exposed part with the
      // background colour, and the form keeps no copy of its points.
      PutButtons(Exposed(event.xexpose));
      break;
    case ConfigureNotify:
      // This event also comes when the window merely moves, and then the erase clip and the bounds
      // stay valid.
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        eraseClip_ = false;
        node_.SetBounds({0, 0, width_, height_});
      }
      break;
    case ButtonPress:
      // X reports the wheel as further button numbers, so the test keeps scrolling from pressing a
      // button.
      if (event.xbutton.button == Button1) buttons_.PointerDown(event.xbutton.x, event.xbutton.y);
      break;
    case MotionNotify:
      buttons_.PointerMoved(event.xmotion.x, event.xmotion.y);
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1) buttons_.PointerUp();
      break;
    case KeyPress:
    case KeyRelease: {
      const KeySym symbol = Symbol(event);
      const ButtonKey which = symbol == XK_space                              ? ButtonKey::Space
                              : symbol == XK_Return || symbol == XK_KP_Enter ? ButtonKey::Enter
                                                                             : ButtonKey::Other;
      // Connect asks for detectable auto-repeat; where the server grants it, a held Space gives
      // repeated presses and one release at the end.
      if (event.type == KeyRelease) {
        buttons_.KeyUp(which);
        break;
      }
      // Super counts as Alt, as X desktops often map Alt to it.
      const unsigned state = event.xkey.state;
      buttons_.KeyDown(which, {.shift = (state & ShiftMask) != 0,
                               .control = (state & ControlMask) != 0,
                               .alt = (state & (Mod1Mask | Mod4Mask)) != 0});
      break;
    }
    default:
      // The window manager only asks; the window stays until the program destroys it, and what
      // happens is left to the close callback.
      if (DeleteRequest(event)) events_.close();
      break;
  }
}

// --- The error box.

namespace {

constexpr int kBoxTextPixels = 12, kOkCell = 13;

}  // namespace

ErrorBox::ErrorBox(const std::string& caption, const std::string& text) : text_(text) {
  // The text's size decides the box's.
  const auto [width, height] = SansTextSize(text_, kBoxTextPixels);
  layout_ = ErrorBoxLayout::For(width, height);
  Create(layout_.width, layout_.height, Rgb(kDefaultButtonFace));
  SetTitle(caption);
  // Lets the window manager keep the box with the main form. Without a main form the box stands
  // alone.
  if (Form::gMain != nullptr) XSetTransientForHint(gX.display, window_, Form::gMain->window());
  SetAtoms(window_, KnownAtom::NetWmWindowType, {KnownAtom::NetWmWindowTypeDialog});
  SetAtoms(window_, KnownAtom::NetWmState, {KnownAtom::NetWmStateModal});
  XSizeHints hints{};
  // Equal least and greatest sizes tell the window manager that the box cannot be resized, which
  // its fixed layout and pixel buffer rely on.
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = layout_.width;
  hints.min_height = hints.max_height = layout_.height;
  XSetWMNormalHints(gX.display, window_, &hints);
  SetHints(window_, false);
  // Paired with BoxClosed in the destructor.
  PushButtons::BoxOpened();
  node_.SetName(caption);
  node_.SetDescription(text);
  node_.SetBounds({0, 0, layout_.width, layout_.height});
  node_.place = [this] { return PlaceOnScreen(window_); };
  textNode_.SetName(text);
  textNode_.SetBounds(layout_.text);
  okNode_.SetName("OK");
  okNode_.SetBounds(layout_.ok);
  // Accessibility tools close the box the same way as the pointer and the keys do: by setting
  // closed_, which does not destroy the box.
  okNode_.action = [this] { closed_ = true; };
  // Sized and drawn before the window is mapped, so the first Expose already has a full picture to
  // copy.
  pixels_.resize(static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.height));
  Draw();
  XMapRaised(gX.display, window_);
}
ErrorBox::~ErrorBox() { PushButtons::BoxClosed(); }

// Draws into pixels_ alone; sending it to the window is left to Look and to Expose. OK looks
// pressed only while the button is held and the pointer is over it.
void ErrorBox::Draw() {
  const bool down = pressed_ && inside_;
  DrawErrorBox({pixels_.data(), layout_.width, layout_.height},
               {.sign = layout_.sign, .text = layout_.text, .ok = layout_.ok, .textPixels = kBoxTextPixels,
                .okPixels = SansSizeFitting(kOkCell), .unit = 1},
               text_, down);
  okNode_.Set(accessibility::State::Pressed, down);
}

// Redraws only if the visible state changes. Pressing OK and dragging off it goes from down to up;
// dragging back goes down again; moves that stay inside or outside cost nothing.
void ErrorBox::Look(bool pressed, bool inside) {
  const bool was = pressed_ && inside_;
  pressed_ = pressed;
  inside_ = inside;
  if ((pressed_ && inside_) == was) return;
  Draw();
  Put(window_, {pixels_.data(), layout_.width, layout_.height}, layout_.ok, 0, 0);
}

void ErrorBox::Handle(const XEvent& event) {
  if (const auto focus = KeyboardFocus(event)) {
    node_.Set(accessibility::State::Active, *focus);
    okNode_.Set(accessibility::State::Focused, *focus);
    return;
  }
  if (const auto mapped = MappedOrNot(event)) {
    node_.Set(accessibility::State::Showing, *mapped);
    return;
  }
  switch (event.type) {
    case Expose:
      Put(window_, {pixels_.data(), layout_.width, layout_.height}, Exposed(event.xexpose), 0, 0);
      break;
    case ButtonPress:
      if (event.xbutton.button == Button1) {
        const bool inside = OnOk(event.xbutton.x, event.xbutton.y);
        // A press outside OK leaves pressed_ false, so dragging onto OK afterwards and letting go
        // does not close the box.
        Look(inside, inside);
      }
      break;
    case MotionNotify:
      Look(pressed_, OnOk(event.xmotion.x, event.xmotion.y));
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1) {
        // Checked before Look clears pressed_. A release away from OK cancels the click.
        if (pressed_ && inside_) closed_ = true;
        Look(false, inside_);
      }
      break;
    case KeyPress: {
      const KeySym symbol = Symbol(event);
      // Keys close the box on the press, without waiting for the release as the pointer does.
      if (symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_space || symbol == XK_Escape) closed_ = true;
      break;
    }
    default:
      if (DeleteRequest(event)) closed_ = true;
      break;
  }
}

}  // namespace backend::x11
