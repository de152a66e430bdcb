// A screen reader's way in, for a Linux backend's loop: the program asks the
// session bus whether assistive technologies are enabled (org.a11y.Status,
// IsEnabled or ScreenReaderEnabled) and loads the adapter (adapter.h) only
// when one is, then or later, as the property changes. Everything goes
// through the loop's wait: nothing blocks, nothing is printed where there
// is no bus or no accessibility service or it never answers, and
// NO_AT_BRIDGE=1 turns it all off. The tree (tree.h) is kept meanwhile.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <vector>

namespace backend::accessibility {

// Finds the entry `entry` of the program's module `name` (the executable
// lends it: backend_module.h); null with the reason in `failure`.
using FindModule = void* (*)(const char* name, const char* entry, std::string& failure);

// Starts asking, at the backend's Open. `programName` names the
// application on the bus; `toolkitName` the backend.
void Start(const std::string& programName, const std::string& toolkitName, FindModule findModule);

// Adds what is waited on to `fds` and lowers `timeoutMs` (-1: none);
// returns how many it added, which Dispatch is given back after the wait
// (with revents cleared where the wait was interrupted).
std::size_t Prepare(std::vector<pollfd>& fds, int& timeoutMs);
// Handles what was found, then runs the button actions the bus asked for,
// as events of the loop.
void Dispatch(const pollfd* fds, std::size_t count);

}  // namespace backend::accessibility
