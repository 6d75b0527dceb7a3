/*
 * Exercises the store for this computer's identity key and its trusted peers against real files in
 * a temporary directory. A typical test opens a Trust, changes it, and opens a second one on the
 * same directory to see what reached the disk. Others prepare damaged files, wide permissions or
 * an unusable path first and check what opening makes of them. The log is captured, because the
 * messages are part of the expected behaviour, and change notices wait on a main queue that the
 * tests run by hand.
 */
#include "link/Trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

using test::card;

namespace fs = std::filesystem;
using base::Bytes;

// One fill byte makes a recognisable key of 32 bytes; different fills give different keys.
Bytes key(std::uint8_t fill) { return Bytes(32, fill); }

// Keeps the permission bits only: a regular file's 0100600 becomes 0600. If stat fails, the test
// is marked as failed and the zeroed struct gives 0.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A directory is listed in no particular order, so the names are sorted to make them comparable.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TrustTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    facilities_->systemLog = log_;
    services::Log::setFile(temp_ / "log" / "Orvelline.log");
  }
  // Runs what is still queued. The Trust objects of the test body are gone by then, so a queued
  // notice must not depend on its store being alive.
  void TearDown() override { (*main_).runPending(); }

  std::string logText() {
    std::string all;
    for (const auto& line : log_->lines()) all += line + "\n";
    return all;
  }

  test::ScopedMainQueue main_;
  test::TempDir temp_;
  // Neither this directory nor its parent exists at the start; opening the store has to create
  // both.
  fs::path dir_ = temp_ / "data" / "orvelline";
  std::shared_ptr<platform::sim::CapturedSystemLog> log_ =
      std::make_shared<platform::sim::CapturedSystemLog>();
};

TEST_F(TrustTest, IdentityAndPeersSurviveReopeningWithOwnerOnlyModes) {
  PublicKey identity;
  std::vector<TrustedPeer> peers;
  {
    Trust trust(dir_);
    identity = trust.identity().publicKey();
    trust.add(key(1), card("A-1", "Büro"));
    trust.add(key(2), card("B-2", "Küche"));
    peers = trust.peers();
  }
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(dir_ / "identity.key"), 0600u);
  EXPECT_EQ(modeOf(dir_ / "trusted.json"), 0600u);
  // The file is the bare key without any header or encoding, which is why its size alone can
  // reveal damage.
  EXPECT_EQ(fs::file_size(dir_ / "identity.key"), 32u);
  // Only the two files and the lock: no temporary is left behind.
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"identity.key", "trusted.json", "trusted.json.lock"}));

  Trust again(dir_);
  EXPECT_EQ(again.identity().publicKey(), identity);
  EXPECT_EQ(again.peers(), peers);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].name, "Büro");
  EXPECT_EQ(peers[1].model, "Mac14,2");
  // The stored date has to be close to now; a mix-up of the 1970 and 2001 epochs would be off by
  // 31 years.
  auto age = std::chrono::system_clock::now() - peers[1].added;
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
  EXPECT_NE(logText().find("Gekoppelt mit Küche"), std::string::npos);

  // The file form: an array of objects with the five keys, the key in Base64 and the
  // date in seconds since 2001.
  auto json = nlohmann::json::parse(*base::readTextFile(dir_ / "trusted.json", 1 << 20));
  ASSERT_TRUE(json.is_array());
  EXPECT_EQ(json[0]["id"], "A-1");
  EXPECT_EQ(json[0]["key"], base::encodeBase64(key(1)));
  double seconds = json[1]["added"].get<double>();
  // 978307200 is the seconds from 1970 to 2001: 31 years with 8 leap days are 11323 days of 86400
  // seconds. The comparison allows a millisecond for rounding.
  double expected = std::chrono::duration<double>(peers[1].added.time_since_epoch()).count() - 978307200.0;
  EXPECT_NEAR(seconds, expected, 1e-3);
}

