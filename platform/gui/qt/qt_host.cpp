// The Qt 6 Widgets host: the application object (the process's own when it
// has one), the thread's message wait served by Qt's event loop, message
// boxes and pop-up menus for a person, and driving and reading the widgets.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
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

#include "platform/gui/host.h"
#include "platform/gui/qt/qt_views.h"
#include "platform/win/thread.h"

namespace vantor::gui::qt {
namespace {

using namespace detail;

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

bool g_draining = false;  // Qt's loop is serving the window messages

class QtHost : public Host {
 public:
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

  void Hide(Window* top) override {
    if (QWidget* v = ViewOf(top)) v->hide();
  }

  void Destroyed(Window* w) override { DropViews(w); }

  void Changed(Window* w, unsigned what) override {
    if (!OnGuiThread()) {
      // Pixels drawn by another thread (a capture driver's overlay) are shown by the Qt thread.
      if ((what & kSurface) && app_)
        QMetaObject::invokeMethod(app_.data(), [h = H(w)] {
          if (Window* v = Find(h)) Sync(v, kSurface);
        }, Qt::QueuedConnection);
      return;
    }
    if (!w->parent && (what & kVisible)) {
      if (QWidget* v = ViewOf(w)) v->setVisible((w->style & WS_VISIBLE) != 0);
    }
    Sync(w, what);
  }

  POINT BaseUnits() override {
    Ready();
    QFontMetrics fm(QApplication::font());
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return POINT{(width / 26 + 1) / 2, fm.height()};
  }

  RECT Screen() override {
    QScreen* s = Ready() ? QGuiApplication::primaryScreen() : nullptr;
    if (!s) return RECT{0, 0, 1920, 1080};
    const QRect g = s->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }

  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    if (!Ready()) return IDOK;
    Window* o = Find(owner);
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
    return buttons.size() > 1 ? IDCANCEL : IDOK;
  }

  UINT TrackMenu(HMENU menu, int x, int y, HWND owner) override {
    if (!Ready()) return 0;
    QMenu q;
    Fill(&q, menu, owner);
    QObject::connect(&q, &QMenu::hovered, [owner](QAction* a) {
      const UINT id = a->property("vantorId").toUInt();
      const auto from = reinterpret_cast<HMENU>(a->property("vantorMenu").toULongLong());
      UserMenuHover(owner, from, id, MF_HILITE | (a->menu() ? MF_POPUP : 0));
    });
    QAction* chosen = q.exec(QPoint(x, y));
    return chosen ? chosen->property("vantorId").toUInt() : 0;
  }

  void Click(Window* c) override {
    UserFocus(c);
    if (auto* b = dynamic_cast<QAbstractButton*>(ViewOf(c))) b->click();
    else UserClick(c);  // owner-drawn buttons take the click through their procedure
  }

  void Type(Window* c, const std::string& text) override {
    UserFocus(c);
    QWidget* v = ViewOf(c);
    if (auto* e = dynamic_cast<QLineEdit*>(v)) {
      if (e->isReadOnly()) return;
      e->selectAll();
      if (text.empty()) e->backspace();
      for (char ch : text) e->insert(QString(QChar(static_cast<unsigned char>(ch))));
    } else if (auto* p = dynamic_cast<QPlainTextEdit*>(v)) {
      if (!p->isReadOnly()) p->setPlainText(ToQ(text));
    } else {
      UserTyped(c, text);
    }
  }

  void Select(Window* c, int index) override {
    QWidget* v = ViewOf(c);
    if (auto* l = dynamic_cast<QListWidget*>(v)) {
      UserFocus(c);
      l->setCurrentRow(index);
    } else if (auto* cb = dynamic_cast<QComboBox*>(v)) {
      UserFocus(c);
      cb->setCurrentIndex(index);
      emit cb->activated(index);
    }
  }

