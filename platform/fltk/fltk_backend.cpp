// The component layer's backend for X11, on FLTK 1.3 or 1.4, with a little
// Xlib where FLTK has no word for what the program needs. (In a Wayland
// session the program speaks Wayland itself: platform/wayland/; FLTK 1.4's
// own Wayland is never used.) It is a module the program loads only in an
// X11 session (platform/linux/backend_module.h), so that Wayland's
// libraries are not mapped there; the resources are the executable's.
//
// How it meets the seam (see platform/backend.h):
// - pixels under controls: controls are FLTK widgets inside the form's X
//   window, not windows of their own; the core's canvas leaves their
//   rectangles alone.
// - synchronous repaint: forms are single-buffered Fl_Windows; Repaint
//   redraws (fills with the form colour, draws the button) and flushes
//   before it returns; pixels then go straight onto the window, as Xlib
//   points (PointPen).
// - exposed areas: X keeps no window contents, so what it exposes shows the
//   form colour (the window's background at the server) until the next
//   draw. Growing the window exposes only the new
//   strips (north-west bit gravity, FLTK's full redraw on resize dropped).
// - resizing: no size limits (FLTK would fix the size of a window with no
//   resizable child; the range is lifted after each size the program sets).
// - merged ticks: each timer is a periodic timerfd the event loop watches
//   (platform/posix/interval_timer.h).
// - keys: the primary mouse button and the keys of ButtonClicksWith click
//   the focused button (FLTK's own takes any mouse button and a bare Space
//   only). Escape does not close the form.
// - show commands: -maximized puts the EWMH maximised state on the window
//   before its map request, so that window managers that read it only then
//   (XWayland's) maximise it; -iconic maps it iconic; -geometry.
// - the event loop: its own (Fl::wait).
// - session end: SIGTERM and SIGHUP from the start of the process on,
//   through the pipe of platform/posix/session_end.h that every wait
//   watches, so the message loop and open error boxes return.
// - DPI: the desktop's Xft.dpi, else the server's figure where sane, else 96.
//   Read once; a change is not reported.
// - the form colour: the desktop's CLASS.background X resource (the window
//   class the core gives), else the default grey.
// - the icon: the core's images, on every window (_NET_WM_ICON).
// - the title: the windows' X class (WM_CLASS, in Latin-1).
// - command line: the options the program takes on Linux are listed by
//   platform/linux/system_choice.cpp, for --help.
// - error boxes: modal windows of its own, one per error, stacked.
// - failures: the display, the session pipe and timers are checked; FLTK
//   makes windows only when shown, and X reports errors later, so forms and
//   buttons are always given.
// - fonts: the toolkit's sans face stands in for "MS Sans Serif", sized to
//   its cell; the layout scales by the designed font's metrics (the seam's
//   default), so it is the same whatever fonts FLTK finds.
// Lacks: the other X toolkit options (-fg, -bg, -xrm).
#include <poll.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/icon_resource.h"
#include "platform/linux/accessibility/service.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/linux/backend_module.h"
#include "platform/linux/x_options.h"
#include "platform/posix/connection_lost.h"
#include "platform/posix/interval_timer.h"
#include "platform/posix/session_end.h"
#include "platform/shared/button_keys.h"
#include "platform/shared/error_box_layout.h"
#include "platform/unicode.h"

