/*
 * Shows a pairing request as a floating panel and turns its two buttons into confirm() or cancel()
 * on the shared Pairing. create() constructs the window, then build() lays out the widgets,
 * connects the callbacks and shows the panel. From then on the Pairing drives the display: its
 * onChange runs refresh(), which rereads the whole state instead of tracking differences. The
 * first code starts a one-time delay on queue_, and only the end of that delay can enable the
 * allow button.
 */
#include "link/qt/QtPairingWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "link/Pairing.h"
#include "services/Loc.h"

namespace orv::link {
namespace {

using services::L;

// The panel's sizes, in device-independent pixels.
constexpr int kWidth = 420;
// 420 less 30 on each side, the margins set in build(); the three values have to change together.
constexpr int kTextWidth = 360;  // the width less the side margins
constexpr int kIcon = 48;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A panel that only its two buttons end: it has no close button, and a close request from
// the window manager is refused, so that a request is answered by a decision.
class Panel final : public QWidget {
 public:
  Panel()
      : QWidget(nullptr,
                Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle("Orvelline");
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// A centred label for text that may wrap. Everything is plain text: the peer's name is
// written by the peer and must never be read as markup.
QLabel* textLabel(const QString& text, const char* name) {
  // Created without a parent; the panel takes ownership when the label is added to its layout.
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setFixedWidth(kTextWidth);
  return label;
}

QFont systemFont(int pixels, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Changes a copy of the label's palette, so the other colours and the other labels stay as they
// are.
void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QPushButton* button(const std::string& title, const char* name) {
  auto* b = new QPushButton(qs(title));
  b->setObjectName(name);
  // No default button: Return alone must never confirm.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

std::shared_ptr<QtPairingWindow> QtPairingWindow::create(std::shared_ptr<Pairing> pairing, bool incoming,
                                                         base::Queue* queue) {
  // Construction and build() are separate steps because build() calls weak_from_this(), which
  // yields a usable pointer only once a shared_ptr owns the window. Called from the constructor it
  // would be empty, and the buttons would do nothing.
  std::shared_ptr<QtPairingWindow> window(
      new QtPairingWindow(std::move(pairing), queue ? *queue : base::Queue::main()));
  window->build(incoming);
  return window;
}

PairingWindowFactory QtPairingWindow::factory() {
  return [](const std::shared_ptr<Pairing>& pairing, bool incoming) -> std::shared_ptr<PairingWindow> {
    return create(pairing, incoming);
  };
}

QtPairingWindow::QtPairingWindow(std::shared_ptr<Pairing> pairing, base::Queue& queue)
    : pairing_(std::move(pairing)), queue_(queue) {}

QtPairingWindow::~QtPairingWindow() {
  // The delayed task holds a plain `this`, so it has to be called off before the window goes.
  arm_.cancel();
  panel_->hide();
  // Later: this may run inside the click of one of the panel's own buttons.
  panel_->deleteLater();
}

void QtPairingWindow::build(bool incoming) {
  const std::string& name = pairing_->peer().name;
  auto* panel = new Panel;
  panel_ = panel;

  auto* stack = new QVBoxLayout(panel);
  stack->setSpacing(14);
  stack->setContentsMargins(30, 22, 30, 22);

  auto* icon = new QLabel;
  icon->setObjectName("icon");
  icon->setTextFormat(Qt::PlainText);
  QIcon appIcon = QApplication::windowIcon();
  if (appIcon.isNull()) appIcon = panel->style()->standardIcon(QStyle::SP_ComputerIcon);
  QPixmap pixmap = appIcon.pixmap(kIcon, kIcon);
  // QIcon may return a pixmap smaller than asked for but does not enlarge one: a 32 pixel icon is
  // scaled up to 48 here.
  if (pixmap.width() < kIcon)
    pixmap = pixmap.scaled(kIcon, kIcon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  icon->setPixmap(pixmap);
  icon->setFixedSize(kIcon, kIcon);
  icon->setAlignment(Qt::AlignCenter);
  stack->addWidget(icon, 0, Qt::AlignHCenter);

  auto* title =
      textLabel(qs(incoming ? L("%@ möchte sich verbinden", name) : L("Mit %@ koppeln", name)), "title");
  title->setFont(systemFont(16, QFont::DemiBold));
  stack->addWidget(title, 0, Qt::AlignHCenter);

  // Dashes hold the place of the code until refresh() finds one.
  code_ = textLabel(QString::fromUtf8("\u2013 \u2013 \u2013"), "code");
  code_->setFont(systemFont(38, QFont::DemiBold));
  stack->addWidget(code_, 0, Qt::AlignHCenter);

  hint_ = textLabel(QString(), "hint");
  setTextColor(hint_, hint_->palette().color(QPalette::PlaceholderText));
  stack->addWidget(hint_, 0, Qt::AlignHCenter);

  // Read once, while building: a key change reported later adds no warning.
  if (pairing_->keyChanged()) {
    auto* warning = textLabel(
        QString::fromUtf8("\u26A0\uFE0E ") +
            qs(L("Achtung: Dieser Mac war schon gekoppelt, hat jetzt aber einen neuen Schlüssel. Das ist nur "
                 "normal, wenn Orvelline dort neu installiert wurde.")),
        "warning");
    setTextColor(warning, QColor(0xFF, 0x95, 0x00));  // the system orange
    stack->addWidget(warning, 0, Qt::AlignHCenter);
  }

  // Refusing comes first, so that it is also first in the focus chain.
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  deny_ = button(L("Ablehnen"), "deny");
  allow_ = button(L("Code stimmt überein"), "allow");
  // Stays off until the delay started in refresh() has run out.
  allow_->setEnabled(false);
  row->addWidget(deny_);
  row->addWidget(allow_);
  stack->addLayout(row);
  stack->setAlignment(row, Qt::AlignHCenter);

  // The callbacks hold the window weakly. The panel can outlive it until deleteLater() takes
  // effect, and a strong pointer in onChange would close a cycle, as the window itself owns the
  // Pairing. While a callback runs, `self` keeps the window alive, even if the Pairing's owner
  // lets go of it meanwhile.
  std::weak_ptr<QtPairingWindow> weak = weak_from_this();
  QObject::connect(allow_, &QPushButton::clicked, panel, [weak] {
    if (auto self = weak.lock()) self->pairing_->confirm();
  });
  QObject::connect(deny_, &QPushButton::clicked, panel, [weak] {
    if (auto self = weak.lock()) self->pairing_->cancel();
  });
  pairing_->onChange = [weak] {
    if (auto self = weak.lock()) self->refresh();
  };
  // Fills in the state the Pairing already has, as onChange reports only later changes. It also
  // fixes the panel's size, which the centring below relies on.
  refresh();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The available area leaves out task bars and docks. On an area 1920 wide starting at 0 the
    // centre is 959, so a panel 420 wide starts at 749.
    const QRect area = screen->availableGeometry();
    panel->move(area.center() - QPoint(panel->width() / 2, panel->height() / 2));
  }
  panel->show();
  panel->raise();
}

void QtPairingWindow::refresh() {
  if (pairing_->finished()) {
    panel_->hide();
    return;
  }
  if (const auto& code = pairing_->code()) {
    // Six digits are split for reading, "123456" as "123 456"; a code of another length is shown
    // unchanged.
    code_->setText(qs(code->size() == 6 ? code->substr(0, 3) + " " + code->substr(3) : *code));
    // Started once for the window's life, so that further changes do not restart the second.
    if (!armed_) {
      armed_ = true;
      // The state is asked again when the delay ends, since the pairing may have been confirmed or
      // have finished meanwhile.
      arm_ = queue_.after(kConfirmDelay,
                          [this] { allow_->setEnabled(!pairing_->confirmed() && !pairing_->finished()); });
    }
  }
  // This only ever disables. Enabling here would let a change arriving during the delay cut it
  // short.
  if (!armed_ || pairing_->confirmed()) allow_->setEnabled(false);
  const std::string& name = pairing_->peer().name;
  hint_->setText(
      qs(pairing_->confirmed()
             ? L("Warte auf die Bestätigung auf %@ …", name)
             : L("Vergleiche den Code auf beiden Macs. Nur wenn er gleich ist, bestätige auf beiden. "
                 "Das ist nur beim ersten Mal nötig.")));
  // The width is fixed; the height follows the wrapped texts.
  const int height = panel_->heightForWidth(kWidth);
  // heightForWidth() gives -1 when the layout has no width-dependent height; the size hint then
  // serves instead.
  panel_->setFixedSize(kWidth, height > 0 ? height : panel_->sizeHint().height());
}

void QtPairingWindow::close() {
  // Without this a delay still running would work on a window that is already closed.
  arm_.cancel();
  panel_->hide();
}

}  // namespace orv::link
