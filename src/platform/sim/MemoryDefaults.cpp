/*
 * Keeps written values and registered fallbacks in two maps under one mutex. Only lookups join
 * them, with the written value first.
 */
#include "platform/sim/MemoryDefaults.h"

namespace orv::platform::sim {

void MemoryDefaults::registerDefaults(const DefaultValues& fallbacks) {
  std::lock_guard lock(mutex_);
  // A later registration replaces the fallback of the same key and leaves the other keys alone.
  for (const auto& [key, value] : fallbacks) registered_.insert_or_assign(key, value);
}

std::optional<DefaultValue> MemoryDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

void MemoryDefaults::set(std::string_view key, DefaultValue value) {
  std::lock_guard lock(mutex_);
  stored_.insert_or_assign(std::string(key), std::move(value));
}

// Takes away the written value only, so a registered fallback shows through again.
void MemoryDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
}

// A key that has just a fallback counts as absent. Returns the value now stored: the older one if
// there was one.
DefaultValue MemoryDefaults::setIfAbsent(std::string_view key, DefaultValue value) {
  std::lock_guard lock(mutex_);
  return stored_.try_emplace(std::string(key), std::move(value)).first->second;
}

DefaultValues MemoryDefaults::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

}  // namespace orv::platform::sim
