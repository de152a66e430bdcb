/*
 * Reports the loss on stderr and ends the process with _exit, which runs no exit handlers or
 * static destructors.
 */
#include "platform/posix/connection_lost.h"

#include <unistd.h>

#include <cstdio>

namespace platform_posix {

void EndForLostConnection(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: lost the connection to %s\n", program.c_str(), what.c_str());
  std::fflush(stderr);
  _exit(1);
}

}  // namespace platform_posix
