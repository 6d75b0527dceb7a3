#pragma once
// A virtual display of a sim display system, online at scale 1 right of its other
// displays (right of the default panel: at (1512, 0)).

#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/SimDisplaySystem.h"

namespace orv::stream::test {

inline std::unique_ptr<platform::VirtualDisplayHandle> simVirtualDisplay(platform::sim::SimDisplaySystem& sys,
                                                                         int width, int height) {
  platform::VirtualDisplayDescriptor d;
  d.name = "Test";
  d.maxPixelsWide = static_cast<std::uint32_t>(width);
  d.maxPixelsHigh = static_cast<std::uint32_t>(height);
  auto handle = sys.createVirtualDisplay(d);
  EXPECT_TRUE(handle.ok());
  if (!handle.ok()) return nullptr;
  auto settled = (*handle)->applySettings({false, {{width, height, 60}}});
  EXPECT_TRUE(settled.ok());
  return std::move(*handle);
}

}  // namespace orv::stream::test