// A directory or key file that others may read (a copy that kept its modes, one made by
// hand) becomes owner-only when the store opens it, keeps its key, and the log says so.
TEST_F(TrustTest, OpeningMakesAWiderDirectoryAndIdentityOwnerOnly) {
  struct Case {
    const char* name;
    unsigned dirMode, keyMode;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"both wide",
       0755,
       0644,
       {"(Modus 0755), jetzt nur für den Besitzer (0700)",
        "(Modus 0644), jetzt nur für den Besitzer (0600)"}},
      {"key readable by the group", 0700, 0640, {"identity.key war für andere zugänglich (Modus 0640)"}},
      {"directory writable by all", 0777, 0600, {"orvelline war für andere zugänglich (Modus 0777)"}},
      {"owner-only already", 0700, 0600, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new directory and a new identity, so modes from the case before
    // cannot carry over.
    fs::remove_all(dir_);
    PublicKey identity;
    {
      Trust first(dir_);
      identity = first.identity().publicKey();
    }
    // The modes are widened after the first store is closed, since opening is what narrows them
    // again.
    ASSERT_EQ(::chmod(dir_.c_str(), c.dirMode), 0);
    ASSERT_EQ(::chmod((dir_ / "identity.key").c_str(), c.keyMode), 0);
    // Drops the messages from creating the store, so that only the second opening is judged.
    log_->clear();

    Trust again(dir_);
    EXPECT_EQ(again.identity().publicKey(), identity);
    EXPECT_EQ(modeOf(dir_), 0700u);
    EXPECT_EQ(modeOf(dir_ / "identity.key"), 0600u);
    std::string logged = logText();
    for (const auto& text : c.logged) EXPECT_NE(logged.find(text), std::string::npos) << logged;
    if (c.logged.empty()) {
      EXPECT_EQ(logged.find("zugänglich"), std::string::npos) << logged;
    }
  }
}

TEST_F(TrustTest, AddingKeepsOneEntryPerIdAndPerKey) {
  // The list goes from A, B to B, A when A gets key 3, then to A, C when C takes over key 2. An
  // add removes entries that share its id or its key, and appends the new one.
  Trust trust(dir_);
  trust.add(key(1), card("A", "a"));
  trust.add(key(2), card("B", "b"));
  trust.add(key(3), card("A", "a2"));  // A's new key: replaces A, goes to the end
  auto peers = trust.peers();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].id, "B");
  EXPECT_EQ(peers[1].id, "A");
  EXPECT_EQ(peers[1].key, key(3));

  trust.add(key(2), card("C", "c"));  // B's key now belongs to C: B goes
  peers = trust.peers();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].id, "A");
  EXPECT_EQ(peers[1].id, "C");

  struct Case {
    Bytes key;
    const char* id;
    bool trusted;
  };
  // Key and id must belong to the same entry: key 3 and id C are both known, but not together. A's
  // replaced key 1 no longer counts, and an empty key matches nothing.
  const Case cases[] = {
      {key(3), "A", true},  {key(2), "C", true},   {key(3), "C", false},
      {key(1), "A", false}, {Bytes{}, "A", false}, {key(9), "Z", false},
  };
  for (const Case& c : cases) {
    // An empty key has no first byte to read, so it is labelled 0.
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.key.empty() ? 0 : c.key[0]));
    EXPECT_EQ(trust.isTrusted(c.key, c.id), c.trusted);
  }
  // A peer that presented no key is not trusted, even under a known id.
  EXPECT_FALSE(trust.isTrusted(std::optional<PublicKey>(), "A"));
  EXPECT_TRUE(trust.knows("A"));  // whatever key is presented
  EXPECT_FALSE(trust.knows("B"));

  trust.remove("A");
  EXPECT_FALSE(trust.knows("A"));
  // Read by a new store, so the removal has reached the file and C alone is left.
  EXPECT_EQ(Trust(dir_).peers().size(), 1u);
}

// Finds the one file whose name starts with the prefix and ".damaged-"; rfind from position 0 is a
// starts-with test. What follows varies and is not checked. With no match the path is empty and
// the count fails the test.
fs::path onlyAside(const fs::path& dir, const std::string& prefix) {
  fs::path found;
  int count = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(prefix + ".damaged-", 0) == 0) {
      found = e.path();
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << prefix;
  return found;
}

TEST_F(TrustTest, ADamagedIdentityIsKeptAsideAndReplaced) {
  // One byte short, one too many, and an empty file: anything but exactly 32 bytes counts as
  // damaged.
  for (std::size_t size : {31u, 33u, 0u}) {
    SCOPED_TRACE(size);
    // A directory of its own for each size, so that onlyAside finds a single file.
    test::TempDir temp;
    fs::path dir = temp / "t";
    fs::create_directories(dir);
    Bytes damaged(size, 0xAB);
    ASSERT_TRUE(base::writeFileAtomic(dir / "identity.key", damaged).ok());
    log_->clear();
    Trust trust(dir);
    // The limit of 64 lies above 32, so a file that is too long would be read whole and fail the
    // comparison.
    auto stored = base::readFile(dir / "identity.key", 64);
    ASSERT_TRUE(stored.ok());
    SecretKey raw = trust.identity().rawPrivate();
    EXPECT_EQ(*stored, Bytes(raw.view().begin(), raw.view().end()));
    EXPECT_EQ(*base::readFile(onlyAside(dir, "identity.key"), 64), damaged);
    std::string log = logText();
    EXPECT_NE(log.find("identity.key ist beschädigt"), std::string::npos) << log;
    // The new private key appears nowhere in the log.
    EXPECT_EQ(log.find(base::toHex(raw.view())), std::string::npos);
    // The log is searched for both text forms of the key, hexadecimal above and Base64 here.
    EXPECT_EQ(log.find(base::encodeBase64(raw.view())), std::string::npos);
    // The next start uses the key that was saved.
    EXPECT_EQ(Trust(dir).identity().publicKey(), trust.identity().publicKey());
  }
}

