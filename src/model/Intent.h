#pragma once
// The direction of a connection request, carried in `hello` as its raw value ("push",
// "pull"; anything else, also "PUSH", is no intent).

#include "base/RawEnum.h"

namespace orv::model {

enum class IntentCase {
  push,  // the connecting computer sends its screen; the accepting one becomes the display
  pull,  // the connecting computer shows the accepting one's screen; that one sends
};

struct Intent : base::RawEnum<Intent, IntentCase, 2> {
  using RawEnum::RawEnum;
  using enum IntentCase;
  static constexpr Cases kCases{{{push, "push"}, {pull, "pull"}}};
};

}  // namespace orv::model
