// The translator is used from every thread while the language setting switches it: a text
// is always that of one language completely, and nothing races (this runs under TSan too).

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/Files.h"
#include "platform/sim/FixedLanguages.h"
#include "platform/sim/MemoryDefaults.h"
#include "services/Loc.h"
#include "support/TestSupport.h"

namespace orv::services {
namespace {

TEST(LocStress, TextsDuringLanguageSwitchesAreWhole) {
  test::TempDir dir;
  ASSERT_TRUE(base::writeFileAtomic(dir / "fr.json", base::asBytes(R"({"%@ ist da": "%@ est là"})")).ok());
  ASSERT_TRUE(base::writeFileAtomic(dir / "en.json", base::asBytes(R"({"%@ ist da": "%@ is here"})")).ok());
  Loc loc(std::make_shared<platform::sim::MemoryDefaults>(),
          std::make_shared<platform::sim::FixedLanguages>(), dir.path());
  const std::set<std::string> whole{"Anna est là", "Anna is here", "Anna ist da"};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      const FormatArg args[] = {"Anna"};
      while (!done.load()) {
        if (!whole.contains(loc.format("%@ ist da", args))) ++wrong;
      }
    });
  }
  const AppLanguage order[] = {AppLanguage::fr, AppLanguage::en, AppLanguage::de, AppLanguage::system};
  for (int i = 0; i < 400; ++i) loc.apply(order[i % 4]);
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace orv::services
