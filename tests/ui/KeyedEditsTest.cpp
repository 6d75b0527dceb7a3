/*
 * Checks keyedEdits() by replaying its edits on the old list and comparing the result with the new
 * one. A table fixes the exact edits for small cases, and random lists cover many more
 * combinations. For the random lists the removals and insertions are also counted, so that a row
 * present in both lists cannot be dropped and added back unnoticed.
 */
#include "ui/KeyedEdits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace orv::ui {
namespace {

// Applies the edits as a list model would, checking that every index is valid when used.
std::vector<std::string> applied(std::vector<std::string> rows, const std::vector<KeyedEdit>& edits,
                                 const std::vector<std::string>& after) {
  // Each index refers to the list as the earlier edits left it, not to the original, so the order
  // of the edits matters.
  for (const auto& e : edits) {
    switch (e.kind) {
      case KeyedEdit::Kind::remove:
        EXPECT_LT(e.from, rows.size());
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(e.from));
        break;
      case KeyedEdit::Kind::move: {
        // Moves go towards the front only. Taking out the row at the higher index leaves the
        // target index unchanged: moving 2 to 0 in a, b, c gives c, a, b.
        EXPECT_LT(e.to, e.from);
        EXPECT_LT(e.from, rows.size());
        std::string key = rows[e.from];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(e.from));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(e.to), key);
        break;
      }
      case KeyedEdit::Kind::insert:
        EXPECT_LE(e.to, rows.size());
        // The key is read from the new list at the insertion index, so an inserted row must go in
        // at its final place. Later edits may not shift it.
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(e.to), after.at(e.to));
        break;
    }
  }
  return rows;
}

// Rows that stay are moved, never removed and inserted again.
void expectMinimal(const std::vector<std::string>& before, const std::vector<std::string>& after,
                   const std::vector<KeyedEdit>& edits) {
  // Sets ignore order and would merge duplicates, so the counts hold for lists of distinct keys.
  // Moves are not counted here.
  const std::set<std::string> b(before.begin(), before.end()), a(after.begin(), after.end());
  std::size_t gone = 0, added = 0;
  for (const auto& k : b) gone += a.contains(k) ? 0u : 1u;
  for (const auto& k : a) added += b.contains(k) ? 0u : 1u;
  EXPECT_EQ(
      std::count_if(edits.begin(), edits.end(), [](auto& e) { return e.kind == KeyedEdit::Kind::remove; }),
      static_cast<std::ptrdiff_t>(gone));
  EXPECT_EQ(
      std::count_if(edits.begin(), edits.end(), [](auto& e) { return e.kind == KeyedEdit::Kind::insert; }),
      static_cast<std::ptrdiff_t>(added));
}

TEST(KeyedEdits, TurnsEachListIntoTheOther) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V before, after;
    std::vector<KeyedEdit> expected;
  };
  using K = KeyedEdit::Kind;
  // Removals are expected from the back, then moves and insertions from the front. The last case
  // goes a, b, c, d to a, b, d to b, d to d, b and ends as d, x, b. For removals and insertions
  // both indexes are the same.
  const Case cases[] = {
      {"equal", {"a", "b"}, {"a", "b"}, {}},
      {"from nothing", {}, {"a", "b"}, {{K::insert, 0, 0}, {K::insert, 1, 1}}},
      {"to nothing", {"a", "b"}, {}, {{K::remove, 1, 1}, {K::remove, 0, 0}}},
      {"one leaves the middle", {"a", "b", "c"}, {"a", "c"}, {{K::remove, 1, 1}}},
      {"one comes in front", {"b"}, {"a", "b"}, {{K::insert, 0, 0}}},
      {"swap", {"a", "b"}, {"b", "a"}, {{K::move, 1, 0}}},
      {"last to first", {"a", "b", "c"}, {"c", "a", "b"}, {{K::move, 2, 0}}},
      {"all at once",
       {"a", "b", "c", "d"},
       {"d", "x", "b"},
       {{K::remove, 2, 2}, {K::remove, 0, 0}, {K::move, 1, 0}, {K::insert, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edits = keyedEdits(c.before, c.after);
    // Compares the edits themselves, since a different sequence could reach the same list.
    EXPECT_EQ(edits, c.expected);
    EXPECT_EQ(applied(c.before, edits, c.after), c.after);
  }
}

TEST(KeyedEdits, RandomListsOfUpToTwelveKeys) {
  // The fixed seed repeats the same lists on each run with the same standard library, so a
  // reported round can be reproduced.
  std::mt19937 random(7);
  const std::vector<std::string> pool{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  for (int round = 0; round < 500; ++round) {
    auto pick = [&] {
      std::vector<std::string> keys = pool;
      std::shuffle(keys.begin(), keys.end(), random);
      // The remainder by 13 gives lengths 0 to 12, so empty and full lists can occur. Cutting a
      // shuffled pool keeps the keys distinct, as expectMinimal() needs.
      keys.resize(random() % (pool.size() + 1));
      return keys;
    };
    const auto before = pick(), after = pick();
    auto edits = keyedEdits(before, after);
    // Stops at the first wrong round, before the edits are counted.
    ASSERT_EQ(applied(before, edits, after), after) << "round " << round;
    expectMinimal(before, after, edits);
  }
}

}  // namespace
}  // namespace orv::ui
