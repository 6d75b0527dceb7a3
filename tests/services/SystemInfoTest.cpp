#include "services/SystemInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "SimSet.h"

namespace orv::services {
namespace {

using Values = platform::sim::SimMachineFacts::Values;

class SystemInfoTest : public testing::Test {
 protected:
  test::SimSet sim;
};

TEST_F(SystemInfoTest, InstallIDIsCreatedOnceAsAnUpperCaseUUID) {
  std::string id = SystemInfo::installID();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << id;
  EXPECT_EQ(SystemInfo::installID(), id);
  EXPECT_EQ(sim.defaults->stringValue("installID"), id);
  // A stored id is returned as it is.
  sim.defaults->set("installID", std::string("8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A"));
  EXPECT_EQ(SystemInfo::installID(), "8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A");
}

TEST_F(SystemInfoTest, ThreadsAskingFirstAtOnceGetOneID) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    sim.defaults->remove("installID");
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        seen[static_cast<std::size_t>(t)] = SystemInfo::installID();
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u) << "round " << round;
    EXPECT_EQ(sim.defaults->stringValue("installID"), seen[0]);
  }
}

TEST_F(SystemInfoTest, VersionTextHasTheBuildInParenthesesWhenThereIsOne) {
  EXPECT_EQ(SystemInfo::versionText("2.0", ""), "2.0");
  EXPECT_EQ(SystemInfo::versionText("2.0", "15"), "2.0 (15)");
  EXPECT_EQ(SystemInfo::versionText("", ""), "0.1");
  EXPECT_EQ(SystemInfo::appVersion(), SystemInfo::versionText(ORV_APP_VERSION, ORV_APP_BUILD));
}

TEST_F(SystemInfoTest, ModelAndNamesFallBackInOrder) {
  struct Case {
    const char* name;
    Values values;
    std::string model, marketing, computer;
  };
  const Case cases[] = {
      {"firmware name without its trailing zero bytes",
       {"MacBookPro18,1", std::string("MacBook Pro (14-inch, 2021)\0\0", 29), "Annas Rechner", "anna"},
       "MacBookPro18,1", "MacBook Pro (14-inch, 2021)", "Annas Rechner"},
      {"only zero bytes fall through to the table",
       {"iMac20,2", std::string("\0\0\0", 3), std::nullopt, "atelier"},
       "iMac20,2", "iMac (Retina 5K, 27-inch, 2020)", "atelier"},
      {"no firmware name: the table", {"iMacPro1,1", std::nullopt, "", "host"}, "iMacPro1,1", "iMac Pro (2017)",
       "host"},
      {"nothing known", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Mac", "Mac", "localhost"},
      {"model text ends at its first zero byte; bad UTF-8 is replaced",
       {std::string("Gerät\xff\0rest", 11), "ThinkPad X1 Carbon Gen 9", "B\xc3\xbcro", "b"},
       "Gerät\xEF\xBF\xBD", "ThinkPad X1 Carbon Gen 9", "Büro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.machine->set(c.values);
    EXPECT_EQ(SystemInfo::hwModel(), c.model);
    EXPECT_EQ(SystemInfo::marketingName(), c.marketing);
    EXPECT_EQ(SystemInfo::computerName(), c.computer);
  }
}

TEST_F(SystemInfoTest, HevcOnlyWhenDecodedInHardware) {
  EXPECT_EQ(SystemInfo::hardwareDecoders(), (std::vector<std::string>{"h264"}));
  sim.decoders->setHevc(true);
  EXPECT_EQ(SystemInfo::hardwareDecoders(), (std::vector<std::string>{"hevc", "h264"}));
}

}  // namespace
}  // namespace orv::services
