#pragma once
// The 14 choices of the language setting (stored under "appLanguage"): "system" (follow the
// system's preferred languages) and the 13 languages the program speaks, German first as
// its own.

#include <string>
#include <string_view>
#include <vector>

#include "base/RawEnum.h"

namespace orv::platform {
class DefaultsStore;
}

namespace orv::model {

enum class AppLanguageCase { system, de, en, fr, es, it, nl, da, sv, pl, ro, hu, ru, ja };

struct AppLanguage : base::RawEnum<AppLanguage, AppLanguageCase, 14> {
  using RawEnum::RawEnum;
  using enum AppLanguageCase;

  static constexpr Cases kCases{{{system, "system"},
                                 {de, "de"},
                                 {en, "en"},
                                 {fr, "fr"},
                                 {es, "es"},
                                 {it, "it"},
                                 {nl, "nl"},
                                 {da, "da"},
                                 {sv, "sv"},
                                 {pl, "pl"},
                                 {ro, "ro"},
                                 {hu, "hu"},
                                 {ru, "ru"},
                                 {ja, "ja"}}};

  // The language's name in itself ("Français"), never translated. `system` is no language
  // of its own: its name is the German text "Systemsprache", which the translator turns
  // into the user's language (services::nativeName).
  std::string_view nativeName() const;

  // The language that the preferred list asks for: the user default "AppleLanguages" (a
  // list of strings) when it is there, else the system's preferred languages. The first
  // entry whose first two characters, lower-cased, are one of the 13 languages' raw values
  // gives that language; with none, English.
  static AppLanguage fromSystem(const platform::DefaultsStore& defaults,
                                const std::vector<std::string>& preferred);
  // The same with the installed facilities.
  static AppLanguage fromSystem();
};

}  // namespace orv::model
