// The component layer's backend for Linux, on FLTK 1.3 or 1.4: an X11 client
// with a little Xlib where FLTK has no word for what the program needs, or,
// with FLTK 1.4 in a Wayland session, a native Wayland client.
//
// How it meets the seam (see platform/backend.h), on X11:
// - pixels under controls: controls are FLTK widgets inside the form's X
//   window, not windows of their own; the core's canvas leaves their
//   rectangles alone.
// - synchronous repaint: forms are single-buffered Fl_Windows; Repaint
//   redraws (fills with the form colour, draws the button) and flushes
//   before it returns; pixels then go straight onto the window.
// - exposed areas: X keeps no window contents, so what it exposes shows the
//   form colour (the window's background at the server) until the next
//   draw. Growing the window exposes only the new
//   strips (north-west bit gravity, FLTK's full redraw on resize dropped).
// - resizing: no size limits (FLTK would fix the size of a window with no
//   resizable child; the range is lifted after each size the program sets).
// - merged ticks: each timer is a periodic timerfd the event loop watches;
//   its expiry count merges what fell due while the program could not run.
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
// - command line: the X toolkit options below, for --help.
// - error boxes: modal windows of its own, one per error, stacked.
// - failures: the display, the session pipe and timers are checked; FLTK
//   makes windows only when shown, and X reports errors later, so forms and
//   buttons are always given.
// - fonts: the toolkit's sans face stands in for "MS Sans Serif", sized to
//   its cell; the layout scales by the designed font's metrics (the seam's
//   default), so it is the same whatever fonts FLTK finds.
// On Wayland (FLTK 1.4, where FLTK_BACKEND or the session asks for it and no
// -display is given), what differs:
// - pixels: the client area is a store of device pixels, shown as one image
//   scaled to the window's size in FLTK's units, so that each pixel written
//   is one device pixel at an integer output scale. Repaint fills the store;
//   the store is shown when the core says the event is handled (the erase
//   is never seen). Growing keeps the store's pixels and fills new strips.
// - DPI: 96 x the output scale, read at start; the button's bounds and font
//   are the layout's device pixels in FLTK's units.
// - the form colour: the default (no X resources); no icon (Wayland has no
//   protocol for one that FLTK speaks); the app id is FLTK's: the
//   executable's name.
// - -maximized asks the compositor to maximise the shown window.
// Lacks: the other X toolkit options (-fg, -bg, -xrm); on Wayland, a change
// of output scale while the program runs (the store keeps the first).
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
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/embedded_resources.h"
#include "platform/icon_resource.h"
#include "platform/posix/session_end.h"
#include "platform/shared/button_keys.h"
#include "platform/unicode.h"

namespace backend {
namespace {

// What the command line and the environment say about the window system.
struct StartupOptions {
  std::string displayName;
  bool displayGiven = false;  // by -display rather than $DISPLAY
  std::string geometry;       // -geometry WxH+X+Y
  ShowCommand show = ShowCommand::Normal;
};

// FLTK 1.4 speaks Wayland as well as X11.
#if FL_API_VERSION >= 10400 && defined(FLTK_USE_WAYLAND)
#define PARABOLA_FLTK_WAYLAND 1
#else
#define PARABOLA_FLTK_WAYLAND 0
#endif

StartupOptions gOptions;
bool gWayland = false;  // a Wayland client, else an X11 one
int gScale = 1;         // device pixels per FLTK unit (Wayland's output scale)
std::string gTitle;
std::string gTitleInLatin1;  // for WM_CLASS (see SetApplicationTitle)
std::string gWindowClass;

// Xlib cannot go on once the server has gone, so say so and end at once.
int ConnectionLost(Display*) {
  std::fprintf(stderr, "%s: lost the connection to the X server on display '%s'\n", gTitle.c_str(),
               gOptions.displayName.c_str());
  std::fflush(stderr);
  _exit(1);
}

// The standard X toolkit options that concern the window system, plus
// xterm's -maximized for a maximised start; every other argument is ignored.
StartupOptions ParseOptions(int argc, char** argv) {
  StartupOptions options;
  if (const char* display = std::getenv("DISPLAY")) options.displayName = display;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-display" && i + 1 < argc) {
      options.displayName = argv[++i];
      options.displayGiven = true;
    } else if (arg == "-geometry" && i + 1 < argc) {
      options.geometry = argv[++i];
    } else if (arg == "-iconic") {
      options.show = ShowCommand::Minimized;
    } else if (arg == "-maximized") {
      options.show = ShowCommand::Maximized;
    }
  }
  return options;
}

