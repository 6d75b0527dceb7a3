#pragma once
// The process-wide Asio I/O context and the threads that run it. Sockets, steady timers and
// every SerialQueue live on it. It is created on first use and deliberately never
// destroyed, so that no worker thread runs into a destroyed static at exit.

#include <asio/io_context.hpp>

namespace orv::base {

class IoContext {
 public:
  static asio::io_context& shared();
  // Number of worker threads running shared(): between 2 and 8, by the core count.
  static unsigned threadCount();
};

}  // namespace orv::base
