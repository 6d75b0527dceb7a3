/*
 * Answers from a list of devices under a mutex, after noting the call in the trace. The scripting
 * calls and storedLevel() leave no trace.
 */
#include "platform/sim/SimBacklight.h"

#include "base/Numbers.h"

namespace orv::platform::sim {

void SimBacklight::setDevices(std::vector<Device> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void SimBacklight::setListingFails(bool fails) {
  std::lock_guard lock(mutex_);
  listingFails_ = fails;
}

// Ignores `readable`, so a test can see the level of a device whose reads fail.
std::optional<float> SimBacklight::storedLevel(const std::string& device) const {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_) {
    if (d.id.name == device) return d.level;
  }
  return std::nullopt;
}

base::Result<std::vector<BacklightDevice>> SimBacklight::devices() {
  // Traced before the check, so refused calls show up as attempts too.
  trace.add("devices");
  std::lock_guard lock(mutex_);
  if (listingFails_) return base::makeError(base::Errc::unavailable, "sim: listing refused");
  std::vector<BacklightDevice> out;
  for (const auto& d : devices_) out.push_back(d.id);
  return out;
}

base::Result<float> SimBacklight::level(const std::string& device) {
  trace.add("level " + device);
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_) {
    if (d.id.name == device && d.readable) return d.level;
  }
  // An unknown device and an unreadable one give the same error.
  return base::makeError(base::Errc::notFound, "sim: cannot read " + device);
}

base::Status SimBacklight::setLevel(const std::string& device, float level) {
  trace.add("set " + device + " " + base::formatNumber(level));
  std::lock_guard lock(mutex_);
  for (auto& d : devices_) {
    if (d.id.name == device && d.writable) {
      // Stored as given, without clamping to a range.
      d.level = level;
      return base::Status::success();
    }
  }
  return base::makeError(base::Errc::failed, "sim: cannot set " + device);
}

}  // namespace orv::platform::sim
