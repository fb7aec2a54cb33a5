// The Qt 6 Widgets host: the application object (the process's own when it
// has one), the thread's message wait served by Qt's event loop, message
// boxes and pop-up menus for a person, and driving and reading the widgets.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFileDialog>
#include <cstring>
#include <mutex>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QToolButton>

#include "platform/gui/driver.h"
#include "platform/gui/host.h"
#include "platform/gui/qt/file_dialog_fit.h"
#include "platform/gui/qt/qt_views.h"
#include "platform/gui/qt/waiting_questions.h"
#include "platform/win/thread.h"

namespace vantor::gui::qt {
namespace {

using namespace detail;

// Both directions are UTF-8: this decodes the model's bytes, and the toStdString calls in the
// reading methods encode widget text the same way.
QString ToQ(const std::string& s) { return QString::fromStdString(s); }

// Set by Drain for the length of a batch. Meanwhile a nested Drain returns at once and the poll
// hook processes no Qt events, so serving the queue from inside Qt's loop does not enter that loop
// again through a poll.
bool g_draining = false;  // Qt's loop is serving the window messages

// Show is where a window gets its widgets; later calls find them with ViewOf. The driving methods
// act on the widget where there is a fitting one, so that its own signals carry the change to the
// model as a person's action would, and otherwise call the model's User functions directly. The
// reading methods ask the widget first, and several fall back to the model's fields. Widgets
// belong to the application object's thread, which Ready and OnGuiThread check.
class QtHost : public Host {
 public:
  // False when the caller is not on the application object's thread or the process has no widget
  // application. A window shown before keeps its view, since MakeView returns an existing one. The
  // events are processed before returning so that the window gets a first chance to appear.
  bool Show(Window* top) override {
    if (!Ready()) return false;
    QWidget* v = MakeView(top);
    if (!v) return false;
    v->show();
    v->raise();
    v->activateWindow();
    ProcessEvents();
    return true;
  }

  // The view is kept, merely hidden, so a later Show finds it with its children.
  void Hide(Window* top) override {
    if (QWidget* v = ViewOf(top)) v->hide();
  }

  void Destroyed(Window* w) override { DropViews(w); }

  void Changed(Window* w, unsigned what) override {
    // Also true of every thread while app_ is empty, so changes made before the first window is
    // shown stop here; MakeView later syncs everything at once. From another thread just the
    // surface bit crosses over, and other bits in the same call go no further.
    if (!OnGuiThread()) {
      // Pixels drawn by another thread (a capture driver's overlay) are shown by the Qt thread.
      if ((what & kSurface) && app_)
        QMetaObject::invokeMethod(app_.data(), [h = H(w)] {
          // The handle crosses the threads, not the pointer: the window may be destroyed before
          // the queued call runs, and then Find gives null.
          if (Window* v = Find(h)) Sync(v, kSurface);
        }, Qt::QueuedConnection);
      return;
    }
    // Sync applies visibility to child windows alone, so a top-level window's is applied here.
    if (!w->parent && (what & kVisible)) {
      if (QWidget* v = ViewOf(w)) v->setVisible((w->style & WS_VISIBLE) != 0);
    }
    Sync(w, what);
  }

  POINT BaseUnits() override {
    // Comes first because it may make the application object and set the font that is measured
    // below.
    Ready();
    QFontMetrics fm(QApplication::font());
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to the nearest pixel: 52 letters over 364
    // pixels give 14, then 15 / 2 = 7; over 390 they give 15, then 16 / 2 = 8, the average of 7.5
    // rounded up.
    return POINT{(width / 26 + 1) / 2, fm.height()};
  }

  void Prepare() override { Ready(); }
  RECT Screen() override { return ScreenGeometry(false); }
  RECT WorkArea() override { return ScreenGeometry(true); }