namespace backend {
namespace {

// What the executable that loaded this module lends it.
ModuleHost gHost;

// What the command line and the environment say about the window system.
struct StartupOptions {
  std::string displayName;    // -display's, else $DISPLAY
  bool displayGiven = false;  // by -display rather than $DISPLAY
  std::string geometry;       // -geometry WxH+X+Y
  ShowCommand show = ShowCommand::Normal;
};

StartupOptions gOptions;
std::string gTitle;
std::string gTitleInLatin1;  // for WM_CLASS (see SetApplicationTitle)
std::string gWindowClass;

// Xlib cannot go on once the server has gone, so say so and end at once.
int ConnectionLost(Display*) {
  platform_posix::EndForLostConnection(gTitle, "the X server on display '" + gOptions.displayName + "'");
}

// The X toolkit's options (platform/linux/x_options.h).
StartupOptions ParseOptions(int argc, char** argv) {
  const XOptions given = ParseXOptions(argc, argv);
  StartupOptions options;
  options.geometry = given.geometry;
  options.show = given.show;
  if (given.display) {
    options.displayName = *given.display;
    options.displayGiven = true;
  } else if (const char* display = std::getenv("DISPLAY")) {
    options.displayName = display;
  }
  return options;
}

std::optional<std::string> XResource(const char* name, const char* className) {
  const char* resources = XResourceManagerString(fl_display);
  if (resources == nullptr) return std::nullopt;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return std::nullopt;
  std::optional<std::string> result;
  char* type = nullptr;
  XrmValue value;
  if (XrmGetResource(database, name, className, &type, &value) && value.addr != nullptr) {
    result = std::string(value.addr, value.size > 0 ? value.size - 1 : 0);
  }
  XrmDestroyDatabase(database);
  return result;
}

std::optional<TColor> ResourceColor(const char* name, const char* className) {
  const auto colorName = XResource(name, className);
  XColor color;
  if (!colorName || !XParseColor(fl_display, fl_colormap, colorName->c_str(), &color)) return std::nullopt;
  return RGBColor(static_cast<std::uint8_t>(color.red >> 8), static_cast<std::uint8_t>(color.green >> 8),
                  static_cast<std::uint8_t>(color.blue >> 8));
}

// A form colour as FLTK's colour: an entry of its own in FLTK's colour map,
// which FLTK allocates exactly where the screen has a colormap (depth 8),
// or takes the nearest colour it has; an RGB colour there would be rounded
// to FLTK's coarse colour cube (the light grey to white).
Fl_Color ToFl(TColor rgb) {
  static std::vector<TColor> entries;  // the colours given entries, from FL_FREE_COLOR on
  auto found = std::find(entries.begin(), entries.end(), rgb);
  if (found == entries.end()) {
    if (entries.size() == 16) return fl_rgb_color(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));  // FLTK's free ones used up
    entries.push_back(rgb);
    found = entries.end() - 1;
    Fl::set_color(static_cast<Fl_Color>(FL_FREE_COLOR + entries.size() - 1), RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
  }
  return static_cast<Fl_Color>(FL_FREE_COLOR + (found - entries.begin()));
}

// "MS Sans Serif" does not exist here: the stand-in is the toolkit's sans
// face at the largest size whose line fits the cell of the designed font.
int StandInSize(const FontSpec& font) {
  const int cell = std::max(1, CellHeight(font));
  int size = cell;
  while (size > 1) {
    fl_font(FL_HELVETICA, size);
    if (fl_height() <= cell) break;
    --size;
  }
  return size;
}

// --- What a screen reader is told (platform/linux/accessibility/tree.h)

// The windows and buttons a screen reader knows of, each with its node,
// brought up to date after each wait of the loop: FLTK says nothing when
// the focus moves or a button is pushed, but knows it at every moment.
struct Accessible {
  Fl_Widget* widget;
  accessibility::Object* node;
};
std::vector<Accessible> gAccessible;

void Tell(Fl_Widget* widget, accessibility::Object& node) { gAccessible.push_back({widget, &node}); }
void Forget(const Fl_Widget* widget) {
  std::erase_if(gAccessible, [&](const Accessible& a) { return a.widget == widget; });
}

// The window's client area on the root window, and the decorations the
// window manager put around it (EWMH's _NET_FRAME_EXTENTS).
std::optional<accessibility::ScreenPlace> PlaceOnScreen(Fl_Window* window) {
  if (!window->shown()) return std::nullopt;
  const Window xid = fl_xid(window);
  accessibility::ScreenPlace place;
  Window child = 0;
  if (!XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &place.x, &place.y, &child))
    return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, xid, XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* extents = reinterpret_cast<const long*>(data);  // Xlib gives 32-bit items as longs
    place.frameLeft = static_cast<int>(extents[0]);
    place.frameRight = static_cast<int>(extents[1]);
    place.frameTop = static_cast<int>(extents[2]);
    place.frameBottom = static_cast<int>(extents[3]);
  }
  if (data != nullptr) XFree(data);
  return place;
}

