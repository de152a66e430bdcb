// Saving a raster as a PNG file, all or nothing.
#pragma once

#include <optional>
#include <string>

#include "figure/raster.h"

// Writes `raster` to `path` as an 8-bit RGB PNG. The picture goes to a
// temporary file beside `path` that is renamed over it only when complete, so
// a failure never leaves a partial file. Returns what went wrong, if anything.
std::optional<std::string> SavePng(const Raster& raster, const std::string& path);
