/*
 * Holds the main queue in one atomic, non-owning pointer; release and acquire ordering show a
 * reading thread everything written before setMain().
 */
#include "base/Queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orv::base {
namespace {
std::atomic<Queue*> gMain{nullptr};
}

Queue& Queue::main() {
  Queue* queue = gMain.load(std::memory_order_acquire);
  if (queue == nullptr) {
    std::fputs("orvelline: the main queue is used before it was installed\n", stderr);
    std::abort();
  }
  return *queue;
}

void Queue::setMain(Queue* queue) { gMain.store(queue, std::memory_order_release); }

}  // namespace orv::base