// After each wait: the windows first (shown, with the keyboard), then what
// is on them, so that a window is activated before its button is focused.
void UpdateAccessible() {
  Fl_Widget* focus = Fl::focus();
  for (const bool windows : {true, false}) {
    for (const Accessible& a : gAccessible) {
      if ((a.node->parent() == nullptr) != windows) continue;
      Fl_Widget& w = *a.widget;
      if (windows) {
        Fl_Window& window = *w.as_window();
        a.node->Set(accessibility::State::Showing, window.shown() && window.visible());
        a.node->Set(accessibility::State::Active, focus != nullptr && (focus == &window || focus->window() == &window));
        a.node->SetBounds({0, 0, w.w(), w.h()});
      } else {
        a.node->SetBounds({w.x(), w.y(), w.x() + w.w(), w.y() + w.h()});
        if (a.node->role() != accessibility::Role::PushButton) continue;
        a.node->Set(accessibility::State::Focused, focus == &w);
        a.node->Set(accessibility::State::Pressed, static_cast<Fl_Button&>(w).value() != 0);
      }
    }
  }
}

// A screen reader's ready descriptors, as FLTK's loop finds them.
std::vector<pollfd> gAccessibleFds;
template <short kEvent>
void AccessibleFdReady(int, void* entry) {
  static_cast<pollfd*>(entry)->revents |= kEvent;
}

// One wait of FLTK's loop, with what a screen reader's adapter waits on.
void WaitOnce() {
  gAccessibleFds.clear();
  int timeout = -1;
  const std::size_t count = accessibility::Prepare(gAccessibleFds, timeout);
  for (pollfd& entry : gAccessibleFds) {  // which stay where they are until the next wait
    if (entry.events & POLLIN) Fl::add_fd(entry.fd, FL_READ, AccessibleFdReady<POLLIN>, &entry);
    if (entry.events & POLLOUT) Fl::add_fd(entry.fd, FL_WRITE, AccessibleFdReady<POLLOUT>, &entry);
  }
  if (timeout >= 0) Fl::wait(timeout / 1000.0);
  else Fl::wait();
  for (const pollfd& entry : gAccessibleFds) Fl::remove_fd(entry.fd);
  UpdateAccessible();
  accessibility::Dispatch(gAccessibleFds.data(), count);
}

// The push button. The primary mouse button clicks it, and so, while it has
// the focus, do the keys of ButtonClicksWith (FLTK's own button takes any
// mouse button and a bare Space only).
class ButtonWidget final : public Fl_Button, public ButtonPeer {
 public:
  ButtonWidget(Fl_Window& parent, accessibility::Object& parentNode, std::function<void()> onClick)
      : Fl_Button(0, 0, 0, 0), onClick_(std::move(onClick)), node_(accessibility::Role::PushButton, &parentNode) {
    parent.add(this);
    labelfont(FL_HELVETICA);
    callback([](Fl_Widget*, void* self) { static_cast<ButtonWidget*>(self)->onClick_(); }, this);
    // A screen reader's click is a click: not while a modal box is open.
    node_.action = [this] {
      if (Fl::modal() == nullptr || Fl::modal() == window()) onClick_();
    };
    Tell(this, node_);
  }
  ~ButtonWidget() override {
    Forget(this);
    if (parent() != nullptr) parent()->remove(this);
  }

