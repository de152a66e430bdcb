// The application object and the program's runtime around it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms.h"

class TApplication : public TComponent {
 public:
  explicit TApplication(std::string title);

  std::string Title;  // labels the application and captions its error boxes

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
  // until Terminate() or the end of the session.
  void Run();
  void Terminate() { terminated_ = true; }
  // Reports an error that escaped an event handler; the program goes on.
  void HandleException(const std::exception& error);
  // Runs an event handler, reporting whatever error escapes it.
  void Dispatch(const std::function<void()>& handler) override;
  // The application a component belongs to, if any.
  static TApplication* Of(TComponent* component);

 private:
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

extern TApplication* Application;

// The application title for an executable: its file name without the folder,
// cut at the first dot, every character after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

// The program's runtime: connects to the window system, creates Application,
// runs `program` and destroys everything. An error escaping `program` is
// reported as "Application Error" and gives exit code 1; no window system
// gives a one-line message and exit code 1; otherwise the result is 0.
int RunApplication(int argc, char** argv, void (*program)());
