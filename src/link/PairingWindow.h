#pragma once
// The window that shows one pairing to the local user: the peer's name, the code, and the
// buttons that refuse or confirm. The link layer only opens and closes it; the window
// follows the pairing through Pairing::onChange and calls Pairing::confirm() and
// Pairing::cancel(). The user interface's panel (ui/qt/PairingPanel.h) implements it.
//
// Thread: main queue only.

#include <functional>
#include <memory>

namespace orv::link {

class Pairing;

class PairingWindow {
 public:
  virtual ~PairingWindow() = default;
  // Hides the window; the owner calls it when the pairing ends or the request is dropped.
  virtual void close() = 0;
};

// Opens the window of a pairing: `incoming` for a request this machine received, false for
// one it made. The window is shown at once and lives as long as the returned object.
using PairingWindowFactory =
    std::function<std::shared_ptr<PairingWindow>(const std::shared_ptr<Pairing>& pairing, bool incoming)>;

}  // namespace orv::link
