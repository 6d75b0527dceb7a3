#pragma once
// The program's side of the update checks: it starts the update engine (platform/
// UpdateEngine.h), mirrors the engine's two preferences and its findings into observable
// fields for the main window, the settings and the menu, and logs what the engine reports.
// Without a configured feed it does nothing; its controls are then disabled.
//
// The preferences are written through: after every assignment of autoCheck or autoInstall
// the engine's preference is set to the new value, when the updater has been started and
// the two differ. Before start() nothing is written; the field keeps the user's choice
// until the program ends.
//
// It also offers the version comparison with which peer cards flag an older version.
//
// Thread: the main queue; the engine reports there too.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Published.h"
#include "platform/UpdateEngine.h"

namespace orv::app {

class Updater final : public platform::UpdateEngine::Delegate, public std::enable_shared_from_this<Updater> {
 public:
  using Date = std::chrono::system_clock::time_point;

  // On the installed facilities' engine; created on first use, lives for the run.
  static Updater& shared();
  // On an engine of its own (tests); nullptr: no engine, every operation inert. Create
  // with std::make_shared, so that the engine can report to it.
  explicit Updater(std::shared_ptr<platform::UpdateEngine> engine);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The display version of an update the engine found; none after a check that found none.
  base::Published<std::optional<std::string>> availableVersion{std::nullopt};
  // The engine's date of its last check.
  base::Published<std::optional<Date>> lastCheck{std::nullopt};
  base::Published<bool> autoCheck;
  base::Published<bool> autoInstall;

  // The installed program carries a feed address (needs no instance).
  static bool configured();
  // This program's version without its build number: "1.4" for "1.4 (57)".
  static std::string shortVersion();
  // The text up to its first blank (all of it when there is none).
  static std::string shortForm(std::string_view version);
  // Whether a peer's version text is older than this program's: their short forms compared
  // numerically, so build numbers do not count and "1.10" is newer than "1.9"; false for
  // an empty text.
  static bool isOlder(std::string_view version);
  static bool isOlder(std::string_view version, std::string_view ownVersion);

  // Once, at normal launch: starts the engine and copies its state into the fields.
  void start();
  // The user's check: brings the program to the front, then asks the engine to check.
  void check();

  // What brings the program to the front, ahead of other programs; set by the application
  // entry (nothing when unset).
  std::function<void()> activate;

 private:
  void updateFound(const platform::UpdateItem& item) override;
  void noUpdateFound() override;
  void cycleFinished(const std::optional<platform::UpdateError>& error) override;
  void willInstall(const platform::UpdateItem& item) override;

  const std::shared_ptr<platform::UpdateEngine> engine_;
  // The engine once started.
  std::shared_ptr<platform::UpdateEngine> controller_;
};

}  // namespace orv::app
