/*
 * Checks how the updater passes preferences to an update engine and turns the engine's reports
 * into observable fields and log lines. The first tests use a simulated engine, whose state they
 * set, whose reports they trigger and whose counters they read. The later ones use the real feed
 * engine against a loopback server, where a test publishes a feed, starts a check and runs the
 * main queue until the engine is idle. An updater has to be started before it copies the engine's
 * state or writes preferences to it. What was logged is read from a captured system log.
 */
#include "app/Updater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Facilities.h"
#include "platform/linux/FeedUpdateEngine.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimUpdateEngine.h"
#include "services/Log.h"
#include "support/ReleaseSite.h"
#include "support/TestSupport.h"

namespace orv::app {
namespace {

using platform::UpdateError;
using platform::UpdateItem;
using platform::sim::SimUpdateEngine;
namespace code = platform::update_error;
using Response = test::LoopbackHttpServer::Response;

class UpdaterTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    // The facility set and the fixture share this one log, so the tests can read what was written
    // through the facilities.
    facilities_->systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
  }
  // What the updater logged, without the system log's prefix.
  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    // Cuts the 11 characters of the prefix off without comparing them; a line shorter than that
    // would make substr throw.
    for (const auto& line : systemLog_->lines())
      lines.push_back(line.substr(std::string("Orvelline: ").size()));
    return lines;
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
};

TEST_F(UpdaterTest, ShortFormsAndOlderVersions) {
  // The version is what stands before the blank. Without a blank the whole text is kept, and with
  // nothing before it the result is empty.
  EXPECT_EQ(Updater::shortForm("1.4 (57)"), "1.4");
  EXPECT_EQ(Updater::shortForm("1.4"), "1.4");
  EXPECT_EQ(Updater::shortForm(""), "");
  EXPECT_EQ(Updater::shortForm(" (57)"), "");

  // The parts are compared as numbers: 10 is more than 9, so 1.10 is newer than 1.9, where a
  // comparison of the texts would say the opposite. A peer without a version does not count as
  // older.
  struct Case {
    const char* peer;
    const char* own;
    bool older;
  };
  const Case cases[] = {
      {"1.3 (40)", "1.4 (57)", true}, {"1.4 (12)", "1.4 (57)", false},  // build numbers do not count
      {"", "1.4 (57)", false},        {"1.10", "1.9", false},           // 1.10 is the newer one
      {"1.9", "1.10", true},          {"1.5 (1)", "1.4 (57)", false},
      {" (57)", "1.4 (57)", false},  // nothing before the blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " against " + c.own);
    EXPECT_EQ(Updater::isOlder(c.peer, c.own), c.older);
  }
  // With one argument the comparison is against this program's own version, and equal is not
  // older.
  EXPECT_FALSE(Updater::isOlder(Updater::shortVersion())) << "this program is not older than itself";
}

TEST_F(UpdaterTest, StartCopiesTheEnginesStateWithoutWritingItBack) {
  auto engine = std::make_shared<SimUpdateEngine>(true);
  // Both values are the opposite of what the updater's fields hold before the start, so the copy
  // can be seen.
  engine->autoCheck = false;
  engine->autoDownload = true;
  engine->lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
  auto updater = std::make_shared<Updater>(engine);
  EXPECT_TRUE(updater->autoCheck.get());
  EXPECT_FALSE(updater->autoInstall.get());

  updater->start();
  updater->start();  // once
  EXPECT_EQ(engine->starts, 1);
  EXPECT_FALSE(updater->autoCheck.get());
  EXPECT_TRUE(updater->autoInstall.get());
  EXPECT_EQ(updater->lastCheck.get(), engine->lastCheck);
  // Setting a field normally writes through to the engine; the copy made by start() must not.
  EXPECT_EQ(engine->writes, 0);
}

