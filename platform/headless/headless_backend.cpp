// The component layer's backend for tests: no window system at all.
//
// How it meets the seam (see platform/backend.h):
// - pixels under controls: a form's client area is a Raster; writes that
//   fall on a button's rectangle or outside the area are dropped.
// - synchronous repaint: Repaint fills the client area with the form colour
//   at once, and counts.
// - exposed areas: nothing is ever exposed; growing the client area keeps
//   the pixels and fills the new strips with the form colour.
// - merged ticks: a tick is an event a test posts; nothing falls due.
// - keys: none; a test clicks a button directly.
// - show commands: recorded on the form, as the settings give them.
// - session end: the message loop ends when no event is left to run.
// - DPI and fonts: as the settings say.
// - failures: timers and windows can be made to be refused.
#include <algorithm>
#include <deque>

#include "platform/headless/headless.h"

namespace headless {
namespace {

struct State {
  System system;
  std::vector<Form*> forms;
  std::vector<Timer*> timers;
  std::vector<Button*> buttons;
  std::vector<ErrorBox> boxes;
  std::deque<std::function<void()>> events;
  std::string title;
};

State& Current() {
  static State state;
  return state;
}

template <class T>
bool Alive(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class FormWindow final : public backend::FormPeer, public Form {
 public:
  explicit FormWindow(std::function<void()> close) {
    onClose = std::move(close);
    Current().forms.push_back(this);
  }
  ~FormWindow() override { std::erase(Current().forms, static_cast<Form*>(this)); }

  void SetCaption(const std::string& utf8) override { caption = utf8; }
  void SetClientSize(int width, int height) override {
    Raster grown(width, height, color);
    for (int y = 0; y < std::min(height, clientArea.height()); ++y)
      for (int x = 0; x < std::min(width, clientArea.width()); ++x) grown.WritePixel(x, y, clientArea.At(x, y));
    clientArea = std::move(grown);
  }
  void SetColor(TColor rgb) override { color = rgb; }
  void Show(backend::ShowCommand command) override { shown = command; }
  void Repaint() override {
    ++repaints;
    clientArea = Raster(clientArea.width(), clientArea.height(), color);
  }
  void WritePixel(int x, int y, TColor rgb) override {
    for (const Button* b : buttons) {
      if (x >= b->left && x < b->left + b->width && y >= b->top && y < b->top + b->height) return;
    }
    clientArea.WritePixel(x, y, rgb);
  }
};

class PushButton final : public backend::ButtonPeer, public Button {
 public:
  PushButton(FormWindow& parent, std::function<void()> click) : parent_(parent) {
    onClick = std::move(click);
    parent_.buttons.push_back(this);
    Current().buttons.push_back(this);
  }
  ~PushButton() override {
    std::erase(parent_.buttons, static_cast<Button*>(this));
    std::erase(Current().buttons, static_cast<Button*>(this));
  }

  void SetBounds(int l, int t, int w, int h) override { left = l, top = t, width = w, height = h; }
  void SetCaption(const std::string& utf8) override { caption = utf8; }
  void SetFont(const backend::FontSpec& f) override { font = f; }

 private:
  FormWindow& parent_;
};

class SystemTimer final : public backend::TimerPeer, public Timer {
 public:
  explicit SystemTimer(std::function<void()> tick) {
    onTick = std::move(tick);
    Current().timers.push_back(this);
  }
  ~SystemTimer() override {
    Stop();
    std::erase(Current().timers, static_cast<Timer*>(this));
  }

  bool Start(unsigned milliseconds) override {
    Stop();
    const auto running = std::count_if(Current().timers.begin(), Current().timers.end(),
                                       [](const Timer* t) { return t->interval.has_value(); });
    if (running >= Current().system.timersAvailable) return false;
    interval = milliseconds;
    return true;
  }
  void Stop() override { interval.reset(); }
};

}  // namespace

void Reset(System system) {
  State& state = Current();
  state.system = std::move(system);
  state.boxes.clear();
  state.events.clear();
  state.title.clear();
}

System& Settings() { return Current().system; }
const std::vector<Form*>& Forms() { return Current().forms; }
const std::vector<Timer*>& Timers() { return Current().timers; }
const std::vector<ErrorBox>& ErrorBoxes() { return Current().boxes; }
const std::string& ApplicationTitle() { return Current().title; }

void Post(std::function<void()> event) { Current().events.push_back(std::move(event)); }

void Click(const Button& button) {
  Post([&button] {
    if (Alive(Current().buttons, &button)) button.onClick();
  });
}

void Tick(const Timer& timer) {
  Post([&timer] {
    if (Alive(Current().timers, &timer) && timer.interval) timer.onTick();
  });
}

void AskToClose(const Form& form) {
  Post([&form] {
    if (Alive(Current().forms, &form)) form.onClose();
  });
}

}  // namespace headless

namespace backend {

using headless::Current;

std::string ExecutablePath(const char* argv0) { return argv0; }

bool AnswerInformationRequest(int, char**, const std::string&, const std::string&) { return false; }

std::optional<std::string> Open(int, char**) { return std::nullopt; }

void SetApplicationTitle(const std::string& title) { Current().title = title; }

void SetSessionEndHandler(std::function<int()>) {}

std::unique_ptr<FormPeer> CreateFormPeer(std::function<void()> onClose) {
  if (!Current().system.windowsAvailable) return nullptr;
  return std::make_unique<headless::FormWindow>(std::move(onClose));
}

std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) {
  if (!Current().system.windowsAvailable) return nullptr;
  return std::make_unique<headless::PushButton>(static_cast<headless::FormWindow&>(parent), std::move(onClick));
}

std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) {
  return std::make_unique<headless::SystemTimer>(std::move(onTick));
}

ShowCommand StartupShowCommand() { return Current().system.show; }
int ScreenPixelsPerInch() { return Current().system.pixelsPerInch; }
int TextHeight(const FontSpec& font) { return Current().system.textHeight(font); }

TColor SystemColorValue(SystemColor color) {
  return color == SystemColor::ButtonFace ? Current().system.buttonFace : Current().system.windowText;
}

std::optional<std::string_view> ResourceData(std::string_view name) {
  const auto& resources = Current().system.resources;
  const auto found = resources.find(std::string(name));
  if (found == resources.end()) return std::nullopt;
  return std::string_view(found->second);
}

void RunMessageLoop(const bool& terminated) {
  auto& events = Current().events;
  while (!terminated && !events.empty()) {
    auto event = std::move(events.front());
    events.pop_front();
    event();
  }
}

void ShowErrorBox(const std::string& caption, const std::string& text) { Current().boxes.push_back({caption, text}); }

}  // namespace backend
