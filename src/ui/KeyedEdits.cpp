/*
 * Works out the edits by carrying each one out on a copy of the old list, so every index fits the
 * list as the edits before it left it. From a, b, c to c, a, d: remove 1, move 1 to 0, insert at
 * 2.
 */
#include "ui/KeyedEdits.h"

#include <algorithm>
#include <unordered_set>

namespace orv::ui {

std::vector<KeyedEdit> keyedEdits(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
  std::vector<KeyedEdit> edits;
  const std::unordered_set<std::string> staying(after.begin(), after.end());
  std::vector<std::string> rows = before;
  // Backwards, so that an erase shifts only rows already checked.
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (!staying.contains(rows[i])) {
      edits.push_back({KeyedEdit::Kind::remove, i, i});
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i < rows.size() && rows[i] == after[i]) continue;
    // The rows before i already match the new list, so the search can start at i.
    auto found =
        std::find(rows.begin() + static_cast<std::ptrdiff_t>(std::min(i, rows.size())), rows.end(), after[i]);
    if (found != rows.end()) {
      const auto from = static_cast<std::size_t>(found - rows.begin());
      edits.push_back({KeyedEdit::Kind::move, from, i});
      // Taken out first, since the erase invalidates `found`.
      std::string key = std::move(*found);
      rows.erase(found);
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), std::move(key));
    } else {
      edits.push_back({KeyedEdit::Kind::insert, i, i});
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), after[i]);
    }
  }
  return edits;
}

}  // namespace orv::ui
