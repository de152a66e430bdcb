#include "platform/x11/display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace backend::x11 {

Connection gX;

namespace {

// Errors the server reports about a request (a window already gone, a
// colour it cannot give) are no reason to end: the default handler would.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Where the visual holds a colour channel: its shift and its width in bits.
struct Channel {
  int shift = 0, bits = 0;
  explicit Channel(unsigned long mask) {
    if (mask == 0) return;
    while ((mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    while ((mask & 1) != 0) {
      mask >>= 1;
      ++bits;
    }
  }
  unsigned long Of(unsigned value8) const {
    const unsigned long most = (1UL << bits) - 1;
    return ((value8 * most + 127) / 255) << shift;
  }
};

bool TrueColour() { return gX.visual->c_class == TrueColor || gX.visual->c_class == DirectColor; }

// A screen of 0x00RRGGBB pixels, 32 bits each: pictures go as they are.
bool PixelsAsStored() {
  if (!TrueColour() || gX.visual->red_mask != 0xFF0000 || gX.visual->green_mask != 0xFF00 ||
      gX.visual->blue_mask != 0xFF)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(gX.display, &count);
  bool thirtyTwo = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == gX.depth) thirtyTwo = formats[i].bits_per_pixel == 32;
  if (formats != nullptr) XFree(formats);
  return thirtyTwo;
}

// The colormap's nearest colour to rgb, for a colormap that is full.
unsigned long Nearest(std::uint32_t rgb) {
  static std::vector<XColor> cells;
  if (cells.empty()) {
    cells.resize(static_cast<std::size_t>(std::max(gX.visual->map_entries, 1)));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(gX.display, gX.colormap, cells.data(), static_cast<int>(cells.size()));
  }
  const auto distance = [&](const XColor& c) {
    const auto d = [](long a, long b) { return (a - b) * (a - b); };
    return d(c.red >> 8, rgb >> 16 & 0xFF) + d(c.green >> 8, rgb >> 8 & 0xFF) + d(c.blue >> 8, rgb & 0xFF);
  };
  const XColor* best = &cells.front();
  for (const XColor& c : cells)
    if (distance(c) < distance(*best)) best = &c;
  return best->pixel;
}

// The names of the known atoms, in KnownAtom's order.
constexpr const char* kAtomNames[] = {
    "WM_PROTOCOLS",      "WM_DELETE_WINDOW",        "UTF8_STRING",         "_NET_WM_NAME",
    "_NET_WM_PID",       "_NET_WM_ICON",            "_NET_WM_STATE",       "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",                 "_NET_WM_STATE_MODAL", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG",                   "_NET_FRAME_EXTENTS"};
constexpr int kAtomCount = static_cast<int>(KnownAtom::Count);
static_assert(std::size(kAtomNames) == kAtomCount, "a name for each known atom");
Atom gAtoms[kAtomCount] = {};

void InternKnownAtoms() {
  // Xlib's declaration wants the names writable; it only reads them.
  if (!XInternAtoms(gX.display, const_cast<char**>(kAtomNames), kAtomCount, False, gAtoms))
    std::fill(std::begin(gAtoms), std::end(gAtoms), None);  // each asked for alone, on first use
}

}  // namespace

std::optional<std::string> Connect(const std::string& name) {
  // Named first: the server may go in the middle of XOpenDisplay's own
  // requests, and the lost connection's message names the display.
  gX.name = name;
  gX.display = XOpenDisplay(name.c_str());
  if (gX.display == nullptr) return "cannot open display '" + name + "'";
  // Xlib takes any screen number the name gives (":0.-1" too) where it is
  // not too large, and indexes its screens with it.
  if (DefaultScreen(gX.display) < 0 || DefaultScreen(gX.display) >= ScreenCount(gX.display)) {
    const int screens = ScreenCount(gX.display);
    XCloseDisplay(gX.display);
    gX.display = nullptr;
    return "cannot open display '" + name + "': it has no such screen (screens 0 to " + std::to_string(screens - 1) +
           ")";
  }
  XSetErrorHandler(IgnoreError);
  gX.screen = DefaultScreen(gX.display);
  gX.root = RootWindow(gX.display, gX.screen);
  gX.visual = DefaultVisual(gX.display, gX.screen);
  gX.depth = DefaultDepth(gX.display, gX.screen);
  gX.colormap = DefaultColormap(gX.display, gX.screen);
  gX.copier = XCreateGC(gX.display, gX.root, 0, nullptr);
  InternKnownAtoms();
  // A held key repeats as presses alone, without a release between: Space
  // keeps a button down until it is let go.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(gX.display, True, &detectable);
  return std::nullopt;
}

Atom AtomOf(KnownAtom atom) {
  const auto i = static_cast<std::size_t>(atom);
  if (gAtoms[i] == None) gAtoms[i] = XInternAtom(gX.display, kAtomNames[i], False);
  return gAtoms[i];
}

unsigned long PixelOf(std::uint32_t rgb) {
  if (TrueColour()) {
    static const Channel red(gX.visual->red_mask), green(gX.visual->green_mask), blue(gX.visual->blue_mask);
    return red.Of(rgb >> 16 & 0xFF) | green.Of(rgb >> 8 & 0xFF) | blue.Of(rgb & 0xFF);
  }
  // A colormap: each colour asked of the server once.
  static std::unordered_map<std::uint32_t, unsigned long> given;
  if (const auto found = given.find(rgb); found != given.end()) return found->second;
  XColor color{};
  color.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 257);
  color.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 257);
  color.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  return given[rgb] = XAllocColor(gX.display, gX.colormap, &color) ? color.pixel : Nearest(rgb);
}

