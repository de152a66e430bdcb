// The component layer's backend for Linux and other X11 systems, on FLTK 1.3
// with a little Xlib where FLTK has no word for what the program needs.
//
// Windows are single-buffered Fl_Windows: pixels are written straight onto
// the window, as the figure wants, and a repaint erases it synchronously.
// X keeps no window contents, so whatever X exposes shows the background
// until the figure is drawn again.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/embedded_resources.h"
#include "resources/mainicon.xpm"

namespace backend {
namespace {

// What the command line and the environment say about the window system.
struct StartupOptions {
  std::string displayName;
  std::string geometry;  // -geometry WxH+X+Y
  ShowCommand show = ShowCommand::Normal;
};

StartupOptions gOptions;
std::string gTitle;
volatile std::sig_atomic_t gSessionEnded = 0;

void EndSession(int) { gSessionEnded = 1; }

// Xlib cannot go on once the server has gone, so say so and end at once.
int ConnectionLost(Display*) {
  std::fprintf(stderr, "%s: lost the connection to the X server on display '%s'\n",
               gTitle.c_str(), gOptions.displayName.c_str());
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
    if ((arg == "-display" || arg == "-geometry") && i + 1 < argc) {
      (arg == "-display" ? options.displayName : options.geometry) = argv[++i];
    } else if (arg == "-iconic") {
      options.show = ShowCommand::Minimized;
    } else if (arg == "-maximized") {
      options.show = ShowCommand::Maximized;
    }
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

Fl_Color ToFl(TColor rgb) { return fl_rgb_color(RedOf(rgb), GreenOf(rgb), BlueOf(rgb)); }

// "MS Sans Serif" does not exist here: the stand-in is the toolkit's sans
// face at the largest size whose line fits the cell of the designed font,
// which is 13/11 of its character height.
int StandInSize(const FontSpec& font) {
  const int cell = font.height < 0 ? (-font.height * 13 + 5) / 11 : font.height;
  int size = cell;
  while (size > 1) {
    fl_font(FL_HELVETICA, size);
    if (fl_height() <= cell) break;
    --size;
  }
  return size;
}

class FormWindow;

// The push button; Space (FLTK's own) and Enter without Shift, Ctrl or Alt
// click it while it has the focus.
class ButtonWidget final : public Fl_Button, public ButtonPeer {
 public:
  ButtonWidget(Fl_Window& parent, std::function<void()> onClick)
      : Fl_Button(0, 0, 0, 0), onClick_(std::move(onClick)) {
    parent.add(this);
    labelfont(FL_HELVETICA);
    callback([](Fl_Widget*, void* self) { static_cast<ButtonWidget*>(self)->onClick_(); }, this);
  }
  ~ButtonWidget() override {
    if (parent() != nullptr) parent()->remove(this);
  }

  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
        !(Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT))) {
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
    redraw();
  }
  void SetFont(const FontSpec& font) override {
    labelsize(StandInSize(font));
    redraw();
  }

 private:
  std::function<void()> onClick_;
};

class FormWindow final : public Fl_Window, public FormPeer {
 public:
  explicit FormWindow(std::function<void()> onClose) : Fl_Window(1, 1), onClose_(std::move(onClose)) {
    end();
    box(FL_FLAT_BOX);
    // Controls keep their place and size whatever the window's size.
    resizable(nullptr);
    size_range(1, 1);
    xclass(gTitle.c_str());
    callback([](Fl_Widget*, void* self) { static_cast<FormWindow*>(self)->CloseRequested(); }, this);
  }

  void SetCaption(const std::string& utf8) override { copy_label(utf8.c_str()); }
  void SetClientSize(int width, int height) override { size(width, height); }
  void SetColor(TColor rgb) override {
    color(ToFl(rgb));
    redraw();
  }

  void Show(ShowCommand command) override {
    ApplyGeometry();
    static Fl_Pixmap iconPixmap(mainicon_xpm);
    static Fl_RGB_Image iconImage(&iconPixmap, FL_GRAY);
    icon(&iconImage);
    if (command == ShowCommand::Minimized) {
      iconize();  // maps the window in the iconic state
    } else {
      show();
    }
    KeepContentsOnResize();
    if (command == ShowCommand::Maximized) AskToMaximize();
  }

  void Repaint() override {
    redraw();
    Fl::flush();
  }

