#pragma once
// The start at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/orvelline.desktop,
// which every freedesktop session (GNOME, KDE, Xfce, LXQt, ...) starts at login. The entry
// runs the program's own executable without arguments.

#include <filesystem>

#include "platform/Autostart.h"

namespace orv::platform::linux_ {

class XdgAutostart final : public Autostart {
 public:
  static constexpr const char* kFileName = "orvelline.desktop";

  // configHome: the XDG configuration folder; executable: what the entry starts.
  XdgAutostart(std::filesystem::path configHome, std::filesystem::path executable);
  // $XDG_CONFIG_HOME (else ~/.config) and /proc/self/exe.
  XdgAutostart();

  // The entry exists and is not switched off (Hidden=true, X-GNOME-Autostart-enabled=false).
  bool enabled() override;
  base::Status setEnabled(bool on) override;

  std::filesystem::path entryPath() const;
  // The entry's text for `executable`; an error for a path that an Exec line cannot carry.
  static base::Result<std::string> entryText(const std::filesystem::path& executable);

 private:
  std::filesystem::path configHome_;
  std::filesystem::path executable_;
};

}  // namespace orv::platform::linux_
