/*
 * Turns a new list of rows into single removals, moves and insertions, each announced to the views
 * around the change itself. Values are compared only afterwards, once both lists have the same
 * keys in the same order.
 */
#include "ui/qt/KeyedListModel.h"

#include "ui/KeyedEdits.h"

namespace orv::ui {

KeyedListModel::KeyedListModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

void KeyedListModel::update(std::vector<Row> rows) {
  std::vector<std::string> before, after;
  for (const auto& r : rows_) before.push_back(r.key);
  for (const auto& r : rows) after.push_back(r.key);
  const int oldCount = count();
  for (const auto& edit : keyedEdits(before, after)) {
    const int from = static_cast<int>(edit.from), to = static_cast<int>(edit.to);
    switch (edit.kind) {
      case KeyedEdit::Kind::remove:
        beginRemoveRows({}, from, from);
        rows_.erase(rows_.begin() + from);
        endRemoveRows();
        break;
      case KeyedEdit::Kind::move: {
        // Qt counts the destination before the row is taken out, the insert below after it; the
        // two agree for a move up, such as from 3 to 1.
        beginMoveRows({}, from, from, {}, to);
        Row moved = std::move(rows_[edit.from]);
        rows_.erase(rows_.begin() + from);
        rows_.insert(rows_.begin() + to, std::move(moved));
        endMoveRows();
        break;
      }
      case KeyedEdit::Kind::insert:
        beginInsertRows({}, to, to);
        // Copied, not moved: the loop below still compares these values, and finds them equal.
        rows_.insert(rows_.begin() + to, rows[edit.to]);
        endInsertRows();
        break;
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows_[i].values != rows[i].values) {
      rows_[i].values = std::move(rows[i].values);
      const QModelIndex at = index(static_cast<int>(i));
      Q_EMIT dataChanged(at, at);
    }
  }
  // One row out and another in leaves the count unchanged, so nothing is signalled.
  if (count() != oldCount) Q_EMIT countChanged();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  // Reverses the numbering of roleNames(): Qt::UserRole + i is the i-th role. Other roles, such as
  // Qt::DisplayRole, turn negative and yield an invalid value.
  const int roleIndex = role - Qt::UserRole;
  if (!index.isValid() || index.row() >= count() || roleIndex < 0 || roleIndex >= roles_.size()) return {};
  return rows_[static_cast<std::size_t>(index.row())].values.value(roles_[roleIndex]);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i].toUtf8());
  return names;
}

}  // namespace orv::ui
