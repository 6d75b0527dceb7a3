// The session panels and the settings sheet on the X server, used with xdotool as a user
// uses them: two receivers' panels drawn, a brightness slider dragged while statistics
// come in every 100 ms, the displaying session's one panel, the settings sheet opened from
// the header and scrolled in the smallest window, and a pairing forgotten after the
// question.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "X11WindowFixture.h"
#include "model/Control.h"

namespace orv::ui {
namespace {

class SessionViewX11Test : public test::X11WindowFixture {
 protected:
  // Two sending sessions; the second carries the sound.
  void twoReceivers() {
    h_.sessions.links["b"] = test::wiredLink("192.168.1.10");
    h_.sessions.links["c"] = test::wiredLink("192.168.1.11");
    first_ = h_.beginSource("b", "Büro", 0.7F, 0.4F);
    second_ = h_.beginSource("c", "Atelier", 0.3F, 0.9F);
    h_->makeAudioDisplay("c");
    first_->stats(60, 18);
    second_->stats(59, 52);
    settle();
  }
  QList<QQuickItem*> panels() const {
    return test::findItems(window_->window()->contentItem(), "sessionPanel");
  }
  // Shows the whole of the item inside its scrolling page.
  void reveal(QQuickItem* target) {
    for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable")) continue;
      auto* content = up->property("contentItem").value<QQuickItem*>();
      const double top = target->mapToItem(content, QPointF(0, 0)).y();
      const double room = up->property("contentHeight").toDouble() - up->height();
      up->setProperty("contentY", std::clamp(top - 10, 0.0, std::max(0.0, room)));
      settle();
    }
  }
  // The X server resizes on its own time; the views follow after it.
  void resizeTo(QSize size) {
    window_->window()->resize(size);
    QDeadlineTimer deadline(5000);
    while ((window_->window()->size() != size || window_->window()->contentItem()->size() != QSizeF(size)) &&
           !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window_->window()->size(), size);
    settle();
  }
  std::string trustedFile() const {
    std::ifstream in(h_.trust.directory() / "trusted.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<orv::test::SimSendingSession> first_, second_;
};

TEST_F(SessionViewX11Test, TwoReceiversAndADraggedBrightnessSlider) {
  twoReceivers();
  ASSERT_EQ(panels().size(), 2);
  // Tall enough for both panels in the picture.
  resizeTo(QSize(780, 1160));
  screenshot("session-panels-two-receivers.png");
  resizeTo(QSize(780, 600));

  QPointer<QQuickItem> slider = item("brightnessSlider", panels()[0]);
  ASSERT_TRUE(slider);
  reveal(slider);
  const double y = slider->height() / 2;
  const double from = slider->property("visualPosition").toDouble();
  auto at = [&](double fraction) { return onScreen(slider, QPointF(slider->width() * fraction, y)); };

  // The receiver reports every 100 ms while the pointer drags.
  int reports = 0;
  QTimer statistics;
  statistics.setInterval(100);
  QObject::connect(&statistics, &QTimer::timeout, [&] {
    ++reports;
    first_->stats(50 + reports % 10, 15 + reports % 7);
    second_->stats(58, 40);
  });
  statistics.start();
  auto press = moveTo(at(from));
  press.insert(press.end(), {"mousedown", "1"});
  runWhileServing(press);
  for (double to : {0.6, 0.5, 0.4, 0.3}) {
    auto step = moveTo(at(to));
    step.insert(step.end(), {"sleep", "0.15"});
    runWhileServing(step);
    ASSERT_EQ(item("brightnessSlider", panels()[0]), slider.data()) << "the slider was built anew";
  }
  const QPoint drop = at(0.25);
  auto release = moveTo(drop);
  release.insert(release.end(), {"mouseup", "1"});
  runWhileServing(release);
  statistics.stop();
  EXPECT_GE(reports, 3) << "no statistics arrived while dragging";
  ASSERT_TRUE(slider);
  ASSERT_EQ(item("brightnessSlider", panels()[0]), slider.data());

  // The handle is where the pointer let go.
  const double dropped = slider->property("value").toDouble();
  const double handleX =
      slider->mapFromGlobal(QPointF(drop)).x() / slider->width();  // the pointer's fraction of the slider
  EXPECT_NEAR(dropped, handleX, 0.05);
  EXPECT_NEAR(dropped, 0.25, 0.06);
  // The receiver is sent the last level once it stood still, and the other one nothing.
  h_.advance(app::AppState::kLevelDebounceSeconds);
  const auto sent = orv::test::controlsOf<model::control::SetBrightness>(first_->sent);
  ASSERT_FALSE(sent.empty());
  EXPECT_FLOAT_EQ(sent.back().level, static_cast<float>(dropped));
  EXPECT_TRUE(orv::test::controlsOf<model::control::SetBrightness>(second_->sent).empty());
  // More statistics leave it there.
  first_->stats(60, 16);
  settle();
  EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), dropped);
  screenshot("session-panels-after-drag.png");
}

TEST_F(SessionViewX11Test, ShowingAnotherComputerIsOnePanelWithTheKeyboardInTheFooter) {
  h_.sessions.links["d"] = test::wiredLink("192.168.1.9");
  auto d = h_.beginDisplay("d", "Wohnzimmer");
  d->config(2560, 1440);
  d->statsTick(30);
  settle();
  ASSERT_EQ(panels().size(), 1);
  EXPECT_FALSE(item("remoteCard", panels()[0])->isVisible());
  EXPECT_FALSE(item("keyboardRow", panels()[0])->isVisible());
  EXPECT_FALSE(item("arrangementPicker")->isVisible());
  QQuickItem* footerKeys = item("keyboardPicker");
  ASSERT_TRUE(footerKeys && footerKeys->isVisible());
  clickWithXdotool(item("segment1", footerKeys));
  EXPECT_FALSE(h_->sessions.get().at(0).forwarding);
  screenshot("session-panel-displaying.png");
}

TEST_F(SessionViewX11Test, TheSheetScrollsInTheSmallestWindowAndForgettingAsksFirst) {
  h_.trust.add(base::Bytes(32, 7), orv::test::card("A", "Atelier"));
  h_.trust.add(base::Bytes(32, 8), orv::test::card("B", "Büro"));
  resizeTo(QSize(720, 540));
  clickWithXdotool(item("settingsButton"));
  QQuickItem* sheet = item("settingsView");
  ASSERT_TRUE(sheet);
  (void)window_->window()->grabWindow();
  // The sheet lies inside the window, and its form scrolls.
  const QRectF inWindow = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
  EXPECT_GE(inWindow.top(), 0);
  EXPECT_GE(inWindow.left(), 0);
  EXPECT_LE(inWindow.bottom(), 540);
  EXPECT_LE(inWindow.right(), 720);
  QQuickItem* scroller = item("settingsScroller", sheet);
  ASSERT_TRUE(scroller);
  EXPECT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
  EXPECT_TRUE(item("settingsDone", sheet)->isVisible());
  screenshot("settings-sheet-top.png");
  // The wheel brings the last row into view, inside the sheet.
  const QPoint middle = onScreen(scroller, QPointF(scroller->width() / 2, scroller->height() / 2));
  runWhileServing(moveTo(middle));
  const double end = scroller->property("contentHeight").toDouble() - scroller->height();
  for (int round = 0; round < 12 && scroller->property("contentY").toDouble() < end - 1; ++round)
    runWhileServing({"xdotool", "click", "--repeat", "10", "--delay", "20", "5"});
  EXPECT_GT(scroller->property("contentY").toDouble(), 0);
  QQuickItem* update = item("updateRow", sheet);
  ASSERT_TRUE(update);
  (void)window_->window()->grabWindow();
  const QRectF last = update->mapRectToItem(scroller, QRectF(0, 0, update->width(), update->height()));
  EXPECT_GE(last.top(), 0);
  EXPECT_LE(last.bottom(), scroller->height());
  screenshot("settings-sheet-bottom.png");

  QQuickItem* row = item("pairedMac0", sheet);
  ASSERT_TRUE(row);
  reveal(row);
  clickWithXdotool(item("forget", row));
  ASSERT_TRUE(item("forgetQuestion"));
  EXPECT_TRUE(item("forgetQuestion")->isVisible());
  EXPECT_NE(trustedFile().find("\"A\""), std::string::npos) << "removed before the answer";
  clickWithXdotool(item("confirmForget"));
  ASSERT_EQ(h_.trust.peers().size(), 1u);
  EXPECT_EQ(trustedFile().find("\"A\""), std::string::npos);
  EXPECT_NE(trustedFile().find("\"B\""), std::string::npos);
  EXPECT_EQ(item("name", item("pairedMac0", sheet))->property("text").toString(), "Büro");
}

}  // namespace
}  // namespace orv::ui
