/*
 * Builds encoder settings, and times a synthetic run whose packets arrive through a callback that
 * appends to a local list.
 */
#include "modes/internal/Encoding.h"

#include <mutex>

#include "modes/SyntheticFrames.h"

namespace orv::modes::internal {

stream::VideoEncoder::Params encoderParams(model::VideoCodec codec, int width, int height, bool tenBit,
                                           std::int64_t bitrate, int fps, bool lowLatency, bool maxQuality) {
  stream::VideoEncoder::Params p;
  p.width = width;
  p.height = height;
  p.tenBit = tenBit;
  p.bitrate = bitrate;
  p.fps = fps;
  p.lowLatency = lowLatency;
  p.maxQuality = maxQuality;
  p.codec = codec;
  return p;
}

EncodedFrames encodeSynthetic(stream::VideoEncoder& encoder, int count, base::Clock& clock) {
  // The encoder delivers on its own thread; the list is read once invalidate() returned.
  std::mutex mutex;
  EncodedFrames out;
  encoder.onPacket = [&](std::optional<model::VideoPacket> packet) {
    if (!packet) return;
    std::lock_guard lock(mutex);
    out.packets.push_back(std::move(*packet));
  };
  // Made before the clock starts, so drawing the pictures is not counted in the time.
  auto frames = syntheticFrames(encoder.width(), encoder.height(), encoder.inputFormat(), count);
  const double t0 = clock.now();
  for (auto& frame : frames) encoder.encode(std::move(frame));
  encoder.invalidate();
  const double t1 = clock.now();
  // The callback refers to locals of this function, so it must be gone before they are.
  encoder.onPacket = nullptr;
  // Divides by the count asked for, even if fewer frames could be built: 0.6 s for 30 frames gives
  // 20 ms.
  out.msPerFrame = (t1 - t0) * 1000 / count;
  std::lock_guard lock(mutex);
  return out;
}

}  // namespace orv::modes::internal