  // Blocks in the box's own event loop until it is answered. Where no box can be shown the answer
  // is IDOK, without waiting.
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    if (!Ready()) return IDOK;
    Window* o = Find(owner);
    // The parent is the owner's top-level window, so a box asked for by a child control still
    // belongs to the whole window.
    QMessageBox box(ViewOf(o ? TopLevel(o) : nullptr));
    box.setWindowTitle(ToQ(caption));
    box.setText(ToQ(text));
    switch (type & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    // One table serves both ways: its first halves choose the buttons shown, its second halves
    // translate Qt's answer into the Win32 one. A new box type needs just a row here.
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons all;
    for (auto& b : buttons) all |= b.first;
    box.setStandardButtons(all);
    const int chosen = box.exec();
    for (auto& b : buttons)
      if (b.first == chosen) return b.second;
    // Reached when the box ended with none of the listed buttons: cancelled where there was a
    // choice, IDOK where OK stood alone.
    return buttons.size() > 1 ? IDCANCEL : IDOK;
  }

  // The Qt menu is built anew from the model on each call and dies with it. The result is the
  // chosen item's id, or 0 when the menu is dismissed, so an item with id 0 cannot be told from no
  // choice. x and y are screen coordinates.
  UINT TrackMenu(HMENU menu, int x, int y, HWND owner) override {
    if (!Ready()) return 0;
    QMenu q;
    Fill(&q, menu, owner);
    // Hovering in a submenu is reported by the top menu too, so this one connection covers the
    // whole tree. The menu handle therefore comes from the action, where Fill stored the menu that
    // holds the item, and not from the root.
    QObject::connect(&q, &QMenu::hovered, [owner](QAction* a) {
      const UINT id = a->property("vantorId").toUInt();
      const auto from = reinterpret_cast<HMENU>(a->property("vantorMenu").toULongLong());
      UserMenuHover(owner, from, id, MF_HILITE | (a->menu() ? MF_POPUP : 0));
    });
    QAction* chosen = q.exec(QPoint(x, y));
    return chosen ? chosen->property("vantorId").toUInt() : 0;
  }

  // Gives the chosen path, or an empty string when the dialog is cancelled or cannot be shown. The
  // one field of ofn written here is nFilterIndex; the path comes back in Qt's form, with forward
  // slashes.
  std::string FileDialog(OPENFILENAMEA& ofn, bool save) override {
    if (!Ready()) return {};
    Window* o = Find(ofn.hwndOwner);
    QFileDialog d(ViewOf(o ? TopLevel(o) : nullptr));
    d.setOption(QFileDialog::DontUseNativeDialog);  // the same dialog on every desktop, and drivable by tests
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !(ofn.Flags & OFN_OVERWRITEPROMPT)) d.setOption(QFileDialog::DontConfirmOverwrite);
    if (ofn.lpstrTitle && *ofn.lpstrTitle) d.setWindowTitle(ToQ(ofn.lpstrTitle));
    else d.setWindowTitle(save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    if (ofn.lpstrDefExt && *ofn.lpstrDefExt) d.setDefaultSuffix(ToQ(ofn.lpstrDefExt));
    const QStringList filters = QtFilters(ofn.lpstrFilter);
    if (!filters.isEmpty()) {
      d.setNameFilters(filters);
      // nFilterIndex counts from 1. With three filters, 2 selects filters[1], while 0 or 7 is out
      // of range and selects the first.
      const int index = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= static_cast<DWORD>(filters.size())
                            ? static_cast<int>(ofn.nFilterIndex) - 1 : 0;
      d.selectNameFilter(filters[index]);
    }
    // The initial name (lpstrFile) may carry a folder; else lpstrInitialDir.
    QString initial = ofn.lpstrFile && ofn.nMaxFile ? ToQ(std::string(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile))) : QString();
    // Qt's paths use forward slashes; with backslashes the folder part would not be recognised on
    // this side.
    initial.replace('\\', '/');
    // Set before the name is selected: selectFile moves the dialog to the folder of an absolute
    // name, which so wins over this one.
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir) d.setDirectory(ToQ(ofn.lpstrInitialDir).replace('\\', '/'));
    // A name with wildcards ("*.exe") is a filter on Windows, not a name to offer.
    if (!initial.isEmpty() && !initial.contains('*') && !initial.contains('?')) d.selectFile(initial);
    FitFileDialog(&d);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    // Back to counting from 1: the third filter is found at 2 and stored as 3. A filter not in the
    // list gives -1, raised to 0 and stored as 1.
    if (!filters.isEmpty()) ofn.nFilterIndex = static_cast<DWORD>(std::max<qsizetype>(filters.indexOf(d.selectedNameFilter()), 0) + 1);
    return d.selectedFiles().front().toStdString();
  }

