#pragma once
// One Qt application for a test binary: made on first use, deleted after the last test
// (before static destruction, which Qt's own statics must outlive). Without a display it
// draws offscreen (the test script sets that too).
//
//   test::qtApplication<QApplication>();  // in a fixture's SetUp

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv::test {

namespace internal {
template <class App>
struct QtTestApplication {
  static inline App* app = nullptr;

  class Deleter final : public testing::Environment {
   public:
    void TearDown() override {
      delete app;
      app = nullptr;
    }
  };
  // Registered before the tests run, in every binary that asks for an application.
  static inline testing::Environment* const deleter = testing::AddGlobalTestEnvironment(new Deleter);
};
}  // namespace internal

template <class App>
App& qtApplication() {
  using Holder = internal::QtTestApplication<App>;
  (void)Holder::deleter;
  if (!Holder::app) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "orvelline-tests";
    static char* argv[] = {name, nullptr};
    Holder::app = new App(argc, argv);
  }
  return *Holder::app;
}

}  // namespace orv::test
