#pragma once
// The texts the views show for values of the settings, in the chosen language.

#include <string>

#include "model/AppLanguage.h"
#include "model/SettingsTypes.h"

namespace orv::services {

// The resolution picker's text: "Automatisch (nativ, Retina)" translated.
std::string title(model::ResolutionOption option);
// A language's name in itself; for `system` the translation of "Systemsprache".
std::string nativeName(model::AppLanguage language);

}  // namespace orv::services
