/*
 * Starts a private X server and the program under test as child processes, drives the program with
 * synthetic input and reads back its windows, properties and pixels. Both kinds of child go
 * through Spawn; XServer then opens the connection that the free functions take as `display`.
 * Windows are found by title, by polling the window tree until a deadline. Most input functions
 * end in Settle, so that the program has had time to react before a test looks. XServer's
 * constructor installs an error handler for the whole process that drops X errors, so the code
 * here judges requests by their results. RequestLog works beside all this on two connections of
 * its own.
 */
#include "tests/x11/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace xsession {

namespace {

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files for the programs' output, in a folder of this process's own that
// only its user can enter (made once, gone when the process ends), so that
// nobody can put a file or a link there first.
std::string TempPath(const char* what) {
  // The initialiser runs on the first call only; mkdtemp writes the folder's real name over the
  // X's in `made`.
  static const std::string folder = [] {
    std::string made = "/tmp/parabola-gui.XXXXXX";
    if (mkdtemp(made.data()) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
    // atexit takes a plain function, so the lambda cannot capture the path and reads it from a
    // static. That static is constructed before the handler is registered, and so is still alive
    // when the handler runs.
    static std::string removed;
    removed = made;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return made;
  }();
  // The number keeps names apart even for the same `what`, which Spawn needs because it refuses a
  // file that exists: the first Program gets 1.out and 2.err, the next 3.out and 4.err.
  static int counter = 0;
  return folder + "/" + std::to_string(++counter) + "." + what;
}

// Windows of other clients come and go while the harness looks at them; a
// request about one that has just gone is no reason to stop.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// How a child process starts: where its output goes, its DISPLAY (unset
// where empty, inherited where none), and a descriptor it must not keep.
struct ChildSetup {
  // Callers use designated initialisers, which must follow the order of declaration here.
  std::string out = "/dev/null", err = "/dev/null";
  std::optional<std::string> display;
  int closeInChild = -1;
};

// Starts `argv` (the program looked up on PATH) and returns its process id.
pid_t Spawn(const std::vector<std::string>& argv, const ChildSetup& setup) {
  const pid_t pid = fork();
  // The parent leaves here; everything below runs in the child alone, up to the exec.
  if (pid != 0) return pid;
  // A file of the harness's is new: never one that was there, nor a link.
  const auto flags = [](const std::string& path) {
    // /dev/null is there already, so O_EXCL would make its open fail.
    return O_WRONLY | O_CREAT | O_TRUNC | (path == "/dev/null" ? 0 : O_EXCL | O_NOFOLLOW);
  };
  const int out = open(setup.out.c_str(), flags(setup.out), 0644);
  const int err = open(setup.err.c_str(), flags(setup.err), 0644);
  dup2(out, 1);
  dup2(err, 2);
  // For Xvfb this is the pipe's read end. The write end has to stay open across the exec, since
  // Xvfb is given its number as an argument.
  if (setup.closeInChild >= 0) close(setup.closeInChild);
  if (setup.display) {
    if (setup.display->empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", setup.display->c_str(), 1);
    }
  }
  // execvp wants an array of pointers closed by a null one. The pointers lead into argv's own
  // strings, which live until the exec replaces the process.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when the exec failed; WaitExit then reports 127, as a shell does for a command it
  // cannot find. It must be _exit: exit would run the atexit handler copied by the fork and delete
  // the parent's folder of output files.
  _exit(127);
}

struct RawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::string bytes;  // the items as Xlib gives them: 32-bit ones as longs
};

// Gives nothing when the request fails, when the window has no such property (the actual type is
// None) or when the type differs. For another type Xlib still returns Success, with the actual
// type and no data, so the types are compared here. The length is counted in 32-bit units: 1 << 20
// of them are 4 MiB.
std::optional<RawProperty> ReadProperty(Display* display, Window window, const char* name, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<RawProperty> property;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actualType,
                         &format, &count, &after, &data) == Success &&
      actualType != None && (type == AnyPropertyType || actualType == type)) {
    // Xlib hands out 32-bit items as longs, whatever a long's size: where it has 8 bytes, four
    // items of format 32 fill 32 bytes, while four of format 8 fill 4.
    const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    property = RawProperty{actualType, format, count,
                           std::string(reinterpret_cast<const char*>(data), data != nullptr ? count * itemSize : 0)};
  }
  if (data != nullptr) XFree(data);
  return property;
}

}  // namespace

