/*
 * Turns locale environment variables into an ordered list of language tags, splitting LANGUAGE at
 * its colons and ending with the messages locale.
 */
#include "platform/linux/LocaleLanguages.h"

#include <string_view>

namespace orv::platform::linux_ {
namespace {

bool isCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

// "de_CH.UTF-8@euro" -> "de-CH"
std::string tagOf(std::string_view entry) {
  // Without either character find_first_of gives npos and the whole entry stays.
  entry = entry.substr(0, entry.find_first_of(".@"));
  std::string tag(entry);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace

std::vector<std::string> LocaleLanguages::fromEnvironment(const Environment& env) {
  std::string messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env.get(name); v && !v->empty()) {
      messages = *v;
      break;
    }
  }
  std::vector<std::string> tags;
  if (isCLocale(messages)) return tags;
  const std::string language = env.get("LANGUAGE").value_or("");
  std::string_view list = language;
  while (!list.empty()) {
    auto colon = list.find(':');
    std::string_view entry = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    // Empty entries, as in "de::en", count as the C locale and are skipped.
    if (!isCLocale(entry)) tags.push_back(tagOf(entry));
  }
  // Nothing removes duplicates: LANGUAGE=de with LANG=de gives "de" twice.
  tags.push_back(tagOf(messages));
  return tags;
}

}  // namespace orv::platform::linux_
