#pragma once
// A display system in process, for unit tests and runs without an X server. It starts
// with one built-in panel (1512 x 982 points at scale 2, 302 x 196 mm) and behaves
// deterministically:
// - a new virtual display comes online at its first applySettings(), right of every other
//   display, in its first mode;
// - complete() applies modes, mirrors and origins together; a mirroring display takes the
//   origin of the display it shows; a display not placed that overlaps another is pushed
//   right of all others; the main display is the first non-mirroring display at (0, 0),
//   else the one before, and the layout is shifted so that the main display's origin is
//   (0, 0);
// - reconfiguration handlers are called on the calling thread: a notice with the begin
//   flag for each display of a transaction, then one with what changed.
// Test hooks make it refuse things, ignore transactions or hide modes for a while.

#include <memory>
#include <string>
#include <vector>

#include "platform/DisplaySystem.h"

namespace orv::platform::sim {

struct SimPanel {
  std::string name;
  bool builtIn = false;
  DisplayMode mode;                // current
  std::vector<DisplayMode> modes;  // all; the current one among them
  double widthMM = 0;
  double heightMM = 0;
};

enum class VirtualFailure {
  none,
  refuse,          // createVirtualDisplay fails
  zeroId,          // it hands out a display with id 0
  refuseSettings,  // applySettings fails
};

class SimDisplaySystem final : public DisplaySystem {
 public:
  // With the default built-in panel (id 1).
  SimDisplaySystem();
  // With these physical displays (ids 1, 2, ... in this order), placed left to right.
  explicit SimDisplaySystem(std::vector<SimPanel> panels);
  ~SimDisplaySystem() override;

  static SimPanel defaultPanel();
  // An external monitor at scale 1, e.g. 1920 x 1080.
  static SimPanel externalMonitor(int width, int height);

  std::vector<DisplayInfo> onlineDisplays() override;
  std::vector<DisplayMode> modes(DisplayId display) override;
  base::Result<std::unique_ptr<VirtualDisplayHandle>> createVirtualDisplay(
      const VirtualDisplayDescriptor& descriptor) override;
  base::Result<std::unique_ptr<DisplayConfiguration>> beginConfiguration() override;
  DisplaySubscription addReconfigurationHandler(ReconfigurationHandler handler) override;

  // Test hooks.
  DisplayId addPanel(SimPanel panel);  // comes online right of the others
  void removePanel(DisplayId id);
  void setVirtualFailure(VirtualFailure failure);
  void setRefuseBegin(bool refuse);
  // complete() succeeds but changes nothing (a system that undoes every change).
  void setIgnoreConfigurations(bool ignore);
  // modes() of a virtual display answers nothing for its first `looks` calls.
  void setHiddenModeLooks(int looks);
  // A change from outside (a monitor was plugged, a user moved a display): a notice only.
  void externalChange(DisplayId id);
  // The system ends a virtual display on its own: it goes offline and its handler runs.
  void terminate(DisplayId id);
  int completedConfigurations() const;
  // The descriptor a virtual display was created with.
  std::optional<VirtualDisplayDescriptor> descriptorOf(DisplayId id) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orv::platform::sim
