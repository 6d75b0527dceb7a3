#pragma once
// A list model whose rows are keyed: each row has a unique key (a peer's or a session's id)
// and its values by role name. update() tells the views exactly which rows left, moved,
// came in or changed, so a delegate whose row stays keeps its state (a slider being
// dragged, a tooltip that is open) across every update.
//
// Thread: the Qt main thread.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

#include <string>
#include <vector>

namespace orv::ui {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the window's adapter")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  struct Row {
    std::string key;
    QVariantMap values;  // by role name
  };

  // The role names the rows fill; a value a row lacks reads as undefined.
  explicit KeyedListModel(QStringList roles, QObject* parent = nullptr);

  void update(std::vector<Row> rows);

  int count() const { return static_cast<int>(rows_.size()); }
  // The key of a row, for the tests.
  const std::string& keyAt(int row) const { return rows_.at(static_cast<std::size_t>(row)).key; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();

 private:
  QStringList roles_;
  std::vector<Row> rows_;
};

}  // namespace orv::ui