TEST_F(UpdaterTest, BothPreferencesWriteThroughOnlyOnceStartedAndOnlyWhenTheyDiffer) {
  // Starting from on and off, the second case changes both and so writes twice. The third sets
  // what the engine already holds and writes nothing. In the first the fields change, but the
  // engine keeps its values.
  struct Case {
    const char* name;
    bool started;
    bool autoCheck;
    bool autoInstall;
    int writes;
    bool engineAutoCheck;
    bool engineAutoDownload;
  };
  // The engine starts out with checks on and download off.
  const Case cases[] = {
      {"before start", false, false, true, 0, true, false},
      {"started, both changed", true, false, true, 2, false, true},
      {"started, the values it holds", true, true, false, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = std::make_shared<SimUpdateEngine>(true);
    auto updater = std::make_shared<Updater>(engine);
    if (c.started) updater->start();
    updater->autoCheck.set(c.autoCheck);
    updater->autoInstall.set(c.autoInstall);
    EXPECT_EQ(updater->autoCheck.get(), c.autoCheck) << "the field keeps the user's choice";
    EXPECT_EQ(updater->autoInstall.get(), c.autoInstall);
    EXPECT_EQ(engine->writes, c.writes);
    EXPECT_EQ(engine->autoCheck, c.engineAutoCheck);
    EXPECT_EQ(engine->autoDownload, c.engineAutoDownload);
  }

  // Without an engine the calls must do nothing harmful, and the field still takes the new value.
  Updater withoutEngine(nullptr);
  withoutEngine.start();
  withoutEngine.autoCheck.set(false);
  withoutEngine.check();
  EXPECT_FALSE(withoutEngine.autoCheck.get());
}

TEST_F(UpdaterTest, ReportsSetTheFieldsAndLogAllButNoUpdateAndCancel) {
  auto engine = std::make_shared<SimUpdateEngine>(true);
  auto updater = std::make_shared<Updater>(engine);
  updater->start();
  std::vector<std::optional<std::string>> shown;
  // The subscriber is called at once with the current value, which is why the list begins with an
  // empty entry. The report of the installation adds none, since the version stays 1.5.
  auto watching = updater->availableVersion.subscribe([&](const auto& v) { shown.push_back(v); });

  engine->reportFound({"60", "1.5", ""});
  engine->reportInstalling({"60", "1.5", ""});
  // Set before the report, because the updater takes the time over when a check finishes.
  engine->lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
  engine->reportFinished(std::nullopt);
  EXPECT_EQ(updater->lastCheck.get(), engine->lastCheck);
  engine->reportNone();
  EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{std::nullopt, "1.5", std::nullopt}))
      << "a check that finds nothing after one that found an update clears it";

  // Finding nothing and being cancelled are ordinary ends of a check, so neither leaves a line in
  // the log.
  for (std::int64_t quiet : {code::noUpdate, code::cancelled})
    engine->reportFinished(UpdateError{code::kDomain, quiet, "leise"});
  engine->reportFinished(
      UpdateError{code::kDomain, code::badSignature, "Die Signatur des Update-Feeds ist ungültig"});
  EXPECT_EQ(
      logged(),
      (std::vector<std::string>{
          "Update gefunden: 1.5 (60)",
          "Update wird installiert: 1.5",
          "Update-Suche fehlgeschlagen: orvelline.update 3001 Die Signatur des Update-Feeds ist ungültig",
      }));
}

TEST_F(UpdaterTest, WithoutAFeedCheckOnlyBringsTheProgramToTheFront) {
  auto engine = std::make_shared<SimUpdateEngine>(false);
  auto updater = std::make_shared<Updater>(engine);
  int activated = 0;
  updater->activate = [&] { ++activated; };
  updater->start();
  updater->check();
  updater->autoCheck.set(false);
  EXPECT_EQ(activated, 1);
  // None of the counters can be negative, so a sum of 0 shows that the start, the check and the
  // changed preference all stayed away from the engine.
  EXPECT_EQ(engine->starts + engine->checks + engine->writes, 0);
  EXPECT_FALSE(updater->lastCheck.get().has_value());
  EXPECT_FALSE(updater->availableVersion.get().has_value());

  EXPECT_FALSE(Updater::configured()) << "the sim set has no feed";
  auto set = platform::makeSimFacilities();
  set.updates = std::make_shared<SimUpdateEngine>(true);
  // The new set replaces the whole current one, so the captured log has to be carried over.
  // configured() is static and goes by the set in force, not by an updater made earlier.
  set.systemLog = systemLog_;
  test::ScopedFacilities withFeed(std::move(set));
  EXPECT_TRUE(Updater::configured());
}

