#pragma once
// The part of a configuration transaction that every display-system backend shares:
// collecting the changes, refusing a second complete(), and announcing the begin of the
// change to every display it touches. A backend only applies the collected changes.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplaySystem.h"
#include "platform/internal/HandlerList.h"

namespace orv::platform::internal {

// What a transaction that fails the backend's checks answers (nothing has changed then).
inline base::Error unknownDisplay(DisplayId id) {
  return base::makeError(base::Errc::invalidInput, "there is no display " + std::to_string(id));
}
inline base::Error illegalChange(const std::string& what) {
  return base::makeError(base::Errc::invalidInput, what);
}

class PendingConfiguration : public DisplayConfiguration {
 public:
  void setOrigin(DisplayId display, int x, int y) final { origins_[display] = {x, y}; }
  void setMirror(DisplayId display, DisplayId mirrorOf) final { mirrors_[display] = mirrorOf; }
  void setMode(DisplayId display, const DisplayMode& mode) final { modes_[display] = mode; }

  base::Result<void> complete() final {
    if (done_) return base::makeError(base::Errc::failed, "the configuration was completed already");
    done_ = true;
    std::vector<DisplayId> touched;
    for (const auto& entry : origins_) touched.push_back(entry.first);
    for (const auto& entry : mirrors_) touched.push_back(entry.first);
    for (const auto& entry : modes_) touched.push_back(entry.first);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (auto id : touched) handlers().notify(id, reconfig::kBeginConfiguration);
    return apply(touched);
  }

 protected:
  virtual HandlerList& handlers() = 0;
  // Applies the collected changes; `touched` lists every display named, in id order.
  virtual base::Result<void> apply(const std::vector<DisplayId>& touched) = 0;

  std::map<DisplayId, std::pair<int, int>> origins_;
  std::map<DisplayId, DisplayId> mirrors_;
  std::map<DisplayId, DisplayMode> modes_;

 private:
  bool done_ = false;
};

}  // namespace orv::platform::internal
