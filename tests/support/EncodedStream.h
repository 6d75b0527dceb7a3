#pragma once
// A stream as the sender makes it: the moving test pattern, converted as the capture
// converts it and encoded by VideoEncoder with libx264 or libx265 in software, one packet
// per frame. For the tests and benchmarks of the receiving side (they link the sender's
// library and the Linux backends).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "media/NalUnits.h"
#include "media/PixelConvert.h"
#include "model/VideoPacket.h"
#include "platform/linux/FfmpegVideoCompression.h"
#include "stream/sender/VideoEncoder.h"
#include "support/TestPattern.h"

namespace orv::test {

struct EncodedStream {
  std::vector<model::VideoPacket> packets;
  std::vector<media::FramePtr> sources;  // the encoder's input, frame by frame
};

// `frames` frames of width x height; keyframes at the first and at every index in
// `keyAt`; the bit rate the sender's safe encoder uses unless given. No packets mean the
// encoder failed. Without `keepSources` the encoder's input is not kept (long streams).
inline EncodedStream encodeStream(model::VideoCodec codec, int width, int height, int frames,
                                  std::vector<int> keyAt = {}, std::int64_t bitrate = 0,
                                  bool keepSources = true) {
  auto compression = std::make_shared<platform::linux_::FfmpegVideoCompression>(
      platform::linux_::FfmpegVideoCompression::Options{.probeHardware = false});
  stream::VideoEncoder::Params p;
  p.width = width;
  p.height = height;
  p.codec = codec;
  p.fps = 60;
  p.lowLatency = true;
  p.bitrate = bitrate > 0 ? bitrate : static_cast<std::int64_t>(width) * height * 60 * 16 / 100;
  auto encoder = stream::VideoEncoder::create(p, compression);
  EncodedStream out;
  if (!encoder) return out;

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::optional<model::VideoPacket>> results;
  encoder->onPacket = [&](std::optional<model::VideoPacket> packet) {
    std::lock_guard lock(mutex);
    results.push_back(std::move(packet));
    arrived.notify_all();
  };
  for (int i = 0; i < frames; ++i) {
    auto image = patternImage(width, height, i);
    auto frame = media::makeFrame(width, height, encoder->inputFormat());
    media::convertBgrx(image.data(), width * 4, *frame);
    if (keepSources) out.sources.push_back(frame);
    if (std::find(keyAt.begin(), keyAt.end(), i) != keyAt.end()) encoder->requestKeyframe();
    encoder->encode(frame);
    // One frame at a time, as the sender's flow control allows at most a few in flight.
    std::unique_lock lock(mutex);
    auto submitted = static_cast<std::size_t>(i + 1);
    if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() == submitted; })) {
      return {};
    }
  }
  encoder.reset();
  for (auto& r : results) {
    if (!r) return {};
    out.packets.push_back(std::move(*r));
  }
  return out;
}

// The packet with every slice NAL unit damaged: six 0xFF bytes right behind its header,
// where the slice header is (which decoders notice, unlike most damage further in).
inline model::VideoPacket withDamagedSlices(model::VideoPacket packet) {
  bool avc = packet.codec == model::VideoCodec::h264;
  auto kind = avc ? media::VideoCodec::h264 : media::VideoCodec::hevc;
  std::size_t header = avc ? 1 : 2;
  for (std::size_t pos = 0; pos + 4 < packet.data.size();) {
    std::size_t length = base::readBE32(packet.data.data() + pos);
    std::uint8_t* unit = packet.data.data() + pos + 4;
    int type = media::nalType(unit[0], kind);
    bool slice = avc ? (type == 1 || type == 5) : type < 32;
    for (std::size_t i = header; slice && i < header + 6 && i < length && pos + 4 + i < packet.data.size();
         ++i) {
      unit[i] = 0xff;
    }
    pos += 4 + length;
  }
  return packet;
}

// The serialized form, as a video frame body on the link.
inline base::Bytes wireBody(const model::VideoPacket& packet) { return packet.serialize().value(); }

// Luma PSNR of a decoded 8- or 10-bit planar picture (i420, i010) against the encoder's
// input of the same depth (nv12, i420 or i010).
inline double lumaPsnr(const media::VideoFrame& decoded, const media::VideoFrame& source) {
  auto sample = [](const media::VideoFrame& f, int x, int y) {
    const std::uint8_t* row = f.planes[0] + static_cast<std::ptrdiff_t>(y) * f.strides[0];
    return media::isTenBit(f.format) ? (row[2 * x] | (row[2 * x + 1] << 8)) : row[x];
  };
  double sum = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      double d = sample(decoded, x, y) - sample(source, x, y);
      sum += d * d;
    }
  }
  double mse = sum / (static_cast<double>(source.width) * source.height);
  double peak = media::isTenBit(source.format) ? 1023.0 : 255.0;
  return mse == 0 ? 99.0 : 10 * std::log10(peak * peak / mse);
}

}  // namespace orv::test