TEST_F(TrustTest, ADamagedListIsKeptAsideAndTheNextChangeStartsAfresh) {
  fs::create_directories(dir_);
  // One entry lacks "added": the whole file is refused.
  std::string damaged =
      R"([{"id":"A","key":")" + base::encodeBase64(key(1)) +
      R"(","name":"a","model":"m","added":1.5},{"id":"B","key":"AA==","name":"b","model":"m"}])";
  ASSERT_TRUE(base::writeFileAtomic(dir_ / "trusted.json", base::asBytes(damaged)).ok());
  Trust trust(dir_);
  // Entry A is complete but is not rescued: the list is taken whole or not at all.
  EXPECT_TRUE(trust.peers().empty());
  fs::path aside = onlyAside(dir_, "trusted.json");
  EXPECT_EQ(*base::readTextFile(aside, 1 << 20), damaged);
  EXPECT_NE(logText().find("trusted.json ist beschädigt"), std::string::npos);

  trust.add(key(7), card("C", "c"));
  auto reread = Trust(dir_).peers();
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_EQ(reread[0].id, "C");
  EXPECT_EQ(*base::readTextFile(aside, 1 << 20), damaged);  // still there, untouched
}

TEST_F(TrustTest, TwoWritersInARowKeepBothPeers) {
  Trust first(dir_);
  Trust second(dir_);  // opened before the first one writes: its list is empty
  EXPECT_EQ(first.identity().publicKey(), second.identity().publicKey());
  first.add(key(1), card("A", "a"));
  // The second store's own list is still empty. Writing just that plus B would wipe out A, so an
  // add must start from what the file holds now.
  second.add(key(2), card("B", "b"));
  auto peers = Trust(dir_).peers();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].id, "A");
  EXPECT_EQ(peers[1].id, "B");
  // The second store took A into its memory too, not only into the file.
  EXPECT_EQ(second.peers(), peers);
}

TEST_F(TrustTest, OnChangeRunsOnTheMainQueueAlsoWhenSavingFails) {
  // A trust directory below a regular file can be neither created nor written.
  std::ofstream(temp_ / "file") << "x";
  // Opening does not fail: the store goes on with a key that exists in memory only, and logs that
  // it could not be saved.
  Trust trust(temp_ / "file" / "trust");
  EXPECT_NE(logText().find("Schlüssel konnte nicht gespeichert werden"), std::string::npos);
  int changes = 0;
  trust.onChange = [&] { ++changes; };
  trust.add(key(1), card("A", "a"));
  EXPECT_NE(logText().find("Gekoppelte Macs konnten nicht gespeichert werden"), std::string::npos);
  EXPECT_TRUE(trust.knows("A"));  // memory keeps the change
  EXPECT_EQ(changes, 0);          // not synchronously
  (*main_).runPending();
  EXPECT_EQ(changes, 1);
  // A removal gives notice in the same way, again only once the queue runs.
  trust.remove("A");
  (*main_).runPending();
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(trust.knows("A"));
}

TEST_F(TrustTest, TheDirectoryComesFromTheTrustDirSetting) {
  test::ScopedEnv data("XDG_DATA_HOME", (temp_ / "xdg").string());
  auto& defaults = *platform::facilities().defaults;
  defaults.remove("trustDir");
  // Without the setting, the directory is "orvelline" below the XDG data directory.
  EXPECT_EQ(Trust::standardDirectory(), temp_ / "xdg" / "orvelline");
  defaults.set("trustDir", std::string((temp_ / "elsewhere").string()));
  // The setting is used exactly as given, with no "orvelline" appended.
  EXPECT_EQ(Trust::standardDirectory(), temp_ / "elsewhere");
  defaults.remove("trustDir");
}

}  // namespace
}  // namespace orv::link
