// First: Qt's `emit` keyword would clash with Signal::emit in the settings' headers.
#include "stream/receiver/qt/QtLocalInputMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/DisplaySnapshot.h"
#include "platform/Facilities.h"

namespace orv::stream {
namespace {

using platform::InputEventType;
using platform::TapEvent;

// Qt's buttons in the wire's numbering: left 0, right 1, middle 2, back 3, forward 4, then
// the further buttons in order.
std::optional<std::int64_t> wireButton(Qt::MouseButton b) {
  // The three named buttons are tested first because their wire numbers do not follow the order of
  // Qt's bits; only the extra buttons can be computed.
  if (b == Qt::LeftButton) return platform::mousebutton::kLeft;
  if (b == Qt::RightButton) return platform::mousebutton::kRight;
  if (b == Qt::MiddleButton) return platform::mousebutton::kMiddle;
  // Each Qt button is a single bit, so shifting ExtraButton1 by n walks through the extra buttons.
  // The forward button is ExtraButton2, one shift on, which gives n = 1 and wire number 4. With n
  // ending at 20 the results run from 3 to 23.
  for (std::int64_t n = 0; n < 21; ++n) {  // Qt::BackButton is ExtraButton1, up to ExtraButton24
    if (b == static_cast<Qt::MouseButton>(static_cast<unsigned int>(Qt::ExtraButton1) << n)) return 3 + n;
  }
  return std::nullopt;
}

// A scroll's phase in the wire platform's numbering (began 1, changed 2, ended 4).
std::int64_t wirePhase(Qt::ScrollPhase p) {
  // Momentum shares 0 with "no phase" because wheel() reports it in a field of its own.
  switch (p) {
    case Qt::ScrollBegin:
      return 1;
    case Qt::ScrollUpdate:
      return 2;
    case Qt::ScrollEnd:
      return 4;
    case Qt::NoScrollPhase:
    case Qt::ScrollMomentum:
      return 0;
  }
  return 0;
}

}  // namespace

// Turns each window event it knows into a TapEvent and lets the handler decide its fate. Two
// values live on between events: last_, from which move() takes its deltas, and clicks_, which
// carries a press's click count over to its release.
class QtLocalInputMonitor::Filter final : public QObject {
 public:
  explicit Filter(std::function<bool(const TapEvent&)> handler)
      : handler_(std::move(handler)), layout_(platform::facilities().displays) {}

  bool eventFilter(QObject* target, QEvent* event) override {
    // The application filter sees each event for every object on its way; only what a
    // window receives counts.
    if (!target->isWindowType()) return false;
    std::optional<TapEvent> e;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const auto* k = static_cast<QKeyEvent*>(event);
        e = platform::facilities().eventTap->windowKey(event->type() == QEvent::KeyPress, k->nativeScanCode(),
                                                       k->nativeModifiers(), k->isAutoRepeat());
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        e = button(*static_cast<QMouseEvent*>(event), static_cast<QWindow*>(target));
        break;
      case QEvent::MouseMove:
        e = move(*static_cast<QMouseEvent*>(event), static_cast<QWindow*>(target));
        break;
      case QEvent::Wheel:
        e = wheel(*static_cast<QWheelEvent*>(event), static_cast<QWindow*>(target));
        break;
      default:
        // Other events leave `e` empty, so they go on to the window and the handler never hears of
        // them.
        break;
    }
    // Returning true makes Qt stop the delivery, so the handler's answer decides whether the
    // window gets the event. An event without a translation is always let through.
    return e && handler_(*e);
  }

 private:
  // Scales Qt's global position to pixels and looks it up in the display layout: (100, 50) at a
  // ratio of 2 is looked up as (200, 100). If the layout yields no point, Qt's own unscaled
  // position is used.
  platform::Point place(QPointF global, const QWindow* window) {
    const qreal dpr = window->devicePixelRatio();
    const auto p = platform::pointOfPixel(layout_.displays(), global.x() * dpr, global.y() * dpr);
    return p.value_or(platform::Point{global.x(), global.y()});
  }

