/*
 * Keeps one list under a mutex and hands out copies, so set() does not alter a list that a caller
 * already holds.
 */
#include "platform/sim/FixedNetworkInterfaces.h"

namespace orv::platform::sim {

FixedNetworkInterfaces::FixedNetworkInterfaces()
    : FixedNetworkInterfaces(
          {NetworkInterface{"lo", 1, InterfaceType::loopback, true, 0, {"127.0.0.1", "::1"}}}) {}

// No lock here: no other thread can know the object yet.
FixedNetworkInterfaces::FixedNetworkInterfaces(std::vector<NetworkInterface> interfaces)
    : interfaces_(std::move(interfaces)) {}

std::vector<NetworkInterface> FixedNetworkInterfaces::list() const {
  std::lock_guard lock(mutex_);
  return interfaces_;
}

void FixedNetworkInterfaces::set(std::vector<NetworkInterface> interfaces) {
  std::lock_guard lock(mutex_);
  interfaces_ = std::move(interfaces);
}

}  // namespace orv::platform::sim
