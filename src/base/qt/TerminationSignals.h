#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl-C, the terminal going away) as a
// call on Qt's event loop, so that the program ends by its normal quit path instead of
// dying inside a signal handler. The handler only writes one byte to a socket pair; the
// event loop reads it and calls `onSignal` with the signal's number.
//
// Thread: made and called on the Qt main thread; one per process.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orv::base {

class TerminationSignals final : public QObject {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals() override;  // puts the previous handlers back
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orv::base
