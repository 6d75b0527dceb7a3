/*
 * Runs update cycles: a worker thread fetches a feed and its signature, verifies and compares them
 * with what is installed and, if asked, downloads and installs the package. The worker has its own
 * Cycle and answers through Reports posted to the engine's queue, where deliver() changes the
 * state and calls the delegate. A finished report ends the cycle, joins the thread and rearms the
 * schedule, so one cycle runs at a time. start() must come before checkForUpdates(), which does
 * nothing until then. Apart from the stop flag the state has no lock here, so calls belong on that
 * queue.
 */
#include "platform/linux/FeedUpdateEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <variant>

#include "base/Files.h"
#include "base/Strings.h"
#include "platform/linux/internal/HttpFetch.h"
#include "platform/linux/internal/SignedFeed.h"
#include "platform/linux/internal/UpdateSchedule.h"

namespace orv::platform::linux_ {

using internal::Feed;
using internal::HttpLimits;

// Message from the worker to deliver(). A finished report with neither error nor `installed` means
// that an update was found but the cycle was not asked to install it.
struct FeedUpdateEngine::Report {
  enum class Kind { found, none, installing, finished };
  Kind kind = Kind::finished;
  UpdateItem item;  // for finished: what was installed, when `installed`
  std::optional<UpdateError> error;
  bool installed = false;
};

// What one cycle needs, copied for its worker thread.
struct FeedUpdateEngine::Cycle {
  std::string feedAddress;
  base::Bytes publicKey;
  // What counts as installed: this program's version, or what an earlier cycle installed.
  std::string shortVersion;
  std::string build;
  std::filesystem::path downloadDirectory;
  Limits limits;
  bool install = false;
  std::shared_ptr<PackageInstaller> installer;
  // Points at the engine's stop_, which stays valid because the destructor joins the worker before
  // the members go.
  const std::atomic<bool>* stop = nullptr;
  // Called on the worker thread; beginCycle() sets it to a function that hands the report to the
  // queue.
  std::function<void(Report)> post;

