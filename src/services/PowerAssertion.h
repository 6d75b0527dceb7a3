#pragma once
// Keeps the machine from sleeping while an object lives: the assertion is taken when the
// object is made and released when it goes; there is no other release. Owners keep one in
// a std::optional (or unique_ptr) and drop it to release. Moving hands the assertion over;
// copying is not possible. An assertion that could not be taken releases nothing.
//
// Made and dropped on the main thread by its owners.

#include <memory>
#include <string_view>

#include "platform/Power.h"

namespace orv::services {

class PowerAssertion final {
 public:
  static constexpr std::string_view kPreventUserIdleSystemSleep = "PreventUserIdleSystemSleep";

  // An assertion of that type with the reason as the name the system shows.
  PowerAssertion(std::string_view type, std::string_view reason);
  ~PowerAssertion();

  PowerAssertion(PowerAssertion&& other) noexcept;
  PowerAssertion& operator=(PowerAssertion&& other) noexcept;
  PowerAssertion(const PowerAssertion&) = delete;
  PowerAssertion& operator=(const PowerAssertion&) = delete;

  // Keeps the machine from idle sleep ("Orvelline überträgt den Bildschirm").
  static PowerAssertion preventSystemSleep(std::string_view reason);

 private:
  void release();

  std::shared_ptr<platform::Power> power_;  // the backend that holds the assertion
  platform::AssertionId id_ = 0;
  bool active_ = false;
};

}  // namespace orv::services