// A property that exists but holds no items gives an empty vector, not nullopt. The copy fits
// because ReadProperty sized the bytes as count times sizeof(long) for this format.
std::optional<std::vector<long>> PropertyItems(Display* display, Window window, const char* name, Atom type) {
  const auto property = ReadProperty(display, window, name, type);
  if (!property || property->format != 32) return std::nullopt;
  std::vector<long> items(property->count);
  std::memcpy(items.data(), property->bytes.data(), property->bytes.size());
  return items;
}

// The bytes come as they are stored, zero bytes between strings included.
std::optional<std::string> PropertyText(Display* display, Window window, const char* name, Atom type) {
  const auto property = ReadProperty(display, window, name, type);
  if (!property || property->format != 8) return std::nullopt;
  return property->bytes;
}

XServer::XServer(int dpi, const std::string& screen, bool windowManager) {
  // Xlib's default handler ends the process on any X error, such as a request about a window that
  // has just closed.
  XSetErrorHandler(IgnoreXErrors);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display and writes its number to the pipe when ready.
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-dpi", std::to_string(dpi),
                "-nolisten", "tcp", "-noreset"},
               {.closeInChild = fds[0]});
  // With the parent's copy of the write end closed, the read below sees end of file if Xvfb dies
  // early, instead of waiting out the timeout.
  close(fds[1]);
  // From here on a failure ends what was started: no destructor runs for a
  // constructor that throws.
  try {
    // The number is read a character at a time up to the newline, waiting at most 10 seconds for
    // each: "57" and a newline make the display name ":57". A timeout or an early end of file
    // before any digit leaves it empty.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot connect to " + name_);
    // Comes last, since it needs both the display's name and the open connection.
    if (windowManager) StartWindowManager();
  } catch (...) {
    Kill();
    throw;
  }
}

XServer::~XServer() { Kill(); }

namespace {

bool HasRootProperty(Display* display, const char* name) {
  return ReadProperty(display, DefaultRootWindow(display), name, AnyPropertyType).has_value();
}

}  // namespace

// openbox with its packaged settings (not the user's): Alt+F4 closes, a
// double click on the title maximises.
void XServer::StartWindowManager() {
  windowManager_ = Spawn({"openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"}, {.display = name_});
  // Both loops below share this one deadline. A throw from either goes to the constructor, which
  // ends the server and openbox before passing it on.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(HasRootProperty(display_, "_NET_SUPPORTING_WM_CHECK") && HasRootProperty(display_, "_NET_WORKAREA"))) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("openbox did not start");
    std::this_thread::sleep_for(10ms);
  }
  // openbox sets those before it takes in windows, and a window asked to
  // be mapped meanwhile may be left unmapped: a window of the harness's own
  // is mapped until openbox has framed it.
  const Window probe = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display_, probe);
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // openbox frames a window by making it the child of a window of its own, so a parent other
    // than the root means it has been taken in.
    const bool framed = XQueryTree(display_, probe, &root, &parent, &children, &count) && parent != root;
    if (children != nullptr) XFree(children);
    if (framed) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("openbox takes in no window");
    std::this_thread::sleep_for(10ms);
    XUnmapWindow(display_, probe);  // asked again: the first request may have been the one left
    XMapWindow(display_, probe);
  }
  XDestroyWindow(display_, probe);
  // Waits until the server has destroyed the probe, so that no test finds it among the windows.
  XSync(display_, False);
}

