#pragma once
// The steps that turn one list of unique keys into another by removing, moving and
// inserting single rows, so that a list model can tell its views exactly what changed:
// rows that stay keep their delegates (and whatever state those hold, a slider being
// dragged for instance) instead of all being rebuilt.

#include <cstddef>
#include <string>
#include <vector>

namespace orv::ui {

struct KeyedEdit {
  enum class Kind {
    remove,  // the row at `from` goes
    move,    // the row at `from` moves up to `to` (always to < from; the rows between move down)
    insert,  // a new row (the key at `to` of the new list) comes in at `to`
  };
  Kind kind;
  std::size_t from = 0;
  std::size_t to = 0;
  bool operator==(const KeyedEdit&) const = default;
};

// The edits, to be applied one after another: removals from the last row up, then for each
// position of the new list from the top a move or an insert where the row differs. Keys
// must be unique in each list.
std::vector<KeyedEdit> keyedEdits(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after);

}  // namespace orv::ui