  std::vector<std::string> ShownLayoutProblems(Window* top) override {
    std::vector<std::string> out;
    Inspect(top, out);
    return out;
  }

  void Click(Window* c) override {
    UserFocus(c);
    // click() emits the signal MakeControl connected, which calls UserClick, so the model hears of
    // it once. Qt ignores click() on a disabled button, as it would a person's.
    if (auto* b = dynamic_cast<QAbstractButton*>(ViewOf(c))) b->click();
    else UserClick(c);  // owner-drawn buttons take the click through their procedure
  }

  void Type(Window* c, const std::string& text) override {
    UserFocus(c);
    QWidget* v = ViewOf(c);
    if (auto* e = dynamic_cast<QLineEdit*>(v)) {
      // Tested after the focus has moved: a read-only field still takes the focus, but keeps its
      // text.
      if (e->isReadOnly()) return;
      // The selection makes the first insertion replace the old text. An empty text inserts
      // nothing, so the old text needs the backspace.
      e->selectAll();
      if (text.empty()) e->backspace();
      // One character at a time, as typed: each is checked against the validator and the length
      // limit by itself, so "12a3" in a digits field leaves "123" rather than being refused whole.
      // Each accepted character emits textEdited, so the model sees "1", then "12".
      for (char ch : text) e->insert(QString(QChar(static_cast<unsigned char>(ch))));
    } else if (auto* p = dynamic_cast<QPlainTextEdit*>(v)) {
      // Replaces the text in one step; textChanged then passes it to the model.
      if (!p->isReadOnly()) p->setPlainText(ToQ(text));
    } else {
      UserTyped(c, text);
    }
  }

  void Select(Window* c, int index) override {
    QWidget* v = ViewOf(c);
    if (auto* l = dynamic_cast<QListWidget*>(v)) {
      UserFocus(c);
      // currentRowChanged tells the model, so choosing the row that is already current reports
      // nothing.
      l->setCurrentRow(index);
    } else if (auto* cb = dynamic_cast<QComboBox*>(v)) {
      UserFocus(c);
      cb->setCurrentIndex(index);
      // setCurrentIndex does not emit activated, which Qt keeps for a person's choice and which is
      // the signal the model listens to; without this line the model would keep its old selection.
      emit cb->activated(index);
    }
  }

  void Scroll(Window* c, WORD code, int pos) override {
    auto* s = dynamic_cast<QAbstractSlider*>(ViewOf(c));
    if (!s) return UserScroll(c, code, pos);
    if (c->kind == Kind::TrackBar) UserFocus(c);
    // The TB_ codes have the same numbers as the SB_ ones, so these cases serve scroll bars too.
    // triggerAction emits actionTriggered, and ConnectSlider's handler turns it back into a code
    // for UserScroll.
    switch (code) {
      case TB_LINEUP: s->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
      case TB_LINEDOWN: s->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
      case TB_PAGEUP: s->triggerAction(QAbstractSlider::SliderPageStepSub); break;
      case TB_PAGEDOWN: s->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
      case TB_TOP: s->triggerAction(QAbstractSlider::SliderToMinimum); break;
      case TB_BOTTOM: s->triggerAction(QAbstractSlider::SliderToMaximum); break;
      case TB_THUMBPOSITION: s->setSliderPosition(pos); break;
      case TB_THUMBTRACK:
        // With the slider held down the move is reported as SB_THUMBTRACK; letting go emits
        // sliderReleased, which reports SB_THUMBPOSITION. So a track code drives a whole drag, in
        // that order.
        s->setSliderDown(true);
        s->setSliderPosition(pos);
        s->setSliderDown(false);
        break;
      default: UserScroll(c, code, pos); break;
    }
  }