// May be called again, as the destructor does after a test has called it: each process id goes
// back to -1 once its child is reaped. After it display() is null, and windows on that server can
// no longer be asked about. waitpid collects each child so that none is left a zombie.
void XServer::Kill() {
  if (windowManager_ > 0) {
    kill(windowManager_, SIGKILL);
    waitpid(windowManager_, nullptr, 0);
    windowManager_ = -1;
  }
  if (pid_ <= 0) return;
  // The connection is closed while the server still lives: Xlib treats a lost connection as fatal
  // and would end the harness.
  if (display_ != nullptr) {
    // The harness's own connection would die with the server.
    XCloseDisplay(display_);
    display_ = nullptr;
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Program::Program(const std::string& executable, const std::vector<std::string>& args, const std::string& display)
    : outPath_(TempPath("out")), errPath_(TempPath("err")) {
  // Taken before the fork, so that times measured from it include the program's whole start.
  started_ = std::chrono::steady_clock::now();
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(argv, {.out = outPath_, .err = errPath_, .display = display});
}

// SIGKILL also ends a program that is stopped by SIGSTOP, and WaitExit then reaps it. The output
// files go with the object, so Stdout and Stderr have to be read before.
Program::~Program() {
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitExit(5s);
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

// Looks every 5 ms without blocking. The system gives a child's status only once, so it is kept in
// exitCode_ and later calls answer from there. The child is looked at before the deadline is, so
// even a timeout of 0 checks once.
std::optional<int> Program::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program that returns 3 gives 3; one ended by SIGKILL gives -1.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return exitCode_;
}

// Not const, because the look reaps a program that has ended and stores its exit code.
bool Program::Running() { return !WaitExit(0ms).has_value(); }

void Program::Signal(int signal) const { kill(pid_, signal); }

// Read afresh at each call, so it also works while the program runs, and shows what the program
// has written out by then.
std::string Program::Stdout() const { return ReadFile(outPath_); }
std::string Program::Stderr() const { return ReadFile(errPath_); }

namespace {

// A window's title: the EWMH name in UTF-8 where it has one, else WM_NAME.
std::optional<std::string> Title(Display* display, Window window) {
  std::optional<std::string> title =
      PropertyText(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
  XTextProperty text;
  // Tried only without a _NET_WM_NAME of type UTF8_STRING; an empty one counts as a title. The
  // bytes are taken as they are, whatever encoding the property names.
  if (!title && XGetWMName(display, window, &text) && text.value != nullptr) {
    title = std::string(reinterpret_cast<const char*>(text.value));
    XFree(text.value);
  }
  return title;
}

// The windows with this title among the top-level windows: the root's
// children, or a window manager's frames' children.
void FindTitled(Display* display, const std::string& title, bool viewable, std::vector<Window>& found,
                Window under = None, int depth = 0) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // None stands for the root, where the outer call starts.
  if (under == None) under = DefaultRootWindow(display);
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A window that has gone since the tree was read is passed over.
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    // A window is viewable only if all its ancestors are mapped, so nothing beneath this one needs
    // a look.
    if (viewable && attributes.map_state != IsViewable) continue;
    // Any title, the wanted one or not, ends the descent, so a program's inner windows are not
    // searched. Only untitled windows, such as frames, are looked into, down to three levels:
    // depth 0 holds the root's children, depth 2 the last ones read.
    if (const auto name = Title(display, children[i])) {
      if (*name == title) found.push_back(children[i]);
    } else if (depth < 2) {
      FindTitled(display, title, viewable, found, children[i], depth + 1);
    }
  }
  if (children != nullptr) XFree(children);
}

std::optional<Window> FindTitled(Display* display, const std::string& title, bool viewable) {
  std::vector<Window> found;
  FindTitled(display, title, viewable, found);
  if (found.empty()) return std::nullopt;
  // XQueryTree lists children from the bottom of the stack up, so of several matches this is the
  // lowest.
  return found.front();
}

}  // namespace

namespace {

// The deadline is checked before each look, so a timeout of 0 returns None without looking, unlike
// WaitExit.
Window WaitForTitled(Display* display, const std::string& title, bool viewable, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto window = FindTitled(display, title, viewable)) return *window;
    std::this_thread::sleep_for(2ms);
  }
  return None;
}

}  // namespace

