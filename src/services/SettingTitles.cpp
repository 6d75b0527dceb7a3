#include "services/SettingTitles.h"

#include "services/Loc.h"

namespace orv::services {

// keys marked as translated key
std::string title(model::ResolutionOption option) { return L(option.titleKey()); }

std::string nativeName(model::AppLanguage language) {
  // keys marked as translated key
  if (language == model::AppLanguage::system) return L(language.nativeName());
  return std::string(language.nativeName());
}

}  // namespace orv::services
