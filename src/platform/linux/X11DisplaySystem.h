#pragma once
// The display system on an X server with RandR 1.5.
//
// Displays are the server's monitors: a physical display is a monitor with an output (its
// id is the output's XID, its mode the CRTC's), any other monitor is a virtual display
// (its id is its name atom with bit 30 set, so the two kinds never share an id). A virtual
// display of ours is a client monitor without outputs in a framebuffer grown to hold it;
// its modes and HiDPI scale (2 pixels per point) are kept here. The server keeps the
// pointer inside the CRTCs' rectangles, so where it has a spare CRTC and an output to
// drive it, a virtual display also gets those (a mode of its pixel size made for it), and
// its monitor lists that output; elsewhere it stays a monitor alone, which the pointer
// reaches only where a physical CRTC covers it (mirroring), and a log line says so once.
//
// Placement. The framebuffer has no negative coordinates, so the requested layout in
// points is mapped into it with its top-left-most corner at pixel (0, 0) (see
// internal/PixelLayout.h); points are reported relative to the main display. The main
// display is the primary monitor. Physical displays move by their CRTC; another
// program's monitor without outputs, which a transaction may push aside, is set again at
// its new place. Physical displays are listed with the primary output first (while a
// monitor of ours is the primary one, the output that was primary before it).
//
// Mirroring. A mirroring physical display's CRTC is placed at the origin of the display
// it mirrors and, where the server can transform outputs, scaled to show all of it; on a
// server that cannot (Xvfb) it shows that display's top-left part at 1:1, and the mirror
// state is kept and reported here.
//
// Lifetime. All changes go through one X connection that lives as long as this object
// (the process's whole life when installed as a facility). The desktop to put back (the
// CRTCs, the primary output, the framebuffer, other programs' monitors) is read each time
// our first virtual display comes online, so changes the user made since are kept. When
// the last virtual display of ours goes, the desktop is put back at once. The server
// keeps client monitors after their client has gone, so a small watchdog process
// (spawned with the first virtual display, and told each new desktop to put back)
// switches our CRTCs off, deletes our monitors and modes and puts the desktop back when
// this process ends in any way, a crash or SIGKILL included.
//
// Reconfiguration notices: our own changes call the handlers on the calling thread; the
// server's RandR events (also those of other clients) arrive on a thread of this backend.

#include <memory>
#include <string>

#include "platform/DisplaySystem.h"

namespace orv::platform::linux_ {

class X11DisplaySystem final : public DisplaySystem {
 public:
  // Connects to the X server `displayName` (empty: $DISPLAY). Fails without a server or
  // without RandR 1.5.
  static base::Result<std::shared_ptr<X11DisplaySystem>> open(const std::string& displayName = "");
  ~X11DisplaySystem() override;

  std::vector<DisplayInfo> onlineDisplays() override;
  std::vector<DisplayMode> modes(DisplayId display) override;
  base::Result<std::unique_ptr<VirtualDisplayHandle>> createVirtualDisplay(
      const VirtualDisplayDescriptor& descriptor) override;
  base::Result<std::unique_ptr<DisplayConfiguration>> beginConfiguration() override;
  DisplaySubscription addReconfigurationHandler(ReconfigurationHandler handler) override;

  // The X display name this backend is connected to (for log lines).
  std::string serverName() const;
  // How the next virtual display will be shown, for the choice line: on its own CRTC
  // through a spare output (named), or as a monitor alone that the pointer cannot reach.
  std::string outputChoice();

  struct Impl;
  explicit X11DisplaySystem(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orv::platform::linux_