  int handle(int event) override {
    if (event == FL_PUSH && Fl::event_button() != FL_LEFT_MOUSE) return 0;
    if (event == FL_KEYBOARD && Fl::focus() == this && ClicksWith(Fl::event_key(), Fl::event_state())) {
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }

  void SetBounds(int left, int top, int width, int height) override {
    resize(left, top, width, height);
    redraw();
  }
  void SetCaption(const std::string& utf8) override {
    copy_label(utf8.c_str());
    clear_flag(SHORTCUT_LABEL);  // '&' is an ordinary character in the caption
    node_.SetName(utf8);
    redraw();
  }
  void SetFont(const FontSpec& font) override {
    labelsize(StandInSize(font));
    redraw();
  }

 private:
  static bool ClicksWith(int key, int state) {
    const ButtonKey which = key == ' '                              ? ButtonKey::Space
                            : key == FL_Enter || key == FL_KP_Enter ? ButtonKey::Enter
                                                                    : ButtonKey::Other;
    // Meta counts as Alt, as X desktops often map Alt to it.
    return ButtonClicksWith(which, {.shift = (state & FL_SHIFT) != 0,
                                    .control = (state & FL_CTRL) != 0,
                                    .alt = (state & (FL_ALT | FL_META)) != 0});
  }

  std::function<void()> onClick_;
  accessibility::Object node_;
};

// The canvas's points, straight to the server as Xlib points in a graphics
// context of their own, the colour set only when it changes, and the erase
// of a repaint as one fill around the controls: through FLTK each point
// cost a colour lookup as well, each erase drew the button again with its
// text (and FLTK 1.4 draws both with Cairo). A colour the colormap has no
// room for goes FLTK's way, which finds the nearest.
class PointPen {
 public:
  PointPen() = default;
  PointPen(const PointPen&) = delete;
  PointPen& operator=(const PointPen&) = delete;
  ~PointPen() {
    if (gc_ != nullptr) XFreeGC(fl_display, gc_);
    if (eraser_ != nullptr) XFreeGC(fl_display, eraser_);
  }

  // False where the colour cannot be had from the colormap.
  bool Draw(Window window, int x, int y, TColor rgb) {
    if (rgb != color_ || gc_ == nullptr) {
      const std::optional<unsigned long> pixel = Pixel(rgb);
      if (!pixel) return false;
      if (gc_ == nullptr) gc_ = XCreateGC(fl_display, window, 0, nullptr);
      XSetForeground(fl_display, gc_, *pixel);
      color_ = rgb;
    }
    XDrawPoint(fl_display, window, gc_, x, y);
    return true;
  }

  // Fills the window's width x height with rgb around the rectangles
  // `kept` (the controls'); false where the colour cannot be had.
  bool Erase(Window window, int width, int height, const std::vector<XRectangle>& kept, TColor rgb) {
    const std::optional<unsigned long> pixel = Pixel(rgb);
    if (!pixel) return false;
    if (eraser_ == nullptr) eraser_ = XCreateGC(fl_display, window, 0, nullptr);
    Region area = XCreateRegion();
    XRectangle whole{0, 0, Extent(width), Extent(height)};
    XUnionRectWithRegion(&whole, area, area);
    for (XRectangle rectangle : kept) {
      Region control = XCreateRegion();
      XUnionRectWithRegion(&rectangle, control, control);
      XSubtractRegion(area, control, area);
      XDestroyRegion(control);
    }
    XSetRegion(fl_display, eraser_, area);
    XDestroyRegion(area);
    XSetForeground(fl_display, eraser_, *pixel);
    XFillRectangle(fl_display, window, eraser_, 0, 0, whole.width, whole.height);
    return true;
  }
  static unsigned short Extent(int size) { return static_cast<unsigned short>(std::clamp(size, 0, 0xFFFF)); }
  static short Place(int at) { return static_cast<short>(std::clamp(at, -0x8000, 0x7FFF)); }

 private:
  // The colormap's pixel for rgb, asked of the server once a colour (a
  // round trip each).
  std::optional<unsigned long> Pixel(TColor rgb) {
    for (const auto& [known, pixel] : pixels_)
      if (known == rgb) return pixel;
    XColor color{};
    color.red = static_cast<unsigned short>(RedOf(rgb) * 257);
    color.green = static_cast<unsigned short>(GreenOf(rgb) * 257);
    color.blue = static_cast<unsigned short>(BlueOf(rgb) * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(fl_display, fl_colormap, &color)) return std::nullopt;
    if (pixels_.size() == kKept) pixels_.clear();
    pixels_.emplace_back(rgb, color.pixel);
    return color.pixel;
  }

