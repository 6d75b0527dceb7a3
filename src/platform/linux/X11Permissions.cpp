/*
 * Refuses to open a settings page, with an `unsupported` error that carries the requested anchor
 * in its text.
 */
#include "platform/linux/X11Permissions.h"

namespace orv::platform::linux_ {

base::Status X11Permissions::openSettings(std::string_view anchor) {
  return base::makeError(base::Errc::unsupported, "X11 grants " + std::string(anchor) +
                                                      " to every program; there is no settings page");
}

}  // namespace orv::platform::linux_