  void WritePixel(int x, int y, TColor rgb) override {
    if (!shown() || x < 0 || y < 0 || x >= w() || y >= h()) return;
    // Controls are part of this X window, so leave their pixels alone here,
    // as a window system that clips child windows would.
    for (int i = 0; i < children(); ++i) {
      const Fl_Widget* c = child(i);
      if (c->visible() && x >= c->x() && x < c->x() + c->w() && y >= c->y() && y < c->y() + c->h()) return;
    }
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

  void ApplyGeometry() {
    if (gOptions.geometry.empty()) return;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    const int mask = XParseGeometry(gOptions.geometry.c_str(), &gx, &gy, &gw, &gh);
    int width = (mask & WidthValue) ? static_cast<int>(gw) : w();
    int height = (mask & HeightValue) ? static_cast<int>(gh) : h();
    size(width, height);
    if (mask & (XValue | YValue)) {
      if (mask & XNegative) gx += Fl::w() - width;
      if (mask & YNegative) gy += Fl::h() - height;
      position(gx, gy);
    }
  }

  void KeepContentsOnResize() {
    XSetWindowAttributes attributes;
    attributes.bit_gravity = NorthWestGravity;
    XChangeWindowAttributes(fl_display, fl_xid(this), CWBitGravity, &attributes);
  }

  // The window manager maximises on request (EWMH _NET_WM_STATE).
  void AskToMaximize() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = fl_xid(this);
    event.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
  }

  std::function<void()> onClose_;
  bool drawnSinceLastWrite_ = true;
  std::optional<TColor> penColor_;
};

class Timeout final : public TimerPeer {
 public:
  explicit Timeout(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
  ~Timeout() override { Stop(); }

  bool Start(unsigned milliseconds) override {
    seconds_ = milliseconds / 1000.0;
    Fl::add_timeout(seconds_, &Timeout::Expired, this);
    return true;
  }
  void Stop() override { Fl::remove_timeout(&Timeout::Expired, this); }

 private:
  // Rescheduled before the handler runs and from the time it was due, so
  // the rate holds; a tick that falls due during the handler comes once,
  // however late.
  static void Expired(void* self) {
    auto* timeout = static_cast<Timeout*>(self);
    Fl::repeat_timeout(timeout->seconds_, &Timeout::Expired, timeout);
    timeout->onTick_();
  }

  std::function<void()> onTick_;
  double seconds_ = 0;
};

}  // namespace

std::unique_ptr<FormPeer> CreateFormPeer(std::function<void()> onClose) {
  return std::make_unique<FormWindow>(std::move(onClose));
}

std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) {
  return std::make_unique<ButtonWidget>(static_cast<FormWindow&>(parent), std::move(onClick));
}

std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) {
  return std::make_unique<Timeout>(std::move(onTick));
}

std::optional<std::string> Open(int argc, char** argv) {
  gOptions = ParseOptions(argc, argv);
  if (gOptions.displayName.empty()) return "no display: DISPLAY is not set and no -display was given";
  Display* display = XOpenDisplay(gOptions.displayName.c_str());
  if (display == nullptr) return "cannot open display '" + gOptions.displayName + "'";
  fl_open_display(display);
  XSetIOErrorHandler(ConnectionLost);

  struct sigaction action {};
  action.sa_handler = EndSession;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  return std::nullopt;
}

void SetApplicationTitle(const std::string& title) { gTitle = title; }

ShowCommand StartupShowCommand() { return gOptions.show; }

int ScreenPixelsPerInch() {
  const int millimetres = DisplayHeightMM(fl_display, fl_screen);
  if (millimetres <= 0) return 96;
  return static_cast<int>(std::lround(DisplayHeight(fl_display, fl_screen) * 25.4 / millimetres));
}

int TextHeight(const FontSpec& font) {
  fl_font(FL_HELVETICA, StandInSize(font));
  int width = 0, height = 0;
  fl_measure("0", width, height, 0);
  return height;
}

TColor SystemColor(int index) {
  // The desktop's colours, as X resources give them to every toolkit.
  static const TColor buttonFace =
      ResourceColor("parabola.background", "Parabola.Background").value_or(kDefaultButtonFace);
  static const TColor windowText = ResourceColor("parabola.foreground", "Parabola.Foreground").value_or(0x000000);
  switch (index) {
    case 8:  // window text
      return windowText;
    case 15:  // button face
      return buttonFace;
    default:
      return 0x000000;
  }
}

std::optional<std::string_view> ResourceData(std::string_view name) { return FindEmbeddedResource(name); }

void RunMessageLoop(const bool& terminated) {
  // A signal that ends the session interrupts the wait.
  while (!terminated && !gSessionEnded) Fl::wait();
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
  fl_message_title(caption.c_str());
  fl_alert("%s", text.c_str());
}

}  // namespace backend
