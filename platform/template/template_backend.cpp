// The component layer's backend for NAME-OF-SYSTEM: a template. Copy this
// folder to platform/<system>/, rename the file and the class, and fill in
// each TODO with what the system does; platform/backend.h says what each
// operation must do, and the seam's tests (platform/tests/seam_test.cpp)
// check it on any backend that runs without a display.
//
// How it meets the seam (see platform/backend.h) -- say, for each line, what
// this system does:
// - the window: TODO
// - pixels under controls: the core's canvas drops them; TODO whether the
//   system clips child windows as well.
// - synchronous repaint: TODO (a system that composes windows keeps the
//   client area in a PixelImage and shows it in EventHandled).
// - exposed areas: TODO
// - merged ticks: TODO
// - keys: TODO (ButtonClicksWith, platform/shared/button_keys.h, where the
//   toolkit's button decides otherwise).
// - show commands: TODO, or the default (always normally).
// - the event loop: TODO: its own, or the system's (RunMessageLoop then
//   returns false and EventHandled ends the kept loop).
// - session end: TODO (platform/posix/session_end.h on a POSIX system).
// - DPI: TODO, or the default (96).
// - fonts: TODO, or the default (the designed font's metrics).
// - the title, the icon, the form colour: TODO, or the defaults.
// - error boxes: TODO
// - failures: TODO
// Lacks: TODO
//
// Everything here compiles as it is; a program linked with it reports that
// the system is not there yet.
#include "platform/backend.h"
#include "platform/core/embedded_resources.h"

namespace backend {
namespace {

class TemplateForm final : public FormPeer {
 public:
  explicit TemplateForm(FormEvents events) : events_(std::move(events)) {}
  void SetCaption(const std::string&) override {}       // TODO: the title bar
  void SetClientSize(int width, int height) override {  // TODO: the window's size
    pixels_.Resize(width, height, color_);
  }
  void SetColor(TColor rgb) override { color_ = rgb; }
  void Show(ShowCommand) override {}                 // TODO: map the window
  void Repaint() override { pixels_.Fill(color_); }  // TODO: and show it before returning
  void WritePixel(int x, int y, TColor rgb) override { pixels_.Set(x, y, rgb); }
  std::optional<TColor> ReadPixel(int x, int y) const override {
    if (!pixels_.Contains(x, y)) return std::nullopt;
    return pixels_.At(x, y);
  }

 private:
  FormEvents events_;  // TODO: call events_.close() when the user closes the window
  TColor color_ = kDefaultButtonFace;
  PixelImage pixels_;
};

class TemplateButton final : public ButtonPeer {
 public:
  explicit TemplateButton(std::function<void()> onClick) : onClick_(std::move(onClick)) {}
  void SetBounds(int, int, int, int) override {}   // TODO
  void SetCaption(const std::string&) override {}  // TODO
  void SetFont(const FontSpec&) override {}        // TODO

 private:
  std::function<void()> onClick_;  // TODO: call it for a click and the keys of ButtonClicksWith
};

class TemplateTimer final : public TimerPeer {
 public:
  explicit TemplateTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {}
  bool Start(unsigned) override { return false; }  // TODO: a system timer; false where none is left
  void Stop() override {}

 private:
  std::function<void()> onTick_;
};

class TemplateBackend final : public Backend {
 public:
  std::optional<std::string> Open(int, char**, const std::string&) override {
    return "this system has no backend yet";  // TODO: connect to the window system
  }
  // TODO: where the resources live (FindEmbeddedResource: the build's table).
  std::optional<std::string_view> ResourceData(std::string_view name) override { return FindEmbeddedResource(name); }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return std::make_unique<TemplateForm>(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer&, std::function<void()> onClick) override {
    return std::make_unique<TemplateButton>(std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return std::make_unique<TemplateTimer>(std::move(onTick));
  }

  bool RunMessageLoop(EventLoop&) override { return true; }              // TODO: take and dispatch events
  void ShowErrorBox(const std::string&, const std::string&) override {}  // TODO: a modal box
};

}  // namespace

Backend& System() {
  static TemplateBackend backend;
  return backend;
}

}  // namespace backend
