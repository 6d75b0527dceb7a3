#pragma once
// A labelled serial queue: an Asio strand on the process-wide I/O context. Tasks run one
// at a time in posting order on one of the context's threads. Tasks that are still
// queued when the SerialQueue object goes run anyway (the strand outlives the object),
// so they must not capture the owner strongly or unguarded: capture a weak_ptr.
//
// Asio stays out of this header; code that gives Asio objects the queue's strand includes
// base/AsioStrand.h.

#include <memory>
#include <string>

#include "base/Queue.h"

namespace asio {
class io_context;
}

namespace orv::base {

class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label);
  SerialQueue(std::string label, asio::io_context& io);
  ~SerialQueue() override;

  void async(std::function<void()> fn) override;
  Timer after(double seconds, std::function<void()> fn) override;
  bool isCurrent() const override;

  // Runs fn on the queue and waits for it; runs it at once when called on the queue.
  void sync(const std::function<void()>& fn);

  const std::string& label() const { return label_; }

 private:
  friend struct SerialQueueStrand;
  struct Impl;
  std::string label_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::base
