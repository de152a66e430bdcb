// The application object and the program's runtime around it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/core/forms.h"

// Who the program is: what the shell tells the runtime, and the only place
// the component layer learns it.
struct ProgramInfo {
  std::string_view name;   // the command, as --version names it
  std::string_view title;  // what it is called where it is no file of its own (a page)
  std::string_view version;
  std::string_view description;   // what --help says the program does
  std::string_view windowClass;   // the desktop's name for it: X resources, app id
  std::string_view iconResource;  // the linked-in resource that holds its icon
  std::string_view language;      // the language its forms' texts are in (a BCP 47 tag)
};

class TApplication : public TComponent, public backend::EventLoop {
 public:
  explicit TApplication(std::string title);
  ~TApplication() override;

  std::string Title;  // labels the application and captions its error boxes
  int ExitCode = 0;   // what the program ends with

  // Where an initialisation hook would run; this program installs none, so
  // it does nothing.
  void Initialize();
  // Creates a form owned by the application. The first form created becomes
  // the main form. If construction fails, `reference` stays empty and the
  // half-built form is gone.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    T* form = CreateComponent<T>();
    reference = form;
    if (mainForm_ == nullptr) mainForm_ = form;
  }
  TForm* MainForm() const { return mainForm_; }
  // Shows the main form as the program was started to and handles events
  // until Terminate() or the end of the session; where the system runs the
  // loop, returns at once and the system goes on handling them.
  void Run();
  void Terminate() { terminated_ = true; }
  // Whether the system's own loop runs the program's events (see Run).
  bool RunsInTheSystemsLoop() const { return inSystemsLoop_; }
  // Reports an error that escaped an event handler; the program goes on.
  void HandleException(const std::exception& error);
  // Runs an event handler, reporting whatever error escapes it.
  void Dispatch(const std::function<void()>& handler) override;
  // The application a component belongs to, if any.
  static TApplication* Of(TComponent* component);

  // The event loop's side.
  bool Terminated() const override { return terminated_; }
  int Shutdown() override;

 private:
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool inSystemsLoop_ = false;
};

extern TApplication* Application;

// The application title for an executable: its file name without the folder,
// cut at the first dot, every character after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

// The program's runtime: answers --help and --version where the system has
// a command line for them, connects to the window system, creates
// Application with the program's icon, runs `program` and destroys
// everything. An error escaping `program` is reported as "Application
// Error" and gives exit code 1; no window system gives a one-line message
// and exit code 1; otherwise the result is 0.
int RunApplication(int argc, char** argv, const ProgramInfo& info, void (*program)());
