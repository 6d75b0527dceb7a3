/*
 * Shows one pairing in a QML window and lets the user confirm or refuse it. Creation sets the
 * fixed texts, loads the view and hooks into the pairing's change callback; each change then runs
 * a refresh that copies the pairing's state into the properties. The first code starts a timer,
 * and only that timer can enable confirming. The buttons just call the pairing.
 */
#include "ui/qt/PairingPanel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

#include "link/Pairing.h"
#include "services/Loc.h"
#include "ui/qt/MainWindow.h"

namespace orv::ui {
namespace {

using services::L;

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::shared_ptr<PairingPanel> PairingPanel::create(std::shared_ptr<link::Pairing> pairing, bool incoming,
                                                   base::Queue* queue) {
  // Two steps, because build() calls weak_from_this(), which yields nothing until a shared_ptr
  // owns the object.
  std::shared_ptr<PairingPanel> panel(
      new PairingPanel(std::move(pairing), incoming, queue ? *queue : base::Queue::main()));
  panel->build();
  return panel;
}

link::PairingWindowFactory PairingPanel::factory() {
  return [](const std::shared_ptr<link::Pairing>& pairing,
            bool incoming) -> std::shared_ptr<link::PairingWindow> { return create(pairing, incoming); };
}

PairingPanel::PairingPanel(std::shared_ptr<link::Pairing> pairing, bool incoming, base::Queue& queue)
    : pairing_(std::move(pairing)), queue_(queue) {
  const std::string& name = pairing_->peer().name;
  title_ = qs(incoming ? L("%@ möchte sich verbinden", name) : L("Mit %@ koppeln", name));
  code_ = QString::fromUtf8("\u2013 \u2013 \u2013");
  if (pairing_->keyChanged()) {
    warning_ =
        QString::fromUtf8("\u26A0\uFE0E ") +
        qs(L("Achtung: Dieser Mac war schon gekoppelt, hat jetzt aber einen neuen Schlüssel. Das ist nur "
             "normal, wenn Orvelline dort neu installiert wurde."));
  }
}

PairingPanel::~PairingPanel() {
  // The timer's callback holds a bare `this`, so it must not fire after this point.
  arm_.cancel();
  window_->hide();
  // Later: this may run inside the click of one of the panel's own buttons.
  window_->deleteLater();
  engine_->deleteLater();
}

QString PairingPanel::denyText() const { return qs(L("Ablehnen")); }
QString PairingPanel::confirmText() const { return qs(L("Code stimmt überein")); }

void PairingPanel::build() {
  registerQmlTypes();
  engine_ = new QQmlEngine;
  engine_->addImportPath(":/qt/qml");
  QQmlComponent component(engine_, QUrl("qrc:/qt/qml/Orvelline/PairingWindow.qml"));
  // Passed as an initial property so that the view's bindings have the panel from their first
  // evaluation.
  QObject* made = component.createWithInitialProperties({{"panel", QVariant::fromValue(this)}});
  window_ = qobject_cast<QQuickWindow*>(made);
  if (window_ == nullptr) {
    // The view is compiled into the program: one that does not load is our bug.
    throw std::logic_error("the pairing window's view did not load: " +
                           component.errorString().toStdString());
  }
  // Weak, because the panel owns the pairing: a strong pointer in the callback would keep both
  // alive for ever.
  std::weak_ptr<PairingPanel> weak = weak_from_this();
  pairing_->onChange = [weak] {
    if (auto self = weak.lock()) self->refresh();
  };
  refresh();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // With a free area of 1920 by 1040 at the origin, QRect's centre is (959, 519), so a 400 by
    // 300 window goes to (759, 369).
    window_->setPosition(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  window_->show();
  window_->raise();
}

void PairingPanel::refresh() {
  if (pairing_->finished()) {
    window_->hide();
    return;
  }
  if (const auto& code = pairing_->code()) {
    // "123456" becomes "123 456"; a code of another length is shown as it is.
    code_ = qs(code->size() == 6 ? code->substr(0, 3) + " " + code->substr(3) : *code);
    // Once only: later refreshes with the same code must not restart the delay.
    if (!armed_) {
      armed_ = true;
      arm_ = queue_.after(kConfirmDelay, [this] {
        // Asked again when the delay ends, since the pairing may have moved on meanwhile.
        canConfirm_ = !pairing_->confirmed() && !pairing_->finished();
        Q_EMIT changed();
      });
    }
  }
  // Only ever switches off; a refresh during the delay leaves the button disabled.
  if (!armed_ || pairing_->confirmed()) canConfirm_ = false;
  const std::string& name = pairing_->peer().name;
  hint_ =
      qs(pairing_->confirmed() ? L("Warte auf die Bestätigung auf %@ …", name)
                               : L("Vergleiche den Code auf beiden Macs. Nur wenn er gleich ist, bestätige "
                                   "auf beiden. Das ist nur beim ersten Mal nötig."));
  Q_EMIT changed();
}

void PairingPanel::confirm() {
  // Checked here too, as an invokable method can be called whatever state the button shows.
  if (canConfirm_) pairing_->confirm();
}

void PairingPanel::cancel() { pairing_->cancel(); }

void PairingPanel::close() {
  arm_.cancel();
  window_->hide();
}

}  // namespace orv::ui