  static constexpr std::size_t kKept = 64;  // colours remembered
  GC gc_ = nullptr;
  GC eraser_ = nullptr;
  TColor color_ = 0;
  std::vector<std::pair<TColor, unsigned long>> pixels_;
};

class FormWindow final : public Fl_Window, public FormPeer {
 public:
  explicit FormWindow(FormEvents events) : Fl_Window(1, 1), onClose_(std::move(events.close)) {
    end();
    box(FL_FLAT_BOX);
    // Controls keep their place and size whatever the window's size: no
    // resizable child. The window itself takes any size.
    resizable(nullptr);
    AllowAnySize();
    xclass(gTitleInLatin1.c_str());
    callback([](Fl_Widget*, void* self) { static_cast<FormWindow*>(self)->CloseRequested(); }, this);
    node_.place = [this] { return PlaceOnScreen(this); };
    Tell(this, node_);
  }
  ~FormWindow() override { Forget(this); }

  accessibility::Object& node() { return node_; }

  void SetCaption(const std::string& utf8) override {
    copy_label(utf8.c_str());
    node_.SetName(utf8);
  }
  void SetClientSize(int width, int height) override { SetSize(width, height); }
  void SetColor(TColor rgb) override {
    rgb_ = rgb;
    color(ToFl(rgb));
    ShowColorAtTheServer();
    redraw();
  }

  void Show(ShowCommand command) override {
    ApplyGeometry();
    switch (command) {
      case ShowCommand::Minimized:
        iconize();  // maps the window in the iconic state
        break;
      case ShowCommand::Maximized:
        ShowMaximized();
        break;
      case ShowCommand::Normal:
        show();
        break;
    }
    KeepContentsOnResize();
    ShowColorAtTheServer();
  }

  void Repaint() override {
    // Where FLTK has nothing of its own to draw, the controls stay as they
    // are drawn, and only what lies around them is filled.
    if (shown() && damage() == 0 && EraseAroundControls()) {
      XFlush(fl_display);
      return;
    }
    redraw();
    Fl::flush();
  }

  void WritePixel(int x, int y, TColor rgb) override {
    if (!shown() || x < 0 || y < 0 || x >= w() || y >= h()) return;
    if (pen_.Draw(fl_xid(this), x, y, rgb)) return;
    if (drawnSinceLastWrite_ || Fl_Window::current() != this) {
      make_current();  // also drops any clip left by the last paint
      drawnSinceLastWrite_ = false;
      penColor_.reset();
    }
    if (penColor_ != rgb) {
      fl_color(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
      penColor_ = rgb;
    }
    fl_point(x, y);
  }

  void draw() override {
    Fl_Window::draw();
    drawnSinceLastWrite_ = true;
  }

  // When the window grows, X exposes only the new strips (see
  // KeepContentsOnResize); FLTK would repaint it all, erasing the figure.
  void resize(int x, int y, int width, int height) override {
    const bool sizeChanged = width != w() || height != h();
    Fl_Window::resize(x, y, width, height);
    if (sizeChanged && shown()) clear_damage();
  }

 private:
  void CloseRequested() {
    // FLTK closes a window on Escape by default; this form does not.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    onClose_();
  }

  bool EraseAroundControls() {
    std::vector<XRectangle> controls;
    for (int i = 0; i < children(); ++i) {
      const Fl_Widget& c = *child(i);
      if (c.visible()) {
        controls.push_back(
            {PointPen::Place(c.x()), PointPen::Place(c.y()), PointPen::Extent(c.w()), PointPen::Extent(c.h())});
      }
    }
    return pen_.Erase(fl_xid(this), w(), h(), controls, rgb_);
  }

  void ApplyGeometry() {
    if (gOptions.geometry.empty()) return;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    const int mask = XParseGeometry(gOptions.geometry.c_str(), &gx, &gy, &gw, &gh);
    int width = (mask & WidthValue) ? static_cast<int>(gw) : w();
    int height = (mask & HeightValue) ? static_cast<int>(gh) : h();
    SetSize(width, height);
    if (mask & (XValue | YValue)) {
      if (mask & XNegative) gx += Fl::w() - width;
      if (mask & YNegative) gy += Fl::h() - height;
      position(gx, gy);
    }
  }

  // Where X exposes the window before the program has painted it (restored
  // from minimised, uncovered, grown), it shows the form colour, not black.
  // (The pixel is the colormap's own: FLTK 1.4's Cairo drawing leaves
  // fl_xpixel unset.)
  void ShowColorAtTheServer() {
    if (!shown()) return;
    XColor pixel{};
    pixel.red = static_cast<unsigned short>(RedOf(rgb_) * 257);
    pixel.green = static_cast<unsigned short>(GreenOf(rgb_) * 257);
    pixel.blue = static_cast<unsigned short>(BlueOf(rgb_) * 257);
    pixel.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(fl_display, fl_colormap, &pixel)) return;
    XSetWindowBackground(fl_display, fl_xid(this), pixel.pixel);
  }

