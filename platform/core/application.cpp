#include "platform/core/application.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/core/exceptions.h"
#include "platform/core/icon_resource.h"
#include "platform/core/unicode.h"

TApplication* Application = nullptr;

TApplication::TApplication(std::string title) : TComponent(nullptr), Title(std::move(title)) {
  backend::System().SetApplicationTitle(Title);
}

TApplication::~TApplication() {
  DestroyComponents();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->ShowAsStarted();
  inSystemsLoop_ = !backend::System().RunMessageLoop(*this);
}

int TApplication::Shutdown() {
  DestroyComponents();
  mainForm_ = nullptr;
  return ExitCode;
}

void TApplication::HandleException(const std::exception& error) { backend::System().ShowErrorBox(Title, error.what()); }

TApplication* TApplication::Of(TComponent* component) {
  while (component != nullptr && component->Owner() != nullptr) component = component->Owner();
  return dynamic_cast<TApplication*>(component);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    HandleException(error);
  }
  backend::System().EventHandled();
}

namespace {

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// --help and --version, where the system gives the program a standard output.
bool AnswerInformationRequest(int argc, char** argv, const ProgramInfo& info, const std::string& executable,
                              const backend::CommandLine& system) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(info.name.size()), info.name.data(),
                  static_cast<int>(info.version.size()), info.version.data());
      return true;
    }
    if (arg == "--help") {
      std::printf("usage: %s %s\n\n%.*s\n\n%s", executable.c_str(), system.synopsis.c_str(),
                  static_cast<int>(info.description.size()), info.description.data(), system.options.c_str());
      std::printf(
          "  --help              show this and end\n"
          "  --version           show the version and end\n");
      return true;
    }
  }
  return false;
}

// "Exception EClass in module NAME at ADDRESS.\nMESSAGE", as the runtime
// reports an error that ends the program.
std::string StartupErrorText(const std::exception& error, const std::string& executable) {
  std::string text = "Exception " + std::string(ErrorClassName(error)) + " in module " + executable;
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    char address[32];
    std::snprintf(address, sizeof address, " at %016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(own->Address())));
    text += address;
  }
  return text + ".\n" + error.what();
}

}  // namespace

std::string ApplicationTitle(std::string_view executablePath) {
  std::string_view name = FileName(executablePath);
  name = name.substr(0, name.find('.'));
  std::string title;
  std::size_t at = 0;
  for (bool first = true; at < name.size(); first = false) {
    const std::size_t start = at;
    const auto code = DecodeUtf8(name, at);
    if (!code) {
      title += name.substr(start, at - start);  // not UTF-8: kept as it is
    } else {
      AppendUtf8(title, first ? *code : ToLowerCase(*code));
    }
  }
  return title;
}

int RunApplication(int argc, char** argv, const ProgramInfo& info, void (*program)()) {
  backend::Backend& system = backend::System();
  // A program that is no file of its own (a page) goes by its title.
  const std::string name(info.name);
  const auto path = system.ExecutablePath(argc > 0 ? argv[0] : name.c_str());
  const std::string executable(path ? FileName(*path) : info.title);
  if (const auto commandLine = system.CommandLineOptions()) {
    if (AnswerInformationRequest(argc, argv, info, executable, *commandLine)) return 0;
  }
  if (const auto failure = system.Open(argc, argv, std::string(info.windowClass))) {
    std::fprintf(stderr, "%s: %s\n", executable.c_str(), failure->c_str());
    return 1;
  }
  auto application = std::make_unique<TApplication>(ApplicationTitle(executable));
  Application = application.get();
  const auto icon = system.ResourceData(info.iconResource);
  system.SetApplicationIcon(info.iconResource, icon ? DecodeIcon(*icon) : std::vector<PixelImage>{});
  system.SetApplicationLanguage(std::string(info.language));
  system.SetSessionEndHandler(application.get());
  try {
    program();
  } catch (const std::exception& error) {
    // Nothing above caught it: report it as the runtime does, and give up.
    const std::string text = StartupErrorText(error, executable);
    std::fprintf(stderr, "Application Error: %s\n", text.c_str());
    application->ExitCode = 1;
    system.ShowErrorBox("Application Error", text);
  }
  system.SetSessionEndHandler(nullptr);
  if (application->RunsInTheSystemsLoop() && !application->Terminated()) {
    // The system's loop goes on after this returns, and the program with it.
    system.Keep(std::move(application));
    return 0;
  }
  return application->Shutdown();
}
