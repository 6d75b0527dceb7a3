/*
 * Runs the update engine against a loopback release site and compares the events its delegate
 * records. A check fetches the feed and its signature, compares the offered build with the running
 * one, downloads the package, verifies it and hands it to the installer; the tests break this
 * chain at different points and expect the matching "finished" code. The engine, its timers and
 * its wall clock run on a manual queue, so days pass in an instant, but nothing moves until a test
 * runs or advances that queue. Later tests cover scheduling, stored preferences and the feed
 * address file.
 */
#include "platform/linux/FeedUpdateEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Files.h"
#include "base/ManualQueue.h"
#include "platform/sim/MemoryDefaults.h"
#include "support/ReleaseSite.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using Release = test::ReleaseSite::Release;
using Kind = InstallOutcome::Kind;
using Response = test::LoopbackHttpServer::Response;

// This program is version 1.4 (57). The wall clock runs with the queue's virtual clock.
class FeedUpdateEngineTest : public testing::Test {
 protected:
  // Engines made in one test share the defaults store, the installer, the queue and the site; what
  // an engine remembers only in itself starts afresh with each call.
  std::shared_ptr<FeedUpdateEngine> makeEngine(std::string feed, FeedUpdateEngine::Limits limits = {}) {
    FeedUpdateEngine::Config config{std::move(feed), site_.key.publicKey(), "1.4", "57", downloads_, limits};
    return std::make_shared<FeedUpdateEngine>(std::move(config), defaults_, installer_, &queue_,
                                              [this] { return wallNow(); });
  }
  // The queue counts seconds as a double; the cast brings them to the system clock's own tick so
  // that they can be added to kStart.
  std::chrono::system_clock::time_point wallNow() const {
    return kStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(queue_.now()));
  }
  // Starts the engine with automatic checks off and runs one check the user asked for.
  std::vector<std::string> checkOnce(FeedUpdateEngine& engine) {
    // Must come before start(), which would otherwise schedule an automatic check whose events
    // would mix with those of the requested one.
    defaults_->set(FeedUpdateEngine::kAutoCheckKey, false);
    engine.start(recorder_);
    engine.checkForUpdates();
    waitForCycle(engine);
    return recorder_->events;
  }
  // Returns void because a fatal gtest assertion can only be used in a void function. It ends this
  // helper alone, not the calling test.
  void waitForCycle(FeedUpdateEngine& engine) {
    ASSERT_TRUE(queue_.runUntil([&] { return !engine.checking(); }, 30));
  }
  bool downloadsLeft() const {
    std::error_code ec;
    // A missing directory counts as nothing left. The error_code overloads don't throw, and a
    // directory that cannot be read counts as not empty, so the caller's expectation fails instead
    // of passing unnoticed.
    return fs::exists(downloads_, ec) && !fs::is_empty(downloads_, ec);
  }

  // A fixed start in seconds since the epoch; the tests of the last check date store and compare
  // values relative to it.
  static inline const auto kStart =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
  base::ManualQueue queue_;
  test::TempDir dir_;
  // Not created here, and declared after dir_ because its initialiser uses it.
  fs::path downloads_ = dir_ / "cache" / "updates";
  std::shared_ptr<sim::MemoryDefaults> defaults_ = std::make_shared<sim::MemoryDefaults>();
  std::shared_ptr<test::RecordingInstaller> installer_ = std::make_shared<test::RecordingInstaller>();
  std::shared_ptr<test::RecordingDelegate> recorder_ = std::make_shared<test::RecordingDelegate>();
  test::ReleaseSite site_;
};

