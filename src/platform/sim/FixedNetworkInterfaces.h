#pragma once
// A fixed list of interfaces, set by the test: loopback alone unless told otherwise.

#include <mutex>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace orv::platform::sim {

class FixedNetworkInterfaces final : public NetworkInterfaces {
 public:
  FixedNetworkInterfaces();
  explicit FixedNetworkInterfaces(std::vector<NetworkInterface> interfaces);

  std::vector<NetworkInterface> list() const override;
  void set(std::vector<NetworkInterface> interfaces);

 private:
  mutable std::mutex mutex_;
  std::vector<NetworkInterface> interfaces_;
};

}  // namespace orv::platform::sim
