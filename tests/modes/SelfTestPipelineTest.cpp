// The encoder, packet-form, loopback and system checks, on a scripted compression.

#include <gtest/gtest.h>

#include "SelfTestFixture.h"
#include "modes/SelfTest.h"

namespace orv::modes::SelfTest {
namespace {

// Follows one stream through the pipeline checks: encoded packets go through the packet form and
// the network loopback to the decoder, and each stage prints a line. The later stages work with
// the packets the encoder delivered, so a lost frame lowers their counts without failing them.
// pipelineChecks() returns false when no encoder session could be made; a failed check alone shows
// in the lines and still returns true. The last test reads the system checks, which need no
// stream.
class SelfTestPipelineTest : public test::SelfTestFixture {};

TEST_F(SelfTestPipelineTest, ThirtyPacketsTravelTheLoopback) {
  ASSERT_TRUE(pipelineChecks(host, report));
  // The clock is the manual queue's, which stands still while the encoder runs.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "✅ HEVC-Encoder 5K 30 Pakete, 0.0 ms/Bild, Keyframe: ja, 3 Parametersätze",
                         "✅ Paketformat ",
                         "✅ Netzwerk-Loopback unter Last (4 Threads) 30/30 Videopakete, 2000/2000 "
                         "Zeiger-Nachrichten, Control: true",
                         "✅ Decoder Layer-Status 1, 30 Bilder an Decoder übergeben",
                     }));
  EXPECT_TRUE(report.passed());
  // The wait ends early once everything has arrived; the test without packets below shows the
  // other end of the range.
  EXPECT_LT(host.lastAwait(), Loopback::kLimitSeconds)
      << "all packets arrived: the loopback ended after 1.5 s";
}

TEST_F(SelfTestPipelineTest, AFailedFrameFailsTheEncoderCheckOnly) {
  // One of 30 frames is lost, which leaves 29. The loopback expects those 29, not 30, and the
  // keyframe is frame 0, so the later checks pass.
  compression->failFrame = 7;
  ASSERT_TRUE(pipelineChecks(host, report));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "❌ HEVC-Encoder 5K 29 Pakete, 0.0 ms/Bild, Keyframe: ja, 3 Parametersätze",
                         "✅ Paketformat ",
                         "✅ Netzwerk-Loopback unter Last (4 Threads) 29/29 Videopakete, 2000/2000 "
                         "Zeiger-Nachrichten, Control: true",
                         "✅ Decoder Layer-Status 1, 29 Bilder an Decoder übergeben",
                     }));
}

TEST_F(SelfTestPipelineTest, WithoutPacketsThePacketFormFailsAndTheLoopbackWaitsItsLimit) {
  compression->failAll = true;
  ASSERT_TRUE(pipelineChecks(host, report));
  // The loopback passes with 0 of 0 packets, as its pointer and control messages still arrive. The
  // decoder check passes too: its layer got no sample and so did not fail, which leaves it at
  // status 0.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "❌ HEVC-Encoder 5K 0 Pakete, 0.0 ms/Bild, Keyframe: nein, 0 Parametersätze",
                         "❌ Paketformat ",
                         "✅ Netzwerk-Loopback unter Last (4 Threads) 0/0 Videopakete, 2000/2000 "
                         "Zeiger-Nachrichten, Control: true",
                         "✅ Decoder Layer-Status 0, 0 Bilder an Decoder übergeben",
                     }));
  // With no video packet to complete the transfer, the loopback runs to its full limit and then
  // waits the delay for the result.
  EXPECT_GE(host.lastAwait(), Loopback::kLimitSeconds + Loopback::kResultDelay);
}

TEST_F(SelfTestPipelineTest, ADecoderFailureFailsTheDecoderCheckWithItsText) {
  // The 30th sample makes the layer fail, after the encoder and the loopback have passed, so just
  // one check fails.
  decoding->failAfter = 29;
  ASSERT_TRUE(pipelineChecks(host, report));
  EXPECT_EQ(failed(),
            (std::vector<std::string>{"❌ Decoder Layer-Status 2, 30 Bilder an Decoder übergeben, Fehler: "
                                      "decode: Invalid data found when processing input"}));
}

TEST_F(SelfTestPipelineTest, WithoutAnEncoderTheRunEndsWithStatusOne) {
  compression->refuse = [](const auto&, const auto&) { return true; };
  EXPECT_FALSE(pipelineChecks(host, report));
  EXPECT_EQ(lines(), (std::vector<std::string>{"❌ HEVC-Encoder 5K "}));

  // A second host starts without lines, while the refusal set above still holds. The suite stops
  // after the encoder line, prints its verdict and returns 1; no H.264 or system check follows.
  test::ManualSuiteHost whole(*main);
  EXPECT_EQ(runSuite(whole, {"--selftest", "--no-display"}), 1);
  EXPECT_EQ(whole.lines(), (std::vector<std::string>{"❌ HEVC-Encoder 5K ", "\nFEHLER GEFUNDEN"}));
}

TEST_F(SelfTestPipelineTest, SystemChecksReadLevelsAndTheCard) {
  // Prints through the fixture's report into its host, with levels and device card taken from the
  // simulated facilities.
  systemChecks(report);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"✅ Helligkeit/Lautstärke lesen Helligkeit 0.50, Lautstärke 0.50",
                                      "✅ Geräteinfo Simulierter Rechner · Mac · SimMachine1,1 · 3024x1964"}));
}

}  // namespace
}  // namespace orv::modes::SelfTest
