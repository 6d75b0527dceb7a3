#pragma once
// Whether the program starts by itself when the user logs in. Any thread.

#include "base/Result.h"

namespace orv::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool enabled() = 0;
  // Registers (true) or removes (false) the start at login; the error says why it failed.
  virtual base::Status setEnabled(bool on) = 0;
};

}  // namespace orv::platform
