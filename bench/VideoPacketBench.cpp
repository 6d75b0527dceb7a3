// Every video frame passes these on both sides. The names say how often the payload is
// copied: writing copies it once into the body; VideoPacketView::parse copies nothing,
// VideoPacket::parse copies it once.

#include <benchmark/benchmark.h>

#include "model/VideoPacket.h"

namespace {

using orv::base::Bytes;
using orv::model::VideoCodec;
using orv::model::VideoPacket;
using orv::model::VideoPacketView;

constexpr std::size_t kFrameBytes = 200 * 1024;

VideoPacket keyframe() {
  VideoPacket packet;
  packet.timestamp = 1234.5678;
  packet.keyframe = true;
  packet.codec = VideoCodec::hevc;
  packet.parameterSets = {Bytes(24, 0x40), Bytes(42, 0x42), Bytes(8, 0x44)};
  packet.data.resize(kFrameBytes);
  // The product is cut to its low byte: i = 1 gives 131, i = 2 gives 262 - 256 = 6. Because 131 is
  // odd, the pattern runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < packet.data.size(); ++i) packet.data[i] = static_cast<std::uint8_t>(i * 131);
  return packet;
}

void setBytes(benchmark::State& state) {
  // Throughput counts the frame alone, 204800 bytes per iteration. The 74 bytes of parameter sets
  // are left out, so the four results share one base and can be compared directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes));
}

void serialize_200KB_1copy(benchmark::State& state) {
  VideoPacket packet = keyframe();
  for (auto _ : state) {
    // The body is made and released within each pass, so its allocation is part of the measured
    // time.
    auto body = packet.serialize();
    benchmark::DoNotOptimize(body->data());
  }
  setBytes(state);
}
BENCHMARK(serialize_200KB_1copy);

void serializeView_200KB_1copy(benchmark::State& state) {
  VideoPacket packet = keyframe();
  VideoPacketView view = packet.view();
  for (auto _ : state) {
    auto body = view.serialize();
    benchmark::DoNotOptimize(body->data());
  }
  setBytes(state);
}
BENCHMARK(serializeView_200KB_1copy);

void parseView_200KB_0copies(benchmark::State& state) {
  // The input is built before the loop and is not timed. It must outlive each view, because the
  // view's data points into it.
  Bytes body = *keyframe().serialize();
  for (auto _ : state) {
    auto view = VideoPacketView::parse(body);
    benchmark::DoNotOptimize(view->data.data());
  }
  setBytes(state);
}
BENCHMARK(parseView_200KB_0copies);

void parsePacket_200KB_1copy(benchmark::State& state) {
  Bytes body = *keyframe().serialize();
  for (auto _ : state) {
    auto packet = VideoPacket::parse(body);
    benchmark::DoNotOptimize(packet->data.data());
  }
  setBytes(state);
}
BENCHMARK(parsePacket_200KB_1copy);

}  // namespace

BENCHMARK_MAIN();
