/*
 * Serves machine facts out of memory. The getters return copies made under one mutex, so a test
 * may change the facts while another thread reads them. Two getter calls in a row can still see
 * different sets if set() runs between them.
 */
#include "platform/sim/SimMachineFacts.h"

namespace orv::platform::sim {

// With no product name, callers meet the absent case by default.
SimMachineFacts::SimMachineFacts()
    : values_{.hardwareModel = "SimMachine1,1",
              .productName = std::nullopt,
              .prettyHostName = "Simulierter Rechner",
              .hostName = "sim"} {}

void SimMachineFacts::setSystemVersion(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  systemVersion_ = std::move(version);
}

// Replaces all four facts together and leaves the system version alone.
void SimMachineFacts::set(Values values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

std::optional<std::string> SimMachineFacts::hardwareModel() {
  std::lock_guard lock(mutex_);
  return values_.hardwareModel;
}

std::optional<std::string> SimMachineFacts::productName() {
  std::lock_guard lock(mutex_);
  return values_.productName;
}

std::optional<std::string> SimMachineFacts::prettyHostName() {
  std::lock_guard lock(mutex_);
  return values_.prettyHostName;
}

std::optional<std::string> SimMachineFacts::hostName() {
  std::lock_guard lock(mutex_);
  return values_.hostName;
}

std::optional<std::string> SimMachineFacts::systemVersion() {
  std::lock_guard lock(mutex_);
  return systemVersion_;
}

}  // namespace orv::platform::sim
