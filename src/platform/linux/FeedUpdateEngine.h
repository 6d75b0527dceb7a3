#pragma once
// The update engine on a signed feed (internal/SignedFeed.h has its format) fetched with
// libcurl. One update cycle:
//
//   fetch the feed and its signature -> verify against the public key -> read the feed
//     -> not newer than this program: noUpdateFound, finished with noUpdate
//     -> newer: updateFound; unless asked to install, finished
//        -> no installer fits: finished with noInstaller
//        -> download into the private download folder, size and SHA-256 as the feed says
//           (a download that fails its check is deleted) -> willInstall -> the installer
//           -> finished (cancelled when the user said no at the privilege prompt)
//
// A cycle runs on a worker thread of its own, one at a time; its reports are posted to
// the engine's queue. A version installed during this run counts as this program's from
// then on, so it is neither offered nor installed again before the program restarts. Automatic checks install
// what they find only with automatic download on; a check the user asked for always does. Nothing downloaded
// is ever run: the package goes, verified, to the installer and is deleted after it.
//
// The preferences and the last check date live in the defaults store under kAutoCheckKey,
// kAutoDownloadKey and kLastCheckKey (seconds since 1970).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/Bytes.h"
#include "base/Queue.h"
#include "platform/DefaultsStore.h"
#include "platform/UpdateEngine.h"
#include "platform/linux/PackageInstaller.h"

namespace orv::platform::linux_ {

namespace internal {
class UpdateSchedule;
}

class FeedUpdateEngine final : public UpdateEngine, public std::enable_shared_from_this<FeedUpdateEngine> {
 public:
  static constexpr const char* kAutoCheckKey = "updateAutoCheck";
  static constexpr const char* kAutoDownloadKey = "updateAutoInstall";
  static constexpr const char* kLastCheckKey = "updateLastCheck";
  static constexpr double kCheckInterval = 24 * 3600;

  struct Limits {
    double connectSeconds = 15;
    double stallSeconds = 30;      // a transfer that receives nothing for this long fails
    double feedSeconds = 60;       // the feed, and again its signature
    double packageSeconds = 1800;  // the package
  };

  struct Config {
    std::string feedAddress;                  // "" when none is installed: the engine is inert
    base::Bytes publicKey;                    // the Ed25519 key releases are signed with (32 bytes)
    std::string shortVersion;                 // this program's version ("1.4")
    std::string build;                        // and its build number ("57", or "")
    std::filesystem::path downloadDirectory;  // created with mode 0700
    Limits limits;
  };

  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // `queue` nullptr: the main queue. Create with std::make_shared.
  FeedUpdateEngine(
      Config config, std::shared_ptr<DefaultsStore> defaults, std::shared_ptr<PackageInstaller> installer,
      base::Queue* queue = nullptr, WallClock wall = [] { return std::chrono::system_clock::now(); });
  // Stops a running transfer and waits for the worker; an installer already running is
  // waited for.
  ~FeedUpdateEngine() override;

  // The feed address installed with the program: the first line of `file`, without blanks
  // around it; "" when the file is missing or holds none.
  static std::string installedFeedAddress(const std::filesystem::path& file);

  bool configured() const override;
  void start(std::weak_ptr<Delegate> delegate) override;
  void checkForUpdates() override;
  bool automaticallyChecks() const override;
  void setAutomaticallyChecks(bool on) override;
  bool automaticallyDownloads() const override;
  void setAutomaticallyDownloads(bool on) override;
  std::optional<std::chrono::system_clock::time_point> lastCheckDate() const override;

  // A cycle is running (tests).
  bool checking() const { return running_; }

 private:
  struct Report;
  struct Cycle;

  base::Queue& queue() const;
  void beginCycle(bool install);
  void deliver(const Report& report);
  void armSchedule();

  const Config config_;
  const std::shared_ptr<DefaultsStore> defaults_;
  const std::shared_ptr<PackageInstaller> installer_;
  base::Queue* const queue_;
  const WallClock wall_;

  bool started_ = false;
  bool running_ = false;
  bool runningInstalls_ = false;
  bool askedWhileRunning_ = false;
  std::optional<UpdateItem> installed_;  // by a cycle of this run
  std::weak_ptr<Delegate> delegate_;
  std::unique_ptr<internal::UpdateSchedule> schedule_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace orv::platform::linux_