// The updater on the real engine, against a release site on loopback. This program is
// 1.4 (57); automatic checks are off, so that only check() fetches.
class UpdaterOnAFeedTest : public UpdaterTest {
 protected:
  std::shared_ptr<Updater> makeUpdater(std::string feed, double feedSeconds = 60) {
    // Has to be stored before the engine starts, or an automatic check could fetch the feed before
    // the test has published it.
    defaults_->set(platform::linux_::FeedUpdateEngine::kAutoCheckKey, false);
    platform::linux_::FeedUpdateEngine::Config config{
        std::move(feed), site_.key.publicKey(), "1.4", "57", dir_ / "updates", {}};
    config.limits.feedSeconds = feedSeconds;
    engine_ = std::make_shared<platform::linux_::FeedUpdateEngine>(std::move(config), defaults_, installer_);
    auto updater = std::make_shared<Updater>(engine_);
    updater->start();
    return updater;
  }
  // check() only begins the work; the queue has to run until the engine is idle. That includes a
  // download, so the log is complete afterwards. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void check(Updater& updater) {
    updater.check();
    ASSERT_TRUE(queue_->runUntil([&] { return !engine_->checking(); }, 30));
  }

  test::ScopedMainQueue queue_;
  std::shared_ptr<platform::sim::MemoryDefaults> defaults_ =
      std::make_shared<platform::sim::MemoryDefaults>();
  std::shared_ptr<test::RecordingInstaller> installer_ = std::make_shared<test::RecordingInstaller>();
  std::shared_ptr<platform::linux_::FeedUpdateEngine> engine_;
  test::ReleaseSite site_;
};

TEST_F(UpdaterOnAFeedTest, ANewerSignedFeedShowsTheUpdateAndTheNextEqualOneClearsIt) {
  installer_->answer(false, {});  // found and shown; this installation cannot install it
  auto updater = makeUpdater(site_.feedAddress());
  site_.publish({"60", "1.5", "paket", {}, {}});
  check(*updater);
  EXPECT_EQ(updater->availableVersion.get(), "1.5");
  ASSERT_FALSE(logged().empty());
  EXPECT_EQ(logged().front(), "Update gefunden: 1.5 (60)");
  EXPECT_TRUE(updater->lastCheck.get().has_value());

  // Build 57 and version 1.4 are this program's own, so the feed offers nothing newer and the
  // version shown before is taken back.
  site_.publish({"57", "1.4", "paket", {}, {}});
  check(*updater);
  EXPECT_FALSE(updater->availableVersion.get().has_value());
  // Both lines come from the first check: the update found, and after it one more for the
  // installation that was not possible.
  EXPECT_EQ(logged().size(), 2u) << "no update is not logged";
}

