// The program, as the shell starts it, on the headless system: for the
// tests of the core and the main form, and for the layout fuzzer.
#pragma once

#include "platform/core/application.h"
#include "shell/Unit1.h"

namespace headless {

inline constexpr ProgramInfo kProgram{.name = "parabola",
                                      .title = "Parabola",
                                      .version = "1.0",
                                      .description = "Turns.",
                                      .windowClass = "parabola",
                                      .iconResource = "ICON",
                                      .language = "ru"};

// The program's entry, as the shell has it; its exit code.
inline int RunParabola() {
  char name[] = "parabola";
  char* argv[] = {name, nullptr};
  return RunApplication(1, argv, kProgram, [] {
    ::Application->Initialize();
    ::Application->CreateForm(::Form1);
    ::Application->Run();
  });
}

}  // namespace headless
