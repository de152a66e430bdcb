// Saving a raster as a PNG file, all or nothing.
#pragma once

#include <string>

#include "figure/raster.h"

// Writes `raster` to `path` as an 8-bit RGB PNG. The picture goes to a
// temporary file beside `path` that is renamed over it only when complete, so
// a failure never leaves a partial file. Returns an empty string on success,
// else what went wrong.
std::string SavePng(const Raster& raster, const std::string& path);
