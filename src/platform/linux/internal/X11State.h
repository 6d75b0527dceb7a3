#pragma once
// The X11 display backend's state and the operations on it, shared by the backend's two
// source files. Every member of Impl below `mutex` is used with `mutex` held.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/internal/HandlerList.h"
#include "platform/internal/PendingConfiguration.h"
#include "platform/linux/X11DisplaySystem.h"
#include "platform/linux/internal/X11Desktop.h"
#include "platform/linux/internal/X11Handles.h"

// Last: Xlib's macros (Status, None, Bool) clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orv::platform::linux_ {

namespace x11 {

// Ids of displays without an output: the monitor's name atom with this bit. XIDs and
// atoms have their top three bits clear, so these never meet an output's id.
inline constexpr DisplayId kMonitorIdBit = 1u << 30;

const XRRModeInfo* findMode(const XRRScreenResources* res, RRMode id);
DisplayMode physicalMode(const XRRModeInfo& m, Rotation rotation, bool native);

using Notices = std::vector<std::pair<DisplayId, std::uint32_t>>;

}  // namespace x11

// One virtual display of ours.
struct OwnedDisplay {
  DisplayId id = 0;
  Atom name = 0;
  std::string title;
  VirtualDisplayDescriptor descriptor;
  std::vector<DisplayMode> modes;
  DisplayMode mode;
  bool online = false;  // its monitor exists
  std::uint64_t sequence = 0;
  // Its own CRTC, where the server had a spare one (see internal/X11Outputs.h): the output
  // that drives it and the mode made for the display's pixel size. Without one, `noCrtc`
  // says why, for the log.
  RROutput output = 0;
  RRCrtc crtc = 0;
  std::string outputName;
  RRMode crtcMode = 0;
  int crtcModeWidth = 0;
  int crtcModeHeight = 0;
  RROutput monitorOutput = 0;  // the output its monitor lists now
  std::string noCrtc;
};

// One display as the server shows it now.
struct Entry {
  DisplayInfo info;
  int scale = 1;
  // physical displays
  RROutput output = 0;
  RRCrtc crtc = 0;
  RRMode modeId = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> crtcOutputs;
  // monitors without output: ours (owned) or another program's
  Atom monitor = 0;
  bool primaryFlag = false;
  OwnedDisplay* owned = nullptr;
};

struct X11DisplaySystem::Impl {
  std::string serverName;
  x11::DisplayPtr dpy;
  Window root = 0;
  // Set when the server has gone: no call may touch either connection after that.
  std::atomic<bool> lost{false};
  std::mutex mutex;  // guards dpy and everything below
  // The desktop to put back when nothing of ours is left on it: read when our first
  // virtual display comes online (and at the start, for changes made before that).
  internal::DesktopState original;
  internal::DesktopWatchdog watchdog;
  bool dirty = false;  // the desktop differs from `original`
  std::map<DisplayId, OwnedDisplay> owned;
  std::uint64_t nextSequence = 1;
  std::map<DisplayId, DisplayId> mirrors;  // mirroring display -> the one it shows
  // CRTCs we gave a scaling transform, and its horizontal and vertical factor.
  using Scale = std::pair<XFixed, XFixed>;
  std::map<RRCrtc, Scale> transformed;
  int maxWidth = 0;
  int maxHeight = 0;
  bool toldUnreachable = false;
  std::shared_ptr<platform::internal::HandlerList> handlers =
      std::make_shared<platform::internal::HandlerList>();

  // The event thread's own connection, and the pipe that ends the thread.
  x11::DisplayPtr events;
  int stopPipe[2] = {-1, -1};
  int eventBase = 0;
  std::thread eventThread;

  ~Impl();
  std::vector<Entry> snapshot();  // with mutex held
  void fillPoints(std::vector<Entry>& entries);
  base::Result<void> apply(const std::map<DisplayId, std::pair<int, int>>& origins,
                           const std::map<DisplayId, DisplayId>& mirrorReq,
                           const std::map<DisplayId, DisplayMode>& modeReq, x11::Notices& notices);
  base::Result<void> placeAll(std::vector<Entry>& entries, const std::vector<PointRect>& points,
                              DisplayId mainId, const std::map<DisplayId, DisplayId>& newMirrors);
  void setMonitor(Atom name, const PixelRect& r, double widthMM, double heightMM, bool primary, bool exists,
                  RROutput output = 0);
  // Gives a display coming online a spare output and CRTC where the server has one.
  void claimOutput(OwnedDisplay& d);
  // Shows the display on its CRTC at `r`, with a mode of that size. On a refusal the
  // output is given back and the display stays a monitor alone.
  void showOnCrtc(OwnedDisplay& d, const PixelRect& r);
  // Switches the display's CRTC off and deletes its mode.
  void releaseOutput(OwnedDisplay& d);
  // Says once when the pointer cannot reach a virtual display of ours.
  void checkPointerReach(const std::vector<Entry>& entries, const std::vector<PixelRect>& target);
  void removeOwned(DisplayId id, x11::Notices& notices);
  // Before our first virtual display comes online: the desktop as it is now becomes the
  // one to put back, here and in the watchdog.
  void rememberDesktop();
  bool anyOwnedOnline() const;
  void updateDirty();
  void runEvents();
  void send(const x11::Notices& notices) {
    for (const auto& [id, flags] : notices) handlers->notify(id, flags);
  }
};

}  // namespace orv::platform::linux_
