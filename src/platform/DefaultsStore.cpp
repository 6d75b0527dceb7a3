/*
 * Typed reads over value(), which a backend supplies, so a registered fallback is converted just
 * like a stored value. A wrong type reads like an absent key.
 */
#include "platform/DefaultsStore.h"

namespace orv::platform {

bool DefaultsStore::boolValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return false;
  if (const bool* b = std::get_if<bool>(&*v)) return *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
  if (const double* d = std::get_if<double>(&*v)) return *d != 0;
  // The match is exact: "yes" and "TRUE" read as false.
  if (const std::string* s = std::get_if<std::string>(&*v)) return *s == "true" || *s == "YES" || *s == "1";
  return false;
}

std::string DefaultsStore::stringValue(std::string_view key) const {
  return optionalString(key).value_or("");
}

std::optional<std::string> DefaultsStore::optionalString(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  // Numbers and booleans are not turned into text: a stored 5 gives nothing here, and "" from
  // stringValue().
  if (const std::string* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::vector<std::string> DefaultsStore::stringList(std::string_view key) const {
  auto v = value(key);
  if (!v) return {};
  if (const auto* list = std::get_if<std::vector<std::string>>(&*v)) return *list;
  return {};
}

}  // namespace orv::platform