TEST_F(FeedUpdateEngineTest, ACheckTheUserAskedForInstallsOnlyAVerifiedStrictlyNewerPackage) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    Release release;
    V events;
    bool installed;
  };
  // 5000 bytes, so the announced sizes 4999 and 5001 below miss the real one by a single byte in
  // either direction.
  const std::string package(5000, 'd');
  // The build number decides, not the version text: build 58 of the same 1.4 is offered to build
  // 57. The two wrong sizes end with 3003, the wrong hash with 3004, and neither gets as far as
  // "installing".
  const Case cases[] = {
      {"newer", {"60", "1.5", package, {}, {}}, {"found 1.5 (60)", "installing 1.5", "finished"}, true},
      {"same version rebuilt",
       {"58", "1.4", package, {}, {}},
       {"found 1.4 (58)", "installing 1.4", "finished"},
       true},
      {"equal", {"57", "1.4", package, {}, {}}, {"none", "finished 1001"}, false},
      {"older", {"40", "1.3", package, {}, {}}, {"none", "finished 1001"}, false},
      {"wrong SHA-256",
       {"60", "1.5", package, test::sha256Hex("other"), {}},
       {"found 1.5 (60)", "finished 3004"},
       false},
      {"larger than announced", {"60", "1.5", package, {}, 4999}, {"found 1.5 (60)", "finished 3003"}, false},
      {"smaller than announced",
       {"60", "1.5", package, {}, 5001},
       {"found 1.5 (60)", "finished 3003"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.publish(c.release);
    recorder_->events.clear();
    // The installer's record grows over the cases, so each one is compared with what was there
    // before it.
    const auto before = installer_->installed();
    // A new engine per case, since one engine does not offer a build again that it has installed,
    // and several cases reuse build 60.
    auto engine = makeEngine(site_.feedAddress());
    EXPECT_EQ(checkOnce(*engine), c.events);
    auto expected = before;
    if (c.installed) expected.push_back(package);
    EXPECT_EQ(installer_->installed(), expected) << "the installer gets exactly the verified bytes";
    EXPECT_FALSE(downloadsLeft()) << "a download that failed its check, or was installed, is deleted";
  }
}

TEST_F(FeedUpdateEngineTest, AFeedThatFailsItsSignatureOrSizeIsNeverReadAndNothingIsFetchedAfterIt) {
  struct Case {
    const char* name;
    std::function<void(test::ReleaseSite&)> spoil;
    std::string finished;
  };
  // The codes tell the causes apart: 3001 when signature and feed don't match, 2003 when the body
  // is too large, 2001 when the server answers with an error status.
  const Case cases[] = {
      {"flipped signature byte",
       [](test::ReleaseSite& s) {
         auto sig = s.key.signatureFile(s.feedDocument({}));
         // Picks a character that surely differs from the present one: 'A' becomes 'B', anything
         // else becomes 'A'.
         sig[5] = sig[5] == 'A' ? 'B' : 'A';
         s.server.serve("/feed.json.sig", Response::ok(sig));
       },
       "finished 3001"},
      {"signed by another key",
       [](test::ReleaseSite& s) {
         test::SigningKey other;
         s.server.serve("/feed.json.sig", Response::ok(other.signatureFile(s.feedDocument({}))));
       },
       "finished 3001"},
      {"feed altered after signing",
       [](test::ReleaseSite& s) {
         auto doc = s.feedDocument({});
         // The replacement has the same length and the old signature stays in place, so only the
         // signature check can notice the change.
         doc.replace(doc.find("1.5"), 3, "9.9");
         s.server.serve("/feed.json", Response::ok(doc));
       },
       "finished 3001"},
      {"oversized body, though signed",
       [](test::ReleaseSite& s) {
         auto doc = s.feedDocument({});
         // Adds 71,680 spaces inside the document. It is signed again below, so the size is the
         // one thing wrong with it.
         doc.insert(doc.size() - 2, ", \"padding\": \"" + std::string(70 * 1024, ' ') + "\"");
         s.server.serve("/feed.json", Response::ok(doc));
         s.server.serve("/feed.json.sig", Response::ok(s.key.signatureFile(doc)));
       },
       "finished 2003"},
      {"no signature", [](test::ReleaseSite& s) { s.server.serve("/feed.json.sig", Response::failing(404)); },
       "finished 2001"},
      {"no feed", [](test::ReleaseSite& s) { s.server.serve("/feed.json", Response::failing(500)); },
       "finished 2001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Publishes again first, so each case spoils an otherwise good release.
    site_.publish({});
    c.spoil(site_);
    recorder_->events.clear();
    auto engine = makeEngine(site_.feedAddress());
    EXPECT_EQ(checkOnce(*engine), std::vector<std::string>{c.finished});
  }
  // Both counts cover the whole loop: none of the spoiled feeds led to a package download or an
  // installation.
  EXPECT_EQ(site_.packageDownloads(), 0);
  EXPECT_TRUE(installer_->installed().empty());
}

TEST_F(FeedUpdateEngineTest, TheInstallersAnswerEndsTheCycle) {
  struct Case {
    const char* name;
    bool fits;
    InstallOutcome outcome;
    std::vector<std::string> events;
    int downloads;
  };
  // In the last case the installer doesn't fit, so the cycle ends with 4001 before the download,
  // and the outcome given there never comes into play.
  const Case cases[] = {
      {"cancelled at the prompt",
       true,
       {Kind::cancelled, ""},
       {"found 1.5 (60)", "installing 1.5", "finished 4007"},
       1},
      {"failed",
       true,
       {Kind::failed, "status 100"},
       {"found 1.5 (60)", "installing 1.5", "finished 4002"},
       1},
      {"no installer fits", false, {Kind::installed, ""}, {"found 1.5 (60)", "finished 4001"}, 0},
  };
  site_.publish({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The site's counter runs on across the cases; only the difference belongs to this one.
    const int before = site_.packageDownloads();
    installer_->answer(c.fits, c.outcome);
    recorder_->events.clear();
    auto engine = makeEngine(site_.feedAddress());
    EXPECT_EQ(checkOnce(*engine), c.events);
    EXPECT_EQ(site_.packageDownloads() - before, c.downloads);
    EXPECT_FALSE(downloadsLeft());
  }
}

TEST_F(FeedUpdateEngineTest, AVersionInstalledInThisRunIsNeitherOfferedNorInstalledAgain) {
  site_.publish({});
  auto engine = makeEngine(site_.feedAddress());
  // Installs build 60. The running program still calls itself build 57, so only the engine's own
  // memory can stop the next check from offering 60 again.
  checkOnce(*engine);
  recorder_->events.clear();
  engine->checkForUpdates();
  waitForCycle(*engine);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"none", "finished 1001"}));
  EXPECT_EQ(site_.packageDownloads(), 1);

  // A build above the installed one must still be offered by the same engine.
  site_.publish({"61", "1.6", "neuer", {}, {}});
  recorder_->events.clear();
  engine->checkForUpdates();
  waitForCycle(*engine);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"found 1.6 (61)", "installing 1.6", "finished"}));
  EXPECT_EQ(installer_->installed().size(), 2u);
}

