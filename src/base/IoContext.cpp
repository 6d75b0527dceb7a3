/*
 * Starts detached worker threads that all run one shared io_context for the rest of the process.
 */
#include "base/IoContext.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

namespace orv::base {
namespace {

struct Runner {
  asio::io_context io;
  // Keeps run() from returning while there is nothing to do; without it the threads would end at
  // once.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;

  Runner() {
    for (unsigned i = 0; i < IoContext::threadCount(); ++i) {
      threads.emplace_back([this] { io.run(); });
      threads.back().detach();
    }
  }
};

}  // namespace

// hardware_concurrency() may return 0 when unknown, which gives 2 threads; 12 cores give 6 and 32
// give 8.
unsigned IoContext::threadCount() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); }

asio::io_context& IoContext::shared() {
  static Runner* runner = new Runner;  // never destroyed, see the header
  return runner->io;
}

}  // namespace orv::base
