/*
 * Runs the JSON-backed settings store against real files in a temporary directory and compares
 * what the store returns, what the file holds and what reaches the captured system log. Tests
 * write through one store and read back through a fresh one or by parsing the file, so a value
 * held only in memory is caught. Damaged input is planted straight into the file, past the store.
 * The last test forks two writers to show that merging also holds between processes.
 */
#include "platform/linux/JsonFileDefaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

using nlohmann::json;

class JsonFileDefaultsTest : public testing::Test {
 protected:
  test::ScopedFacilities facilities_;  // puts the log back after the test
  void SetUp() override {
    systemLog_ = std::make_shared<sim::CapturedSystemLog>();
    facilities_->systemLog = systemLog_;
  }

  // Parses with exceptions off, so damaged text gives a discarded value and a missing file gives
  // null. Neither equals an object that a test expects, so both show up as a failed comparison
  // instead of an exception.
  json fileJson() const {
    auto text = base::readTextFile(file_, 1 << 20);
    return text ? json::parse(*text, nullptr, false) : json();
  }
  std::string fileText() const { return base::readTextFile(file_, 1 << 20).valueOr("<missing>"); }
  // ASSERT_TRUE leaves only this helper: a failed write marks the test as failed, but the caller
  // carries on.
  void writeFile(std::string_view text) const {
    base::ensureDirectory(file_.parent_path()).ok();
    ASSERT_TRUE(base::writeFileAtomic(file_, base::asBytes(text)).ok());
  }
  // The directory iterator throws if the folder does not exist, so call this only after something
  // has been written there.
  std::vector<std::filesystem::path> keptAside() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
      if (entry.path().filename().string().starts_with("defaults.json.damaged-"))
        found.push_back(entry.path());
    }
    return found;
  }

  test::TempDir dir_;
  // Built from dir_, so it has to stay declared after it. The two folders are missing at first,
  // and a store has to create them before its first write can land.
  std::filesystem::path file_ = dir_ / "config" / "orvelline" / "defaults.json";
  std::shared_ptr<sim::CapturedSystemLog> systemLog_;
};

TEST_F(JsonFileDefaultsTest, ValuesOfEveryTypeSurviveANewStoreAndFallbacksAreNeverWritten) {
  {
    // The block ends this store's life before the file is examined, so what the second store
    // returns can only come from disk.
    JsonFileDefaults store(file_);
    store.registerDefaults({{"edgeSwitch", true}, {"audioRoute", std::string("remote")}});
    EXPECT_FALSE(std::filesystem::exists(file_)) << "registering or reading must not create the file";
    EXPECT_TRUE(store.boolValue("edgeSwitch"));
    store.set("lowLatency", true);
    store.set("count", std::int64_t{-7});
    store.set("level", 0.25);
    store.set("lastPeerName", std::string("Büro \"2\""));
    store.set("lastPeerIDs", std::vector<std::string>{"P", "Q"});
    store.set("gone", std::string("x"));
    store.remove("gone");
  }
  EXPECT_EQ(fileJson(), json::parse(R"({"lowLatency": true, "count": -7, "level": 0.25,
                                        "lastPeerName": "Büro \"2\"", "lastPeerIDs": ["P", "Q"]})"));
  // Masked to the permission bits, this is mode 0600: the owner reads and writes, nobody else has
  // access.
  EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  JsonFileDefaults again(file_);
  EXPECT_TRUE(again.boolValue("lowLatency"));
  EXPECT_EQ(again.value("count"), DefaultValue(std::int64_t{-7}));
  EXPECT_EQ(again.value("level"), DefaultValue(0.25));
  EXPECT_EQ(again.stringValue("lastPeerName"), "Büro \"2\"");
  EXPECT_EQ(again.stringList("lastPeerIDs"), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(again.value("gone"), std::nullopt);
  EXPECT_EQ(again.value("edgeSwitch"), std::nullopt)
      << "fallbacks belong to the process that registered them";
}

// Another process's keys survive our writes, and values we cannot represent are kept as
// they are in the file.
TEST_F(JsonFileDefaultsTest, AWriteMergesIntoWhatTheFileHoldsNow) {
  // Both stores open before the file exists. The second must still see a key the first writes
  // later, and the first one's write of "c" must not drop the "b" added in between.
  JsonFileDefaults first(file_);
  JsonFileDefaults second(file_);
  first.set("a", std::string("1"));
  EXPECT_EQ(second.stringValue("a"), "1");
  second.set("b", std::string("2"));
  first.set("c", std::string("3"));
  EXPECT_EQ(fileJson(), json::parse(R"({"a": "1", "b": "2", "c": "3"})"));
  EXPECT_EQ(first.stringValue("b"), "2") << "a write also refreshes what the store reads";

  writeFile(R"({"odd": {"nested": [1, null]}, "mixed": ["x", 1], "none": null, "keep": "k"})");
  JsonFileDefaults third(file_);
  // A nested object reads as absent, and a list with a number in it reads as an empty string list.
  // The write of "new" must still leave both in the file unchanged.
  EXPECT_EQ(third.value("odd"), std::nullopt);
  EXPECT_EQ(third.stringList("mixed"), std::vector<std::string>{});
  third.set("new", false);
  EXPECT_EQ(fileJson(), json::parse(R"({"odd": {"nested": [1, null]}, "mixed": ["x", 1], "none": null,
                                        "keep": "k", "new": false})"));
}

TEST_F(JsonFileDefaultsTest, ADamagedFileIsKeptAsideReportedAndReplacedByTheNextWrite) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"not JSON", "{\"lowLatency\": tru"},          {"not an object", "[\"lowLatency\"]"},     {"empty", ""},
      {"invalid UTF-8", "{\"name\": \"\xff\xfe\"}"}, {"too large", std::string(5u << 20, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away the file set aside by the previous case, since the count below must be exactly
    // one.
    std::filesystem::remove_all(file_.parent_path());
    systemLog_->clear();
    writeFile(c.content);

    JsonFileDefaults store(file_);
    EXPECT_FALSE(store.boolValue("lowLatency"));
    ASSERT_EQ(keptAside().size(), 1u);
    // The largest case is 5 MiB, so this read allows 6 MiB; the 1 MiB limit in fileJson would be
    // too small.
    EXPECT_EQ(base::readTextFile(keptAside()[0], 6u << 20).valueOr("<unreadable>"), c.content);
    ASSERT_EQ(systemLog_->lines().size(), 1u);
    EXPECT_NE(systemLog_->lines()[0].find("beschädigt"), std::string::npos) << systemLog_->lines()[0];
    EXPECT_NE(systemLog_->lines()[0].find(keptAside()[0].string()), std::string::npos);

    // The store stays usable after damage: the file then holds the new key alone, with nothing
    // recovered from the damaged text.
    store.set("edgeSide", std::string("right"));
    EXPECT_EQ(fileJson(), json::parse(R"({"edgeSide": "right"})"));
  }
}

