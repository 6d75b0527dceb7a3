#include "platform/DnsSd.h"

namespace orv::platform {

std::string describe(DnsSdState state, const std::string& detail) {
  std::string text;
  switch (state) {
    case DnsSdState::waiting:
      text = "waiting";
      break;
    case DnsSdState::ready:
      text = "ready";
      break;
    case DnsSdState::failed:
      text = "failed";
      break;
  }
  if (!detail.empty()) text += "(" + detail + ")";
  return text;
}

}  // namespace orv::platform
