/*
 * Runs the program from start-up to exit code and decides where an escaped exception ends up.
 * RunApplication opens the backend, publishes the global Application, calls the program's function
 * and tears everything down in a fixed order. Errors from handlers run through Dispatch end in an
 * error box and the program goes on, while one that reaches RunApplication gives exit code 1.
 */
#include "platform/application.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/backend.h"
#include "platform/exceptions.h"
#include "platform/unicode.h"

TApplication* Application = nullptr;

TApplication::TApplication(std::string title) : TComponent(nullptr), Title(std::move(title)) {
  // Reads the member, since the parameter has already been moved from.
  backend::SetApplicationTitle(Title);
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->ShowAsStarted();
  backend::RunMessageLoop(terminated_);
}

void TApplication::HandleException(const std::exception& error) { backend::ShowErrorBox(Title, error.what()); }

// Climbs to the topmost owner; a null component, or a root that is no TApplication, gives null.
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
}

namespace {

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ApplicationTitle(std::string_view executablePath) {
  std::string_view name = FileName(executablePath);
  // With no dot, find gives npos and the whole name stays. "/opt/PARABOLA.v2.exe" is cut to
  // "PARABOLA" and ends as "Parabola"; a name that starts with a dot gives an empty title.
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

int RunApplication(int argc, char** argv, void (*program)()) {
  // Copied into a string because FileName returns only a view into its argument.
  const std::string executable(FileName(backend::ExecutablePath(argc > 0 ? argv[0] : "parabola")));
  if (backend::AnswerInformationRequest(argc, argv, executable, PARABOLA_VERSION)) return 0;
  if (const auto failure = backend::Open(argc, argv)) {
    std::fprintf(stderr, "%s: %s\n", executable.c_str(), failure->c_str());
    return 1;
  }
  // The program's state outlives this call where the message loop is the
  // system's own and control goes back to it (the browser): the backend
  // then ends the program through the session end handler.
  static std::unique_ptr<TApplication> application;
  // Static so that the captureless session end handler can read it.
  static int exitCode;
  application = std::make_unique<TApplication>(ApplicationTitle(executable));
  Application = application.get();
  exitCode = 0;
  backend::SetSessionEndHandler([] {
    application.reset();
    Application = nullptr;
    return exitCode;
  });
  try {
    program();
  } catch (const std::exception& error) {
    // Nothing above caught it: report it as the runtime does, and give up.
    std::string text = "Exception " + std::string(ErrorClassName(error)) + " in module " + executable;
    // Only Exception carries an address; other errors are reported without one.
    if (const auto* own = dynamic_cast<const Exception*>(&error)) {
      char address[32];
      std::snprintf(address, sizeof address, " at %016llX",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(own->Address())));
      text += address;
    }
    text += ".\n";
    text += error.what();
    std::fprintf(stderr, "Application Error: %s\n", text.c_str());
    exitCode = 1;
    backend::ShowErrorBox("Application Error", text);
  }
  // Cleared before the teardown, so the handler cannot be called on an application already
  // destroyed here.
  backend::SetSessionEndHandler(nullptr);
  // Destroyed before the global is cleared, so destructors still find Application set.
  application.reset();
  Application = nullptr;
  return exitCode;
}
