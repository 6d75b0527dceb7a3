#pragma once
// The Asio strand of a SerialQueue, for Asio objects that must run their handlers on that
// queue (sockets, timers).

// Under the same warning switch as base/AsioTcp.h: the first inclusion of Asio's reactor
// decides how GCC judges it in the whole file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#pragma GCC diagnostic pop

#include "base/SerialQueue.h"

namespace orv::base {

using Strand = asio::strand<asio::io_context::executor_type>;

struct SerialQueue::Impl {
  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)) {}
  Strand strand;
};

struct SerialQueueStrand {
  static const Strand& of(const SerialQueue& queue) { return queue.impl_->strand; }
};

inline const Strand& strandOf(const SerialQueue& queue) { return SerialQueueStrand::of(queue); }

}  // namespace orv::base
