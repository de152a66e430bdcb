// x-screenshot: saves the client area of a window, found by its title, as a
// PNG, for looking at the demo on a machine without a screen.
//
//   x-screenshot FILE [TITLE]     TITLE defaults to Form1
//   x-screenshot FILE --screen    the whole screen, window manager's frames too
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "tests/x11/x_session.h"
#include "tools/parabola-frames/png_file.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: x-screenshot FILE [TITLE | --screen]\n");
    return 2;
  }
  const std::string title = argc == 3 ? argv[2] : "Form1";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x-screenshot: cannot open the display\n");
    return 1;
  }
  const Window window = title == "--screen" ? DefaultRootWindow(display) : xsession::WaitForWindow(display, title);
  if (window == None) {
    std::fprintf(stderr, "x-screenshot: no window titled '%s'\n", title.c_str());
    return 1;
  }
  if (const auto error = SavePng(xsession::Snapshot(display, window), argv[1])) {
    std::fprintf(stderr, "x-screenshot: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