TEST_F(FeedUpdateEngineTest, ACheckAskedForDuringAnAutomaticOneRunsRightAfterItAndADoubleClickOnce) {
  site_.publish({});
  auto engine = makeEngine(site_.feedAddress());
  engine->start(recorder_);
  queue_.runPending();  // the automatic check at start begins
  ASSERT_TRUE(engine->checking());
  engine->checkForUpdates();
  engine->checkForUpdates();
  // Five events are the automatic check's two and the requested check's three. Waiting for an idle
  // engine alone could stop between the two checks; a second requested run would add further
  // events.
  ASSERT_TRUE(queue_.runUntil([&] { return recorder_->events.size() == 5 && !engine->checking(); }, 30));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"found 1.5 (60)", "finished", "found 1.5 (60)",
                                                         "installing 1.5", "finished"}));

  recorder_->events.clear();
  // Needs a newer build, because this engine has just installed 60 and would answer "none".
  site_.publish({"61", "1.6", "neuer", {}, {}});
  engine->checkForUpdates();
  engine->checkForUpdates();  // while the user's own check runs: nothing more
  waitForCycle(*engine);
  // Gives a wrongly queued second check the chance to begin, so that checking() below would show
  // it.
  queue_.runPending();
  EXPECT_FALSE(engine->checking());
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"found 1.6 (61)", "installing 1.6", "finished"}));
}

