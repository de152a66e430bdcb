// Starts the demo in a private Xvfb and prints what it costs: how long until
// its window is mapped, its resident memory after 5 s, and the CPU time it
// spends per tick over the next 20 s.
//
//   demo_figures PATH_TO_PROGRAM [ARGS...]
// Windows builds run under Wine the same way: demo_figures wine parabola.exe
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/x_session.h"

using namespace xsession;
using Clock = std::chrono::steady_clock;

namespace {

// Waits for a top-level window titled "Form1" to be mapped.
bool WaitForMap(Display* display, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      char* name = nullptr;
      if (XFetchName(display, event.xmap.window, &name) && name != nullptr) {
        const bool found = std::string(name) == "Form1";
        XFree(name);
        if (found) return true;
      }
      // The title may come later than the map; look at what is shown now.
      if (WindowShown(display, "Form1")) return true;
    }
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(display), &fds);
    timeval wait{0, 1000};
    select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
  }
  return false;
}

double MillisecondsToMap(const std::string& executable, const std::vector<std::string>& args) {
  XServer server;
  XSelectInput(server.display(), DefaultRootWindow(server.display()), SubstructureNotifyMask);
  XSync(server.display(), False);
  Program program(executable, args, server.name());
  if (!WaitForMap(server.display(), program.started() + std::chrono::seconds(30))) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - program.started()).count();
}

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// User plus system CPU time of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  const std::vector<std::string> f(std::istream_iterator<std::string>(fields), {});
  // After the name: state is field 3, utime 14, stime 15 (1-based).
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: demo_figures PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string executable = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);

  std::vector<double> starts;
  for (int run = 0; run < 5; ++run) starts.push_back(MillisecondsToMap(executable, args));
  std::sort(starts.begin(), starts.end());
  std::printf("start to window mapped: %.1f ms (median of 5; fastest %.1f)\n", starts[2], starts[0]);

  XServer server;
  Program program(executable, args, server.name());
  if (WaitForWindow(server.display(), "Form1", std::chrono::seconds(30)) == None) {
    std::fprintf(stderr, "the window did not appear\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf("resident memory after 5 s: %.1f MB\n", static_cast<double>(ResidentKilobytes(program.pid())) / 1024.0);
  const double before = CpuSeconds(program.pid());
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const double spent = CpuSeconds(program.pid()) - before;
  std::printf("CPU per tick over 20 s: %.3f ms (200 ticks at 100 ms)\n", spent * 1000.0 / 200.0);
  return 0;
}
