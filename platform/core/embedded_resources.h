// Resources linked into the executable as data, on systems without a
// resource section of their own. The build generates the table.
#pragma once

#include <optional>
#include <string_view>

struct EmbeddedResource {
  std::string_view name;
  std::string_view data;
};

// The table the build generates from resources/, ended by an empty name.
extern const EmbeddedResource kEmbeddedResources[];

inline std::optional<std::string_view> FindEmbeddedResource(std::string_view name) {
  for (const EmbeddedResource* r = kEmbeddedResources; !r->name.empty(); ++r) {
    if (r->name == name) return r->data;
  }
  return std::nullopt;
}
