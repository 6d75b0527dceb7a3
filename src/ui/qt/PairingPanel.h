#pragma once
// The pairing window in the theme of the other views: a small floating panel with the
// program's icon, the request ("Büro möchte sich verbinden" or "Mit Büro koppeln"), the
// code in large digits ("123 456"), a hint, an orange warning when the peer's key changed,
// and the buttons "Ablehnen" and "Code stimmt überein". Confirming becomes possible one
// second after the code is first shown, so that a click meant for something else does not
// confirm a code nobody read. No key confirms: the buttons take no keyboard focus, so
// Return alone does nothing. The panel stays on top, takes no focus when it appears, refuses
// the window manager's close request (a request is answered by a decision) and hides
// itself when the pairing finishes.
//
// Peer-written text (the name) is shown as plain text, never as markup.
//
// Thread: main queue only; the main queue is Qt's event loop (or, in tests, a ManualQueue
// that runs the one-second delay).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>

#include "base/Queue.h"
#include "base/Timer.h"
#include "link/PairingWindow.h"

class QQmlEngine;
class QQuickWindow;

namespace orv::link {
class Pairing;
}

namespace orv::ui {

class PairingPanel final : public QObject,
                           public link::PairingWindow,
                           public std::enable_shared_from_this<PairingPanel> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made for a pairing")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  // Empty unless the peer's key changed.
  Q_PROPERTY(QString warning READ warning CONSTANT)
  Q_PROPERTY(QString denyText READ denyText CONSTANT)
  Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

 public:
  static constexpr double kConfirmDelay = 1.0;  // seconds from the code's first showing

  // Builds and shows the panel. `queue` runs the confirm delay; nullptr: Queue::main().
  static std::shared_ptr<PairingPanel> create(std::shared_ptr<link::Pairing> pairing, bool incoming,
                                              base::Queue* queue = nullptr);
  // A factory for the incoming gate and the outgoing side.
  static link::PairingWindowFactory factory();
  ~PairingPanel() override;
  PairingPanel(const PairingPanel&) = delete;
  PairingPanel& operator=(const PairingPanel&) = delete;

  void close() override;

  QString title() const { return title_; }
  QString code() const { return code_; }
  QString hint() const { return hint_; }
  QString warning() const { return warning_; }
  QString denyText() const;
  QString confirmText() const;
  bool canConfirm() const { return canConfirm_; }

  Q_INVOKABLE void confirm();
  Q_INVOKABLE void cancel();

  // The panel's window; its parts are named "title", "code", "hint", "warning", "deny" and
  // "allow".
  QQuickWindow* window() const { return window_; }

 Q_SIGNALS:
  void changed();

 private:
  PairingPanel(std::shared_ptr<link::Pairing> pairing, bool incoming, base::Queue& queue);
  void build();
  void refresh();

  const std::shared_ptr<link::Pairing> pairing_;
  base::Queue& queue_;
  QString title_, code_, hint_, warning_;
  bool canConfirm_ = false;
  bool armed_ = false;  // the code was shown and the delay started
  base::Timer arm_;
  QQmlEngine* engine_ = nullptr;  // ours; deleted later, as a button of the panel may be what ends it
  QQuickWindow* window_ = nullptr;
};

}  // namespace orv::ui