std::optional<std::string> XResource(const char* name, const char* className) {
  if (gWayland) return std::nullopt;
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
  const int cell = std::max(1, CellHeight(font) / gScale);  // in FLTK's units
  int size = cell;
  while (size > 1) {
    fl_font(FL_HELVETICA, size);
    if (fl_height() <= cell) break;
    --size;
  }
  return size;
}

// The push button. The primary mouse button clicks it, and so, while it has
// the focus, do the keys of ButtonClicksWith (FLTK's own button takes any
// mouse button and a bare Space only).
class ButtonWidget final : public Fl_Button, public ButtonPeer {
 public:
  ButtonWidget(Fl_Window& parent, std::function<void()> onClick) : Fl_Button(0, 0, 0, 0), onClick_(std::move(onClick)) {
    parent.add(this);
    labelfont(FL_HELVETICA);
    callback([](Fl_Widget*, void* self) { static_cast<ButtonWidget*>(self)->onClick_(); }, this);
  }
  ~ButtonWidget() override {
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
    resize(left / gScale, top / gScale, width / gScale, height / gScale);
    redraw();
  }
  void SetCaption(const std::string& utf8) override {
    copy_label(utf8.c_str());
    clear_flag(SHORTCUT_LABEL);  // '&' is an ordinary character in the caption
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
  }

  ~FormWindow() override { std::erase(gChangedForms, this); }