TEST_F(UpdaterOnAFeedTest, RefusedFeedsShowNothingAndInstallNothing) {
  struct Case {
    const char* name;
    std::function<void(test::ReleaseSite&)> publish;
    std::string logged;  // "" for nothing
  };
  const Case cases[] = {
      {"flipped signature byte",
       [](test::ReleaseSite& s) {
         s.publish({});
         auto sig = s.key.signatureFile(s.feedDocument({}));
         // The first character changes whatever it was: an A becomes B, anything else becomes A.
         // The feed itself stays as published, so only the signature can be at fault.
         sig[0] = sig[0] == 'A' ? 'B' : 'A';
         s.server.serve("/feed.json.sig", Response::ok(sig));
       },
       "Update-Suche fehlgeschlagen: orvelline.update 3001 Die Signatur des Update-Feeds ist ungültig"},
      {"older version",
       [](test::ReleaseSite& s) {
         // The feed is properly signed but offers less than 1.4, which counts as no update and not
         // as an error.
         s.publish({"40", "1.3", "paket", {}, {}});
       },
       ""},
      {"oversized body",
       [](test::ReleaseSite& s) {
         s.publish({});
         // 66561 bytes, 1025 more than the limit of 65536. The blanks do not match the published
         // signature either, yet the size is what gets reported, so it is checked first.
         s.server.serve("/feed.json", Response::ok(std::string(65 * 1024 + 1, ' ')));
       },
       "Update-Suche fehlgeschlagen: orvelline.update 2003 Der Update-Feed ist größer als 65536 Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the site are shared by all cases, so the lines of the case before have to go.
    systemLog_->clear();
    auto updater = makeUpdater(site_.feedAddress());
    c.publish(site_);
    check(*updater);
    EXPECT_FALSE(updater->availableVersion.get().has_value());
    EXPECT_EQ(logged(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
  }
  // Counted over all three cases: a refused feed must not even lead to a download.
  EXPECT_EQ(site_.packageDownloads(), 0);
  EXPECT_TRUE(installer_->installed().empty());
}

TEST_F(UpdaterOnAFeedTest, APackageWithTheWrongChecksumIsDeletedAndNeverInstalled) {
  auto updater = makeUpdater(site_.feedAddress());
  // The feed is signed and newer, but names the checksum of other contents than the "paket" it
  // serves. Only the check of the downloaded file can notice that.
  site_.publish({"60", "1.5", "paket", test::sha256Hex("anderes paket"), {}});
  check(*updater);
  // The update stays on show although its package was refused.
  EXPECT_EQ(updater->availableVersion.get(), "1.5");
  EXPECT_EQ(logged(),
            (std::vector<std::string>{
                "Update gefunden: 1.5 (60)",
                "Update-Suche fehlgeschlagen: orvelline.update 3004 Die Prüfsumme des Pakets stimmt nicht",
            }));
  // The package was fetched once, so the empty directory below means that it was deleted, not that
  // it never arrived.
  EXPECT_EQ(site_.packageDownloads(), 1);
  EXPECT_TRUE(installer_->installed().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "updates"));
}

TEST_F(UpdaterOnAFeedTest, AServerThatNeverAnswersEndsTheCheckWithAnErrorAfterTheTimeOut) {
  site_.server.serve("/feed.json", Response::never());
  // 0.3 s in place of the usual 60, so that the test does not wait a minute for the time-out.
  auto updater = makeUpdater(site_.feedAddress(), 0.3);
  check(*updater);
  ASSERT_EQ(logged().size(), 1u);
  // Only the domain and the code are compared, not the text that follows them.
  EXPECT_TRUE(logged()[0].starts_with("Update-Suche fehlgeschlagen: orvelline.update 2002 ")) << logged()[0];
  // A check that failed counts as a check, so its time is recorded too.
  EXPECT_TRUE(updater->lastCheck.get().has_value());
  EXPECT_FALSE(updater->availableVersion.get().has_value());
}

TEST_F(UpdaterOnAFeedTest, WithNoFeedConfiguredEveryOperationIsInert) {
  site_.publish({});
  // An empty address means that there is no feed, although the site would have one to offer.
  auto updater = makeUpdater("");
  updater->autoCheck.set(true);
  updater->autoInstall.set(true);
  check(*updater);
  // With automatic checks on and a feed, three intervals would have brought requests.
  queue_->advance(3 * platform::linux_::FeedUpdateEngine::kCheckInterval);
  EXPECT_EQ(site_.server.requests("/feed.json"), 0);
  // The stored value is still the false from makeUpdater: switching the checks on above must not
  // have reached the defaults.
  EXPECT_EQ(defaults_->stored(),
            (platform::DefaultValues{{platform::linux_::FeedUpdateEngine::kAutoCheckKey, false}}))
      << "only what the test itself wrote";
  EXPECT_FALSE(updater->lastCheck.get().has_value());
  EXPECT_FALSE(updater->availableVersion.get().has_value());
  EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace orv::app
