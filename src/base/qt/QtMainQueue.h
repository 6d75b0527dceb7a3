#pragma once
// The program's main queue: tasks and timers run in Qt's event loop on the thread that
// made the QCoreApplication. Install it with Queue::setMain() once the application exists.

#include <QObject>

#include "base/Queue.h"

namespace orv::base {

class QtMainQueue final : public Queue {
 public:
  // Call on the Qt main thread after the QCoreApplication was created.
  QtMainQueue();
  ~QtMainQueue() override;

  void async(std::function<void()> fn) override;
  Timer after(double seconds, std::function<void()> fn) override;
  bool isCurrent() const override;

 private:
  QObject* context_;  // lives on the main thread; tasks are delivered to it
};

}  // namespace orv::base