  void SetCaption(const std::string& utf8) override { copy_label(utf8.c_str()); }
  void SetClientSize(int width, int height) override {
    SetSize((width + gScale - 1) / gScale, (height + gScale - 1) / gScale);
  }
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
    FitTheStore();
  }

  void Repaint() override {
    if (gWayland) {
      pixels_.Fill(Opaque(rgb_));
      MarkChanged();
      return;
    }
    redraw();
    Fl::flush();
  }

  void WritePixel(int x, int y, TColor rgb) override {
    if (gWayland) {
      if (x < 0 || y < 0 || x >= pixels_.width() || y >= pixels_.height()) return;
      pixels_.Set(x, y, Opaque(rgb));
      MarkChanged();
      return;
    }
    if (!shown() || x < 0 || y < 0 || x >= w() || y >= h()) return;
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
    if (gWayland && picture_) {
      picture_->draw(0, 0);
      draw_children();
      return;
    }
    Fl_Window::draw();
    drawnSinceLastWrite_ = true;
  }

  // When the window grows, X exposes only the new strips (see
  // KeepContentsOnResize); FLTK would repaint it all, erasing the figure.
  // On Wayland the store grows the same way.
  void resize(int x, int y, int width, int height) override {
    const bool sizeChanged = width != w() || height != h();
    Fl_Window::resize(x, y, width, height);
    if (gWayland) {
      FitTheStore();
    } else if (sizeChanged && shown()) {
      clear_damage();
    }
  }

  // Puts what the handlers drew on the screen (Wayland).
  static void PresentAll() {
    std::vector<FormWindow*> changed;
    changed.swap(gChangedForms);
    for (FormWindow* form : changed) form->Present();
  }

 private:
  void CloseRequested() {
    // FLTK closes a window on Escape by default; this form does not.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    onClose_();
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

  // On Wayland the client area is a store of device pixels, shown as one
  // image scaled to the window's size in FLTK's units: each pixel written
  // is one device pixel at any integer output scale.
  static TColor Opaque(TColor rgb) { return 0xFF000000u | (rgb & 0x00FFFFFFu); }
  void FitTheStore() {
    if (!gWayland) return;
    const int width = w() * gScale, height = h() * gScale;
    if (picture_ && width == pixels_.width() && height == pixels_.height()) return;
    pixels_.Resize(width, height, Opaque(rgb_));
    // The image reads the store's bytes: red, green, blue, opacity.
    picture_ = std::make_unique<Fl_RGB_Image>(reinterpret_cast<const uchar*>(pixels_.data()), width, height, 4);
#if PARABOLA_FLTK_WAYLAND
    picture_->scale(w(), h(), 0, 1);
#endif
    MarkChanged();
  }
  void MarkChanged() {
    if (!changed_) gChangedForms.push_back(this);
    changed_ = true;
  }
  void Present() {
    if (!changed_ || !picture_) return;
    changed_ = false;
    picture_->uncache();
    redraw();
    Fl::flush();
  }

  // Where X exposes the window before the program has painted it (restored
  // from minimised, uncovered, grown), it shows the form colour, not black.
  // (The pixel is the colormap's own: FLTK 1.4's Cairo drawing leaves
  // fl_xpixel unset.)
  void ShowColorAtTheServer() {
    if (gWayland || !shown()) return;
    XColor pixel{};
    pixel.red = static_cast<unsigned short>(RedOf(rgb_) * 257);
    pixel.green = static_cast<unsigned short>(GreenOf(rgb_) * 257);
    pixel.blue = static_cast<unsigned short>(BlueOf(rgb_) * 257);
    pixel.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(fl_display, fl_colormap, &pixel)) return;
    XSetWindowBackground(fl_display, fl_xid(this), pixel.pixel);
  }

  void KeepContentsOnResize() {
    if (gWayland) return;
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
#if PARABOLA_FLTK_WAYLAND
    if (gWayland) {
      show();
      maximize();
      return;
    }
#endif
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
  TColor rgb_ = kDefaultButtonFace;
  PixelImage pixels_;                      // Wayland: the client area's device pixels
  std::unique_ptr<Fl_RGB_Image> picture_;  // Wayland: them, as FLTK draws them
  bool changed_ = false;                   // Wayland: not shown yet
  static inline std::vector<FormWindow*> gChangedForms;  // Wayland: with changes to show
  bool drawnSinceLastWrite_ = true;
  std::optional<TColor> penColor_;
};

// A system timer: a periodic timerfd that the event loop watches. Its count
// of expirations since the last read merges ticks that fell due while the
// program could not run (a slow handler, a stopped process, a busy machine)
// into one, and the rate holds on the timer's own schedule. FLTK's timeouts
// would instead fire every missed tick back to back.
class SystemTimer final : public TimerPeer {
 public:
  explicit SystemTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
  ~SystemTimer() override { Stop(); }

  bool Start(unsigned milliseconds) override {
    Stop();
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return false;
    itimerspec period{};
    period.it_interval.tv_sec = static_cast<time_t>(milliseconds / 1000);
    period.it_interval.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    period.it_value = period.it_interval;
    if (timerfd_settime(fd_, 0, &period, nullptr) != 0) {
      Stop();
      return false;
    }
    Fl::add_fd(fd_, FL_READ, &SystemTimer::Expired, this);
    return true;
  }
  void Stop() override {
    if (fd_ < 0) return;
    Fl::remove_fd(fd_);
    close(fd_);
    fd_ = -1;
  }

 private:
  static void Expired(int fd, void* self) {
    std::uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0) return;
    static_cast<SystemTimer*>(self)->onTick_();
  }

  std::function<void()> onTick_;
  int fd_ = -1;
};

// A modal message box with an error sign, the text and OK. Each error gets
// its own box: one raised while another box is open opens a second over it
// (FLTK's fl_alert would show nothing while one is open).
class ErrorBox final : public Fl_Window {
 public:
  ErrorBox(const std::string& caption, const std::string& text) : Fl_Window(1, 1) {
    copy_label(caption.c_str());
    xclass(gTitleInLatin1.c_str());
    constexpr int kMargin = 12, kSign = 32, kButtonWidth = 75, kButtonHeight = 25;
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textWidth = 0, textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight, 0);
    textWidth += 8;  // the label's own inset
    const int width = std::max(kMargin * 3 + kSign + textWidth, 240);
    const int height = kMargin * 3 + std::max(kSign, textHeight) + kButtonHeight;
    size(width, height);

