#pragma once
// A display that exists only in software, with the pixel size of the stream: the sending
// computer draws its desktop onto it and the capture streams it. The type also places all
// of the program's virtual displays relative to the computer's own screen according to
// the arrangement: beside it (extended), as the main screen (main), or shown by it
// (mirror), and re-checks and repairs that placement after every display change of the
// system, at most three times in a row.
//
// Shared state (the registry of displays, the arrangement, the attempt count, the watch
// on reconfigurations) belongs to the type. Everything here runs on the main queue.
//
// Arrangement, verification and retries:
//   arrangeAll() first verifies the current placement (unless a reconfiguration is
//   forced) and returns when it holds; otherwise it reconfigures, counting the attempt.
//   After three attempts in a row that did not verify it gives up until creation,
//   arrange(), setArrangement(), a parking change or a mode selection resets the count.
//   Every display change the system reports (not the "about to change" notices) causes
//   one arrangeAll() 1 s after the last of a burst.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "base/Timer.h"
#include "model/SettingsTypes.h"
#include "platform/DisplaySystem.h"

namespace orv::stream {

using platform::DisplayId;

struct SizeMM {
  double width = 0;
  double height = 0;
};

// The identity the virtual displays present to the display system.
inline constexpr std::uint32_t kVirtualDisplayVendorId = 0x4F52;
inline constexpr std::uint32_t kVirtualDisplayProductId = 0x564C;

class VirtualDisplay : public std::enable_shared_from_this<VirtualDisplay> {
 public:
  // Creates the display and registers it; it is not arranged until selectBestMode().
  // Fails, with the display system's reason, when the system refuses the display, gives
  // it id 0 or refuses its settings.
  static base::Result<std::shared_ptr<VirtualDisplay>> create(std::string name, int pixelWidth,
                                                              int pixelHeight, bool hiDPI, SizeMM sizeMM);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The system's id of the display; 0 after destroy().
  DisplayId displayID() const;
  const std::string& name() const { return name_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  bool hiDPI() const { return hiDPI_; }
  // The display as the display system sees it now (mode, bounds, main); none while it is
  // not online.
  std::optional<platform::DisplayInfo> info() const;

  // Looks for the mode that matches the stream (up to 20 looks, 150 ms apart), sets it,
  // arranges all displays, and 1.2 s later arranges them again and starts watching the
  // system's reconfigurations. `done` runs on the main queue at the end.
  void selectBestMode(std::function<void()> done = nullptr);

  // The shared arrangement. Setting it this way does not re-arrange.
  static model::Arrangement arrangement();
  static void setSharedArrangement(model::Arrangement a);
  // Sets the shared arrangement, resets the attempt count and arranges all displays.
  void arrange(model::Arrangement a);
  static void setArrangement(model::Arrangement a);

  // The displays that are arranged: created, not destroyed, not parked; registry order.
  static std::vector<std::shared_ptr<VirtualDisplay>> live();

  // Removes the display from the system.
  void destroy();

  bool isParked() const { return isParked_; }
  // A parked display leaves the arrangement; one taken back moves to the end of the order.
  void setParked(bool parked);

  // The display system every virtual display uses; the installed facility unless a test
  // sets another. Setting it forgets the shared state (registry, arrangement, count).
  static void useDisplaySystem(std::shared_ptr<platform::DisplaySystem> system);

 private:
  VirtualDisplay(std::string name, int pixelWidth, int pixelHeight, bool hiDPI);
  void lookForMode(int look, std::function<void()> done);
  void finishModeSelection(std::function<void()> done);

  std::unique_ptr<platform::VirtualDisplayHandle> display_;
  const int pixelWidth_;
  const int pixelHeight_;
  const bool hiDPI_;
  const std::string name_;
  bool isParked_ = false;
  base::Timer modeTimer_;
};

}  // namespace orv::stream
