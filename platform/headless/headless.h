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

#include "figure/raster.h"
#include "platform/backend.h"

namespace headless {

// The system the program meets.
struct System {
  int pixelsPerInch = 96;
  // The height of "0" in a font; by default 13 for the designed -11, and in
  // proportion for other heights.
  std::function<int(const backend::FontSpec&)> textHeight = [](const backend::FontSpec& font) {
    const int pixels = font.height < 0 ? -font.height : font.height * 11 / 13;
    return (pixels * 13 + 5) / 11;
  };
  std::map<std::string, std::string> resources;  // the resources linked in, by name
  int timersAvailable = 1000;                    // how many timers may run at once
  bool windowsAvailable = true;
  backend::ShowCommand show = backend::ShowCommand::Normal;
  TColor buttonFace = kDefaultButtonFace;
  TColor windowText = 0x000000;
};

struct Button {
  int left = 0, top = 0, width = 0, height = 0;
  std::string caption;
  backend::FontSpec font;
  std::function<void()> onClick;
};

struct Form {
  std::string caption;
  TColor color = 0;
  std::optional<backend::ShowCommand> shown;
  int repaints = 0;
  Raster clientArea{0, 0, 0};  // the pixels, as the window would show them
  std::vector<Button*> buttons;
  std::function<void()> onClose;
};

struct Timer {
  std::optional<unsigned> interval;  // empty while stopped
  std::function<void()> onTick;
};

struct ErrorBox {
  std::string caption, text;
};

// Sets up a fresh system with these settings, forgetting every window,
// timer, box and posted event of the last.
void Reset(System system = {});
System& Settings();

// What the program has now, in the order it made them.
const std::vector<Form*>& Forms();
const std::vector<Timer*>& Timers();
const std::vector<ErrorBox>& ErrorBoxes();
const std::string& ApplicationTitle();

// The message loop runs the posted events in order, each as the system would
// deliver it, and returns once there are none left (as if the session ended)
// or the program has terminated.
void Post(std::function<void()> event);
// Events a test posts.
void Click(const Button& button);
void Tick(const Timer& timer);  // a tick of a running timer
void AskToClose(const Form& form);

}  // namespace headless
