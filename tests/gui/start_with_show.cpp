// start-with-show: starts a Windows program with the given show command in
// its start-up information, as a shell shortcut set to "Maximized" or
// "Minimized" would, waits for it and passes on its exit code.
//
//   start-with-show SHOW PROGRAM
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: start-with-show SHOW PROGRAM\n");
    return 2;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(std::atoi(argv[1]));
  PROCESS_INFORMATION process{};
  std::string commandLine = std::string("\"") + argv[2] + "\"";
  if (!CreateProcessA(argv[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "start-with-show: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