Window WaitForWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
  return WaitForTitled(display, title, true, timeout);
}

Window FindWindow(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
  return WaitForTitled(display, title, false, timeout);
}

std::vector<Window> ShownWindows(Display* display, const std::string& title) {
  std::vector<Window> found;
  FindTitled(display, title, true, found);
  return found;
}

bool WindowShown(Display* display, const std::string& title) { return FindTitled(display, title, true).has_value(); }

// WM_CLASS holds two strings, the instance name and the class; `className` picks the second. A
// window without the property gives an empty string.
std::string ClassHintName(Display* display, Window window, bool className) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string result = className ? hint.res_class : hint.res_name;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return result;
}

// The origin is always 0, 0, so right and bottom are the width and height, without the border.
Rect ClientSize(Display* display, Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  return {0, 0, attributes.width, attributes.height};
}

Rect FrameRect(Display* display, Window window) {
  // The frame is the ancestor whose parent is the root.
  Window frame = window;
  // Climbs until the parent is the root. Without a window manager that is so at once, and the
  // window itself is measured.
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, frame, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) break;
    frame = parent;
  }
  XWindowAttributes attributes;
  XGetWindowAttributes(display, frame, &attributes);
  // A child of the root has its position in screen coordinates, at the border's outer corner, but
  // its width leaves the border out: x 100, width 300 and border 1 give a right edge of 402.
  return {attributes.x, attributes.y, attributes.x + attributes.width + 2 * attributes.border_width,
          attributes.y + attributes.height + 2 * attributes.border_width};
}

Rect WorkArea(Display* display) {
  const auto v = PropertyItems(display, DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL);
  // Without a window manager that sets the property, the whole screen is the work area.
  if (!v || v->size() < 4) {
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
  }
  const auto& a = *v;
  // The property gives x, y, width and height for each desktop in turn, and the first desktop's
  // are used: 0, 30, 1024, 738 become the edges 0, 30, 1024, 768.
  return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]), static_cast<int>(a[1] + a[3])};
}

int WmState(Display* display, Window window) {
  // The property's type is an atom of the same name, WM_STATE; its first item is the state.
  const auto state = PropertyItems(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False));
  return state && !state->empty() ? static_cast<int>(state->front()) : -1;
}

std::vector<std::string> AtomNames(Display* display, Window window, const char* property) {
  std::vector<std::string> names;
  // A missing property gives an empty list. value_or returns the vector by value, so the loop
  // keeps it alive.
  for (const long atom : PropertyItems(display, window, property, XA_ATOM).value_or(std::vector<long>{})) {
    if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

Raster Snapshot(Display* display, Window window) {
  const Rect size = ClientSize(display, window);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.right),
                            static_cast<unsigned>(size.bottom), AllPlanes, ZPixmap);
  // The server refuses the image of a window that is not viewable, for one; the error handler
  // drops that error, and the null image is what shows it.
  if (image == nullptr) throw std::runtime_error("XGetImage failed");
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  // Pixels hold red, green and blue in the low three bytes only on a
  // screen of 24 bits in 32 with those masks; elsewhere (15, 16, 30 bits, or
  // a colormap) the server says what colour each pixel value is.
  const Visual* visual = attributes.visual;
  const bool rgb24 = visual->c_class == TrueColor && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                     visual->blue_mask == 0xFF;
  // Each XQueryColor waits for the server's answer, so a pixel value is asked about only the first
  // time it turns up.
  std::map<unsigned long, TColor> colormap;  // a pixel's colour, as the server gives it
  Raster result(size.right, size.bottom, 0);
  for (int y = 0; y < size.bottom; ++y) {
    for (int x = 0; x < size.right; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      if (rgb24) {
        // The casts keep the low byte of each shift: 0x336699 gives red 0x33, green 0x66 and blue
        // 0x99.
        result.WritePixel(x, y,
                          RGBColor(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)));
        continue;
      }
      auto found = colormap.find(p);
      if (found == colormap.end()) {
        XColor cell{};
        cell.pixel = p;
        XQueryColor(display, attributes.colormap, &cell);
        // X gives each channel in 16 bits, of which the high byte is kept: 0xFFFF becomes 0xFF.
        found = colormap
                    .emplace(p, RGBColor(static_cast<std::uint8_t>(cell.red >> 8),
                                         static_cast<std::uint8_t>(cell.green >> 8),
                                         static_cast<std::uint8_t>(cell.blue >> 8)))
                    .first;
      }
      result.WritePixel(x, y, found->second);
    }
  }
  XDestroyImage(image);
  return result;
}

