// The self test's H.264 road and the encoder matrix.

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Numbers.h"
#include "model/WireJson.h"
#include "modes/SelfTest.h"
#include "modes/internal/Encoding.h"
#include "modes/internal/SinkFeed.h"
#include "services/SystemInfo.h"
#include "stream/sender/VideoEncoder.h"

namespace orv::modes::SelfTest {
namespace {

constexpr int kFrames = 30;
constexpr double kDecodeWait = 1.5;  // s, for the decoder to take the frames up

// One configuration of the matrix. The pixel format of the original test frame ('420v'
// 8-bit 4:2:0, 'l10r' 10-bit RGB) becomes the bit depth here: the encoder takes its frames
// in its own 4:2:0 layout (VideoEncoder::inputFormat), as the capture delivers them.
struct MatrixRow {
  std::string_view name;
  std::string_view pixelFormat;
  bool tenBit;
  std::int64_t bitrate;
  int fps;
  bool lowLatency;
  bool maxQuality;
};

constexpr std::array<MatrixRow, 14> kMatrix = {{
    {"Standard", "420v", false, 120000000, 60, false, false},
    {"Standard+LL", "420v", false, 120000000, 60, true, false},
    {"Weich 10bit", "l10r", true, 120000000, 60, false, false},
    {"Weich 10bit+LL", "l10r", true, 120000000, 60, true, false},
    {"Voll 10bit", "l10r", true, 900000000, 30, true, true},
    {"10bit 900M ohne Quality", "l10r", true, 900000000, 30, true, false},
    {"10bit 400M ohne Quality", "l10r", true, 400000000, 30, true, false},
    {"10bit 250M ohne Quality", "l10r", true, 250000000, 30, true, false},
    {"LL 120M 30fps", "l10r", true, 120000000, 30, true, false},
    {"LL 200M 60fps", "l10r", true, 200000000, 60, true, false},
    {"LL 160M 60fps", "l10r", true, 160000000, 60, true, false},
    {"LL 8bit 250M 60fps", "420v", false, 250000000, 60, true, false},
    {"10bit 400M Quality ohne LL", "l10r", true, 400000000, 30, false, true},
    {"10bit 900M Quality ohne LL", "l10r", true, 900000000, 30, false, true},
}};

constexpr int kMatrixWidth = 3840;
constexpr int kMatrixHeight = 2160;
constexpr int kMatrixFrames = 5;

// The separator is added once out has text, so leading empty items leave no trace: "" and "h264"
// give "h264".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

// Runs from codec choice and the Hello round trip to encoder, packet form and decoder. The later
// steps feed on the earlier ones, since the packets encoded here are what gets parsed and decoded,
// so a missing encoder or an unreadable first packet ends the test at once with false.
bool h264Test(SuiteHost& host) {
  CheckReport report(host.printer());
  const model::DeviceInfo c = services::SystemInfo::deviceInfo("alt");

  // Works on a copy of the card and changes only its decoder list, so the three results differ for
  // no other reason.
  auto choice = [&c](std::optional<std::vector<std::string>> decoders) {
    model::DeviceInfo card = c;
    card.decoders = std::move(decoders);
    return model::chooseVideoCodec(card);
  };
  const model::VideoCodec c1 = choice(std::vector<std::string>{"h264"});
  const model::VideoCodec c2 = choice(std::vector<std::string>{"hevc", "h264"});
  // No list at all is a case of its own, distinct from a list without HEVC: it is expected to
  // yield HEVC, whereas a list holding just "h264" must yield H.264.
  const model::VideoCodec c3 = choice(std::nullopt);
  report.check(
      "Codec-Wahl",
      c1 == model::VideoCodec::h264 && c2 == model::VideoCodec::hevc && c3 == model::VideoCodec::hevc,
      "alt→" + std::string(c1.rawValue()) + ", neu→" + std::string(c2.rawValue()) + ", ohne Angabe→" +
          std::string(c3.rawValue()));

  {
    model::control::Hello hello;
    hello.info = c;
    hello.info.decoders = std::vector<std::string>{"h264"};
    hello.intent = model::Intent::push;
    hello.known = true;
    auto text = model::encodeControl(hello);
    auto back = text ? model::decodeControl(base::asBytes(*text)) : std::nullopt;
    if (back && std::holds_alternative<model::control::Hello>(*back)) {
      // decoders is compared as a whole, so an absent list, a different order or an extra entry
      // all count as a mismatch.
      const auto& decoders = std::get<model::control::Hello>(*back).info.decoders;
      report.check("Decoder-Liste im Hello", decoders == std::vector<std::string>{"h264"}, "");
    }
  }

  // Printed and not checked: the list informs the reader and cannot change the pass flag.
  report.print(
      checkLine(true, "Hardware-Decoder hier", joined(services::SystemInfo::hardwareDecoders(), ", ")));

  auto encoder = stream::VideoEncoder::create(
      internal::encoderParams(model::VideoCodec::h264, static_cast<int>(model::kH264MaxWidth),
                              static_cast<int>(model::kH264MaxHeight), true, 60000000, 60, true, false));
  if (!encoder) {
    report.check("H.264-Encoder 4K", false, "");
    return false;
  }
  auto [packets, msPerFrame] = internal::encodeSynthetic(*encoder, kFrames, host.clock());
  const std::size_t sets = packets.empty() ? 0 : packets[0].parameterSets.size();
  // The count is compared first, so packets[0] is never touched when the encoder delivered
  // nothing. One packet is expected for each of the 30 frames, the first must be a keyframe, and
  // it must carry two parameter sets, SPS and PPS.
  report.check("H.264-Encoder 4K", packets.size() == kFrames && packets[0].keyframe && sets == 2,
               std::to_string(packets.size()) + " Pakete, " + base::formatFixed(msPerFrame, 1) +
                   " ms/Bild, " + std::to_string(sets) + " Parametersätze (SPS/PPS)");

  std::optional<model::VideoPacket> parsed;
  if (!packets.empty()) {
    // A failed serialization leaves parsed empty, just as a failed parse does, so both end in the
    // same failed check below.
    if (auto body = packets[0].serialize(); body.ok()) parsed = model::VideoPacket::parse(*body);
  }
  if (!parsed) {
    report.check("H.264-Paketformat", false, "");
    return false;
  }
  report.check(
      "H.264-Paketformat",
      parsed->codec == model::VideoCodec::h264 && parsed->keyframe && parsed->data == packets[0].data, "");

  // The decoder gets the serialized bodies, not the packet objects, so this step covers the packet
  // form for all frames and not just the first. The pause comes before the shown count is read,
  // because frames that appear later would not be counted.
  internal::SinkFeed feed;
  for (const auto& packet : packets) {
    if (auto body = packet.serialize(); body.ok()) feed.hand(*body);
  }
  feed.drain();
  host.sleep(kDecodeWait);
  report.check("H.264-Decoder", decoded(feed.layer(), feed.shown(), packets.size()),
               layerDetail(feed.layer(), feed.shown(), "Bilder"));
  return report.passed();
}

// The matrix informs and does not judge: a configuration that fails gets its line and the loop
// goes on to the next one, which is why the return value is constant.
int encoderMatrix(const LinePrinter& print) {
  for (const MatrixRow& row : kMatrix) {
    auto encoder = stream::VideoEncoder::create(
        internal::encoderParams(model::VideoCodec::hevc, kMatrixWidth, kMatrixHeight, row.tenBit, row.bitrate,
                                row.fps, row.lowLatency, row.maxQuality));
    media::FramePtr frame;
    // The frame needs the encoder's own input format, so it can be made only once the encoder
    // exists. Running out of memory is caught and handled like a missing session, which keeps one
    // line per configuration.
    if (encoder) {
      try {
        frame = media::makeFrame(kMatrixWidth, kMatrixHeight, encoder->inputFormat());
      } catch (const std::bad_alloc&) {
        frame = nullptr;
      }
    }
    if (!encoder || !frame) {
      print(checkLine(false, row.name, "Session nicht erstellt"));
      continue;
    }
    std::atomic<int> ok = 0, failed = 0;
    // The conditional selects the counter itself, so a packet raises ok and an empty result raises
    // failed. The counters are atomic so that the callback may run on another thread.
    encoder->onPacket = [&](std::optional<model::VideoPacket> packet) { (packet ? ok : failed) += 1; };
    // The same frame is submitted five times; the content plays no part, only whether each call
    // yields a packet.
    for (int i = 0; i < kMatrixFrames; ++i) encoder->encode(frame);
    // Invalidate before reading: the error and both counts are taken only after the encoder has
    // been shut down.
    encoder->invalidate();
    // The status is the encoder's own text for the last failure ("0" while none failed).
    const auto error = encoder->lastError();
    // All five frames must have produced a packet. Four packets and one failure print a failed
    // line with "ok=4 fehler=1".
    print(checkLine(ok == kMatrixFrames, row.name,
                    "ok=" + std::to_string(ok.load()) + " fehler=" + std::to_string(failed.load()) +
                        " status=" + (error ? error->text : std::string("0"))));
  }
  return 0;
}

}  // namespace orv::modes::SelfTest
