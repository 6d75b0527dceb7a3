// The whole suite in its order, with a fault in one place.

#include <gtest/gtest.h>

#include "SelfTestFixture.h"
#include "modes/SelfTest.h"

namespace orv::modes::SelfTest {
namespace {

// Runs the suite from its command-line flags to the closing verdict and checks the exit status,
// the order of the checks and which of them fail. Each test puts at most one fault into the
// simulated facilities before the run, so a failed line can be traced to it. Details such as times
// vary in interest here, so the order test reduces the lines to bare check names first.
class SelfTestSuiteTest : public test::SelfTestFixture {
 protected:
  // Each printed line as the one of `checkNames` it names (mark and detail cut off), or as
  // it stands.
  std::vector<std::string> names(const std::vector<std::string>& checkNames) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      // Kept whole unless a name matches below, so an unexpected line or the verdict shows up in
      // the comparison.
      out.push_back(line);
      for (const auto& name : checkNames) {
        const auto blank = line.find(' ');
        // The blank after the name makes the match exact: "Decoder" must not match "Decoder-Liste
        // im Hello". The text before the first blank is the mark and is skipped.
        if (blank != std::string::npos && line.compare(blank + 1, name.size() + 1, name + " ") == 0) {
          out.back() = name;
        }
      }
    }
    return out;
  }
};

TEST_F(SelfTestSuiteTest, ADisplaySystemThatRefusesFailsTheRunButEveryOtherCheckRuns) {
  displays->setVirtualFailure(platform::sim::VirtualFailure::refuse);
  EXPECT_EQ(runSuite(host, {"--selftest"}), 1);
  auto all = lines();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], "❌ Virtuelles Display erstellt id=0");
  EXPECT_EQ(all[1], "❌ Zwei virtuelle Displays erstellt ");
  EXPECT_EQ(all[2].rfind("✅ HEVC-Encoder 5K ", 0), 0u) << all[2];
  EXPECT_EQ(all.back(), "\nFEHLER GEFUNDEN");
  // Only the two creations fail. The verdict line does not begin with the failure mark and is not
  // counted.
  EXPECT_EQ(failed().size(), 2u) << testing::PrintToString(all);
}

TEST_F(SelfTestSuiteTest, WithoutDisplaysTheEncoderComesFirstAndAllPass) {
  // The flags stand in the other order than in the pipeline test; their position makes no
  // difference.
  EXPECT_EQ(runSuite(host, {"--no-display", "--selftest"}), 0);
  const std::vector<std::string> order = {"HEVC-Encoder 5K",
                                          "Paketformat",
                                          "Netzwerk-Loopback unter Last (4 Threads)",
                                          "Decoder",
                                          "Codec-Wahl",
                                          "Decoder-Liste im Hello",
                                          "Hardware-Decoder hier",
                                          "H.264-Encoder 4K",
                                          "H.264-Paketformat",
                                          "H.264-Decoder",
                                          "Helligkeit/Lautstärke lesen",
                                          "Geräteinfo"};
  auto expected = order;
  expected.push_back("\nALLE TESTS BESTANDEN");
  EXPECT_EQ(names(order), expected);
  EXPECT_TRUE(failed().empty());
}

// A failed H.264 road clears the suite's flag, though its own lines are all it prints.
TEST_F(SelfTestSuiteTest, AFailedH264CheckFailsTheSuite) {
  // Only H.264 sessions are refused. If HEVC were refused too, the suite would end at its first
  // encoder check and never reach the H.264 part.
  compression->refuse = [](const platform::CompressionSpec& spec, const platform::CompressionProperties&) {
    return spec.codec == media::VideoCodec::h264;
  };
  EXPECT_EQ(runSuite(host, {"--no-display"}), 1);
  EXPECT_EQ(failed(), (std::vector<std::string>{"❌ H.264-Encoder 4K "}));
  EXPECT_EQ(lines().back(), "\nFEHLER GEFUNDEN");
}

}  // namespace
}  // namespace orv::modes::SelfTest
