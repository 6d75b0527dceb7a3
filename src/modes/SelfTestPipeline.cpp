// The self test's encoder, packet-form, loopback and system checks.

#include <string>
#include <vector>

#include "base/Numbers.h"
#include "modes/SelfTest.h"
#include "modes/internal/Encoding.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"
#include "stream/sender/VideoEncoder.h"

namespace orv::modes::SelfTest {
namespace {

constexpr int kFrames = 30;
constexpr int kWidth = 5120;
constexpr int kHeight = 2880;

// Equal means the same number of sets, in the same order, with the same bytes.
bool sameSets(const std::vector<base::Bytes>& a, const std::vector<base::Bytes>& b) { return a == b; }

}  // namespace

// Turns the callback-driven loopback into a blocking call. The local loop holds the running object
// until await returns, and the wait also keeps the captured references valid.
LoopResult loopback(SuiteHost& host, std::vector<model::VideoPacket> packets) {
  LoopResult result;
  std::shared_ptr<Loopback> loop;
  host.await([&](std::function<void()> done) {
    Loopback::Options options;
    options.timers = &host.timers();
    loop = Loopback::start(std::move(packets), std::move(options), [&result, done](LoopResult r) {
      // The result must be stored before done is called, since done releases the waiting thread,
      // which then returns it.
      result = std::move(r);
      done();
    });
  });
  return result;
}

// The return value says only whether an encoder existed. Failed checks are recorded in the report
// and still return true, so the suite carries on.
bool pipelineChecks(SuiteHost& host, CheckReport& report) {
  auto encoder = stream::VideoEncoder::create(
      internal::encoderParams(model::VideoCodec::hevc, kWidth, kHeight, false, 120000000, 60, true, false));
  if (!encoder) {
    report.check("HEVC-Encoder 5K", false, "");
    return false;
  }
  {
    auto [packets, msPerFrame] = internal::encodeSynthetic(*encoder, kFrames, host.clock());
    const bool key = !packets.empty() && packets[0].keyframe;
    const std::size_t sets = packets.empty() ? 0 : packets[0].parameterSets.size();
    // Only the packet count decides this check; the keyframe flag and the number of parameter sets
    // are printed for information.
    report.check("HEVC-Encoder 5K", packets.size() == kFrames,
                 std::to_string(packets.size()) + " Pakete, " + base::formatFixed(msPerFrame, 1) +
                     " ms/Bild, Keyframe: " + (key ? "ja" : "nein") + ", " + std::to_string(sets) +
                     " Parametersätze");

    bool formatOK = false;
    if (!packets.empty()) {
      // first refers into packets, so it must not be used after the packets are moved into the
      // loopback below.
      const model::VideoPacket& first = packets[0];
      auto body = first.serialize();
      auto parsed = body.ok() ? model::VideoPacket::parse(*body) : std::nullopt;
      formatOK = parsed && parsed->keyframe && parsed->data == first.data &&
                 sameSets(parsed->parameterSets, first.parameterSets);
    }
    report.check("Paketformat", formatOK, "");

    // Counted before the move, because packets can no longer be relied on for its size afterwards.
    const int sent = static_cast<int>(packets.size());
    const LoopResult r = loopback(host, std::move(packets));
    // Passing takes all three: every video packet, the full number of cursor messages and the
    // control message. With 30 packets sent, 29 received is a failure.
    report.check("Netzwerk-Loopback unter Last (4 Threads)",
                 r.video == sent &&
                     r.cursorMsgs == Loopback::kCursorSenders * Loopback::kCursorMessagesEach && r.control,
                 std::to_string(r.video) + "/" + std::to_string(sent) + " Videopakete, " +
                     std::to_string(r.cursorMsgs) +
                     "/2000 Zeiger-Nachrichten, Control: " + boolText(r.control));
    report.check("Decoder", r.decodeOK, r.decodeDetail);
  }
  return true;
}

void systemChecks(CheckReport& report) {
  const float b = services::SystemControl::brightness();
  const float v = services::SystemControl::volume();
  // Both ends of the range are valid readings. A negative value fails, and so does NaN, for which
  // the comparisons are false.
  report.check("Helligkeit/Lautstärke lesen", b >= 0 && b <= 1 && v >= 0 && v <= 1,
               "Helligkeit " + base::formatFixed(b, 2) + ", Lautstärke " + base::formatFixed(v, 2));
  const model::DeviceInfo d = services::SystemInfo::deviceInfo("x");
  // Only a positive panel width is required; the other fields are printed for the reader.
  report.check("Geräteinfo", d.panelWidth > 0,
               d.name + " · " + d.modelName + " · " + d.model + " · " + std::to_string(d.panelWidth) + "x" +
                   std::to_string(d.panelHeight));
}

}  // namespace orv::modes::SelfTest
