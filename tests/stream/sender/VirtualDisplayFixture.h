#pragma once
// A sim display system with the default built-in panel (1512 x 982 points), installed for
// every virtual display, a manual main queue, and the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimDisplaySystem.h"
#include "services/Log.h"
#include "stream/sender/VirtualDisplay.h"
#include "stream/sender/VirtualDisplayCache.h"
#include "support/TestSupport.h"

namespace orv::stream::test {

class VirtualDisplayFixture : public testing::Test {
 protected:
  explicit VirtualDisplayFixture(std::shared_ptr<platform::sim::SimDisplaySystem> sys =
                                     std::make_shared<platform::sim::SimDisplaySystem>())
      : sys_(std::move(sys)) {}

  void SetUp() override {
    VirtualDisplay::useDisplaySystem(sys_);
    log_ = std::make_shared<platform::sim::CapturedSystemLog>();
    facilities_->systemLog = log_;
    services::Log::setFile(dir_ / "Orvelline.log");
  }
  void TearDown() override {
    VirtualDisplayCache::destroyParked();
    VirtualDisplayCache::setHoldWhile(nullptr);
    for (auto& vd : VirtualDisplay::live()) vd->destroy();
    VirtualDisplay::useDisplaySystem(nullptr);
    services::Log::flush();
  }

  // A display whose mode selection has finished (its second arrangement included).
  std::shared_ptr<VirtualDisplay> ready(const std::string& name, int w, int h, bool hiDPI) {
    auto created = VirtualDisplay::create(name, w, h, hiDPI, {597, 336});
    EXPECT_TRUE(created.ok()) << created.error().text;
    if (!created.ok()) return nullptr;
    auto vd = *created;
    bool done = false;
    vd->selectBestMode([&] { done = true; });
    queue_->advance(5);
    EXPECT_TRUE(done);
    return vd;
  }

 public:
  platform::DisplayInfo info(DisplayId id) {
    auto d = sys_->display(id);
    EXPECT_TRUE(d.has_value()) << "display " << id << " is not online";
    return d.value_or(platform::DisplayInfo{});
  }
  DisplayId panel() { return sys_->onlineDisplays().front().id; }

 protected:
  // Log lines without the system log's prefix.
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    for (auto& l : log_->lines()) out.push_back(l.substr(std::string("Orvelline: ").size()));
    return out;
  }

  orv::test::ScopedMainQueue queue_;
  orv::test::TempDir dir_;
  std::shared_ptr<platform::sim::SimDisplaySystem> sys_;
  orv::test::ScopedFacilities facilities_;  // puts the log back after the test
  std::shared_ptr<platform::sim::CapturedSystemLog> log_;
};

}  // namespace orv::stream::test