  std::optional<TapEvent> button(const QMouseEvent& m, const QWindow* window) {
    const auto wire = wireButton(m.button());
    // A button without a wire number is left to the window rather than sent under a wrong number.
    if (!wire) return std::nullopt;
    const bool press = m.type() != QEvent::MouseButtonRelease;
    // The double click must be tested first, since `press` is true for it as well. A release
    // changes nothing, so it reports the count of the press before it: after a double click the
    // release still says 2, and the next plain press sets 1 again.
    if (m.type() == QEvent::MouseButtonDblClick) {
      clicks_ = 2;
    } else if (press) {
      clicks_ = 1;
    }
    TapEvent e;
    e.location = place(m.globalPosition(), window);
    e.button = *wire;
    e.clickState = clicks_;
    if (*wire == platform::mousebutton::kLeft) {
      e.type = press ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
    } else if (*wire == platform::mousebutton::kRight) {
      e.type = press ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
    } else {
      e.type = press ? InputEventType::otherMouseDown : InputEventType::otherMouseUp;
    }
    return e;
  }

  std::optional<TapEvent> move(const QMouseEvent& m, const QWindow* window) {
    TapEvent e;
    e.location = place(m.globalPosition(), window);
    // Deltas come from the mapped points, not from Qt's raw positions, so they are in the same
    // unit as `location`: x going from 10 to 14 gives 4. Only moves update last_; presses and
    // scrolls leave it alone.
    e.deltaX = e.location.x - last_.x;
    e.deltaY = e.location.y - last_.y;
    last_ = e.location;
    const auto held = m.buttons();
    // With several buttons held one type has to win: left before right, right before the rest.
    // Left and right together report leftMouseDragged.
    e.type = held & Qt::LeftButton    ? InputEventType::leftMouseDragged
             : held & Qt::RightButton ? InputEventType::rightMouseDragged
             : held != Qt::NoButton   ? InputEventType::otherMouseDragged
                                      : InputEventType::mouseMoved;
    return e;
  }

  std::optional<TapEvent> wheel(const QWheelEvent& w, const QWindow* window) {
    TapEvent e;
    e.type = InputEventType::scrollWheel;
    e.location = place(w.globalPosition(), window);
    // Qt leaves the pixel delta null when the device gives only wheel angles. An angle of 120 then
    // becomes kPointsPerWheelStep points, and a fine wheel's 60 half of that.
    if (!w.pixelDelta().isNull()) {  // a trackpad: points as they come
      e.continuous = true;
      e.scrollX = w.pixelDelta().x();
      e.scrollY = w.pixelDelta().y();
    } else {  // a wheel: 120 eighths of a degree per step
      e.scrollX = w.angleDelta().x() / 120.0 * platform::kPointsPerWheelStep;
      e.scrollY = w.angleDelta().y() / 120.0 * platform::kPointsPerWheelStep;
    }
    e.phase = wirePhase(w.phase());
    // At most one of the two fields is set: a momentum scroll has phase 0 and momentum 2, while
    // the others have momentum 0.
    e.momentum = w.phase() == Qt::ScrollMomentum ? 2 : 0;  // the wire platform's "continue"
    return e;
  }

  std::function<bool(const TapEvent&)> handler_;
  platform::DisplaySnapshot layout_;
  platform::Point last_;
  std::int64_t clicks_ = 1;
};

QtLocalInputMonitor::QtLocalInputMonitor() = default;

QtLocalInputMonitor::~QtLocalInputMonitor() { stop(); }

void QtLocalInputMonitor::start(std::function<bool(const platform::TapEvent&)> handler) {
  // A second start replaces the first handler; without this stop the old filter would be destroyed
  // while its replacement is being set up, never formally removed.
  stop();
  filter_ = std::make_unique<Filter>(std::move(handler));
  // The application does not take ownership; filter_ keeps the object alive until stop(). The
  // application object must exist by now, as the pointer is not checked here.
  QCoreApplication::instance()->installEventFilter(filter_.get());
}

void QtLocalInputMonitor::stop() {
  // Makes stop() harmless before any start and when called twice, which the destructor relies on.
  if (!filter_) return;
  // The application may already be gone when the monitor is destroyed late; then only the filter
  // itself is left to free.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(filter_.get());
  filter_.reset();
}

}  // namespace orv::stream
