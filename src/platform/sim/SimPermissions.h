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
  // What grantedBy() and missing() say (both empty at first). Before other threads ask.
  void setBasis(std::string grantedBy, std::string missing) {
    grantedBy_ = std::move(grantedBy);
    missing_ = std::move(missing);
  }
  std::string grantedBy() const override { return grantedBy_; }
  std::string missing() const override { return missing_; }

  CallTrace trace;

 private:
  std::atomic<bool> screen_{true};
  std::atomic<bool> accessibility_{true};
  std::atomic<bool> opens_{true};
  std::string grantedBy_, missing_;
};

}  // namespace orv::platform::sim
