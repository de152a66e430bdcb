// Preloaded into a program, says from its initialiser (before any of the
// program's own initialisers run) whether SIGTERM and SIGHUP are caught
// there yet, into the file SESSION_END_PROBE names: "SIGTERM caught, SIGHUP
// default", say.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* Disposition(int signal) {
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) != 0) return "unknown";
  if (now.sa_handler == SIG_DFL) return "default";
  if (now.sa_handler == SIG_IGN) return "ignored";
  return "caught";
}

[[gnu::constructor]] void Report() {
  const char* path = std::getenv("SESSION_END_PROBE");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "SIGTERM %s, SIGHUP %s\n", Disposition(SIGTERM), Disposition(SIGHUP));
    std::fclose(file);
  }
}

}  // namespace