Raster FrozenSnapshot(Display* display, Window window, const Program& program) {
  program.Signal(SIGSTOP);
  // XSync waits only for the harness's own requests; the pause is what gives the server time to
  // work through those the stopped program had already sent.
  Settle(display, 60ms);
  Raster image = Snapshot(display, window);
  program.Signal(SIGCONT);
  return image;
}

void Focus(Display* display, Window window) {
  // The window has to be viewable: otherwise the server answers with an error, which the handler
  // drops, and the focus stays where it was.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  Settle(display, 400ms);  // the program activates the window and focuses its button
}

// Modifiers go down in the order given and come up in reverse: Alt_L with F4 is Alt_L down, F4
// down, F4 up, Alt_L up. A keysym only selects the key that carries it, so a character that needs
// Shift needs Shift among the modifiers.
void PressKey(Display* display, const char* keysym, const std::vector<const char*>& modifiers) {
  auto key = [&](const char* name, bool down) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    XTestFakeKeyEvent(display, code, down, CurrentTime);
  };
  for (const char* m : modifiers) key(m, true);
  key(keysym, true);
  key(keysym, false);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) key(*m, false);
  Settle(display);
}

// Returns without a pause, so that the caller decides how long the key is held; the key stays down
// until a second call with `down` false.
void HoldKey(Display* display, const char* keysym, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(keysym)), down, CurrentTime);
  XSync(display, False);
}