  void Scroll(Window* c, WORD code, int pos) override {
    auto* s = dynamic_cast<QAbstractSlider*>(ViewOf(c));
    if (!s) return UserScroll(c, code, pos);
    if (c->kind == Kind::TrackBar) UserFocus(c);
    switch (code) {
      case TB_LINEUP: s->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
      case TB_LINEDOWN: s->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
      case TB_PAGEUP: s->triggerAction(QAbstractSlider::SliderPageStepSub); break;
      case TB_PAGEDOWN: s->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
      case TB_TOP: s->triggerAction(QAbstractSlider::SliderToMinimum); break;
      case TB_BOTTOM: s->triggerAction(QAbstractSlider::SliderToMaximum); break;
      case TB_THUMBPOSITION: s->setSliderPosition(pos); break;
      case TB_THUMBTRACK:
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
    if (arrows.size() != 2) return UserSpin(c, delta);
    (delta > 0 ? arrows[0] : arrows[1])->click();
  }

  std::string Text(Window* c) override {
    QWidget* v = ViewOf(c);
    if (auto* e = dynamic_cast<QLineEdit*>(v)) return e->text().toStdString();
    if (auto* p = dynamic_cast<QPlainTextEdit*>(v)) return p->toPlainText().toStdString();
    if (auto* b = dynamic_cast<QAbstractButton*>(v)) return b->text().toStdString();
    if (auto* g = dynamic_cast<QGroupBox*>(v)) return g->title().toStdString();
    if (auto* cb = dynamic_cast<QComboBox*>(v)) return cb->currentText().toStdString();
    if (auto* l = dynamic_cast<QLabel*>(v)) return l->text().toStdString();
    if (v && c->kind == Kind::StatusBar) {
      std::string out;
      QList<QLabel*> labels = v->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
      for (int i = 0; i < labels.size(); ++i) {
        if (labels[i]->isHidden()) continue;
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
    return v && v->isEnabled();
  }

  bool Visible(Window* c) override {
    QWidget* v = ViewOf(c);
    QWidget* top = ViewOf(TopLevel(c));
    return v && top && top->isVisible() && v->isVisibleTo(top);
  }

  std::string ToolTip(Window* c) override {
    QWidget* v = ViewOf(c);
    return v ? v->toolTip().toStdString() : std::string();
  }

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
    ProcessEvents();
    return v->grab().save(ToQ(path), "PNG");
  }

  void Capture(Window* w, bool on) override {
    if (!OnGuiThread()) return;
    QWidget* v = ViewOf(w);
    if (!v) return;
    if (on) {
      v->setMouseTracking(true);
      v->grabMouse();
    } else {
      v->releaseMouse();
    }
  }

  void ProcessEvents() override {
    if (!OnGuiThread()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

 private:
  bool OnGuiThread() const { return app_ && QThread::currentThread() == app_->thread(); }

  // The application object on the first window's thread (or the process's own), and the
  // thread's message wait served by Qt's event loop.
  bool Ready() {
    if (!app_) {
      if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "vantor";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
      }
      // A process whose application object is not a widget application cannot show widgets.
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
      app_ = QCoreApplication::instance();
      auto hook = std::make_shared<vantor::win::WaitHook>();
      QThread* thread = app_->thread();
      hook->wait = [] {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else QThread::msleep(5);  // the program ended its application object
      };
      hook->poll = [] {
        if (!g_draining && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
      };
      QPointer<QCoreApplication> app = app_;
      hook->wake = [thread, app] {
        if (!app) return;
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread)) d->wakeUp();
        // When Qt's own loop runs the thread (a program's exec(), a message box), it serves the queue.
        QMetaObject::invokeMethod(app.data(), [] { Drain(); }, Qt::QueuedConnection);
      };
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
    const bool more = served == 64;
    g_draining = false;
    if (more) QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Drain(); }, Qt::QueuedConnection);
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
        Fill(sub, it.sub, owner);
        a = sub->menuAction();
        QObject::connect(sub, &QMenu::aboutToShow, [owner, s = it.sub] {
          SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(s), 0);
        });
      } else {
        a = q->addAction(ToQ(it.text));
        a->setCheckable((it.flags & MF_CHECKED) != 0);
        a->setChecked((it.flags & MF_CHECKED) != 0);
      }
      a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      a->setProperty("vantorId", it.id);
      a->setProperty("vantorMenu", QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(menu))));
    }
  }

  QPointer<QCoreApplication> app_;  // a program may end its application object and make another
};

}  // namespace
}  // namespace vantor::gui::qt

extern "C" __attribute__((visibility("default"))) vantor::gui::detail::Host* VantorGuiQtHost() {
  static auto* host = new vantor::gui::qt::QtHost;
  return host;
}
