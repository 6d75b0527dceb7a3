/*
 * Delivers tasks through Qt's event loop by posting them to one context object, whose thread is
 * the queue's thread. A delayed task takes two steps: a posted call arms the timer, which later
 * takes the task out of the state shared with the returned Timer.
 */
#include "base/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace orv::base {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() { delete context_; }

void QtMainQueue::async(std::function<void()> fn) {
  // Queued even when called on the main thread, so `fn` never runs inside async().
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

Timer QtMainQueue::after(double seconds, std::function<void()> fn) {
  auto state = std::make_shared<internal::TimerState>(std::move(fn));
  // Rounds up, so 0.0004 s waits 1 ms rather than none; zero and negative delays give 0.
  const int ms = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000.0)) : 0;
  // QTimer must be started on the thread it belongs to: arm it from the event loop.
  QObject* context = context_;
  QMetaObject::invokeMethod(
      context_,
      [context, state, ms] {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, [state] {
          if (auto task = state->take()) task();
        });
      },
      Qt::QueuedConnection);
  return Timer(std::move(state));
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace orv::base
