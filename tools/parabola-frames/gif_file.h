// The animation as a looping GIF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Writes to `path` the client area of the designed size as it shows after
// ticks from + 1 ... from + ticks: each frame the background with the frame
// of that state (the button is not drawn), 100 ms each, looping for ever.
// After the first, each frame carries only the rectangle that changed, with
// unchanged pixels transparent. All or nothing, like SavePng. Returns what
// went wrong, if anything.
std::optional<std::string> SaveAnimationGif(std::int32_t from, std::int32_t ticks, const std::string& path);