void ClickAt(Display* display, Window window, int x, int y, unsigned button) {
  // The pointer goes to the point until the server has it there, in the
  // window: a window that a window manager is still placing may have moved
  // between the look at where it is and the motion.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Worked out anew on each round, since the window may have moved since the last one.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    Window root = 0, under = 0;
    int pointerX = 0, pointerY = 0, inWindowX = -1, inWindowY = -1;
    unsigned modifiers = 0;
    const bool there = XQueryPointer(display, window, &root, &under, &pointerX, &pointerY, &inWindowX, &inWindowY,
                                     &modifiers) &&
                       inWindowX == x && inWindowY == y;
    // After 5 seconds the click is made wherever the pointer then is.
    if (there || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  Settle(display);
}

void Drag(Display* display, int fromX, int fromY, int toX, int toY) {
  const int screen = DefaultScreen(display);
  XTestFakeMotionEvent(display, screen, fromX, fromY, CurrentTime);
  Settle(display, 50ms);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  Settle(display, 50ms);
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing keeps the fractions from adding up: from 100 to 205 the first
    // step is at 110, and the tenth lands exactly on 205.
    XTestFakeMotionEvent(display, screen, fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps,
                         CurrentTime);
    Settle(display, 20ms);
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  Settle(display);
}

// Goes straight to the window, as a window manager sends it; with an empty event mask the server
// delivers it to the client that created the window. It is only flushed, so the call returns
// before the program has acted.
void AskToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void AskWindowManager(Display* display, Window window, const char* message, std::vector<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  // A client message of format 32 has room for five longs: further items are left out, and unused
  // places stay zero from the initialiser.
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
  // Sent to the root with these two masks, as EWMH asks, because the window manager is the client
  // that listens there.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  Settle(display);
}

void SetMaximized(Display* display, Window window, bool maximized) {
  // The first item is the action, 1 to add and 0 to remove. Both directions go in one message, so
  // the window is not maximised one way first. The closing 2 says that the request comes from a
  // pager or the like, acting for the user.
  AskWindowManager(display, window, "_NET_WM_STATE",
                   {maximized ? 1 : 0, static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                    static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
}

void Resize(Display* display, Window window, int width, int height) {
  // Under a window manager the request is passed to it, and it may settle on another size;
  // ClientSize tells what came of it.
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  Settle(display);
}

// The first XSync makes sure that the server has carried out what the harness sent, the pause
// gives the program time to respond, and the second waits for the server once more. The pause is a
// fixed time, not a sign that the program is done.
void Settle(Display* display, std::chrono::milliseconds pause) {
  XSync(display, False);
  std::this_thread::sleep_for(pause);
  XSync(display, False);
}

// RECORD needs two connections: data_ is taken up by the stream of recorded requests, so the
// context is made and ended through control_.
RequestLog::RequestLog(const std::string& display)
    : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {
  int major = 0, minor = 0;
  if (control_ == nullptr || data_ == nullptr || !XRecordQueryVersion(control_, &major, &minor)) {
    throw std::runtime_error("no RECORD extension on " + display);
  }
  XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
  // A range is a first and a last request code; the same code twice records that one request
  // alone.
  ranges[0]->core_requests = {X_ChangeProperty, X_ChangeProperty};
  ranges[1]->core_requests = {X_MapWindow, X_MapWindow};
  // Covers clients that connect later too, so the log can be started before the program.
  XRecordClientSpec clients = XRecordAllClients;
  context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, 2);
  XFree(ranges[0]);
  XFree(ranges[1]);
  // The server keeps no order between two connections, so the context has to exist there before
  // data_ asks to enable it.
  XSync(control_, False);
  const auto record = [](XPointer self, XRecordInterceptData* data) {
    // Other categories, such as the notice that recording has begun, carry no request, but their
    // data has to be freed as well.
    if (data->category == XRecordFromClient) {
      // The request as the client sent it, in this machine's byte order:
      // the window at byte 4, ChangeProperty's property at byte 8.
      const auto* bytes = static_cast<const unsigned char*>(data->data);
      // Ids have 32 bits in the request, while Xlib's Window and Atom are longs, hence the copies
      // through 32-bit variables. A MapWindow request ends at byte 8, so the property is read for
      // ChangeProperty alone and is otherwise 0.
      std::uint32_t window = 0, property = 0;
      std::memcpy(&window, bytes + 4, 4);
      if (bytes[0] == X_ChangeProperty) std::memcpy(&property, bytes + 8, 4);
      reinterpret_cast<RequestLog*>(self)->requests_.push_back({bytes[0] == X_MapWindow, window, property});
    }
    XRecordFreeData(data);
  };
  // Returns at once; the callback runs later, when replies are processed. It holds on to `this`,
  // so the object must stay at its address, and copying is deleted.
  if (!XRecordEnableContextAsync(data_, context_, record, reinterpret_cast<XPointer>(this))) {
    throw std::runtime_error("RECORD would not start");
  }
}

RequestLog::~RequestLog() {
  // Stopped through control_, and synced, before the context is freed and the connections are
  // closed.
  XRecordDisableContext(control_, context_);
  XSync(control_, False);
  XRecordFreeContext(control_, context_);
  XCloseDisplay(data_);
  XCloseDisplay(control_);
}

// The round trip on control_ lets the server get through the requests before it, and then the
// callback runs for the data that has arrived. The list is never cleared: each call returns the
// same vector with new entries at its end, so a caller after new ones alone has to remember the
// old size, and iterators from an earlier call may no longer hold.
const std::vector<RequestLog::Request>& RequestLog::Read() {
  XSync(control_, False);
  XRecordProcessReplies(data_);
  return requests_;
}

}  // namespace xsession
