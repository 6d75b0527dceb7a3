/*
 * Hands a fixed German sentence and this computer's name to services::wireText, which returns the
 * finished refusal as a string.
 */
#include "link/internal/RefusalText.h"

#include "services/Loc.h"
#include "services/SystemInfo.h"

namespace orv::link::internal {

std::string refusalText() {
  return services::wireText(
      "Orvelline auf %@ ist neuer. Bitte aktualisiere Orvelline auf diesem Mac, damit die Verbindung "
      "verschlüsselt ist.",
      services::SystemInfo::computerName());
}

}  // namespace orv::link::internal
