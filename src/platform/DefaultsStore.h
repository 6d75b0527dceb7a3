#pragma once
// The per-user key-value preferences of the program ("user defaults"): settings, the
// install id, the language. Registered fallbacks answer for absent keys and are never
// written. Every backend is safe to use from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::platform {

using DefaultValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;
using DefaultValues = std::map<std::string, DefaultValue, std::less<>>;

class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;

  // Adds fallbacks for absent keys (kept in memory only; a later call adds to them).
  virtual void registerDefaults(const DefaultValues& fallbacks) = 0;
  // The stored value, else the registered fallback, else nothing.
  virtual std::optional<DefaultValue> value(std::string_view key) const = 0;
  // Stores the value at once (the file backend has replaced its file when this returns).
  virtual void set(std::string_view key, DefaultValue value) = 0;
  virtual void remove(std::string_view key) = 0;
  // Stores `value` unless a value is stored under `key` already (a registered fallback does
  // not count) and returns what the key holds afterwards. The file backend decides on what
  // the file holds under its lock, so two processes asking at once end with one value.
  virtual DefaultValue setIfAbsent(std::string_view key, DefaultValue value) = 0;

  // Typed reads with their absent values.
  // true for a stored true, a non-zero number, or the text "true", "YES" or "1"; else false.
  bool boolValue(std::string_view key) const;
  // A stored string, else "".
  std::string stringValue(std::string_view key) const;
  // A stored string, else nothing (tells an absent key from an empty string).
  std::optional<std::string> optionalString(std::string_view key) const;
  // A stored list of strings, else the empty list.
  std::vector<std::string> stringList(std::string_view key) const;
};

}  // namespace orv::platform
