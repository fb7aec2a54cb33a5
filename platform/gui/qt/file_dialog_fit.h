// Qt's own file dialog (the one every desktop gets, DontUseNativeDialog) laid
// out so that nothing it shows is cut: its detail view's size, type and date
// columns as wide as their texts, the name column taking the rest, and the
// side bar as wide as its places' names. For the Qt host's file dialogs and
// the operator's program's (which uses Qt directly); header only.
#pragma once

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace vantor::gui::qt {

namespace file_dialog_fit {

// The detail view's size, type and date columns follow what they show (a type is the file's kind
// in words, "plain text document"); the name column takes the rest. The width the columns need
// with typical texts, for the dialog's width.
inline int FitColumns(QFileDialog* dialog) {
  auto* details = dialog->findChild<QTreeView*>("treeView");
  if (!details) return 0;
  QHeaderView* header = details->header();
  const QFontMetrics fm(details->font());
  const QDateTime late(QDate(2026, 12, 28), QTime(23, 58, 58));
  const QString samples[] = {QStringLiteral("999.9 KiB"), QStringLiteral("OpenDocument text document"),
                             QLocale().toString(late, QLocale::ShortFormat)};
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  int needed = 220;  // room for names
  for (int column = 1; column <= 3 && column < header->count(); ++column) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    needed += fm.horizontalAdvance(samples[column - 1]) + 24;
  }
  return needed;
}

inline int SideBarWidth(QFileDialog* dialog) {
  auto* sidebar = dialog->findChild<QAbstractItemView*>("sidebar");
  if (!sidebar || !sidebar->model()) return 0;
  const QFontMetrics fm(sidebar->font());
  int widest = 0;
  for (int row = 0; row < sidebar->model()->rowCount(); ++row)
    widest = std::max(widest, fm.horizontalAdvance(sidebar->model()->index(row, 0).data().toString()));
  return widest + sidebar->iconSize().width() + 36;
}

// Once it is laid out: the side bar as wide as its names.
inline void FitSideBar(QFileDialog* dialog) {
  auto* splitter = dialog->findChild<QSplitter*>("splitter");
  const int side = SideBarWidth(dialog);
  if (!splitter || side <= 0) return;
  const QList<int> sizes = splitter->sizes();
  if (sizes.size() != 2 || sizes[0] >= side) return;
  splitter->setSizes({side, std::max(sizes[0] + sizes[1] - side, 0)});
}

class Fitter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog && e->type() == QEvent::Show) {
      if (dialog->layout()) dialog->layout()->activate();
      FitSideBar(dialog);
    }
    // Closed on Return while its name field's completion list was open: the list goes with it.
    if (dialog && e->type() == QEvent::Hide)
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"); name && name->completer())
        name->completer()->popup()->hide();
    return false;
  }
};

// The name field's completion list, found in the background, may come after the dialog has
// taken the name and closed: it is not shown then (it would stay over the program's window).
class LateCompletions : public QObject {
 public:
  explicit LateCompletions(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && !dialog_->isVisible())
      if (auto* popup = qobject_cast<QWidget*>(watched))
        QMetaObject::invokeMethod(popup, [popup] { popup->hide(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  QFileDialog* dialog_;
};

}  // namespace file_dialog_fit

// Call before the dialog is shown (each time; it may be shown again).
inline void FitFileDialog(QFileDialog* dialog) {
  if (!dialog) return;
  const int wanted = file_dialog_fit::FitColumns(dialog) + file_dialog_fit::SideBarWidth(dialog) + 60;
  // A dialog too narrow for both grows, as far as the screen allows.
  QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() : wanted;
  if (dialog->width() < wanted) dialog->resize(std::min(wanted, room), dialog->height());
  if (!dialog->property("vantorFitted").toBool()) {
    dialog->setProperty("vantorFitted", true);
    dialog->installEventFilter(new file_dialog_fit::Fitter(dialog));
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"); name && name->completer())
      name->completer()->popup()->installEventFilter(new file_dialog_fit::LateCompletions(dialog));
  }
}

}  // namespace vantor::gui::qt
