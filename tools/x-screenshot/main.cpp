// x-screenshot: saves the client area of a window, found by its title, as a
// PNG (or, where FILE ends in .ppm, as a binary PPM, for the tests'
// comparisons), for looking at the demo on a machine without a screen.
//
//   x-screenshot FILE [TITLE]     TITLE defaults to Form1
//   x-screenshot FILE --screen    the whole screen, window manager's frames too
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "base/color.h"
#include "figure/raster.h"
#include "tests/x11/x_session.h"
#include "tools/parabola-frames/png_file.h"

namespace {

// P6: the size in text, then red, green and blue bytes row by row.
std::optional<std::string> SavePpm(const Raster& raster, const std::string& path) {
  std::string bytes = "P6\n" + std::to_string(raster.width()) + " " + std::to_string(raster.height()) + "\n255\n";
  for (int y = 0; y < raster.height(); ++y)
    for (int x = 0; x < raster.width(); ++x) {
      const TColor pixel = raster.At(x, y);
      bytes += {static_cast<char>(RedOf(pixel)), static_cast<char>(GreenOf(pixel)), static_cast<char>(BlueOf(pixel))};
    }
  std::ofstream file(path, std::ios::binary);
  if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush())
    return "cannot write " + path;
  return std::nullopt;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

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
    XCloseDisplay(display);
    return 1;
  }
  const Raster shot = xsession::Snapshot(display, window);
  XCloseDisplay(display);
  const std::string path = argv[1];
  if (const auto error = EndsWith(path, ".ppm") ? SavePpm(shot, path) : SavePng(shot, path)) {
    std::fprintf(stderr, "x-screenshot: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
