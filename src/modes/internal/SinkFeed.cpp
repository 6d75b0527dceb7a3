#include "modes/internal/SinkFeed.h"

#include <chrono>

namespace orv::modes::internal {

SinkFeed::SinkFeed(std::shared_ptr<platform::VideoDecoding> decoding)
    : work_(asio::make_work_guard(io_)),
      thread_([this] { io_.run(); }),
      queue_(std::make_shared<base::SerialQueue>("orvelline.decode", io_)),
      sink_(stream::VideoSink::create(std::move(decoding), base::Clock::steady(), queue_)) {
  sink_->onShown = [progress = progress_](double) { progress->shown += 1; };
}

SinkFeed::~SinkFeed() {
  work_.reset();
  io_.stop();
  thread_.join();
}

void SinkFeed::wait(bool room) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(kPatience));
  // The decoder reports nothing when it takes a sample up: look every few milliseconds.
  std::unique_lock lock(progress_->mutex);
  while (std::chrono::steady_clock::now() < deadline &&
         (progress_->taken < handed_ ||
          (room && sink_->layer().waitingSamples() >= stream::VideoSink::kMaxWaitingSamples))) {
    progress_->changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

void SinkFeed::drain() { wait(false); }

void SinkFeed::hand(base::ByteView body) {
  wait(true);
  sink_->handle(body);
  handed_ += 1;
  // Runs after the sink's processing of this frame: its queue keeps the order.
  queue_->async([progress = progress_] {
    std::lock_guard lock(progress->mutex);
    progress->taken += 1;
    progress->changed.notify_all();
  });
}

}  // namespace orv::modes::internal