TEST_F(FeedUpdateEngineTest, AServerThatNeverAnswersEndsTheCheckAfterTheTimeOut) {
  site_.server.serve("/feed.json", Response::never());
  FeedUpdateEngine::Limits limits;
  // Shortened so that the test doesn't sit through the default time-out. A time-out ends with
  // 2002, apart from the 2001 of an error status.
  limits.feedSeconds = 0.3;
  auto engine = makeEngine(site_.feedAddress(), limits);
  EXPECT_EQ(checkOnce(*engine), std::vector<std::string>{"finished 2002"});
}

TEST_F(FeedUpdateEngineTest, DroppingTheEngineStopsATransferThatWaits) {
  site_.server.serve("/feed.json", Response::never());
  auto engine = makeEngine(site_.feedAddress());  // a minute of time-out
  defaults_->set(FeedUpdateEngine::kAutoCheckKey, false);
  engine->start(recorder_);
  engine->checkForUpdates();
  // Makes sure the transfer is under way before the engine goes; otherwise the reset might find
  // nothing to stop.
  ASSERT_TRUE(site_.server.waitForRequests("/feed.json", 1));
  engine.reset();  // returns within a second, when the transfer next looks at its stop flag
  // Runs whatever the stopped transfer may have left on the queue; none of it may reach the
  // delegate once the engine is gone.
  queue_.runPending();
  EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(FeedUpdateEngineTest, ChecksAtStartWhenNeverCheckedAndThenOnceADay) {
  site_.publish({});
  auto engine = makeEngine(site_.feedAddress());
  engine->start(recorder_);
  EXPECT_EQ(site_.server.requests("/feed.json"), 0) << "not inside start()";
  queue_.runPending();
  waitForCycle(*engine);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"found 1.5 (60)", "finished"}))
      << "an automatic check installs nothing without automatic download";
  EXPECT_EQ(engine->lastCheckDate(), wallNow());
  EXPECT_EQ(site_.packageDownloads(), 0);

  // Goes to one second before the interval ends and then over it, which pins the moment of the
  // second check to the second.
  queue_.advance(FeedUpdateEngine::kCheckInterval - 1);
  EXPECT_EQ(site_.server.requests("/feed.json"), 1);
  queue_.advance(1);
  waitForCycle(*engine);
  EXPECT_EQ(site_.server.requests("/feed.json"), 2);
}

TEST_F(FeedUpdateEngineTest, ChecksAtStartOnlyWhenTheLastCheckIsADayOld) {
  site_.publish({});
  // Stored as a double of seconds since the epoch: kStart less 7200.
  const double twoHoursAgo = std::chrono::duration<double>(kStart.time_since_epoch()).count() - 2 * 3600;
  defaults_->set(FeedUpdateEngine::kLastCheckKey, twoHoursAgo);
  defaults_->set(FeedUpdateEngine::kAutoDownloadKey, true);
  auto engine = makeEngine(site_.feedAddress());
  engine->start(recorder_);
  // With two of 24 hours already gone, the check is due after 22 hours, or 79,200 seconds; at
  // 79,199 there must be no request yet.
  queue_.advance(22 * 3600 - 1);
  EXPECT_EQ(site_.server.requests("/feed.json"), 0);
  queue_.advance(1);
  waitForCycle(*engine);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"found 1.5 (60)", "installing 1.5", "finished"}))
      << "with automatic download on, an automatic check installs";
}

