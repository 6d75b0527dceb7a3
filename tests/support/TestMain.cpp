// The main of every test binary: sim facilities and a ManualQueue as the main queue, so
// that no unit test reaches a real service or waits for real time unless it asks to.

#include <gtest/gtest.h>

#include "base/ManualQueue.h"
#include "platform/sim/SimFacilities.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  orv::platform::installFacilities(orv::platform::makeSimFacilities());
  static orv::base::ManualQueue mainQueue;
  orv::base::Queue::setMain(&mainQueue);
  return RUN_ALL_TESTS();
}