void Put(Window window, const RgbPixels& picture, const Rect& part, int x, int y) {
  const Rect area{std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, picture.width),
                  std::min(part.bottom, picture.height)};
  if (area.Empty() || picture.data == nullptr) return;
  static const bool asStored = PixelsAsStored();
  if (asStored) {  // the picture's own memory, as the image's
    XImage* image = XCreateImage(gX.display, gX.visual, static_cast<unsigned>(gX.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(picture.data), static_cast<unsigned>(picture.width),
                                 static_cast<unsigned>(picture.height), 32, picture.width * 4);
    if (image == nullptr) return;
    XPutImage(gX.display, window, gX.copier, image, area.left, area.top, x + area.left, y + area.top,
              static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
    image->data = nullptr;  // not Xlib's to free
    XDestroyImage(image);
    return;
  }
  // Any other screen: each pixel as the screen keeps it.
  XImage* image = XCreateImage(gX.display, gX.visual, static_cast<unsigned>(gX.depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()), 32, 0);
  if (image == nullptr) return;
  std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(area.Height()));
  image->data = data.data();
  std::uint32_t last = ~picture.data[0];
  unsigned long pixel = 0;
  for (int py = area.top; py < area.bottom; ++py) {
    for (int px = area.left; px < area.right; ++px) {
      const std::uint32_t rgb = picture.data[static_cast<std::size_t>(py) * picture.width + px] & 0xFFFFFF;
      if (rgb != last) pixel = PixelOf(last = rgb);
      XPutPixel(image, px - area.left, py - area.top, pixel);
    }
  }
  XPutImage(gX.display, window, gX.copier, image, 0, 0, x + area.left, y + area.top,
            static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
  image->data = nullptr;  // the vector's
  XDestroyImage(image);
}

std::optional<std::string> Resource(const char* name, const char* className) {
  const char* resources = XResourceManagerString(gX.display);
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

// As other toolkits take it: the Xft.dpi resource where the desktop sets
// one; else the server's own figure, from the screen's size in millimetres,
// which monitors and virtual servers often get wrong; else 96. A figure
// outside what screens have is no figure.
int DesktopPixelsPerInch() {
  constexpr double kLeast = 48, kMost = 480;
  auto sane = [&](double dpi) { return dpi >= kLeast && dpi <= kMost; };
  if (const auto setting = Resource("Xft.dpi", "Xft.Dpi")) {
    char* end = nullptr;
    const double dpi = std::strtod(setting->c_str(), &end);
    if (end != setting->c_str() && sane(dpi)) return static_cast<int>(std::lround(dpi));
  }
  const int millimetres = DisplayHeightMM(gX.display, gX.screen);
  if (millimetres > 0) {
    const double dpi = DisplayHeight(gX.display, gX.screen) * 25.4 / millimetres;
    if (sane(dpi)) return static_cast<int>(std::lround(dpi));
  }
  return 96;
}

std::optional<accessibility::ScreenPlace> PlaceOnScreen(Window window) {
  accessibility::ScreenPlace place;
  Window child = 0;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(gX.display, window, &attributes) || attributes.map_state != IsViewable ||
      !XTranslateCoordinates(gX.display, window, gX.root, 0, 0, &place.x, &place.y, &child))
    return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(gX.display, window, AtomOf(KnownAtom::NetFrameExtents), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &left, &data) == Success &&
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

}  // namespace backend::x11