TEST_F(FeedUpdateEngineTest, SwitchingAutomaticChecksOffCancelsTheNextAndOnBringsItBack) {
  site_.publish({});
  auto engine = makeEngine(site_.feedAddress());
  engine->setAutomaticallyChecks(false);
  engine->start(recorder_);
  // Three whole intervals without a request show that start() respects a preference set before it.
  queue_.advance(3 * FeedUpdateEngine::kCheckInterval);
  EXPECT_EQ(site_.server.requests("/feed.json"), 0);
  EXPECT_FALSE(engine->lastCheckDate().has_value());

  engine->setAutomaticallyChecks(true);  // never checked: due at once
  queue_.runPending();
  waitForCycle(*engine);
  EXPECT_EQ(site_.server.requests("/feed.json"), 1);
  engine->setAutomaticallyChecks(false);
  queue_.advance(2 * FeedUpdateEngine::kCheckInterval);
  EXPECT_EQ(site_.server.requests("/feed.json"), 1);
  // Switching off must remove the timer itself, not leave it to fire and do nothing.
  EXPECT_EQ(queue_.pendingTimers(), 0u);
}

TEST_F(FeedUpdateEngineTest, PreferencesAndTheLastCheckLiveInTheDefaultsStore) {
  auto engine = makeEngine(site_.feedAddress());
  // With nothing stored, checks are on and downloads are off.
  EXPECT_TRUE(engine->automaticallyChecks());
  EXPECT_FALSE(engine->automaticallyDownloads());
  engine->setAutomaticallyChecks(false);
  engine->setAutomaticallyDownloads(true);
  // Exact equality also shows that reading the preferences above stored no default values.
  EXPECT_EQ(defaults_->stored(), (DefaultValues{{FeedUpdateEngine::kAutoCheckKey, false},
                                                {FeedUpdateEngine::kAutoDownloadKey, true}}));
  auto again = makeEngine(site_.feedAddress());
  EXPECT_FALSE(again->automaticallyChecks());
  EXPECT_TRUE(again->automaticallyDownloads());

  // A string, a number far beyond what the clock can hold and a boolean each have to read as
  // "never checked".
  for (const DefaultValue& damaged :
       {DefaultValue{std::string("gestern")}, DefaultValue{1e300}, DefaultValue{true}}) {
    defaults_->set(FeedUpdateEngine::kLastCheckKey, damaged);
    EXPECT_FALSE(again->lastCheckDate().has_value());
  }
  // Whole seconds stored as an integer are accepted as well as the double used in another test.
  defaults_->set(FeedUpdateEngine::kLastCheckKey, std::int64_t{1'780'000'000});
  EXPECT_EQ(again->lastCheckDate(), kStart);
}

TEST_F(FeedUpdateEngineTest, WithoutAFeedAddressEverythingIsInert) {
  site_.publish({});
  // A good release is published, yet without an address the engine must make no request, and even
  // the setters must leave the store empty.
  auto engine = makeEngine("");
  EXPECT_FALSE(engine->configured());
  engine->start(recorder_);
  engine->checkForUpdates();
  engine->setAutomaticallyChecks(false);
  engine->setAutomaticallyDownloads(true);
  queue_.advance(2 * FeedUpdateEngine::kCheckInterval);
  EXPECT_FALSE(engine->checking());
  EXPECT_TRUE(recorder_->events.empty());
  EXPECT_TRUE(defaults_->stored().empty());
  EXPECT_EQ(site_.server.requests("/feed.json"), 0);
}

TEST_F(FeedUpdateEngineTest, TheInstalledFeedAddressIsTheFilesFirstLine) {
  const fs::path file = dir_ / "update-feed";
  // The file doesn't exist yet: that gives an empty address, not an error.
  EXPECT_EQ(FeedUpdateEngine::installedFeedAddress(file), "");
  struct Case {
    const char* text;
    const char* address;
  };
  // Spaces around the address and the carriage return are trimmed, and later lines are ignored.
  const Case cases[] = {
      {"https://example.org/feed.json\n", "https://example.org/feed.json"},
      {"  https://example.org/feed.json \r\nsecond line\n", "https://example.org/feed.json"},
      {"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(base::writeFileAtomic(file, base::asBytes(c.text)).ok());
    EXPECT_EQ(FeedUpdateEngine::installedFeedAddress(file), c.address);
  }
}

}  // namespace
}  // namespace orv::platform::linux_
