// The X11 backend's connection: the display, the screen's visual and
// colormap, the atoms, colours as the screen keeps them, pictures put onto
// windows, the desktop's resources, and where a window is on the screen.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/color.h"
#include "base/rect.h"
#include "platform/linux/accessibility/tree.h"
#include "platform/linux/sans_text.h"

namespace backend::x11 {

struct Connection {
  Display* display = nullptr;
  std::string name;  // the display's, for messages
  int screen = 0;
  Window root = None;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = None;
  GC copier = nullptr;  // puts pictures
};
extern Connection gX;

// Opens the display `name`; a one-line reason where it cannot.
std::optional<std::string> Connect(const std::string& name);

// The atoms the windows carry and the program reads, each interned in the
// one round trip made as the display opens (display.cpp names them).
enum class KnownAtom {
  WmProtocols,
  WmDeleteWindow,
  Utf8String,
  NetWmName,
  NetWmPid,
  NetWmIcon,
  NetWmState,
  NetWmStateMaximizedVert,
  NetWmStateMaximizedHorz,
  NetWmStateModal,
  NetWmWindowType,
  NetWmWindowTypeDialog,
  NetFrameExtents,
  Count
};
Atom AtomOf(KnownAtom atom);

// The screen's pixel value for the colour: the colormap's nearest where it
// has no room for the colour itself (8 bits a pixel).
unsigned long PixelOf(std::uint32_t rgb);
inline std::uint32_t Rgb(TColor color) { return XrgbOf(color); }

// Puts `part` of `picture` onto `window` at the same place offset by
// (x, y): picture (px, py) goes to window (x + px, y + py).
void Put(Window window, const RgbPixels& picture, const Rect& part, int x, int y);

// The desktop's X resource `name` (class `className`), as the session's
// resource manager holds it.
std::optional<std::string> Resource(const char* name, const char* className);
// The desktop's logical pixels per inch.
int DesktopPixelsPerInch();

// The window's client area on the screen, and the decorations the window
// manager put around it; none while it is not on the screen.
std::optional<accessibility::ScreenPlace> PlaceOnScreen(Window window);

}  // namespace backend::x11