  void KeepContentsOnResize() {
    XSetWindowAttributes attributes;
    attributes.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(fl_display, fl_xid(this), CWBitGravity, &attributes);
  }

  // FLTK fixes the window's size range whenever the program sizes a window
  // that has no resizable child; lift it again each time.
  void SetSize(int width, int height) {
    size(width, height);
    AllowAnySize();
  }
  void AllowAnySize() { size_range(1, 1); }  // no maximum

  // A window asks to start maximised with the EWMH state it carries when it
  // is mapped, and window managers read it once, some (XWayland's) from what
  // they saw before the map request. FLTK creates and maps the window in one
  // call, so the state goes on in Xlib's after-function, which runs after
  // each request: at the first request after FLTK has recorded the new
  // window, long before its map request.
  void ShowMaximized() {
    gMaximizing = this;
    gAfterBefore = XSetAfterFunction(fl_display, &FormWindow::MaximizeOnceCreated);
    show();
    if (gMaximizing == this) {  // not created after all: leave Xlib as it was
      gMaximizing = nullptr;
      XSetAfterFunction(fl_display, gAfterBefore);
    }
  }
  static int MaximizeOnceCreated(Display* display) {
    int (*const before)(Display*) = gAfterBefore;
    if (gMaximizing != nullptr && gMaximizing->shown()) {
      const Window window = fl_xid(gMaximizing);
      gMaximizing = nullptr;
      XSetAfterFunction(display, before);
      const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                             XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                      reinterpret_cast<const unsigned char*>(states), 2);
    }
    return before != nullptr ? before(display) : 0;
  }
  static inline FormWindow* gMaximizing = nullptr;
  static inline int (*gAfterBefore)(Display*) = nullptr;

  std::function<void()> onClose_;
  accessibility::Object node_{accessibility::Role::Frame, nullptr};
  TColor rgb_ = kDefaultButtonFace;
  PointPen pen_;
  // FLTK's way, for colours the pen cannot have.
  bool drawnSinceLastWrite_ = true;
  std::optional<TColor> penColor_;
};

// A system timer: a periodic timerfd that FLTK's loop watches (FLTK's
// timeouts would fire every missed tick back to back).
class SystemTimer final : public TimerPeer {
 public:
  explicit SystemTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
  ~SystemTimer() override { Stop(); }

  bool Start(unsigned milliseconds) override {
    Stop();
    if (!timer_.Start(milliseconds)) return false;
    Fl::add_fd(timer_.fd(), FL_READ, &SystemTimer::Expired, this);
    return true;
  }
  void Stop() override {
    if (timer_.fd() >= 0) Fl::remove_fd(timer_.fd());
    timer_.Stop();
  }

 private:
  static void Expired(int, void* self) {
    auto* timer = static_cast<SystemTimer*>(self);
    if (timer->timer_.TakeExpirations()) timer->onTick_();
  }

  std::function<void()> onTick_;
  platform_posix::IntervalTimer timer_;
};

