#pragma once
// The translator. The program's texts are German source strings that double as keys;
// L(key) looks a key up in the table of the chosen language, then in the English table,
// and falls back to the key itself. Tables are "<code>.json" files in
// <resources>/Localization: one JSON object from German text to translation, all strings.
//
// Loc::shared is created on first use: it reads the user default "appLanguage" ("system"
// when absent or unknown) and applies it. follow() makes it apply every later value of the
// language setting. text(), format() and apply() may run on any thread; a text asked for
// during an apply sees the old or the new language completely.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "model/AppLanguage.h"
#include "services/TextFormat.h"

namespace orv::base {
class Subscription;  // base/Signal.h
}
namespace orv::model {
class AppSettings;
}

namespace orv::platform {
class DefaultsStore;
class SystemLanguages;
}  // namespace orv::platform

namespace orv::services {

using model::AppLanguage;

class Loc {
 public:
  // The one translator of the program, on the installed facilities' defaults and languages
  // and the tables of resourcesDirectory().
  static Loc& shared();

  // A translator of its own (tests): reads "appLanguage" from `defaults` and applies it.
  Loc(std::shared_ptr<platform::DefaultsStore> defaults,
      std::shared_ptr<const platform::SystemLanguages> system, std::filesystem::path tablesDirectory);

  // Applies every value assigned to the settings' language from now on, once it is
  // written to the store, until the subscription goes. Main queue, like the settings.
  [[nodiscard]] base::Subscription follow(model::AppSettings& settings);

  // `system` removes the user default "AppleLanguages" and resolves through
  // AppLanguage::fromSystem; any other language sets "AppleLanguages" to [its code].
  // Then loads the language's table (none for German) and the English one as fallback
  // (none for German and English). A missing or malformed table is an empty one.
  void apply(AppLanguage language);

  // The translation of `key`, else its English translation, else the key. German: the key.
  std::string text(std::string_view key) const;

  // text(key) used as the format (TextFormat.h) for `args`. A translation whose placeholders
  // differ from the key's, or that does not format, is not used: the German key is
  // formatted instead, and the key is logged once. A key that does not fit its own
  // arguments comes back unformatted (and is logged once).
  std::string format(std::string_view key, std::span<const FormatArg> args) const;

  // The language in force: never `system` after the first apply.
  AppLanguage current() const;

 private:
  using Table = std::map<std::string, std::string, std::less<>>;
  Table load(std::string_view code) const;
  void logOnce(std::string_view key, const std::string& line) const;

  const std::shared_ptr<platform::DefaultsStore> defaults_;
  const std::shared_ptr<const platform::SystemLanguages> system_;
  const std::filesystem::path tables_;

  mutable std::mutex mutex_;  // guards the fields below
  Table table_;
  Table fallback_;
  AppLanguage current_ = AppLanguage::de;
  mutable std::set<std::string, std::less<>> logged_;
};

// The translated text of `key` (Loc::shared().text).
std::string L(std::string_view key);

// The translated text of `key` formatted with `args`: texts and numbers (TextFormat.h).
template <class... Args>
requires(sizeof...(Args) > 0) std::string L(std::string_view key, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)...};
  return Loc::shared().format(key, list);
}

// A text for a peer (the reason of a refusal): the German key formatted with `args`, never
// translated. The peer shows it as it stands and reads it too (a refusal that mentions
// "verbunden" is not final), whatever language either computer shows; a key that does not fit
// its arguments comes back as it stands.
template <class... Args>
std::string wireText(std::string_view key, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)...};
  return formatText(key, list).value_or(std::string(key));
}

}  // namespace orv::services
