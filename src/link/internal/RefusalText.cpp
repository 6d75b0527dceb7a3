#include "link/internal/RefusalText.h"

#include <unistd.h>

namespace orv::link::internal {

// TODO(#2): through L() with SystemInfo::computerName() once both have landed.
std::string refusalText() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string text = "Orvelline auf %@ ist neuer. Bitte aktualisiere Orvelline auf diesem Mac, damit die Verbindung "
                     "verschlüsselt ist.";
  return text.replace(text.find("%@"), 2, host);
}

}  // namespace orv::link::internal
