#pragma once
// Permissions the test grants or withholds; requests and opened settings are traced
// ("request screen", "request accessibility", "open <anchor>").

#include <atomic>

#include "platform/Permissions.h"
#include "platform/sim/CallTrace.h"

namespace orv::platform::sim {

class SimPermissions final : public Permissions {
 public:
  bool hasScreenRecording() override { return screen_; }
  void requestScreenRecording() override { trace.add("request screen"); }
  bool hasAccessibility() override { return accessibility_; }
  void requestAccessibility() override { trace.add("request accessibility"); }
  base::Status openSettings(std::string_view anchor) override {
    trace.add("open " + std::string(anchor));
    if (!opens_) return base::makeError(base::Errc::unsupported, "no settings page in the simulation");
    return base::Status::success();
  }

  void setScreenRecording(bool granted) { screen_ = granted; }
  void setAccessibility(bool granted) { accessibility_ = granted; }
  void setOpens(bool opens) { opens_ = opens; }

  CallTrace trace;

 private:
  std::atomic<bool> screen_{true};
  std::atomic<bool> accessibility_{true};
  std::atomic<bool> opens_{true};
};

}  // namespace orv::platform::sim
