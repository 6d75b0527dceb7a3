#pragma once
// Backlights in memory: each device has a level and can be made to fail reads or writes.
// Every call is traced ("devices", "level <name>", "set <name> <level>").

#include <map>
#include <optional>

#include "platform/Backlight.h"
#include "platform/sim/CallTrace.h"

namespace orv::platform::sim {

class SimBacklight final : public Backlight {
 public:
  struct Device {
    BacklightDevice id;
    float level = 0.5F;
    bool readable = true;
    bool writable = true;
  };

  // Without devices the machine has no backlight (a desktop).
  void setDevices(std::vector<Device> devices);
  // The device listing itself fails.
  void setListingFails(bool fails);
  std::optional<float> storedLevel(const std::string& device) const;

  base::Result<std::vector<BacklightDevice>> devices() override;
  base::Result<float> level(const std::string& device) override;
  base::Status setLevel(const std::string& device, float level) override;

  CallTrace trace;

 private:
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  bool listingFails_ = false;
};

}  // namespace orv::platform::sim