// A modal message box with an error sign, the text and OK. Each error gets
// its own box: one raised while another box is open opens a second over it
// (FLTK's fl_alert would show nothing while one is open).
class ErrorBox final : public Fl_Window {
 public:
  ErrorBox(const std::string& caption, const std::string& text) : Fl_Window(1, 1) {
    copy_label(caption.c_str());
    xclass(gTitleInLatin1.c_str());
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textWidth = 0, textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight, 0);
    textWidth += 8;  // the label's own inset
    const ErrorBoxLayout layout = ErrorBoxLayout::For(textWidth, textHeight);
    size(layout.width, layout.height);

    const Rect& s = layout.sign;
    auto* sign = new Fl_Box(s.left, s.top, s.Width(), s.Height(), "X");
    sign->box(FL_OVAL_BOX);
    sign->color(FL_RED);
    sign->labelcolor(FL_WHITE);
    sign->labelfont(FL_HELVETICA_BOLD);
    // The window, the current group, owns each widget made until end(); the
    // analyser does not see FLTK add them to it.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    auto* message = new Fl_Box(layout.text.left, layout.text.top, layout.text.Width(), layout.text.Height());
    message->copy_label(text.c_str());
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    const Rect& o = layout.ok;
    auto* ok = new Fl_Return_Button(o.left, o.top, o.Width(), o.Height(), "OK");
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    end();  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): as above
    set_modal();
    callback([](Fl_Widget* window, void*) { window->hide(); });  // the close box and Escape

    node_.SetName(caption);
    node_.SetDescription(text);
    node_.place = [this] { return PlaceOnScreen(this); };
    textNode_.SetName(text);
    okNode_.SetName("OK");
    okNode_.action = [ok] { ok->do_callback(); };
    Tell(this, node_);
    Tell(message, textNode_);
    Tell(ok, okNode_);
  }
  ~ErrorBox() override {
    for (int i = 0; i < children(); ++i) Forget(child(i));
    Forget(this);
  }

 private:
  // What a screen reader is told: an alert with the text and OK.
  accessibility::Object node_{accessibility::Role::Alert, nullptr};
  accessibility::Object textNode_{accessibility::Role::Label, &node_};
  accessibility::Object okNode_{accessibility::Role::PushButton, &node_};
};

// The desktop's logical resolution, as other toolkits take it: the Xft.dpi
// resource where the desktop sets one; else the server's own figure, from
// the screen's size in millimetres, which monitors and virtual servers often
// get wrong; else 96. A figure outside what screens have is no figure.
int DesktopPixelsPerInch() {
  constexpr double kLeast = 48, kMost = 480;
  auto sane = [&](double dpi) { return dpi >= kLeast && dpi <= kMost; };
  if (const auto setting = XResource("Xft.dpi", "Xft.Dpi")) {
    char* end = nullptr;
    const double dpi = std::strtod(setting->c_str(), &end);
    if (end != setting->c_str() && sane(dpi)) return static_cast<int>(std::lround(dpi));
  }
  const int millimetres = DisplayHeightMM(fl_display, fl_screen);
  if (millimetres > 0) {
    const double dpi = DisplayHeight(fl_display, fl_screen) * 25.4 / millimetres;
    if (sane(dpi)) return static_cast<int>(std::lround(dpi));
  }
  return 96;
}

void WatchSessionPipe(int, void*) { platform_posix::DrainSessionEnd(); }

// The X display the options name, for FLTK; FLTK 1.4's own scaling off.
std::optional<std::string> OpenX11() {
#if FL_API_VERSION >= 10400
  setenv("FLTK_BACKEND", "x11", 1);  // FLTK 1.4 would take a Wayland session itself
#endif
  if (fl_display == nullptr) {
    if (gOptions.displayName.empty()) {
      return gOptions.displayGiven ? "no display: -display was given an empty name"
                                   : "no display: DISPLAY is not set and no -display was given";
    }
    Display* display = XOpenDisplay(gOptions.displayName.c_str());
    if (display == nullptr) return "cannot open display '" + gOptions.displayName + "'";
#if FL_API_VERSION >= 10400
    fl_x11_use_display(display);
    fl_open_display();
#else
    fl_open_display(display);
#endif
  }
#if FL_API_VERSION >= 10400
  // FLTK 1.4 scales its windows by the desktop's resolution; the layout is
  // scaled by the core already, and pixels are the screen's.
  Fl::keyboard_screen_scaling(0);
  for (int screen = 0; screen < Fl::screen_count(); ++screen) Fl::screen_scale(screen, 1.0f);
#endif
  XSetIOErrorHandler(ConnectionLost);
  return std::nullopt;
}

