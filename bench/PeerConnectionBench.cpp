// Sealed 256 KB video frames through a pair of PeerConnections on 127.0.0.1, against a raw
// TCP socket pair that moves the same bytes (header, body, tag) with blocking send and
// recv, in the same run. The ratio is the connection's throughput over the raw one; the
// sender keeps at most 2 frames in flight, counted by the completions of sendVideo, as a
// sending session does.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "RatioReporter.h"
#include "base/ManualQueue.h"
#include "link/PeerConnection.h"
#include "platform/sim/SimFacilities.h"
#include "services/Log.h"
#include "support/PeerTestSupport.h"

namespace {

using orv::base::Bytes;

constexpr std::size_t kFrame = 256 * 1024;
constexpr int kFramesPerIteration = 32;
constexpr int kInFlight = 2;

void sealedLoopback(benchmark::State& state) {
  orv::base::ManualQueue queue;
  orv::test::Loopback pair(queue);
  pair.open();
  if (!pair.waitReady()) {
    state.SkipWithError("no handshake");
    return;
  }
  pair.in->setAuthorized(true);

  // The bench thread is woken only when it waits for exactly that: a free place in the
  // window, or the last frame of the batch.
  std::mutex mutex;
  std::condition_variable changed;
  int received = 0;
  int target = 0;
  int inFlight = 0;
  pair.in->onVideo = [&](orv::base::ByteView body) {
    if (body.size() != kFrame) std::abort();
    std::lock_guard lock(mutex);
    if (++received == target) changed.notify_all();
  };
  Bytes frame(kFrame, 0x42);
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      target = received + kFramesPerIteration;
    }
    for (int i = 0; i < kFramesPerIteration; ++i) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inFlight < kInFlight; });
        ++inFlight;
      }
      pair.out->sendVideo(frame, [&] {
        std::lock_guard lock(mutex);
        if (inFlight-- == kInFlight) changed.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return received >= target; });
  }
  state.SetBytesProcessed(state.iterations() * kFramesPerIteration * static_cast<std::int64_t>(kFrame));
  orv::test::quiesce(*pair.out);
  orv::test::quiesce(*pair.in);
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool recvAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void rawLoopback(benchmark::State& state) {
  orv::test::Listener listener;
  int writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  auto accepted = listener.accept();
  int reader = accepted.descriptor();
  int one = 1;
  ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  const std::size_t wire = 5 + kFrame + 16;  // what a sealed frame puts on the wire
  Bytes out(wire, 0x42), in(wire);
  for (auto _ : state) {
    std::thread receive([&] {
      for (int i = 0; i < kFramesPerIteration; ++i) {
        if (!recvAll(reader, in.data(), in.size())) std::abort();
      }
    });
    for (int i = 0; i < kFramesPerIteration; ++i) {
      if (!sendAll(writer, out.data(), out.size())) std::abort();
    }
    receive.join();
  }
  state.SetBytesProcessed(state.iterations() * kFramesPerIteration * static_cast<std::int64_t>(kFrame));
  ::close(writer);
}

BENCHMARK(sealedLoopback)->UseRealTime();
BENCHMARK(rawLoopback)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto args = orv::bench::RatioReporter::withDefaults(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  orv::platform::installFacilities(orv::platform::makeSimFacilities());
  static orv::base::ManualQueue mainQueue;  // the log and the trust store post to it
  orv::base::Queue::setMain(&mainQueue);
  static orv::test::TempDir logs;  // connection lines stay out of the user's log
  orv::services::Log::setFile(logs / "Orvelline.log");
  orv::bench::RatioReporter reporter;
  reporter.compare("sealedLoopback/real_time", "rawLoopback/real_time");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