  void Spin(Window* c, int delta) override {
    QWidget* v = ViewOf(c);
    QList<QToolButton*> arrows = v ? v->findChildren<QToolButton*>() : QList<QToolButton*>();
    // MakeControl creates the up arrow before the down one, and findChildren keeps that order, so
    // arrows[0] is up. The sign of delta picks the arrow and its size does not count: +3 is one
    // click.
    if (arrows.size() != 2) return UserSpin(c, delta);
    (delta > 0 ? arrows[0] : arrows[1])->click();
  }

  std::string Text(Window* c) override {
    QWidget* v = ViewOf(c);
    if (auto* e = dynamic_cast<QLineEdit*>(v)) return e->text().toStdString();
    if (auto* p = dynamic_cast<QPlainTextEdit*>(v)) return p->toPlainText().toStdString();
    // Covers push buttons, check boxes and radio buttons. Their text keeps its '&' marks, while
    // group titles and labels were given theirs already stripped by Sync.
    if (auto* b = dynamic_cast<QAbstractButton*>(v)) return b->text().toStdString();
    if (auto* g = dynamic_cast<GroupView*>(v)) return g->title.toStdString();
    if (auto* cb = dynamic_cast<QComboBox*>(v)) return cb->currentText().toStdString();
    if (auto* l = dynamic_cast<QLabel*>(v)) return l->text().toStdString();
    if (v && c->kind == Kind::StatusBar) {
      std::string out;
      QList<QLabel*> labels = v->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
      for (int i = 0; i < labels.size(); ++i) {
        // LayOutStatus hides surplus labels instead of deleting them when the bar has fewer parts
        // than before; they still hold old text.
        if (labels[i]->isHidden()) continue;
        // Testing i as well keeps the place of empty leading parts: "" and "Ready" read as a tab
        // and "Ready".
        if (!out.empty() || i) out += '\t';
        out += labels[i]->text().toStdString();
      }
      return out;
    }
    return c->text;
  }

  std::vector<std::string> Items(Window* c) override {
    std::vector<std::string> out;
    QWidget* v = ViewOf(c);
    if (auto* l = dynamic_cast<QListWidget*>(v))
      for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
    if (auto* cb = dynamic_cast<QComboBox*>(v))
      for (int i = 0; i < cb->count(); ++i) out.push_back(cb->itemText(i).toStdString());
    return out;
  }

  int Selection(Window* c) override {
    QWidget* v = ViewOf(c);
    // The selection is asked first because a list can have a current row with nothing selected, as
    // after Sync's clearSelection.
    if (auto* l = dynamic_cast<QListWidget*>(v)) return l->selectedItems().isEmpty() ? -1 : l->currentRow();
    if (auto* cb = dynamic_cast<QComboBox*>(v)) return cb->currentIndex();
    return -1;
  }

  UINT CheckState(Window* c) override {
    QWidget* v = ViewOf(c);
    if (auto* cb = dynamic_cast<QCheckBox*>(v))
      return cb->checkState() == Qt::Checked ? BST_CHECKED : cb->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    if (auto* rb = dynamic_cast<QRadioButton*>(v)) return rb->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (dynamic_cast<QPushButton*>(v)) return BST_UNCHECKED;
    return c->check;
  }

  int Position(Window* c) override {
    if (auto* s = dynamic_cast<QAbstractSlider*>(ViewOf(c))) return s->value();
    return c->pos;
  }

  bool Enabled(Window* c) override {
    QWidget* v = ViewOf(c);
    // False also when a parent is disabled, since Qt disables the children with it.
    return v && v->isEnabled();
  }

  bool Visible(Window* c) override {
    QWidget* v = ViewOf(c);
    QWidget* top = ViewOf(TopLevel(c));
    // isVisibleTo covers the widget and the parents between it and the top-level one; that one's
    // own visibility is tested separately.
    return v && top && top->isVisible() && v->isVisibleTo(top);
  }

  std::string ToolTip(Window* c) override {
    QWidget* v = ViewOf(c);
    return v ? v->toolTip().toStdString() : std::string();
  }

