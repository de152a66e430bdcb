// The headless backend's controls, for tests of the component layer: what
// the system is like (set before the program starts), what the program made
// of it, and what a user or the system does to it. Everything is in memory;
// no display is needed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/pixel_image.h"
#include "platform/backend.h"

namespace headless {

// The system the program meets.
struct System {
  int pixelsPerInch = 96;
  // The height of "0" in a font; by default the designed font's own.
  std::function<int(const FontSpec&)> textHeight = CellHeight;
  std::map<std::string, std::string> resources;  // the resources linked in, by name
  int timersAvailable = 1000;                    // how many timers may run at once
  bool windowsAvailable = true;
  // The forms lend the canvas their pixels' memory (FormPeer::DirectPixels),
  // as a system whose windows the program keeps in memory does; false: each
  // pixel goes through WritePixel, as on a system that draws at once.
  bool lendsPixels = true;
  backend::ShowCommand show = backend::ShowCommand::Normal;
  TColor buttonFace = kDefaultButtonFace;
  // Where the program may answer --help and --version, the system's options.
  std::optional<backend::CommandLine> commandLine;
  // The system runs the event loop itself, as a browser does: the program's
  // loop returns at once, and RunSystemLoop delivers the events.
  bool systemRunsTheLoop = false;
  // False: the program is no file of its own, as a page is.
  bool programIsAFile = true;
};

struct Button {
  int left = 0, top = 0, width = 0, height = 0;
  std::string caption;
  FontSpec font;
  std::function<void()> onClick;
};

struct Form {
  std::string caption;
  TColor color = 0;
  std::optional<backend::ShowCommand> shown;
  int repaints = 0;
  PixelImage clientArea;  // the pixels, as the window would show them
  std::vector<Button*> buttons;
  backend::FormEvents events;
};

struct Timer {
  std::optional<unsigned> interval;  // empty while stopped
  std::function<void()> onTick;
};

struct ErrorBox {
  std::string caption, text;
};

// What the program told the system about itself.
struct Application {
  std::string title, windowClass, iconName, language;
  std::vector<PixelImage> icon;
  int eventsHandled = 0;  // how often the core said it had handled an event
};

// Sets up a fresh system with these settings, forgetting every window,
// timer, box and posted event of the last.
void Reset(System system = {});
System& Settings();

// What the program has now, in the order it made them.
const std::vector<Form*>& Forms();
const std::vector<Timer*>& Timers();
const std::vector<ErrorBox>& ErrorBoxes();
const Application& TheApplication();

// The message loop runs the posted events in order, each as the system would
// deliver it, and returns once there are none left (as if the session ended)
// or the program has terminated.
void Post(std::function<void()> event);
// Events a test posts.
void Click(const Button& button);
void Tick(const Timer& timer);  // a tick of a running timer
void AskToClose(const Form& form);
void MoveToScreen(const Form& form, int pixelsPerInch);

// Where the system runs the loop: delivers the posted events, and ends the
// program the core left with it once it has terminated. True if it ended.
bool RunSystemLoop();

}  // namespace headless
