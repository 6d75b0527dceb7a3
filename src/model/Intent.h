#pragma once
// The direction of a connection request, carried in `hello`.

#include <optional>
#include <string_view>

namespace orv::model {

enum class Intent {
  push,  // the connecting computer sends its screen; the accepting one becomes the display
  pull,  // the connecting computer shows the accepting one's screen; that one sends
};

inline std::string_view rawValue(Intent intent) { return intent == Intent::push ? "push" : "pull"; }

// Exactly "push" or "pull"; anything else (also "PUSH") gives none.
inline std::optional<Intent> intentFromRaw(std::string_view raw) {
  if (raw == "push") return Intent::push;
  if (raw == "pull") return Intent::pull;
  return std::nullopt;
}

}  // namespace orv::model
