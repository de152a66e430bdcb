// Which window system the program speaks, chosen as it opens: Wayland where
// WAYLAND_DISPLAY (or a socket handed over in WAYLAND_SOCKET) reaches a
// compositor, X11 otherwise. -display NAME or -x11 asks for X11, -wayland
// for Wayland (and nothing else). Until then, and after, every call goes to
// the chosen backend.
//
// Each backend is a module of its own (platform/linux/backend_module.h),
// loaded only once it is chosen, so that the other's libraries are never
// mapped. Modules are looked for beside the executable, in the folders
// BACKEND_MODULE_DIRS names (relative to the executable's folder: where
// the package installs them, and where the build tree keeps them). A
// module that cannot be loaded is said on stderr with the reason, and the
// other window system is tried where it can serve.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/embedded_resources.h"
#include "platform/linux/backend_module.h"
#include "platform/linux/x_options.h"

#ifndef BACKEND_MODULE_DIRS
#error "BACKEND_MODULE_DIRS must name the folders of the backend modules, relative to the executable's"
#endif

namespace backend {
namespace {

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The folder the running executable is in, with a slash at the end; empty
// where the system does not say.
std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  const std::string_view whole(path.data(), static_cast<std::size_t>(length));
  return std::string(whole.substr(0, whole.find_last_of('/') + 1));
}

// The paths a module named `name` may have, in the order they are tried.
std::vector<std::string> ModulePaths(std::string_view name) {
  const std::string folder = ExecutableFolder();
  std::vector<std::string> paths;
  const std::string_view dirs = BACKEND_MODULE_DIRS;
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    paths.push_back(folder + std::string(dirs.substr(at, end - at)) + "/" + std::string(name) + ".so");
    at = end + 1;
  }
  return paths;
}

// The entry named `entry` of module `name` ("x11", "wayland",
// "accessibility"), or none with the reason in `failure`.
void* FindModule(const char* name, const char* entry, std::string& failure) {
  const std::vector<std::string> paths = ModulePaths(name);
  for (const std::string& path : paths) {
    if (access(path.c_str(), F_OK) != 0) continue;
    // Bound at once, so that a library the module needs and cannot have is
    // said now rather than met later; kept for the rest of the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // dlerror names the module, or only the library it could not have.
      const std::string why = dlerror();
      failure = why.rfind(path, 0) == 0 ? why : std::string(path).append(": ").append(why);
      return nullptr;
    }
    void* found = dlsym(module, entry);
    if (found == nullptr) failure = path + " is no module of this program's";
    return found;
  }
  failure = "no ";
  failure.append(name).append(".so in");
  for (const std::string& path : paths) failure.append(" ").append(path, 0, path.find_last_of('/'));
  return nullptr;
}

// The least a backend's libraries start with, where the process is
// limited: address space (measured on Debian 12: X11 46 MB, Wayland 100
// MB; with room for other fonts, plugins and releases) and, for Wayland,
// descriptors (GTK, which libdecor's GTK frame plugin starts, aborts with
// 9 to 11 on Debian 13, and xkbcommon's keymap then crashes it with 12;
// X11 runs with any the loader leaves). Below them fontconfig crashes and
// GLib aborts, so the program says so before.
constexpr rlim_t kLeastAddressSpaceX11 = rlim_t{64} << 20, kLeastAddressSpaceWayland = rlim_t{192} << 20;
constexpr rlim_t kLeastDescriptorsWayland = 64;

// Why the process's limits are too small for module `name`; none where
// they are not.
std::optional<std::string> LimitTooSmall(std::string_view name) {
  const bool wayland = name == "wayland";
  const rlim_t leastSpace = wayland ? kLeastAddressSpaceWayland : kLeastAddressSpaceX11;
  if (rlimit limit{}; getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                      limit.rlim_cur < leastSpace) {
    return "the address space is limited to " + std::to_string(limit.rlim_cur >> 20) + " MB, less than the " +
           std::to_string(leastSpace >> 20) + " MB its libraries need";
  }
  if (rlimit limit{}; wayland && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                      limit.rlim_cur < kLeastDescriptorsWayland) {
    return "open files are limited to " + std::to_string(limit.rlim_cur) + ", fewer than the " +
           std::to_string(kLeastDescriptorsWayland) + " its libraries need";
  }
  return std::nullopt;
}

