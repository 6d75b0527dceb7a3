#pragma once
// The main window's views loaded over the adapter (offscreen unless the environment chose
// a platform), looked at item by item as a user would see them, and clicked with QTest.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "WindowFixture.h"
#include "ui/qt/MainWindow.h"

namespace orv::ui::test {

class ViewFixture : public WindowFixture {
 protected:
  explicit ViewFixture(orv::test::AppHarness::Config config = {}) : WindowFixture(config) {}
  void SetUp() override {
    h_.start();
    window_ = std::make_unique<MainWindow>(model());
    window_->show();
    settle();
  }
  void TearDown() override { window_.reset(); }

  QQuickWindow* window() const { return window_->window(); }
  QList<QQuickItem*> items(const char* name, QQuickItem* within) const {
    return findItems(within ? within : window()->contentItem(), QString::fromUtf8(name));
  }
  // The one item of that name under `within` (the window's content when null).
  QQuickItem* item(const char* name, QQuickItem* within = nullptr) const {
    auto found = items(name, within);
    EXPECT_EQ(found.size(), 1) << name;
    return found.isEmpty() ? nullptr : found.first();
  }
  bool exists(const char* name, QQuickItem* within = nullptr) const { return !items(name, within).isEmpty(); }
  static QString text(QQuickItem* i) { return i ? i->property("text").toString() : "(none)"; }
  // Lays the views out as the next frame would (a grab polishes and renders at once).
  void layOut() {
    settle();
    (void)window()->grabWindow();
  }
  QPoint centreOf(QQuickItem* target) const {
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
  }
  // Scrolls every flickable around the target so that the target is in view, then clicks it.
  void clickShown(QQuickItem* target) {
    ASSERT_TRUE(target);
    reveal(target);
    click(target);
  }
  // Scrolls every flickable around the target so that the target is in view.
  void reveal(QQuickItem* target) {
    layOut();
    for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable")) continue;
      const QRectF seen = target->mapRectToItem(up, QRectF(0, 0, target->width(), target->height()));
      if (seen.top() >= 0 && seen.bottom() <= up->height()) continue;
      auto* content = up->property("contentItem").value<QQuickItem*>();
      const double top = target->mapToItem(content, QPointF(0, 0)).y();
      const double room = up->property("contentHeight").toDouble() - up->height();
      const double wanted = top - (up->height() - target->height()) / 2;
      up->setProperty("contentY", std::clamp(wanted, 0.0, std::max(0.0, room)));
      layOut();
    }
  }
  void click(QQuickItem* target) {
    ASSERT_TRUE(target);
    layOut();
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(target));
    settle();
  }
  void saveArtifact(const char* file) {
    const char* dir = std::getenv("ORV_ARTIFACTS");
    const std::filesystem::path artifacts = dir && *dir ? dir : "artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(window()->grabWindow().save(QString::fromStdString((artifacts / file).string())));
  }

  std::unique_ptr<MainWindow> window_;
};

}  // namespace orv::ui::test
