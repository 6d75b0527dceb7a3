#pragma once
// Hands frames to a video sink no faster than its decoder takes them up. The sink keeps a
// live stream's latency low by dropping what waits for a decoder that has fallen behind;
// the self test's frames come in a burst (all 30 at once, as fast as the loopback carries
// them), which a software decoder cannot take up at once, so they are handed on one by one
// as the decoder gets to them: every frame then reaches the decoder, and the checks see
// whether it decodes them.
//
// hand() blocks its caller until the sink has processed every earlier frame and fewer
// than VideoSink::kMaxWaitingSamples samples wait for the decoder, or kPatience has passed
// (a decoder that stalls costs that much per frame, and the sink then drops as it does).
// One thread hands at a time; shown() and layer() from any thread. The sink works on a
// thread of its own, so a caller that blocks on a shared queue never holds it up.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "base/Bytes.h"
#include "base/SerialQueue.h"
#include "platform/VideoDecoding.h"
#include "stream/receiver/VideoSink.h"

namespace orv::modes::internal {

class SinkFeed {
 public:
  static constexpr double kPatience = 0.5;  // seconds per frame at most

  // On `decoding`; empty: the installed facility.
  explicit SinkFeed(std::shared_ptr<platform::VideoDecoding> decoding = nullptr);
  ~SinkFeed();
  SinkFeed(const SinkFeed&) = delete;
  SinkFeed& operator=(const SinkFeed&) = delete;

  void hand(base::ByteView body);
  // Waits until the sink has processed every frame handed (at most kPatience).
  void drain();
  // Frames the sink passed on to its decoder.
  int shown() const { return progress_->shown; }
  const platform::DecodingLayer& layer() const { return sink_->layer(); }

 private:
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int taken = 0;  // frames the sink's queue has processed
    std::atomic<int> shown = 0;
  };

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  const std::shared_ptr<base::SerialQueue> queue_;
  const std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
  const std::shared_ptr<stream::VideoSink> sink_;
  // Waits until the sink has processed every frame handed and, with `room`, until fewer
  // than the sink's limit wait for the decoder; at most kPatience.
  void wait(bool room);
  int handed_ = 0;
};

}  // namespace orv::modes::internal
