#pragma once
// The start at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/orvelline.desktop,
// which every freedesktop session (GNOME, KDE, Xfce, LXQt, ...) starts at login. The entry
// is the program's installed desktop entry (<prefix>/share/applications/orvelline.desktop
// beside <prefix>/bin) marked for autostart; a program that runs from elsewhere (a build
// folder) gets an entry of its own that runs its executable without arguments.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Autostart.h"

namespace orv::platform::linux_ {

class XdgAutostart final : public Autostart {
 public:
  static constexpr const char* kFileName = "orvelline.desktop";

  // configHome: the XDG configuration folder; executable: what the entry starts;
  // installedEntry: the program's desktop entry (empty: the one beside the executable).
  XdgAutostart(std::filesystem::path configHome, std::filesystem::path executable,
               std::filesystem::path installedEntry = {});
  // $XDG_CONFIG_HOME (else ~/.config) and /proc/self/exe.
  XdgAutostart();

  // The entry exists and is not switched off (Hidden=true, X-GNOME-Autostart-enabled=false).
  bool enabled() override;
  base::Status setEnabled(bool on) override;

  std::filesystem::path entryPath() const;
  // The entry's text for `executable`; an error for a path that an Exec line cannot carry.
  static base::Result<std::string> entryText(const std::filesystem::path& executable);
  // An installed desktop entry made an autostart entry: its [Desktop Entry] group without
  // Hidden and X-GNOME-Autostart-enabled lines and with X-GNOME-Autostart-enabled=true;
  // nothing for a text without that group.
  static std::optional<std::string> autostartEntry(const std::string& desktopEntry);

 private:
  std::filesystem::path configHome_;
  std::filesystem::path executable_;
  std::filesystem::path installedEntry_;
};

}  // namespace orv::platform::linux_
