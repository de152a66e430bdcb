// Which window system the program speaks, chosen as it opens: Wayland where
// WAYLAND_DISPLAY (or a socket handed over in WAYLAND_SOCKET) reaches a
// compositor, X11 otherwise. -display NAME or -x11 asks for X11, -wayland
// for Wayland (and nothing else). Until then, and after, every call goes to
// the chosen backend.
#include <cstdlib>
#include <string_view>

#include "platform/linux/system_choice.h"
#include "platform/linux/x_options.h"

namespace backend {
namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

class ChosenSystem final : public Backend {
 public:
  std::optional<CommandLine> CommandLineOptions() override {
    return CommandLine{"[-display NAME | -x11 | -wayland] [-geometry WxH+X+Y] [-iconic | -maximized]",
                       "  -display NAME       the X display to use instead of $DISPLAY\n"
                       "  -x11                an X11 window, on $DISPLAY\n"
                       "  -wayland            a Wayland window, on $WAYLAND_DISPLAY\n"
                       "                      (without either, Wayland where a compositor answers)\n"
                       "  -geometry WxH+X+Y   size and place of the window (on Wayland, its size)\n"
                       "  -iconic             start minimised\n"
                       "  -maximized          start maximised\n"};
  }

  std::optional<std::string> Open(int argc, char** argv, const std::string& windowClass) override {
    const AskedSystem asked = ParseXOptions(argc, argv).asked;
    if (asked == AskedSystem::Wayland ||
        (asked == AskedSystem::Either && (Set("WAYLAND_DISPLAY") || Set("WAYLAND_SOCKET")))) {
      auto failure = WaylandSystem().Open(argc, argv, windowClass);
      if (!failure) {
        chosen_ = &WaylandSystem();
        return std::nullopt;
      }
      if (asked == AskedSystem::Wayland || !Set("DISPLAY")) return failure;
    }
    chosen_ = &X11System();
    return chosen_->Open(argc, argv, windowClass);
  }

  void SetApplicationTitle(const std::string& title) override { chosen().SetApplicationTitle(title); }
  void SetApplicationIcon(std::string_view name, const std::vector<PixelImage>& images) override {
    chosen().SetApplicationIcon(name, images);
  }
  void SetApplicationLanguage(const std::string& tag) override { chosen().SetApplicationLanguage(tag); }
  ShowCommand StartupShowCommand() override { return chosen().StartupShowCommand(); }
  int ScreenPixelsPerInch() override { return chosen().ScreenPixelsPerInch(); }
  int TextHeight(const FontSpec& font) override { return chosen().TextHeight(font); }
  TColor ButtonFace() override { return chosen().ButtonFace(); }
  std::optional<std::string_view> ResourceData(std::string_view name) override { return chosen().ResourceData(name); }
  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return chosen().CreateFormPeer(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return chosen().CreateButtonPeer(parent, std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return chosen().CreateTimerPeer(std::move(onTick));
  }
  void SetSessionEndHandler(EventLoop* loop) override { chosen().SetSessionEndHandler(loop); }
  bool RunMessageLoop(EventLoop& loop) override { return chosen().RunMessageLoop(loop); }
  void EventHandled() override { chosen().EventHandled(); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    chosen().ShowErrorBox(caption, text);
  }

 private:
  // X11's until Open has chosen.
  Backend& chosen() { return chosen_ != nullptr ? *chosen_ : X11System(); }
  Backend* chosen_ = nullptr;
};

}  // namespace

Backend& System() {
  static ChosenSystem system;
  return system;
}

}  // namespace backend