// The backend of module `name`, or none with the reason in `failure`.
Backend* LoadModule(const char* name, std::string& failure) {
  if (auto tooSmall = LimitTooSmall(name)) {
    failure = std::move(*tooSmall);
    return nullptr;
  }
  const auto entry = reinterpret_cast<ModuleEntry>(FindModule(name, kModuleEntry, failure));
  if (entry == nullptr) return nullptr;
  const ModuleHost host{.seamVersion = kSeamVersion,
                        .resourceData = &FindEmbeddedResource,
                        .findModule = &FindModule,
                        .sessionEnd = platform_posix::SessionEndHandlers()};
  if (Backend* backend = entry(host)) return backend;
  failure = std::string(name) + ".so is of another build";
  return nullptr;
}

std::string FileName(const char* path) {
  const std::string_view whole = path != nullptr ? path : "";
  return std::string(whole.substr(whole.find_last_of('/') + 1));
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
    const XOptions options = ParseXOptions(argc, argv);
    if (options.lacksValue) return *options.lacksValue + " needs a value";
    const AskedSystem asked = options.asked;
    std::string failure;
    if (asked == AskedSystem::Wayland ||
        (asked == AskedSystem::Either && (Set("WAYLAND_DISPLAY") || Set("WAYLAND_SOCKET")))) {
      const bool x11CanServe = asked != AskedSystem::Wayland && Set("DISPLAY");
      if (Backend* wayland = LoadModule("wayland", failure)) {
        auto refused = wayland->Open(argc, argv, windowClass);
        if (!refused) {
          chosen_ = wayland;
          return std::nullopt;
        }
        if (!x11CanServe) return refused;
      } else {
        failure = "cannot load the Wayland backend: " + failure;
        if (!x11CanServe) return failure;
        std::fprintf(stderr, "%s: %s; trying X11\n", FileName(argc > 0 ? argv[0] : nullptr).c_str(),
                     failure.c_str());
      }
    }
    Backend* x11 = LoadModule("x11", failure);
    if (x11 == nullptr) return "cannot load the X11 backend: " + failure;
    chosen_ = x11;
    return chosen_->Open(argc, argv, windowClass);
  }

  // Every call below comes after Open has chosen (see backend.h).
  void SetApplicationTitle(const std::string& title) override { chosen_->SetApplicationTitle(title); }
  void SetApplicationIcon(std::string_view name, const std::vector<PixelImage>& images) override {
    chosen_->SetApplicationIcon(name, images);
  }
  void SetApplicationLanguage(const std::string& tag) override { chosen_->SetApplicationLanguage(tag); }
  ShowCommand StartupShowCommand() override { return chosen_->StartupShowCommand(); }
  int ScreenPixelsPerInch() override { return chosen_->ScreenPixelsPerInch(); }
  int TextHeight(const FontSpec& font) override { return chosen_->TextHeight(font); }
  TColor ButtonFace() override { return chosen_->ButtonFace(); }
  // The resources are the executable's, whichever window system is spoken.
  std::optional<std::string_view> ResourceData(std::string_view name) override { return FindEmbeddedResource(name); }
  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return chosen_->CreateFormPeer(std::move(events));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return chosen_->CreateButtonPeer(parent, std::move(onClick));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return chosen_->CreateTimerPeer(std::move(onTick));
  }
  void SetSessionEndHandler(EventLoop* loop) override { chosen_->SetSessionEndHandler(loop); }
  bool RunMessageLoop(EventLoop& loop) override { return chosen_->RunMessageLoop(loop); }
  void EventHandled() override { chosen_->EventHandled(); }
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    chosen_->ShowErrorBox(caption, text);
  }

 private:
  Backend* chosen_ = nullptr;
};

}  // namespace

Backend& System() {
  static ChosenSystem system;
  return system;
}

}  // namespace backend
