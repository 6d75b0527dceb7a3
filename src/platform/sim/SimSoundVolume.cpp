#include "platform/sim/SimSoundVolume.h"

#include "base/Numbers.h"

namespace orv::platform::sim {

SimSoundVolume::SimSoundVolume() : device_(Device{}) {}

void SimSoundVolume::setDevice(std::optional<Device> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
}

std::optional<SimSoundVolume::Device> SimSoundVolume::device() const {
  std::lock_guard lock(mutex_);
  return device_;
}

SimSoundVolume::Device* SimSoundVolume::find(const std::string& name) {
  return device_ && !name.empty() && device_->name == name ? &*device_ : nullptr;
}

std::string SimSoundVolume::defaultOutput() {
  std::lock_guard lock(mutex_);
  return device_ ? device_->name : std::string();
}

bool SimSoundVolume::hasMainVolume(const std::string& device) {
  trace.add("main? " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  return d != nullptr && d->hasMain;
}

std::optional<float> SimSoundVolume::mainVolume(const std::string& device) {
  trace.add("main " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr || !d->hasMain || d->mainReadFails) return std::nullopt;
  return d->main;
}

bool SimSoundVolume::setMainVolume(const std::string& device, float level) {
  trace.add("set main " + device + " " + base::formatNumber(level));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr || !d->hasMain || d->mainWriteFails) return false;
  d->main = level;
  return true;
}

std::optional<float> SimSoundVolume::elementVolume(const std::string& device, int element) {
  trace.add("element " + device + " " + std::to_string(element));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return std::nullopt;
  auto it = d->elements.find(element);
  if (it == d->elements.end()) return std::nullopt;
  return it->second;
}

bool SimSoundVolume::setElementVolume(const std::string& device, int element, float level) {
  trace.add("set element " + device + " " + std::to_string(element) + " " + base::formatNumber(level));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return false;
  auto it = d->elements.find(element);
  if (it == d->elements.end()) return false;
  it->second = level;
  return true;
}

std::optional<bool> SimSoundVolume::muted(const std::string& device) {
  trace.add("muted " + device);
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr) return std::nullopt;
  return d->muted;
}

bool SimSoundVolume::setMuted(const std::string& device, bool muted) {
  trace.add("set muted " + device + " " + (muted ? "true" : "false"));
  std::lock_guard lock(mutex_);
  Device* d = find(device);
  if (d == nullptr || !d->muted) return false;
  d->muted = muted;
  return true;
}

}  // namespace orv::platform::sim
