// Received video frame bodies through the sink into FFmpeg's real decoders, as the
// displaying side meets them. The input is up to 8 bodies, each behind a 2-byte
// little-endian length (the last may be cut short); they go through one sink in order,
// each decoded before the next. Memory and time per input stay bounded: the decoder takes
// pictures of at most 1280 x 720 and one slice thread.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/ManualQueue.h"
#include "platform/Facilities.h"
#include "platform/linux/FfmpegVideoDecoding.h"
#include "services/Log.h"
#include "stream/receiver/VideoSink.h"

namespace {

using namespace orv;

class DroppedSystemLog final : public platform::SystemLog {
 public:
  void write(std::string_view) override {}
};

std::shared_ptr<platform::linux_::FfmpegVideoDecoding> decoding() {
  static auto d = [] {
    platform::facilities().systemLog = std::make_shared<DroppedSystemLog>();
    services::Log::setFile("/dev/null");
    return std::make_shared<platform::linux_::FfmpegVideoDecoding>(
        platform::linux_::FfmpegVideoDecoding::Options{
            .probeHardware = false, .threads = 1, .maxPixels = 1280 * 720});
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto queue = std::make_shared<base::ManualQueue>();
  auto sink = stream::VideoSink::create(decoding(), *queue, queue);
  auto& layer = dynamic_cast<platform::linux_::FfmpegDecodingLayer&>(sink->layer());
  std::size_t shown = 0;
  sink->onShown = [&](double) { ++shown; };
  std::size_t at = 0;
  for (int n = 0; n < 8 && size - at >= 2; ++n) {
    std::size_t length = std::size_t{data[at]} | (std::size_t{data[at + 1]} << 8);
    at += 2;
    length = std::min(length, size - at);
    sink->handle(base::ByteView(data + at, length));
    at += length;
    queue->runPending();
    layer.waitUntilIdle();
    // What the layer holds stays within its bound whatever came in.
    if (layer.waitingSamples() > stream::VideoSink::kMaxWaitingSamples + 1) std::abort();
  }
  if (shown > 8) std::abort();
  if (auto picture = sink->pictures()->take()) {
    if (static_cast<std::int64_t>(picture->width) * picture->height > 1280 * 720) std::abort();
  }
  return 0;
}
