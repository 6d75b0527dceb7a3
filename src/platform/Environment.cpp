/*
 * Copies the process environment into a map, so lookups read a snapshot and miss later changes.
 */
#include "platform/Environment.h"

extern char** environ;

namespace orv::platform {

Environment Environment::fromProcess() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first '=' splits, so "A=b=c" stores "b=c"; for a repeated name emplace keeps the
    // earliest entry.
    env.vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

}  // namespace orv::platform