  // Relative to the top-level view's client area, with right and bottom exclusive as in Win32.
  // Without a view the rectangle is empty.
  RECT Geometry(Window* c) override {
    QWidget* v = ViewOf(c);
    QWidget* top = ViewOf(TopLevel(c));
    if (!v || !top) return RECT{};
    const QPoint p = v == top ? QPoint(0, 0) : v->mapTo(top, QPoint(0, 0));
    return RECT{p.x(), p.y(), p.x() + v->width(), p.y() + v->height()};
  }

  bool SavePng(Window* w, const std::string& path) override {
    QWidget* v = ViewOf(w);
    if (!v) return false;
    // Saved as the active window with its focus given, whatever the window
    // system's focus is at this moment: the picture must not depend on when
    // activation arrives (a list view, for one, selects its first row then).
    if (QWidget* top = v->window(); top && top->isVisible() && QApplication::activeWindow() != top)
      QApplication::setActiveWindow(top);
    // Lets the activation and waiting repaints take effect before the picture is taken.
    ProcessEvents();
    return v->grab().save(ToQ(path), "PNG");
  }

  void LaunchFeedback(bool on) override {
    if (!OnGuiThread() || !qGuiApp) return;
    // Qt stacks override cursors, so each call with true needs one with false.
    if (on) QApplication::setOverrideCursor(Qt::BusyCursor);
    else QApplication::restoreOverrideCursor();
  }

  void Capture(Window* w, bool on) override {
    if (!OnGuiThread()) return;
    QWidget* v = ViewOf(w);
    if (!v) return;
    if (on) {
      // Without tracking, Qt sends moves just while a button is held; a window with the capture
      // gets them all, also from outside its area.
      v->setMouseTracking(true);
      v->grabMouse();
    } else {
      v->releaseMouse();
    }
  }

  void ProcessEvents() override {
    if (!OnGuiThread()) return;
    QCoreApplication::sendPostedEvents();
    // Handles what is pending, for about 5 ms at most, and does not wait for new events.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

 private:
  bool OnGuiThread() const { return app_ && QThread::currentThread() == app_->thread(); }

  // The primary screen (or its part the desktop's panels leave), asked on the host's thread; other
  // threads get what it answered last, and nothing (an empty rectangle) before it answered. Asking
  // never makes the application object: only a window to be shown does.
  RECT ScreenGeometry(bool available) {
    // Built from width and height because QRect::right() is the last pixel inside: a screen 1920
    // wide at 0 must give right = 1920, not 1919.
    auto rect = [](const QRect& g) { return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}; };
    QScreen* s = OnGuiThread() ? QGuiApplication::primaryScreen() : nullptr;
    // Other threads read the remembered rectangles while the host's thread renews them.
    std::lock_guard g(screenLock_);
    if (s) {
      screen_ = rect(s->geometry());
      work_ = rect(s->availableGeometry());
      screenKnown_ = true;
    }
    if (!screenKnown_) return RECT{};
    return available ? work_ : screen_;
  }

