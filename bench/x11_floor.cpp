// The floor for the X11 figures: the least an Xlib client does to show the
// demo. One top-level window of the designed 442 x 384 pixels with the
// dialog grey as its background, no button, no text; every 100 ms the
// window is cleared and the figure's next frame written into it one point
// at a time, as the program's X11 window does. What the program spends
// beyond this is what its component layer and its toolkit cost.
//
// Built with FLOOR_TEXT (x11_text_floor) it also shows the button's
// caption as a desktop program does: fontconfig's sans-serif through Xft,
// opened and measured before the window is mapped, drawn after each clear.
//
//   x11_floor, x11_text_floor        (DISPLAY names the X server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#if FLOOR_TEXT
#include <X11/Xft/Xft.h>

#include <cstring>
#endif

#include "figure/animation.h"

namespace {

constexpr int kWidth = 442, kHeight = 384;
constexpr unsigned long kBackground = 0xF0F0F0;

struct FloorWindow final : FigureWindow {
  Display* display = nullptr;
  Window window = None;
  GC gc = nullptr;
  unsigned long lastColor = ~0UL;

#if FLOOR_TEXT
  XftFont* font = nullptr;
  XftDraw* draw = nullptr;
  XftColor black{};
  int captionX = 0, captionY = 0;
  static constexpr const char* kCaption = "рисовать";
  void DrawCaption() {
    XftDrawStringUtf8(draw, &black, font, captionX, captionY, reinterpret_cast<const FcChar8*>(kCaption),
                      static_cast<int>(std::strlen(kCaption)));
  }
  void Repaint() override {
    XClearWindow(display, window);
    DrawCaption();
  }
#else
  void Repaint() override { XClearWindow(display, window); }
#endif
  void WritePixel(std::int32_t x, std::int32_t y, TColor c) override {
    // A 24-bit TrueColor visual: 0x00RRGGBB.
    const unsigned long pixel = static_cast<unsigned long>(RedOf(c)) << 16 |
                                static_cast<unsigned long>(GreenOf(c)) << 8 | BlueOf(c);
    if (pixel != lastColor) XSetForeground(display, gc, lastColor = pixel);
    XDrawPoint(display, window, gc, x, y);
  }
};

}  // namespace

int main() {
  FloorWindow floor;
  floor.display = XOpenDisplay(nullptr);
  if (floor.display == nullptr) {
    std::fprintf(stderr, "x11_floor: cannot open the display\n");
    return 1;
  }
  Display* display = floor.display;
  const int screen = DefaultScreen(display);
  floor.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, kBackground);
  XStoreName(display, floor.window, "Form1");
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, floor.window, &deleteWindow, 1);
  XSelectInput(display, floor.window, ExposureMask);
  floor.gc = XCreateGC(display, floor.window, 0, nullptr);
#if FLOOR_TEXT
  // The button's caption, 11 pixels of the desktop's sans face, centred
  // where the program's button is.
  floor.font = XftFontOpen(display, screen, XFT_FAMILY, XftTypeString, "sans-serif", XFT_PIXEL_SIZE, XftTypeDouble,
                           11.0, nullptr);
  if (floor.font == nullptr) {
    std::fprintf(stderr, "x11_text_floor: no sans-serif face\n");
    return 1;
  }
  XGlyphInfo extents;
  XftTextExtentsUtf8(display, floor.font, reinterpret_cast<const FcChar8*>(FloorWindow::kCaption),
                     static_cast<int>(std::strlen(FloorWindow::kCaption)), &extents);
  floor.captionX = 8 + (75 - extents.xOff) / 2;
  floor.captionY = 352 + (25 - (floor.font->ascent + floor.font->descent)) / 2 + floor.font->ascent;
  Visual* visual = DefaultVisual(display, screen);
  const Colormap colormap = DefaultColormap(display, screen);
  floor.draw = XftDrawCreate(display, floor.window, visual, colormap);
  XRenderColor black{0, 0, 0, 0xFFFF};
  XftColorAllocValue(display, visual, colormap, &black, &floor.black);
  XSelectInput(display, floor.window, ExposureMask);
#endif
  XMapWindow(display, floor.window);
  XFlush(display);

  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  const itimerspec period{{0, 100000000}, {0, 100000000}};
  timerfd_settime(timer, 0, &period, nullptr);
  AnimationState state;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) return 0;
#if FLOOR_TEXT
      if (event.type == Expose && event.xexpose.count == 0) floor.DrawCaption();
#endif
    }
    pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {timer, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    if (fds[1].revents & POLLIN) {
      std::uint64_t expirations;
      if (read(timer, &expirations, sizeof expirations) == sizeof expirations) {
        Tick(state, floor);
        XFlush(display);
      }
    }
  }
}
