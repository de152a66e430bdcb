// The component layer's backend for tests: no window system at all.
//
// How it meets the seam (see platform/backend.h):
// - the client area: a PixelImage per form; writes outside it are dropped;
//   growing it keeps the pixels and fills the new strips with the form
//   colour. ReadPixel reads it back. It is lent to the canvas to write into
//   (DirectPixels) unless the settings say no.
// - synchronous repaint: Repaint fills the client area with the form colour
//   at once, and counts.
// - exposed areas: nothing is ever exposed.
// - merged ticks: a tick is an event a test posts; nothing falls due.
// - keys: none; a test clicks a button directly.
// - show commands: recorded on the form, as the settings give them.
// - the event loop: its own; RunMessageLoop runs the posted events and
//   returns when none is left, as if the session ended. Or, as the settings
//   say, the system's: RunSystemLoop then plays the browser. EventHandled
//   counts.
// - DPI and fonts: as the settings say; a test may move a form to a screen
//   of another resolution.
// - the icon and the window class: recorded.
// - error boxes: recorded; they return at once.
// - failures: timers and windows can be made to be refused.
// - command line: as the settings say.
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
  Application application;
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
  explicit FormWindow(backend::FormEvents formEvents) {
    events = std::move(formEvents);
    Current().forms.push_back(this);
  }
  ~FormWindow() override { std::erase(Current().forms, static_cast<Form*>(this)); }

  void SetCaption(const std::string& utf8) override { caption = utf8; }
  void SetClientSize(int width, int height) override {
    clientArea.Resize(width, height, color);
    ++generation_;  // the pixels moved
  }
  void SetColor(TColor rgb) override { color = rgb; }
  void Show(backend::ShowCommand command) override { shown = command; }
  void Repaint() override {
    ++repaints;
    clientArea.Fill(color);
  }
  void WritePixel(int x, int y, TColor rgb) override { clientArea.Set(x, y, rgb); }
  std::optional<PixelView> DirectPixels() override {
    if (!Current().system.lendsPixels) return std::nullopt;
    return PixelView{.pixels = clientArea.data(),
                     .width = clientArea.width(),
                     .height = clientArea.height(),
                     .stride = clientArea.width(),
                     .generation = &generation_,
                     .taken = generation_};
  }
  std::optional<TColor> ReadPixel(int x, int y) const override {
    if (!clientArea.Contains(x, y)) return std::nullopt;
    return clientArea.At(x, y);
  }

 private:
  std::uint64_t generation_ = 1;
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
  void SetFont(const FontSpec& f) override { font = f; }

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

class HeadlessBackend final : public backend::Backend {
 public:
  std::optional<std::string> ExecutablePath(const char* argv0) override {
    if (!Current().system.programIsAFile) return std::nullopt;
    return argv0;
  }
  std::optional<backend::CommandLine> CommandLineOptions() override { return Current().system.commandLine; }
  std::optional<std::string> Open(int, char**, const std::string& windowClass) override {
    Current().application.windowClass = windowClass;
    return std::nullopt;
  }
  void SetApplicationTitle(const std::string& title) override { Current().application.title = title; }
  void SetApplicationIcon(std::string_view name, const std::vector<PixelImage>& images) override {
    Current().application.iconName = name;
    Current().application.icon = images;
  }
  void SetApplicationLanguage(const std::string& tag) override { Current().application.language = tag; }
  backend::ShowCommand StartupShowCommand() override { return Current().system.show; }
  int ScreenPixelsPerInch() override { return Current().system.pixelsPerInch; }
  int TextHeight(const FontSpec& font) override { return Current().system.textHeight(font); }
  TColor ButtonFace() override { return Current().system.buttonFace; }
  std::optional<std::string_view> ResourceData(std::string_view name) override {
    const auto& resources = Current().system.resources;
    const auto found = resources.find(std::string(name));
    if (found == resources.end()) return std::nullopt;
    return std::string_view(found->second);
  }

  std::unique_ptr<backend::FormPeer> CreateFormPeer(backend::FormEvents events) override {
    if (!Current().system.windowsAvailable) return nullptr;
    return std::make_unique<FormWindow>(std::move(events));
  }
  std::unique_ptr<backend::ButtonPeer> CreateButtonPeer(backend::FormPeer& parent,
                                                        std::function<void()> onClick) override {
    if (!Current().system.windowsAvailable) return nullptr;
    return std::make_unique<PushButton>(static_cast<FormWindow&>(parent), std::move(onClick));
  }
  std::unique_ptr<backend::TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<SystemTimer>(std::move(onTick));
  }

  bool RunMessageLoop(backend::EventLoop& loop) override {
    if (Current().system.systemRunsTheLoop) return false;
    auto& events = Current().events;
    while (!loop.Terminated() && !events.empty()) {
      auto event = std::move(events.front());
      events.pop_front();
      event();
    }
    return true;
  }

  bool RunKeptLoop() {
    auto& events = Current().events;
    while (kept() != nullptr && !events.empty()) {
      auto event = std::move(events.front());
      events.pop_front();
      event();
      if (kept()->Terminated()) EndKeptLoop();
    }
    return kept() == nullptr;
  }
  void EventHandled() override { ++Current().application.eventsHandled; }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    Current().boxes.push_back({caption, text});
  }
};

}  // namespace

void Reset(System system) {
  State& state = Current();
  state.system = std::move(system);
  state.boxes.clear();
  state.events.clear();
  state.application = {};
}

System& Settings() { return Current().system; }
const std::vector<Form*>& Forms() { return Current().forms; }
const std::vector<Timer*>& Timers() { return Current().timers; }
const std::vector<ErrorBox>& ErrorBoxes() { return Current().boxes; }
const Application& TheApplication() { return Current().application; }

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
    if (Alive(Current().forms, &form)) form.events.close();
  });
}

void MoveToScreen(const Form& form, int pixelsPerInch) {
  Post([&form, pixelsPerInch] {
    if (Alive(Current().forms, &form)) form.events.pixelsPerInchChanged(pixelsPerInch);
  });
}

namespace {

HeadlessBackend& TheBackend() {
  static HeadlessBackend backend;
  return backend;
}

}  // namespace

bool RunSystemLoop() { return TheBackend().RunKeptLoop(); }

}  // namespace headless

backend::Backend& backend::System() { return headless::TheBackend(); }