  // The application object on the first window's thread (or the process's own), and the
  // thread's message wait served by Qt's event loop.
  bool Ready() {
    // Runs again if the application object has ended, since the QPointer is then null: the new
    // object gets its own setup and hook. Otherwise Ready comes down to the thread check at its
    // end.
    if (!app_) {
      if (!QCoreApplication::instance()) {
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "vantor";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
      }
      // A process whose application object is not a widget application cannot show widgets.
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
      app_ = QCoreApplication::instance();
      // A box that comes while the person works in another program (Help's viewer failed meanwhile)
      // leaves that program the keys.
      QuestionsWaitForThePerson(*qApp);
      auto hook = std::make_shared<vantor::win::WaitHook>();
      QThread* thread = app_->thread();
      hook->wait = [] {
        // Sleeps until an event arrives; the wake hook's wakeUp ends the sleep when a window
        // message is queued meanwhile.
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else QThread::msleep(5);  // the program ended its application object
      };
      hook->poll = [] {
        if (!g_draining && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
      };
      // A copy for the wake hook, which may be called after the application object has ended and
      // then does nothing.
      QPointer<QCoreApplication> app = app_;
      hook->wake = [thread, app] {
        if (!app) return;
        // Two ways in, since the caller cannot know which loop is running: wakeUp ends a wait in
        // the hook above, and the queued Drain serves the messages when Qt's own loop has the
        // thread.
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread)) d->wakeUp();
        // When Qt's own loop runs the thread (a program's exec(), a message box), it serves the queue.
        QMetaObject::invokeMethod(app.data(), [] { Drain(); }, Qt::QueuedConnection);
      };
      // The hook processes Qt events, which belong to the application object's thread, so no other
      // thread is given it.
      if (QThread::currentThread() == thread) vantor::win::SetThreadWaitHook(hook);
    }
    return OnGuiThread();
  }

  // Serves a batch of the queue's messages from Qt's loop; the rest come in a later batch, so that
  // Qt's own events keep their turn.
  static void Drain() {
    if (g_draining) return;
    g_draining = true;
    MSG m;
    int served = 0;
    while (served < 64 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      ++served;
      if (!DispatchOne(m)) break;
    }
    // A full batch is taken as a sign of more: 200 messages go in runs of 64, 64, 64 and 8.
    // Exactly 64 cost one extra run that finds nothing.
    const bool more = served == 64;
    // Cleared before the next batch is queued, or that batch would return at once.
    g_draining = false;
    if (more) QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Drain(); }, Qt::QueuedConnection);
  }

  // Win32 filter pairs ("Programs\0*.exe;*.com\0\0") as Qt name filters ("Programs (*.exe *.com)").
  static QStringList QtFilters(const char* filter) {
    QStringList out;
    if (!filter) return out;
    // Each round takes one name and one pattern list, stepping over their terminating zeros; the
    // empty string at the end stops it, and a last name without patterns is dropped. "All files
    // (*.*)\0*.*\0\0" gives "All files (*)".
    for (const char* at = filter; *at;) {
      std::string name = at;
      at += name.size() + 1;
      if (!*at) break;
      std::string patterns = at;
      at += patterns.size() + 1;
      QString shown = ToQ(name).trimmed();
      // A name that shows its patterns already ("Programs (*.exe)") shows them once.
      if (shown.endsWith(')') && shown.lastIndexOf('(') > 0) shown = shown.left(shown.lastIndexOf('(')).trimmed();
      QStringList list;
      for (const QString& p : ToQ(patterns).split(';', Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        list << (t == QStringLiteral("*.*") ? QStringLiteral("*") : t);  // every file, also one without a dot
      }
      out << shown + QStringLiteral(" (") + list.join(' ') + ')';
    }
    return out;
  }

  static std::string Describe(const Window* w) {
    std::string n = w->cls + " " + std::to_string(w->id);
    // Longer texts are left out to keep a report line short; the class and id still identify the
    // control.
    if (!w->text.empty() && w->text.size() < 40) n += " \"" + w->text + "\"";
    return n;
  }

  // Texts that do not fit their controls, and controls on a group box's frame line.
  static void Inspect(Window* parent, std::vector<std::string>& out) {
    // Collected first because each group box below is compared with all its shown siblings. Hidden
    // controls and their children are not examined.
    std::vector<Window*> shown;
    for (Window* c : parent->children) {
      QWidget* v = ViewOf(c);
      if (v && v->isVisibleTo(v->window()) && c->kind != Kind::ToolTip) shown.push_back(c);
    }
    for (Window* c : shown) {
      QWidget* v = ViewOf(c);
      const QFontMetrics fm = v->fontMetrics();
      const QString text = qt::Visible(c->text);
      const bool tooNarrow = [&] {
        if (auto* l = dynamic_cast<QLabel*>(v)) {
          if (l->text().isEmpty()) return false;
          // A wrapping label may use several lines, so its height at the present width decides,
          // not the length of its text.
          if (l->wordWrap()) return l->heightForWidth(l->width()) > l->height();
          return fm.horizontalAdvance(l->text()) > l->width() || fm.height() > l->height();
        }
        // The size hint includes the mark beside the text, which the text's width alone would
        // miss.
        if (dynamic_cast<QCheckBox*>(v) || dynamic_cast<QRadioButton*>(v))
          return !text.isEmpty() && (v->sizeHint().width() > v->width() || fm.height() > v->height());
        if (auto* b = dynamic_cast<QPushButton*>(v))
          return !text.isEmpty() && (fm.horizontalAdvance(b->text().remove('&')) + 6 > b->width() || fm.height() > b->height());
        if (auto* g = dynamic_cast<GroupView*>(v)) return !g->title.isEmpty() && fm.horizontalAdvance(g->title) + 6 > g->width();
        return false;
      }();
      if (tooNarrow) out.push_back(Describe(c) + ": its text does not fit");
      auto* g = dynamic_cast<GroupView*>(v);
      if (g) {
        // Inside the frame a control keeps at least a pixel from its lines (two pixels each, etched).
        const QRect box = g->geometry();
        const QRect room(box.left() + 3, box.top() + g->FrameTop() + 3, box.width() - 6, box.height() - g->FrameTop() - 6);
        const DialogTemplate* t = vantor::gui::TemplateOf(H(parent));
        // Finds a window's template item by position: the parent's child i was item i. Without a
        // template, or for a child beyond its count, the result is null and the exemption below
        // does not apply.
        auto item = [&](Window* w) -> const DialogItemTemplate* {
          for (size_t i = 0; t && i < parent->children.size() && i < static_cast<size_t>(t->itemCount); ++i)
            if (parent->children[i] == w) return &t->items[i];
          return nullptr;
        };
        const DialogItemTemplate* gi = item(c);
        for (Window* o : shown) {
          QWidget* ov = ViewOf(o);
          if (o == c || !ov->geometry().intersects(box)) continue;
          if (dynamic_cast<GroupView*>(ov) && ov->geometry().contains(box)) continue;  // the group lies in it
          // What the template itself puts across the frame (neighbouring columns sharing a line) is its design.
          if (const DialogItemTemplate* oi = item(o); gi && oi &&
              !(oi->x >= gi->x && oi->y >= gi->y && oi->x + oi->cx <= gi->x + gi->cx && oi->y + oi->cy <= gi->y + gi->cy))
            continue;
          if (!room.contains(ov->geometry()))
            out.push_back(Describe(o) + " touches the frame of " + Describe(c));
        }
      }
      Inspect(c, out);
    }
  }

  static void Fill(QMenu* q, HMENU menu, HWND owner) {
    Menu* m = FindMenu(menu);
    if (!m) return;
    for (const MenuItem& it : m->items) {
      if (it.flags & MF_SEPARATOR) {
        q->addSeparator();
        continue;
      }
      QAction* a = nullptr;
      if (it.flags & MF_POPUP) {
        QMenu* sub = q->addMenu(ToQ(it.text));
        // Fills the whole tree at once, to any depth, before the menu is shown.
        Fill(sub, it.sub, owner);
        a = sub->menuAction();
        // The submenu's handle is copied into s, since the loop's reference is gone when the
        // signal comes.
        QObject::connect(sub, &QMenu::aboutToShow, [owner, s = it.sub] {
          SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(s), 0);
        });
      } else {
        a = q->addAction(ToQ(it.text));
        // Qt ignores setChecked on an action that is not checkable, so this comes first.
        a->setCheckable((it.flags & MF_CHECKED) != 0);
        a->setChecked((it.flags & MF_CHECKED) != 0);
      }
      a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      // TrackMenu reads these two properties back, for its result and its hover reports. A
      // submenu's own entry carries the menu that contains it, not the one it opens.
      a->setProperty("vantorId", it.id);
      a->setProperty("vantorMenu", QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(menu))));
    }
  }

  QPointer<QCoreApplication> app_;  // a program may end its application object and make another
  // Guards the two rectangles and the flag below.
  std::mutex screenLock_;
  RECT screen_{}, work_{};
  bool screenKnown_ = false;
};

}  // namespace
}  // namespace vantor::gui::qt

// C linkage keeps the name unmangled, so the host can be looked up by it in a shared library. The
// one host is made on the first call and never deleted; callers do not own it.
extern "C" __attribute__((visibility("default"))) vantor::gui::detail::Host* VantorGuiQtHost() {
  static auto* host = new vantor::gui::qt::QtHost;
  return host;
}
