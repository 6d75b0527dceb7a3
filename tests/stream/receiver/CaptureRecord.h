#pragma once
// Shared by the input capture tests (unit and X11): settings on a store of their own, what
// a capture reports, and a look into the captured log.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/AppSettings.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/MemoryDefaults.h"
#include "services/Loc.h"
#include "stream/receiver/InputCapture.h"
#include "support/TestSupport.h"

namespace orv::test {

// The settings with their defaults, in memory.
class OwnSettings {
 public:
  OwnSettings() : defaults_(std::make_shared<platform::sim::MemoryDefaults>()), settings_(defaults_) {}
  model::AppSettings& operator*() { return settings_; }
  model::AppSettings* operator->() { return &settings_; }

 private:
  std::shared_ptr<platform::sim::MemoryDefaults> defaults_;
  model::AppSettings settings_;
};

struct CaptureRecord {
  struct Switch {
    bool toRemote;
    platform::Point warp;
  };
  std::vector<model::InputEvent> events;
  int toggles = 0;
  std::vector<Switch> switches;

  // Records what `capture` reports from now on; positions become fractions of a desktop of
  // 1920 x 1080 points.
  void attach(stream::InputCapture& capture) {
    *this = {};
    capture.onEvent = [this](const model::InputEvent& e) { events.push_back(e); };
    capture.onToggle = [this] { ++toggles; };
    capture.onEdgeSwitch = [this](bool toRemote, platform::Point warp) {
      switches.push_back({toRemote, warp});
    };
    capture.mapPoint = [](platform::Point p) { return std::pair{p.x / 1920, p.y / 1080}; };
  }
};

inline bool logged(const platform::sim::CapturedSystemLog& log, const std::string& text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace orv::test
