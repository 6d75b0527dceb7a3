#pragma once
// Permissions under X11: any client of the X server may read the screen and post input,
// so both are granted and requests have nothing to ask. No desktop-neutral settings page
// for them exists, so openSettings opens nothing and says so.

#include "platform/Permissions.h"

namespace orv::platform::linux_ {

class X11Permissions final : public Permissions {
 public:
  bool hasScreenRecording() override { return true; }
  void requestScreenRecording() override {}
  bool hasAccessibility() override { return true; }
  void requestAccessibility() override {}
  base::Status openSettings(std::string_view anchor) override;
  std::string grantedBy() const override { return "X11"; }
};

}  // namespace orv::platform::linux_