    auto* sign = new Fl_Box(kMargin, kMargin, kSign, kSign, "X");
    sign->box(FL_OVAL_BOX);
    sign->color(FL_RED);
    sign->labelcolor(FL_WHITE);
    sign->labelfont(FL_HELVETICA_BOLD);
    auto* message = new Fl_Box(kMargin * 2 + kSign, kMargin, textWidth, std::max(kSign, textHeight));
    message->copy_label(text.c_str());
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* ok = new Fl_Return_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth,
                                    kButtonHeight, "OK");
    ok->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    end();
    set_modal();
    callback([](Fl_Widget* window, void*) { window->hide(); });  // the close box and Escape
  }
};

// The desktop's logical resolution, as other toolkits take it: the Xft.dpi
// resource where the desktop sets one; else the server's own figure, from
// the screen's size in millimetres, which monitors and virtual servers often
// get wrong; else 96. A figure outside what screens have is no figure.
int DesktopPixelsPerInch() {
  if (gWayland) return 96 * gScale;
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

void WatchSessionPipe(int, void*) { posix::DrainSessionEnd(); }

#if PARABOLA_FLTK_WAYLAND
// Wayland where FLTK would take it (FLTK_BACKEND, else a Wayland session)
// and no X display was named.
bool WantsWayland() {
  if (gOptions.displayGiven) return false;
  const char* backend = std::getenv("FLTK_BACKEND");
  if (backend != nullptr) return std::strcmp(backend, "wayland") == 0;
  return std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("XDG_RUNTIME_DIR") != nullptr;
}
#endif

// The X display the options name, for FLTK; FLTK 1.4's own scaling off.
std::optional<std::string> OpenX11() {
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
  std::optional<CommandLine> CommandLineOptions() override {
    return CommandLine{"[-display NAME] [-geometry WxH+X+Y] [-iconic | -maximized]",
                       "  -display NAME       the X display to use instead of $DISPLAY\n"
                       "  -geometry WxH+X+Y   size and place of the window\n"
                       "  -iconic             start minimised\n"
                       "  -maximized          start maximised\n"};
  }

  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    gWindowClass = windowClass;
    gOptions = ParseOptions(argc, argv);
#if PARABOLA_FLTK_WAYLAND
    if (WantsWayland()) {
      fl_open_display();  // FLTK takes X11 itself where no compositor answers
      gWayland = fl_wl_display() != nullptr;
      if (gWayland) {
        Fl_Window probe(1, 1);
        gScale = std::max(1, fl_wl_buffer_scale(&probe));
      } else {
        gOptions.displayName = fl_x11_display() != nullptr ? DisplayString(fl_x11_display()) : "";
      }
    } else {
      setenv("FLTK_BACKEND", "x11", 1);
    }
#endif
    if (!gWayland) {
      if (auto failure = OpenX11()) return failure;
    }
    if (auto failure = posix::WatchSessionEnd()) return failure;
    Fl::add_fd(posix::SessionEndFd(), FL_READ, WatchSessionPipe);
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
  // On Wayland the forms show what the handlers drew once the event is over.
  void EventHandled() override { FormWindow::PresentAll(); }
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

  std::optional<std::string_view> ResourceData(std::string_view name) override { return FindEmbeddedResource(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return std::make_unique<FormWindow>(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return std::make_unique<ButtonWidget>(static_cast<FormWindow&>(parent), std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<SystemTimer>(std::move(onTick));
  }

  // Every loop returns once the session has ended, so the program ends as
  // usual.
  bool RunMessageLoop(EventLoop& loop) override {
    while (!loop.Terminated() && !posix::SessionEnded()) Fl::wait();
    return true;
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    ErrorBox box(caption, text);
    box.show();
    while (box.shown() && !posix::SessionEnded()) Fl::wait();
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

Backend& System() {
  static FltkBackend backend;
  return backend;
}

}  // namespace backend
