#pragma once
// The self test's loopback: one encrypted connection to itself over 127.0.0.1 under load.
//
//   start: a listener on 127.0.0.1 (any free port), the finish timer at 10 s
//   listening: dial 127.0.0.1:port ("test-out", Noise initiator)
//   accepted: "test-in", Noise responder; counts ping, cursorPos and video frames, and
//     hands every video frame to a video sink, which counts the frames it passes on to its
//     decoder (at the decoder's pace: internal/SinkFeed.h; the connection reads the next
//     frame once the sink has this one)
//   client ready: ping(0), then five senders at once: four of 500 cursorPos each and one
//     that sends every packet
//   all packets arrived: the finish timer at 1 s
//   finish (the first of the two timers; the other does nothing): 0.5 s later on the main
//     queue the result (with the decoder's state), the end of both connections and of the
//     listener, and `done`
//
// The listener takes connections on the loopback address only, and only one: the test's
// connection is authorized without pairing, so no other machine may reach it while the test
// runs, and once its own client is in nobody else.
//
// Threads: the counters are written on the accepted connection's queue (under a lock, so
// that counts() can be read from anywhere); the senders are threads of their own; the
// finish timers run on `timers`, the result and `done` on the main queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/AsioTcp.h"
#include "base/Queue.h"
#include "base/SerialQueue.h"
#include "base/Timer.h"
#include "link/PeerConnection.h"
#include "link/Trust.h"
#include "model/VideoPacket.h"
#include "modes/internal/SinkFeed.h"
#include "platform/VideoDecoding.h"

namespace orv::modes {

// "Layer-Status 1, 30" and, when the layer failed, ", Fehler: " and its text: the detail
// of both decoder checks, whose words follow it.
std::string layerDetail(const platform::DecodingLayer& layer, int shown, std::string_view words);
bool decoded(const platform::DecodingLayer& layer, int shown, std::size_t expected);

struct LoopResult {
  int video = 0;         // video frames the receiving end got
  int cursorMsgs = 0;    // cursorPos messages it got
  bool control = false;  // a ping arrived
  bool decodeOK = false;
  std::string decodeDetail;
};

class Loopback : public std::enable_shared_from_this<Loopback> {
 public:
  static constexpr int kCursorSenders = 4;
  static constexpr int kCursorMessagesEach = 500;
  static constexpr double kSettleSeconds = 1.0;  // after the last packet arrived
  static constexpr double kLimitSeconds = 10.0;  // from the start, whatever arrived
  static constexpr double kResultDelay = 0.5;    // from the finish to the result

  struct Options {
    base::Queue* timers = nullptr;  // the finish timers; required
    base::Queue* main = nullptr;    // the result; nullptr: Queue::main()
    link::Trust* trust = nullptr;   // nullptr: Trust::shared()
    // The sink's decoding; empty: the installed facility.
    std::shared_ptr<platform::VideoDecoding> decoding;
    // Called on the listener's queue with its port once it listens (tests).
    std::function<void(std::uint16_t port)> onListening;
  };

  // Starts the loopback with `packets`; `done` runs exactly once on the main queue. When no
  // listener can be had, `done` gets the initial result at once.
  static std::shared_ptr<Loopback> start(std::vector<model::VideoPacket> packets, Options options,
                                         std::function<void(LoopResult)> done);
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  // The counts of the receiving end so far. Any thread.
  LoopResult counts() const;

 private:
  Loopback(std::vector<model::VideoPacket> packets, Options options, std::function<void(LoopResult)> done);
  bool listen();
  void acceptOne();
  void accepted(asio::ip::tcp::socket socket);
  void dial(std::uint16_t port);
  void clientReady();
  void videoArrived(base::ByteView body);
  void finish();
  void result();

  // Shared with the video sender, which must not keep the loopback itself.
  const std::shared_ptr<const std::vector<model::VideoPacket>> packets_;
  Options options_;
  std::function<void(LoopResult)> done_;
  base::SerialQueue listenerQueue_{"orvelline.selftest.listener"};
  asio::ip::tcp::acceptor acceptor_;  // on listenerQueue_ only

  mutable std::mutex mutex_;  // guards the fields below
  LoopResult result_;
  std::shared_ptr<link::PeerConnection> server_;
  std::shared_ptr<link::PeerConnection> client_;
  std::vector<std::thread> senders_;

  internal::SinkFeed feed_;  // on the accepted connection's queue
  std::atomic<bool> finished_{false};
  base::Timer limitTimer_;
  base::Timer settleTimer_;
  base::Timer resultTimer_;
};

}  // namespace orv::modes
