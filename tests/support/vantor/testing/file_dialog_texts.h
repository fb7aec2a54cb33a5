// What Qt's own file dialog (shown, DontUseNativeDialog) cuts of what it
// shows: a size, type or date in its detail view wider than its column, or a
// place of its side bar wider than the bar. Waits until the dialog's folder is
// listed and its columns have followed what they list (Qt lays them out from
// its event loop); the bounds only end a hang. For Qt test programs.
#pragma once

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

namespace vantor::testing {

inline std::vector<std::string> FileDialogCutTextsNow(QFileDialog* dialog) {
  std::vector<std::string> cut;
  auto* details = dialog->findChild<QTreeView*>("treeView");
  QAbstractItemModel* model = details->model();
  const QFontMetrics fm(details->font());
  // Item views draw a text 3 pixels in from each side of its cell.
  for (int row = 0; row < model->rowCount(details->rootIndex()) && row < 50; ++row)
    for (int column = 1; column <= 3; ++column) {
      const QString text = model->index(row, column, details->rootIndex()).data().toString();
      const int room = details->header()->sectionSize(column);
      if (fm.horizontalAdvance(text) + 6 > room)
        cut.push_back("column " + std::to_string(column) + " (" + std::to_string(room) + " px): " + text.toStdString());
    }
  if (auto* sidebar = dialog->findChild<QAbstractItemView*>("sidebar"); sidebar && sidebar->model()) {
    const QFontMetrics side(sidebar->font());
    const int room = sidebar->viewport()->width();
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
      const QString text = sidebar->model()->index(row, 0).data().toString();
      // The place's icon, the gap after it and the text's margins.
      if (side.horizontalAdvance(text) + sidebar->iconSize().width() + 12 > room)
        cut.push_back("side bar (" + std::to_string(room) + " px): " + text.toStdString());
    }
  }
  return cut;
}

inline std::vector<std::string> FileDialogCutTexts(QFileDialog* dialog) {
  auto* details = dialog->findChild<QTreeView*>("treeView");
  if (!details || !details->model()) return {"no detail view"};
  QAbstractItemModel* model = details->model();
  if (!QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) > 0; }, 30000)) return {"the folder never listed"};
  if (QTest::qWaitFor([&] { return FileDialogCutTextsNow(dialog).empty(); }, 10000)) return {};
  return FileDialogCutTextsNow(dialog);
}

}  // namespace vantor::testing
