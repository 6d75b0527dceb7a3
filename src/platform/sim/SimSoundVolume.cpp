/*
 * Simulates at most one sound output, described by an optional Device. The calls that take a
 * device name add to the trace first, so failed calls are recorded too, then lock the mutex and
 * look the name up with find(). An unknown name gives notFound; a known device that lacks the
 * property, or is set to fail, gives failed. Main level, element levels and mute are separate
 * values, and changing one leaves the others as they are.
 */
#include "platform/sim/SimSoundVolume.h"

#include "base/Numbers.h"

namespace orv::platform::sim {
namespace {

using base::Errc;
using base::makeError;

base::Error noDevice(const std::string& name) { return makeError(Errc::notFound, "sim: no output " + name); }
base::Error refused(const std::string& what) { return makeError(Errc::failed, "sim: " + what + " refused"); }

}  // namespace

// Wraps a default Device, so an output exists from the start; an empty optional would mean there
// is none.
SimSoundVolume::SimSoundVolume() : device_(Device{}) {}

void SimSoundVolume::setDevice(std::optional<Device> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
}

std::optional<SimSoundVolume::Device> SimSoundVolume::device() const {
  std::lock_guard lock(mutex_);
  return device_;
}

// The pointer leads into device_, which setDevice() can replace, so it must not be used once the
// lock is released. An empty name matches nothing, even a device whose own name is empty.
SimSoundVolume::Device* SimSoundVolume::find(const std::string& name) {
  return device_ && !name.empty() && device_->name == name ? &*device_ : nullptr;
}

base::Result<std::string> SimSoundVolume::defaultOutput() {
  std::lock_guard lock(mutex_);
  if (!device_) return makeError(Errc::notFound, "sim: no default output");
  return device_->name;
}

// Tells only whether the property exists: with mainReadFails set this is still true while
// mainVolume() fails.
bool SimSoundVolume::hasMainVolume(const std::string& device) {
  trace.add("main? " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  return d != nullptr && d->hasMain;
}

base::Result<float> SimSoundVolume::mainVolume(const std::string& device) {
  trace.add("main " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  if (!d->hasMain || d->mainReadFails) return refused("main volume read");
  return d->main;
}

// The level is stored as given, with no clamping. A refused write leaves the old level in place.
base::Status SimSoundVolume::setMainVolume(const std::string& device, float level) {
  trace.add("set main " + device + " " + base::formatNumber(level));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  if (!d->hasMain || d->mainWriteFails) return refused("main volume write");
  d->main = level;
  return base::Status::success();
}

base::Result<float> SimSoundVolume::elementVolume(const std::string& device, int element) {
  trace.add("element " + device + " " + std::to_string(element));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  // Looked up with find() because operator[] would create the element: with only element 1 listed,
  // asking for 2 must fail and not add it at level 0.
  auto it = d->elements.find(element);
  if (it == d->elements.end()) return refused("element " + std::to_string(element));
  return it->second;
}

base::Status SimSoundVolume::setElementVolume(const std::string& device, int element, float level) {
  trace.add("set element " + device + " " + std::to_string(element) + " " + base::formatNumber(level));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  auto it = d->elements.find(element);
  // Writing cannot add an element either; a test lists them through setDevice().
  if (it == d->elements.end()) return refused("element " + std::to_string(element));
  it->second = level;
  return base::Status::success();
}

base::Result<bool> SimSoundVolume::muted(const std::string& device) {
  trace.add("muted " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  // Tests whether the property exists, not its value: a stored false passes and is returned below.
  if (!d->muted) return refused("mute read");
  return *d->muted;
}

base::Status SimSoundVolume::setMuted(const std::string& device, bool muted) {
  trace.add("set muted " + device + " " + (muted ? "true" : "false"));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return noDevice(device);
  // Without this check the assignment below would give the device a mute property it was set up to
  // lack.
  if (!d->muted) return refused("mute write");
  d->muted = muted;
  return base::Status::success();
}

}  // namespace orv::platform::sim
