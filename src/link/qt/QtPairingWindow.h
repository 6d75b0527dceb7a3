#pragma once
// The pairing window as a small floating Qt panel: the application's icon, the request
// ("Büro möchte sich verbinden" or "Mit Büro koppeln"), the code in large digits ("123 456"),
// a hint, an orange warning when the peer's key changed, and the buttons "Ablehnen" and
// "Code stimmt überein". Confirming becomes possible one second after the code is first
// shown, so that a click meant for something else does not confirm a code nobody read.
// Neither button is a default button: Return alone confirms nothing. The panel stays on
// top and shows without taking the focus; it hides itself when the pairing finishes.
//
// Peer-written text (the name) is shown as plain text, never as markup.
//
// Thread: main queue only; the main queue is Qt's event loop (or, in tests, a ManualQueue
// that runs the one-second delay).

#include <memory>

#include "base/Queue.h"
#include "base/Timer.h"
#include "link/PairingWindow.h"

class QLabel;
class QPushButton;
class QWidget;

namespace orv::link {

class Pairing;

class QtPairingWindow final : public PairingWindow, public std::enable_shared_from_this<QtPairingWindow> {
 public:
  static constexpr double kConfirmDelay = 1.0;  // seconds from the code's first showing

  // Builds and shows the panel. `queue` runs the confirm delay; nullptr: Queue::main().
  static std::shared_ptr<QtPairingWindow> create(std::shared_ptr<Pairing> pairing, bool incoming,
                                                 base::Queue* queue = nullptr);
  // A factory for Incoming and the outgoing side.
  static PairingWindowFactory factory();
  ~QtPairingWindow() override;
  QtPairingWindow(const QtPairingWindow&) = delete;
  QtPairingWindow& operator=(const QtPairingWindow&) = delete;

  void close() override;

  // The panel; its parts are named "title", "code", "hint", "warning", "deny" and "allow".
  QWidget* panel() const { return panel_; }

 private:
  QtPairingWindow(std::shared_ptr<Pairing> pairing, base::Queue& queue);
  void build(bool incoming);
  void refresh();

  const std::shared_ptr<Pairing> pairing_;
  base::Queue& queue_;
  QWidget* panel_ = nullptr;  // ours; deleted later, as a button of it may be what ends it
  QLabel* code_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* allow_ = nullptr;
  QPushButton* deny_ = nullptr;
  bool armed_ = false;  // the code was shown and the delay started
  base::Timer arm_;
};

}  // namespace orv::link
