/*
 * Passes login-start queries and changes to the installed autostart backend; a failed change
 * reaches only the log, since set() returns nothing.
 */
#include "services/LoginItem.h"

#include <string>

#include "platform/Facilities.h"
#include "services/Log.h"

namespace orv::services::LoginItem {

bool enabled() { return platform::facilities().autostart->enabled(); }

void set(bool on) {
  const std::string flag = on ? "true" : "false";
  auto done = platform::facilities().autostart->setEnabled(on);
  if (done) {
    Log::info("Beim Anmelden starten: " + flag);
  } else {
    Log::info("Beim Anmelden starten (" + flag + ") fehlgeschlagen: " + done.error().text);
  }
}

}  // namespace orv::services::LoginItem
