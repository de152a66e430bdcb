// The program: the application, its one form, and the event loop.
#include "platform/application.h"
#include "shell/Unit1.h"

namespace {

void Program() {
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->Run();
}

}  // namespace

int main(int argc, char** argv) { return RunApplication(argc, argv, Program); }