class FltkBackend final : public Backend {
 public:
  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    gWindowClass = windowClass;
    gOptions = ParseOptions(argc, argv);
    if (auto failure = OpenX11()) return failure;
    if (auto failure = platform_posix::WatchSessionEnd()) return failure;
    Fl::add_fd(platform_posix::SessionEndFd(), FL_READ, WatchSessionPipe);
    accessibility::Start(windowClass, "X11", gHost.findModule);
    return std::nullopt;
  }

  // The title is the windows' X class, which FLTK writes to WM_CLASS as it
  // is (and again with the first letter in upper case): a STRING property,
  // Latin-1, so characters beyond it become '?'.
  void SetApplicationTitle(const std::string& title) override {
    gTitle = title;
    gTitleInLatin1.clear();
    for (std::size_t at = 0; at < title.size();) {
      const auto code = DecodeUtf8(title, at);
      gTitleInLatin1 += code && *code <= 0xFF ? static_cast<char>(*code) : '?';
    }
  }

  // Every window carries the icon, in each size the core read.
  void SetApplicationIcon(std::string_view, const std::vector<PixelImage>& images) override {
    icons_.clear();
    icons_.reserve(images.size());
    std::vector<const Fl_RGB_Image*> list;
    for (const PixelImage& image : images) {
      std::vector<uchar> rgba;
      rgba.reserve(static_cast<std::size_t>(image.width()) * image.height() * 4);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const TColor pixel = image.At(x, y);
          rgba.insert(rgba.end(), {RedOf(pixel), GreenOf(pixel), BlueOf(pixel), OpacityOf(pixel)});
        }
      icons_.push_back({std::move(rgba), nullptr});
      auto& icon = icons_.back();
      icon.image = std::make_unique<Fl_RGB_Image>(icon.pixels.data(), image.width(), image.height(), 4);
      list.push_back(icon.image.get());
    }
    Fl_Window::default_icons(list.data(), static_cast<int>(list.size()));
  }

  ShowCommand StartupShowCommand() override { return gOptions.show; }
  int ScreenPixelsPerInch() override { return DesktopPixelsPerInch(); }

  // The desktop's colour, as X resources give it to every toolkit.
  TColor ButtonFace() override {
    if (!buttonFace_) {
      std::string className = gWindowClass;
      if (!className.empty()) className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
      buttonFace_ = ResourceColor((gWindowClass + ".background").c_str(), (className + ".Background").c_str())
                        .value_or(kDefaultButtonFace);
    }
    return *buttonFace_;
  }

  // The executable's, as the loader lends them.
  std::optional<std::string_view> ResourceData(std::string_view name) override { return gHost.resourceData(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return std::make_unique<FormWindow>(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    auto& form = static_cast<FormWindow&>(parent);
    return std::make_unique<ButtonWidget>(form, form.node(), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<SystemTimer>(std::move(onTick));
  }

  // Every loop returns once the session has ended, so the program ends as
  // usual.
  bool RunMessageLoop(EventLoop& loop) override {
    while (!loop.Terminated() && !platform_posix::SessionEnded()) WaitOnce();
    return true;
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    ErrorBox box(caption, text);
    box.show();
    while (box.shown() && !platform_posix::SessionEnded()) WaitOnce();
  }

 private:
  struct Icon {
    std::vector<uchar> pixels;
    std::unique_ptr<Fl_RGB_Image> image;
  };
  std::vector<Icon> icons_;
  std::optional<TColor> buttonFace_;
};

}  // namespace

Backend* backend_module_entry(const ModuleHost& host) {
  if (host.seamVersion != kSeamVersion || host.resourceData == nullptr || host.findModule == nullptr) return nullptr;
  gHost = host;
  static FltkBackend backend;
  return &backend;
}

}  // namespace backend
