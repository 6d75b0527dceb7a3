/*
 * Maps the enums to string literals, which stay valid for the whole run; a value outside the enum
 * falls through to the default that ChipContent or ButtonContent also starts with.
 */
#include "ui/Content.h"

namespace orv::ui {

const char* tintName(Tint tint) {
  switch (tint) {
    case Tint::primary:
      return "primary";
    case Tint::secondary:
      return "secondary";
    case Tint::tertiary:
      return "tertiary";
    case Tint::accent:
      return "accent";
    case Tint::live:
      return "live";
    case Tint::orange:
      return "orange";
  }
  return "secondary";
}

const char* actionName(PeerAction action) {
  switch (action) {
    case PeerAction::showHere:
      return "showHere";
    case PeerAction::sendScreen:
      return "sendScreen";
  }
  return "sendScreen";
}

}  // namespace orv::ui
