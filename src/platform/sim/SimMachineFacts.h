/*
 * Holds four optional facts as one replaceable group and the system version beside them, all
 * guarded by one mutex.
 */
#pragma once
// Machine facts set by the test.

#include <mutex>

#include "platform/MachineFacts.h"

namespace orv::platform::sim {

class SimMachineFacts final : public MachineFacts {
 public:
  // A fact left out of the initializer is empty, and set() does not merge it with the old value.
  struct Values {
    std::optional<std::string> hardwareModel;
    std::optional<std::string> productName;
    std::optional<std::string> prettyHostName;
    std::optional<std::string> hostName;
  };

  SimMachineFacts();
  // The system version still starts as "Sim OS 1.0" here; only setSystemVersion() changes it.
  explicit SimMachineFacts(Values values) : values_(std::move(values)) {}

  void set(Values values);
  void setSystemVersion(std::optional<std::string> version);

  std::optional<std::string> hardwareModel() override;
  std::optional<std::string> productName() override;
  std::optional<std::string> prettyHostName() override;
  std::optional<std::string> hostName() override;
  std::optional<std::string> systemVersion() override;

 private:
  std::mutex mutex_;
  Values values_;
  std::optional<std::string> systemVersion_ = "Sim OS 1.0";
};

}  // namespace orv::platform::sim