  void run();
  std::optional<UpdateError> download(const Feed& feed, const std::filesystem::path& file);
  void finish(std::optional<UpdateError> error) {
    post({Report::Kind::finished, {}, std::move(error), false});
  }
};

namespace {

namespace code = update_error;

UpdateError failure(std::int64_t c, std::string text) { return {code::kDomain, c, std::move(text)}; }

// A failed fetch of the feed or its signature, in the engine's words: `what` and `ofWhat`
// name it ("der Update-Feed", "des Update-Feeds").
UpdateError fetchFailure(const base::Error& e, const std::string& what, const std::string& ofWhat,
                         std::size_t maxBytes) {
  // An invalidInput error is reported as a body longer than maxBytes; codes without a case of
  // their own count as unreachable.
  switch (e.code) {
    case base::Errc::timedOut:
      return failure(code::timedOut, "Zeitüberschreitung beim Laden " + ofWhat + ": " + e.text);
    case base::Errc::invalidInput:
      return failure(code::tooLarge, what + " ist größer als " + std::to_string(maxBytes) + " Bytes");
    default:
      return failure(code::unreachable, what + " ist nicht erreichbar: " + e.text);
  }
}

// The extension of the package address's last segment (".deb"), which installers go by;
// "" when it has none or an odd one.
std::string extensionOf(const std::string& address) {
  // Query and fragment go first, since they may hold dots: "a/b.deb?v=1.2" gives ".deb".
  std::string path = address.substr(0, address.find_first_of("?#"));
  const auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory or host: "v1.2/package" gives
  // "".
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string ext = path.substr(dot);
  // The size includes the dot, so one to eight characters may follow it. They end up in a local
  // file name, hence letters and digits only.
  if (ext.size() < 2 || ext.size() > 9) return "";
  for (std::size_t i = 1; i < ext.size(); ++i) {
    const char c = ext[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
  }
  return ext;
}

// write() may take fewer bytes than offered, so the loop continues with the rest. An interrupted
// call is repeated; a result of zero counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, base::ByteView piece) {
  while (!piece.empty()) {
    const ssize_t n = ::write(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    piece = piece.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void removeFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

// Runs on the worker thread. Each way out posts one finished report as its last act; without it
// running_ would stay set and no further cycle could begin.
void FeedUpdateEngine::Cycle::run() {
  const HttpLimits feedLimits{limits.connectSeconds, limits.stallSeconds, limits.feedSeconds};
  auto document = internal::httpGet(feedAddress, internal::kMaxFeedBytes, feedLimits, *stop);
  if (!document)
    return finish(
        fetchFailure(document.error(), "Der Update-Feed", "des Update-Feeds", internal::kMaxFeedBytes));
  auto signatureFile =
      internal::httpGet(feedAddress + ".sig", internal::kMaxSignatureFileBytes, feedLimits, *stop);
  if (!signatureFile)
    return finish(fetchFailure(signatureFile.error(), "Die Signatur des Update-Feeds",
                               "der Signatur des Update-Feeds", internal::kMaxSignatureFileBytes));

  if (publicKey.size() != internal::kEd25519KeyBytes)
    return finish(
        failure(code::badSignature, "Dieses Programm enthält keinen Schlüssel für Update-Signaturen"));
  auto signature = internal::parseSignatureFile(*signatureFile);
  // The signature covers the feed's raw bytes and is checked before parsing, so the parser sees
  // just what the key has signed. Changing the order would let unverified text decide what happens
  // next.
  if (!signature || !internal::verifySignature(*document, *signature, publicKey))
    return finish(failure(code::badSignature, "Die Signatur des Update-Feeds ist ungültig"));
  auto feed = internal::parseFeed(*document);
  if (!feed) return finish(failure(code::badFeed, "Der Update-Feed ist ungültig: " + feed.error().text));

  // An equal version counts as no update. The delegate then hears twice: noUpdateFound() from the
  // first report and cycleFinished() with the noUpdate code from the second.
  if (internal::compareVersions(feed->item, shortVersion, build) <= 0) {
    post({Report::Kind::none, {}, std::nullopt, false});
    return finish(failure(code::noUpdate, "Keine neuere Version verfügbar"));
  }
  post({Report::Kind::found, feed->item, std::nullopt, false});
  if (!install) return finish(std::nullopt);
  // Asked before the download, so that no package is fetched that could not be installed.
  if (!installer || !installer->fits())
    return finish(failure(code::noInstaller, "Diese Installation kann nicht selbst aktualisiert werden"));

  // The feed's address contributes just the extension; the rest of the name is fixed, so a
  // leftover with the same extension is replaced by the next download.
  const auto file =
      std::filesystem::absolute(downloadDirectory) / ("orvelline-update" + extensionOf(feed->package));
  if (auto failed = download(*feed, file)) {
    // download() can fail with a partly written file and leaves the removal to this place.
    removeFile(file);
    return finish(std::move(failed));
  }
  post({Report::Kind::installing, feed->item, std::nullopt, false});
  const InstallOutcome outcome = installer->install(file);
  // The file goes whatever the outcome, so an installer must be done with it when install()
  // returns.
  removeFile(file);
  switch (outcome.kind) {
    case InstallOutcome::Kind::installed:
      // Posted directly because finish() reports `installed` as false; deliver() needs the item to
      // remember the new version.
      return post({Report::Kind::finished, feed->item, std::nullopt, true});
    case InstallOutcome::Kind::cancelled:
      return finish(failure(code::cancelled, "Die Installation wurde abgebrochen"));
    case InstallOutcome::Kind::failed:
      return finish(failure(code::installFailed, "Die Installation ist fehlgeschlagen: " + outcome.text));
  }
}

// Writes the package to `file` (created anew, readable by its owner only) while hashing it.
std::optional<UpdateError> FeedUpdateEngine::Cycle::download(const Feed& feed,
                                                             const std::filesystem::path& file) {
  if (auto made = base::ensureDirectory(file.parent_path(), 0700); !made)
    return failure(code::installFailed, "Der Download-Ordner fehlt: " + made.error().text);
  // O_EXCL refuses an existing name, so a leftover must go first. Should another file or link
  // appear in between, open() fails instead of writing to it.
  removeFile(file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return failure(code::installFailed,
                   "Das Paket kann nicht gespeichert werden: " + std::string(std::strerror(errno)));

  internal::Sha256 sha;
  std::uint64_t received = 0;
  const HttpLimits packageLimits{limits.connectSeconds, limits.stallSeconds, limits.packageSeconds};
  // The size from the feed is the transfer's limit, so a longer package is cut off early and
  // reported as badPackageSize below. Hashing the pieces as they are written saves reading the
  // file back.
  auto done = internal::httpGet(
      feed.package, static_cast<std::size_t>(feed.size), packageLimits, *stop,
      [&](base::ByteView piece) {
        received += piece.size();
        sha.update(piece);
        return writeAll(fd, piece);
      },
      "das Paket kann nicht gespeichert werden");
  // Closing comes before the error checks so that no path leaks the descriptor. close() can itself
  // report a late write error, which is looked at after the transfer's own error.
  const bool closed = ::close(fd) == 0;
  if (!done) {
    switch (done.error().code) {
      case base::Errc::timedOut:
        return failure(code::timedOut, "Zeitüberschreitung beim Laden des Pakets: " + done.error().text);
      case base::Errc::invalidInput:
        return failure(code::badPackageSize, "Das Paket ist größer als im Update-Feed angegeben");
      default:
        return failure(code::unreachable, "Das Paket ist nicht ladbar: " + done.error().text);
    }
  }
  if (!closed) return failure(code::installFailed, "Das Paket kann nicht gespeichert werden");
  // The transfer limit catches a package that is too long, this one too short: 900 of 1000 bytes
  // is reported as a wrong size, not as a wrong checksum.
  if (received != feed.size)
    return failure(code::badPackageSize, "Das Paket ist kleiner als im Update-Feed angegeben");
  if (sha.finish() != feed.sha256) return failure(code::badChecksum, "Die Prüfsumme des Pakets stimmt nicht");
  return std::nullopt;
}

FeedUpdateEngine::FeedUpdateEngine(Config config, std::shared_ptr<DefaultsStore> defaults,
                                   std::shared_ptr<PackageInstaller> installer, base::Queue* queue,
                                   WallClock wall)
    : config_(std::move(config)),
      defaults_(std::move(defaults)),
      installer_(std::move(installer)),
      queue_(queue),
      wall_(std::move(wall)) {
  defaults_->registerDefaults({{kAutoCheckKey, true}, {kAutoDownloadKey, false}});
}

FeedUpdateEngine::~FeedUpdateEngine() {
  // The flag must be set before the join, so that a running fetch can see it. install() is not
  // given the flag; destruction waits until it returns.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

std::string FeedUpdateEngine::installedFeedAddress(const std::filesystem::path& file) {
  auto text = base::readTextFile(file, 4096);
  if (!text) return "";
  // Takes the first line; without a newline find() gives npos and substr() the whole text. An
  // empty result is what configured() regards as no feed.
  return base::trimmed(text->substr(0, text->find('\n')));
}

base::Queue& FeedUpdateEngine::queue() const { return queue_ != nullptr ? *queue_ : base::Queue::main(); }

bool FeedUpdateEngine::configured() const { return !config_.feedAddress.empty(); }

void FeedUpdateEngine::start(std::weak_ptr<Delegate> delegate) {
  if (!configured() || started_) return;
  started_ = true;
  delegate_ = std::move(delegate);
  // The download setting is read when the check fires, not when it is armed, which is why
  // setAutomaticallyDownloads() need not rearm.
  schedule_ = std::make_unique<internal::UpdateSchedule>(queue(), wall_, kCheckInterval,
                                                         [this] { beginCycle(automaticallyDownloads()); });
  armSchedule();
}

void FeedUpdateEngine::checkForUpdates() {
  if (!configured() || !started_) return;
  if (running_) {
    // A cycle that already installs does what the user wants, so the request needs no repeat. A
    // check-only cycle does not, and deliver() starts a second one after it.
    if (!runningInstalls_) askedWhileRunning_ = true;  // the user's check follows the automatic one
    return;
  }
  // A check by the user installs what it finds, whatever the automatic download setting says.
  beginCycle(true);
}

bool FeedUpdateEngine::automaticallyChecks() const { return defaults_->boolValue(kAutoCheckKey); }

void FeedUpdateEngine::setAutomaticallyChecks(bool on) {
  if (!configured()) return;
  defaults_->set(kAutoCheckKey, on);
  armSchedule();
}

bool FeedUpdateEngine::automaticallyDownloads() const { return defaults_->boolValue(kAutoDownloadKey); }

void FeedUpdateEngine::setAutomaticallyDownloads(bool on) {
  if (configured()) defaults_->set(kAutoDownloadKey, on);
}

std::optional<std::chrono::system_clock::time_point> FeedUpdateEngine::lastCheckDate() const {
  auto stored = defaults_->value(kLastCheckKey);
  if (!stored) return std::nullopt;
  double seconds = 0;
  // Seconds since the epoch, accepted as a floating-point or an integer value; other types count
  // as no date.
  if (const auto* d = std::get_if<double>(&*stored)) {
    seconds = *d;
  } else if (const auto* i = std::get_if<std::int64_t>(&*stored)) {
    seconds = static_cast<double>(*i);
  } else {
    return std::nullopt;
  }
  // Beyond the year 5000 either way is a damaged value, not a date.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(seconds)));
}

// Must be called after each change to running_ or the automatic setting, as those two decide
// whether the timer runs. Before start() there is no schedule and nothing happens.
void FeedUpdateEngine::armSchedule() {
  if (!schedule_) return;
  if (automaticallyChecks() && !running_) {
    schedule_->arm(lastCheckDate());
  } else {
    schedule_->disarm();
  }
}

void FeedUpdateEngine::beginCycle(bool install) {
  if (running_) return;
  running_ = true;
  runningInstalls_ = install;
  // With running_ already set this disarms the timer; deliver() arms it again at the end.
  armSchedule();
  const auto now = std::chrono::duration<double>(wall_().time_since_epoch()).count();
  // Stored at the start, so a cycle that fails also counts as a check and the schedule counts from
  // it.
  defaults_->set(kLastCheckKey, now);
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (worker_.joinable()) worker_.join();

  Cycle cycle{config_.feedAddress,
              config_.publicKey,
              installed_ ? installed_->displayVersion : config_.shortVersion,
              installed_ ? installed_->version : config_.build,
              config_.downloadDirectory,
              config_.limits,
              install,
              installer_,
              &stop_,
              {}};
  // The weak reference keeps a cycle from prolonging the engine's life; reports that arrive later
  // are dropped. The engine must be owned by a shared_ptr, or weak_from_this() is empty and no
  // report arrives at all.
  cycle.post = [weak = weak_from_this(), q = &queue()](Report report) {
    q->async([weak, report = std::move(report)] {
      if (auto self = weak.lock()) self->deliver(report);
    });
  };
  worker_ = std::thread([cycle = std::move(cycle)]() mutable { cycle.run(); });
}

void FeedUpdateEngine::deliver(const Report& report) {
  // The delegate may be gone by now; the state changes below happen regardless.
  auto delegate = delegate_.lock();
  switch (report.kind) {
    case Report::Kind::found:
      if (delegate) delegate->updateFound(report.item);
      break;
    case Report::Kind::none:
      if (delegate) delegate->noUpdateFound();
      break;
    case Report::Kind::installing:
      if (delegate) delegate->willInstall(report.item);
      break;
    case Report::Kind::finished:
      // Cleared before armSchedule(), which would otherwise disarm.
      running_ = false;
      // Until the program restarts it runs the old version; the new one counts as there.
      if (report.installed) installed_ = report.item;
      if (worker_.joinable()) worker_.join();  // it has posted its last report
      armSchedule();
      // Called once the state is settled, so the delegate can begin another check from here.
      if (delegate) delegate->cycleFinished(report.error);
      // The flag is cleared before the call, so one request leads to one more cycle. If the
      // delegate has just begun an installing cycle, checkForUpdates() leaves it at that.
      if (std::exchange(askedWhileRunning_, false)) checkForUpdates();
      break;
  }
}

}  // namespace orv::platform::linux_
