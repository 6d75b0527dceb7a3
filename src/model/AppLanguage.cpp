/*
 * Names the interface languages in their own tongue and picks one from the user's ordered
 * preferences. The first entry that matches a supported language wins, and English is the answer
 * when none does. The overload without arguments supplies the platform's settings and language
 * list.
 */
#include "model/AppLanguage.h"

#include <variant>

#include "platform/DefaultsStore.h"
#include "platform/Facilities.h"

namespace orv::model {

std::string_view AppLanguage::nativeName() const {
  switch (static_cast<AppLanguageCase>(*this)) {
    case system:
      return "Systemsprache";  // translated key
    case de:
      return "Deutsch";
    case en:
      return "English";
    case fr:
      return "Français";
    case es:
      return "Español";
    case it:
      return "Italiano";
    case nl:
      return "Nederlands";
    case da:
      return "Dansk";
    case sv:
      return "Svenska";
    case pl:
      return "Polski";
    case ro:
      return "Română";
    case hu:
      return "Magyar";
    case ru:
      return "Русский";
    case ja:
      return "日本語";
  }
  return "";
}

AppLanguage AppLanguage::fromSystem(const platform::DefaultsStore& defaults,
                                    const std::vector<std::string>& preferred) {
  std::vector<std::string> chosen;
  auto stored = defaults.value("AppleLanguages");
  // A stored value of another type counts as none; a stored list replaces `preferred` entirely,
  // even if nothing in it matches.
  const auto* list = stored ? std::get_if<std::vector<std::string>>(&*stored) : nullptr;
  const std::vector<std::string>& entries = list != nullptr ? *list : preferred;
  for (const std::string& entry : entries) {
    // Only the first two characters count, in lower case: "de-AT" and "DE" both give "de".
    std::string code = entry.substr(0, 2);
    for (char& c : code) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // `system` is passed over because the result must be a concrete language.
    if (auto language = fromRawValue(code); language && *language != system) return *language;
  }
  return en;
}

AppLanguage AppLanguage::fromSystem() {
  auto& f = platform::facilities();
  return fromSystem(*f.defaults, f.languages->preferred());
}

}  // namespace orv::model
