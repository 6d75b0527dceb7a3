#pragma once
// The self test's pieces on sim facilities: a simulated display system, a scripted video
// compression and decoding, the trust store in a directory of the test binary's own, and the suite on
// the manual main queue (ManualSuiteHost).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ManualSuiteHost.h"
#include "ScriptedCompression.h"
#include "ScriptedDecoding.h"
#include "modes/CheckReport.h"
#include "platform/Facilities.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimDisplaySystem.h"
#include "platform/sim/SimFacilities.h"
#include "platform/sim/SimHardwareDecoders.h"
#include "services/Log.h"
#include "stream/sender/VirtualDisplay.h"
#include "support/TestSupport.h"

namespace orv::test {

class SelfTestFixture : public testing::Test {
 protected:
  SelfTestFixture() {
    services::Log::setFile(logDir / "Orvelline.log");  // the encoder's lines
    install(std::make_shared<platform::sim::SimDisplaySystem>());
  }
  ~SelfTestFixture() override { stream::VirtualDisplay::useDisplaySystem(nullptr); }

  // A fresh sim set with this display system.
  void install(std::shared_ptr<platform::sim::SimDisplaySystem> system) {
    displays = std::move(system);
    *facilities = platform::makeSimFacilities();
    facilities->displays = displays;
    facilities->videoCompression = compression;
    facilities->videoDecoding = decoding;
    decoders = std::dynamic_pointer_cast<platform::sim::SimHardwareDecoders>(facilities->hardwareDecoders);
    // The loopback opens the program's trust store: never the user's.
    static TempDir trustDir;
    facilities->defaults->set("trustDir", trustDir.path().string());
    stream::VirtualDisplay::useDisplaySystem(nullptr);
  }

  std::vector<std::string> lines() const { return host.lines(); }
  // The names of the checks that failed, in order.
  std::vector<std::string> failed() const {
    std::vector<std::string> out;
    for (const auto& line : host.lines()) {
      if (line.rfind(std::string(modes::kFailedMark) + " ", 0) == 0) out.push_back(line);
    }
    return out;
  }

  ScopedFacilities facilities;
  TempDir logDir;
  ScopedMainQueue main;
  ManualSuiteHost host{*main};
  modes::CheckReport report{host.printer()};
  std::shared_ptr<ScriptedCompression> compression = std::make_shared<ScriptedCompression>();
  std::shared_ptr<ScriptedDecoding> decoding = std::make_shared<ScriptedDecoding>();
  std::shared_ptr<platform::sim::SimDisplaySystem> displays;
  std::shared_ptr<platform::sim::SimHardwareDecoders> decoders;
};

}  // namespace orv::test