// Damage that appears while the program runs: the next write keeps it aside and writes
// what this process knew, plus the new value.
TEST_F(JsonFileDefaultsTest, DamageFoundByAWriteKeepsWhatTheStoreKnew) {
  JsonFileDefaults store(file_);
  store.set("a", std::string("1"));
  // This wipes "a" from the disk but not from the store, which has it from its own write.
  writeFile("garbage");
  store.set("b", std::string("2"));
  EXPECT_EQ(fileJson(), json::parse(R"({"a": "1", "b": "2"})"));
  ASSERT_EQ(keptAside().size(), 1u);
  EXPECT_EQ(base::readTextFile(keptAside()[0], 100).valueOr(""), "garbage");
}

TEST_F(JsonFileDefaultsTest, NumbersAreWrittenAndReadTheSameUnderAGermanLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer returned here.
  // The skip below needs no restore, as a failed setlocale changes nothing.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup)";
  {
    JsonFileDefaults store(file_);
    store.set("level", 0.5);
  }
  JsonFileDefaults again(file_);
  // German writes the decimal separator as a comma, so number code that follows the locale would
  // produce 0,5 or stop reading at the point. One half is exact in binary, so plain equality
  // works.
  EXPECT_EQ(again.value("level"), DefaultValue(0.5));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(fileText().find("0.5"), std::string::npos) << fileText();
}

TEST_F(JsonFileDefaultsTest, TheFileIsNamedByTheEnvironment) {
  Environment env;
  env.vars["ORV_DEFAULTS_FILE"] = "/tmp/x/store.json";
  EXPECT_EQ(JsonFileDefaults::standardFile(env), "/tmp/x/store.json");
  test::ScopedEnv config("XDG_CONFIG_HOME", "/home/u/.cfg");
  EXPECT_EQ(JsonFileDefaults::standardFile(Environment{}), "/home/u/.cfg/orvelline/defaults.json");
}

// Two processes write different keys at the same time, each through its own store: the
// file lock and the read-merge-write keep every key of both.
TEST_F(JsonFileDefaultsTest, TwoProcessesWritingAtOnceLoseNoKey) {
  constexpr int kKeys = 40;
  // A starting gate: both children block in read, and closing the last write end gives them end of
  // file together, so their writes can overlap. Each child closes its inherited write end first,
  // or its own copy would keep the read waiting.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      ::close(start[1]);
      char byte;
      (void)::read(start[0], &byte, 1);  // returns when the parent closes its end
      // Opened after the fork, so each process has its own store. The child later leaves through
      // _exit, which skips destructors, so it does not delete the temporary directory the parent
      // still uses.
      JsonFileDefaults store(file_);
      for (int i = 0; i < kKeys; ++i)
        store.set("p" + std::to_string(p) + "-" + std::to_string(i), std::int64_t{i});
      ::_exit(0);
    }
  }
  ::close(start[0]);
  ::close(start[1]);  // both children start now
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  JsonFileDefaults store(file_);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
      EXPECT_EQ(store.value(key), DefaultValue(std::int64_t{i})) << key;
    }
  }
  // 40 keys from each process make 80; the count also shows that nothing else was added.
  EXPECT_EQ(fileJson().size(), 2u * kKeys);
}

}  // namespace
}  // namespace orv::platform::linux_
