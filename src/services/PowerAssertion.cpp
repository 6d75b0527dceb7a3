/*
 * Ties one power assertion to an object's lifetime, keeping the backend it was taken from so that
 * the release goes to that same one. active_ marks ownership: release() calls the backend only
 * while it is set, and a move clears it in the source.
 */
#include "services/PowerAssertion.h"

#include <utility>

#include "platform/Facilities.h"

namespace orv::services {

PowerAssertion::PowerAssertion(std::string_view type, std::string_view reason)
    : power_(platform::facilities().power) {
  if (auto id = power_->createAssertion(type, reason)) {
    id_ = *id;
    active_ = true;
  }
}

PowerAssertion::~PowerAssertion() { release(); }

PowerAssertion::PowerAssertion(PowerAssertion&& other) noexcept
    : power_(std::move(other.power_)), id_(other.id_), active_(std::exchange(other.active_, false)) {}

PowerAssertion& PowerAssertion::operator=(PowerAssertion&& other) noexcept {
  if (this != &other) {
    // Must come first, while power_ and id_ still name the assertion held so far.
    release();
    power_ = std::move(other.power_);
    id_ = other.id_;
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

PowerAssertion PowerAssertion::preventSystemSleep(std::string_view reason) {
  return PowerAssertion(kPreventUserIdleSystemSleep, reason);
}

void PowerAssertion::release() {
  if (active_) power_->releaseAssertion(id_);
  active_ = false;
}

}  // namespace orv::services
