#pragma once
// The main window's adapter over the application state's harness, with an inert updater,
// in a Qt application of the test binary (offscreen with the software scene graph unless
// the environment chose otherwise). The harness's settings switch the program's translator,
// as the program's own settings do, so texts follow a language change.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Updater.h"
#include "services/Loc.h"
#include "support/app/AppHarness.h"
#include "ui/qt/MainWindowModel.h"

// Readable QString values in failure messages (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace orv::ui::test {

// Made on first use, deleted after the last test (Qt's statics must outlive it).
inline QGuiApplication& qtApplication() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
    static int argc = 1;
    static char name[] = "orvelline-tests";
    static char* argv[] = {name, nullptr};
    auto* made = new QGuiApplication(argc, argv);
    made->setQuitOnLastWindowClosed(false);
    struct Teardown final : testing::Environment {
      explicit Teardown(QGuiApplication* a) : app(a) {}
      void TearDown() override { delete app; }
      QGuiApplication* app;
    };
    testing::AddGlobalTestEnvironment(new Teardown(made));
    return made;
  }();
  return *app;
}

// The items of that name in the visual tree below `root`, in tree order.
inline QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) found.append(child);
    found.append(findItems(child, name));
  }
  return found;
}
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  auto found = findItems(root, name);
  return found.isEmpty() ? nullptr : found.first();
}

// A nearby computer that offers itself as a display, seen on no interface (so on "Netzwerk").
inline link::DiscoveredPeer nearbyPeer(std::string id, std::string name) {
  link::DiscoveredPeer p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.model = "iMac21,1";
  p.modelName = "iMac (24-inch, M1, 2021)";
  p.panelWidth = 4480;
  p.panelHeight = 2520;
  p.displayAvailable = true;
  return p;
}

// A receiver's link: Ethernet at 1 Gbit/s from this computer's 192.168.1.2.
inline link::LinkInfo wiredLink(std::string remoteAddress) {
  link::LinkInfo info;
  info.kind = link::LinkKind::ethernet;
  info.interfaceName = "en0";
  info.speedBitsPerSecond = 1'000'000'000;
  info.localAddress = "192.168.1.2";
  info.remoteAddress = std::move(remoteAddress);
  return info;
}

class WindowFixture : public testing::Test {
 protected:
  explicit WindowFixture(orv::test::AppHarness::Config config = {}) : h_(config) {
    qtApplication();
    languageGlue_ = h_.settings.language.subscribeToChanges(
        [](const model::AppLanguage& language) { services::Loc::shared().apply(language); });
  }
  ~WindowFixture() override {
    model_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MainWindowModel& model() {
    if (!model_) {
      MainWindowModel::PeerActions actions;
      actions.showHere = [this](const link::DiscoveredPeer& p) { shown_.push_back(p); };
      actions.sendScreen = [this](const link::DiscoveredPeer& p) {
        sent_.push_back(p);
        if (onSend_) onSend_(p);
      };
      model_ = std::make_unique<MainWindowModel>(*h_, h_.settings, *updater_, h_.trust, std::move(actions));
    }
    return *model_;
  }
  // What the main queue holds, then Qt's own events.
  void settle() {
    h_.run();
    QCoreApplication::processEvents();
    h_.run();
  }
  void deliver(const std::vector<link::DiscoveredPeer>& peers) {
    h_.discovery->deliverPeers(peers);
    settle();
  }

  orv::test::ScopedLanguage german_{model::AppLanguage::de};
  orv::test::AppHarness h_;
  std::shared_ptr<app::Updater> updater_ = std::make_shared<app::Updater>(nullptr);
  base::Subscription languageGlue_;
  std::vector<link::DiscoveredPeer> shown_, sent_;
  // What the send button does besides being recorded.
  std::function<void(const link::DiscoveredPeer&)> onSend_;
  std::unique_ptr<MainWindowModel> model_;
};

}  // namespace orv::ui::test
