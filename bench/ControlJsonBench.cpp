// Writing and reading control messages: the small ones that flow all session long
// (input, ping, cursor position), the card-carrying greeting, and the large ones
// (a pointer image, a diagnostics log).

#include <benchmark/benchmark.h>

#include <string>

#include "model/WireJson.h"

namespace {

using namespace orv::model;
namespace c = orv::model::control;

DeviceInfo card() {
  return {"8C1E5A0B-2D4F-4E6A-9B3C-1F2E3D4C5B6A",
          "Atelier",
          "Mac13,1",
          "Mac Studio",
          5120,
          2880,
          596.7,
          335.7,
          "1.4",
          std::vector<std::string>{"hevc", "h264"},
          std::nullopt};
}

// The number is the benchmark's range argument and also indexes kNames, so a new case needs its
// name at the same position and wider ranges below. A number without its own case gives the
// diagnostics log.
Control message(int which) {
  switch (which) {
    case 0:
      return c::Input{input::MouseMove{0.2512345, 0.7512345}};
    case 1:
      return c::Ping{51234.56789};
    case 2:
      return c::Hello{card(), Intent::push, true};
    case 3:
      return c::Cursor{orv::base::Bytes(4096, 0x89), 4, 4, 32, 32, 1512};
    default: {
      // Whole lines of 52 bytes are added until the limit is reached: 19231 lines, 1,000,012 bytes
      // before encoding.
      std::string log;
      while (log.size() < 1'000'000) log += "2024-05-01 12:00:00 Sitzung gestartet mit /dev/null\n";
      return c::Diagnostics{log, {"crash"}};
    }
  }
}
const char* const kNames[] = {"input", "ping", "hello", "cursor4KB", "diagnostics1MB"};

void encode(benchmark::State& state) {
  Control m = message(static_cast<int>(state.range(0)));
  // Outlives the loop for the throughput figure; the message stays the same, so the last size
  // holds for each pass.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = encodeControl(m);
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
// Both ends are included: five runs, 0 to 4, one per kNames entry.
BENCHMARK(encode)->DenseRange(0, 4);

void decode(benchmark::State& state) {
  // Encoded once, ahead of the loop, so that only decoding is timed.
  std::string text = *encodeControl(message(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto m = decodeControl(orv::base::asBytes(text));
    benchmark::DoNotOptimize(m->index());
  }
  state.SetLabel(kNames[state.range(0)]);
  // Counts encoded text, as encode does, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(decode)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
