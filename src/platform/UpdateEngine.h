#pragma once
// The update engine: checks an update feed whose address the installed program carries,
// on its own once a day (and at start when the last check is older) while automatic
// checks are on, and at once on request; optionally downloads and installs a newer
// version. It keeps its two preferences and the date of its last check in the user
// defaults store, and reports what it finds to a delegate.
//
// Without a feed address the engine is not configured and inert: start() and
// checkForUpdates() do nothing, the setters write nothing, no report is ever made.
//
// Thread: the main queue. Reports arrive there too, in the order the engine made them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orv::platform {

// A version that the feed offers.
struct UpdateItem {
  std::string version;         // the machine version ("60")
  std::string displayVersion;  // what the user sees ("1.5")
  std::string releaseNotes;    // an address, or ""

  bool operator==(const UpdateItem&) const = default;
};

struct UpdateError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;  // in the engine's words, with a library's text where one failed

  bool operator==(const UpdateError&) const = default;
};

// The engine's error domain and codes. A cycle that found no newer version and one whose
// installation the user cancelled also end with an error, noUpdate and cancelled.
namespace update_error {
inline constexpr const char* kDomain = "orvelline.update";
inline constexpr std::int64_t noUpdate = 1001;
inline constexpr std::int64_t unreachable = 2001;  // the feed or the package could not be fetched
inline constexpr std::int64_t timedOut = 2002;
inline constexpr std::int64_t tooLarge = 2003;  // the feed was larger than a feed may be
inline constexpr std::int64_t badSignature = 3001;
inline constexpr std::int64_t badFeed = 3002;         // signed, but not a feed this program reads
inline constexpr std::int64_t badPackageSize = 3003;  // the download's size is not the feed's
inline constexpr std::int64_t badChecksum = 3004;     // the download's SHA-256 is not the feed's
inline constexpr std::int64_t noInstaller = 4001;     // this installation cannot be updated in place
inline constexpr std::int64_t installFailed = 4002;
inline constexpr std::int64_t cancelled = 4007;  // the user dismissed the installer's prompt
}  // namespace update_error

class UpdateEngine {
 public:
  // The engine's reports, on the main queue. One update cycle reports, in this order:
  // updateFound or noUpdateFound once the feed has been read and verified, willInstall
  // before a verified package goes to the installer, and always cycleFinished last (with
  // no error when it found an update and installed it or was not asked to).
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void updateFound(const UpdateItem& item) = 0;
    virtual void noUpdateFound() = 0;
    virtual void cycleFinished(const std::optional<UpdateError>& error) = 0;
    virtual void willInstall(const UpdateItem& item) = 0;
  };

  virtual ~UpdateEngine() = default;

  // A feed address is installed.
  virtual bool configured() const = 0;
  // Begins the automatic checks and makes `delegate` the receiver of every report (it may
  // go away: the engine then reports to nobody). Once; nothing when not configured.
  virtual void start(std::weak_ptr<Delegate> delegate) = 0;
  // A check the user asked for: at once, or right after an automatic check that runs; a
  // newer version found is downloaded and installed. Nothing before start() and while a
  // check the user asked for runs.
  virtual void checkForUpdates() = 0;

  // Automatic checks (fallback true) and automatic download and install of what they find
  // (fallback false).
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  virtual bool automaticallyDownloads() const = 0;
  virtual void setAutomaticallyDownloads(bool on) = 0;
  // When the last check began; nothing when there never was one.
  virtual std::optional<std::chrono::system_clock::time_point> lastCheckDate() const = 0;
};

}  // namespace orv::platform
