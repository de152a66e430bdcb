// The program: who it is, the application, its one form, and the event loop.
#include "platform/core/application.h"
#include "shell/Unit1.h"
#include "version.h"

namespace {

constexpr ProgramInfo kParabola{
    .name = "parabola",
    .title = "Parabola",
    .version = kParabolaVersion,
    .description =
        "A figure that turns: two red diameters and a green parabola, drawn again\n"
        "every 100 ms; the button draws it once more. Every other argument is ignored.",
    .windowClass = "parabola",
    .iconResource = "MAINICON",
    .language = "ru",
};

void Program() {
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->Run();
}

}  // namespace

int main(int argc, char** argv) { return RunApplication(argc, argv, kParabola, Program); }
