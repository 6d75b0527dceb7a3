// The self test's encoder, packet-form, loopback and system checks.

#include <mutex>
#include <string>
#include <vector>

#include "base/Numbers.h"
#include "modes/SelfTest.h"
#include "modes/SyntheticFrames.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"
#include "stream/sender/VideoEncoder.h"

namespace orv::modes::SelfTest {
namespace {

constexpr int kFrames = 30;
constexpr int kWidth = 5120;
constexpr int kHeight = 2880;

// The packets an encoder delivers on its own thread, in arrival order; empty results are
// not kept.
class PacketList {
 public:
  void add(std::optional<model::VideoPacket> packet) {
    if (!packet) return;
    std::lock_guard lock(mutex_);
    packets_.push_back(std::move(*packet));
  }
  std::vector<model::VideoPacket> take() {
    std::lock_guard lock(mutex_);
    return std::move(packets_);
  }

 private:
  std::mutex mutex_;
  std::vector<model::VideoPacket> packets_;
};

bool sameSets(const std::vector<base::Bytes>& a, const std::vector<base::Bytes>& b) { return a == b; }

}  // namespace

LoopResult loopback(SuiteHost& host, std::vector<model::VideoPacket> packets) {
  LoopResult result;
  std::shared_ptr<Loopback> loop;
  host.await([&](std::function<void()> done) {
    Loopback::Options options;
    options.timers = &host.timers();
    loop = Loopback::start(std::move(packets), std::move(options), [&result, done](LoopResult r) {
      result = std::move(r);
      done();
    });
  });
  return result;
}

bool pipelineChecks(SuiteHost& host, CheckReport& report) {
  stream::VideoEncoder::Params params;
  params.width = kWidth;
  params.height = kHeight;
  params.tenBit = false;
  params.bitrate = 120000000;
  params.fps = 60;
  params.lowLatency = true;
  params.maxQuality = false;
  params.codec = model::VideoCodec::hevc;
  auto encoder = stream::VideoEncoder::create(params);
  if (!encoder) {
    report.check("HEVC-Encoder 5K", false, "");
    return false;
  }
  PacketList list;
  encoder->onPacket = [&list](std::optional<model::VideoPacket> packet) { list.add(std::move(packet)); };
  {
    auto frames = syntheticFrames(kWidth, kHeight, encoder->inputFormat(), kFrames);
    const double t0 = host.clock().now();
    for (auto& frame : frames) encoder->encode(std::move(frame));
    encoder->invalidate();
    const double t1 = host.clock().now();
    std::vector<model::VideoPacket> packets = list.take();
    const bool key = !packets.empty() && packets[0].keyframe;
    const std::size_t sets = packets.empty() ? 0 : packets[0].parameterSets.size();
    report.check(
        "HEVC-Encoder 5K", packets.size() == kFrames,
        std::to_string(packets.size()) + " Pakete, " + base::formatFixed((t1 - t0) * 1000 / kFrames, 1) +
            " ms/Bild, Keyframe: " + (key ? "ja" : "nein") + ", " + std::to_string(sets) + " Parametersätze");

    bool formatOK = false;
    if (!packets.empty()) {
      const model::VideoPacket& first = packets[0];
      auto body = first.serialize();
      auto parsed = body.ok() ? model::VideoPacket::parse(*body) : std::nullopt;
      formatOK = parsed && parsed->keyframe && parsed->data == first.data &&
                 sameSets(parsed->parameterSets, first.parameterSets);
    }
    report.check("Paketformat", formatOK, "");

    const int sent = static_cast<int>(packets.size());
    const LoopResult r = loopback(host, std::move(packets));
    report.check("Netzwerk-Loopback unter Last (4 Threads)",
                 r.video == sent &&
                     r.cursorMsgs == Loopback::kCursorSenders * Loopback::kCursorMessagesEach && r.control,
                 std::to_string(r.video) + "/" + std::to_string(sent) + " Videopakete, " +
                     std::to_string(r.cursorMsgs) +
                     "/2000 Zeiger-Nachrichten, Control: " + boolText(r.control));
  }
  return true;
}

void systemChecks(CheckReport& report) {
  const float b = services::SystemControl::brightness();
  const float v = services::SystemControl::volume();
  report.check("Helligkeit/Lautstärke lesen", b >= 0 && b <= 1 && v >= 0 && v <= 1,
               "Helligkeit " + base::formatFixed(b, 2) + ", Lautstärke " + base::formatFixed(v, 2));
  const model::DeviceInfo d = services::SystemInfo::deviceInfo("x");
  report.check("Geräteinfo", d.panelWidth > 0,
               d.name + " · " + d.modelName + " · " + d.model + " · " + std::to_string(d.panelWidth) + "x" +
                   std::to_string(d.panelHeight));
}

}  // namespace orv::modes::SelfTest
