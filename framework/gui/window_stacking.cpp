#include "framework/gui/window_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

bool DesignedOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// ---- what Qt has no call for, said to the window manager on X ------------------------------------
// (Changing a shown window's Qt flags would make Qt make its X window anew.)

// A widget's X window and Qt's connection to its server; none off X.
struct XWindow {
  xcb_connection_t* c = nullptr;
  xcb_window_t id = XCB_WINDOW_NONE;
  explicit operator bool() const { return c && id != XCB_WINDOW_NONE; }
};
XWindow OnX(QWidget* w) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !w->windowHandle()) return {};
  return {x11->connection(), static_cast<xcb_window_t>(w->winId())};
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

xcb_window_t Root(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const xcb_window_t root = geometry ? geometry->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  std::free(geometry);
  return root;
}

// A shown window into the always-on-top layer or out of it: a request to the
// window manager (_NET_WM_STATE_ABOVE).
void AskAbove(QWidget* w, bool above) {
  const auto [c, id] = OnX(w);
  if (!c || !id) return;
  const xcb_window_t root = Root(c, id);
  if (root == XCB_WINDOW_NONE) return;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = id;
  m.type = Atom(c, "_NET_WM_STATE");
  m.data.data32[0] = above ? 1 : 0;  // add, remove
  m.data.data32[1] = Atom(c, "_NET_WM_STATE_ABOVE");
  m.data.data32[3] = 1;  // asked by an application
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&m));
  xcb_flush(c);
}

// WM_TRANSIENT_FOR set to the root window makes a window transient for its
// group (every window of the program), which a window manager keeps above the
// group's windows without minimising them along with it.
void TransientForGroup(QWidget* w) {
  const auto [c, id] = OnX(w);
  if (!c || !id) return;
  const xcb_window_t root = Root(c, id);
  if (root == XCB_WINDOW_NONE) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &root);
  xcb_flush(c);
}

// Watches every window shown or hidden. While a modal window is up, the
// always-on-top windows are an ordinary layer down (a click on one cannot
// raise it over the question), and each modal window is transient for the
// program's window group, as the program's other windows are: the window
// manager keeps it above the main window, and raising it (when it is shown in
// the program that is active, and whenever the person turns back to it, as a
// window under a modal one passes its activation on to that) puts it above
// the others of the group. Another program's windows are no part of the group:
// a question shown while another program is active stands back with the
// program's windows.
class QuestionsOnTop : public QObject {
 public:
  explicit QuestionsOnTop(QApplication* app) : QObject(app) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    if (e->type() == QEvent::Show && w->isModal()) Shown(w);
    else if (e->type() == QEvent::Hide && std::find(modals_.begin(), modals_.end(), w) != modals_.end()) Hidden(w);
    return false;
  }

 private:
  void Shown(QWidget* modal) {
    if (std::find(modals_.begin(), modals_.end(), modal) == modals_.end()) modals_.push_back(modal);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == modal || !w->isVisible() || !DesignedOnTop(w)) continue;
      if (std::find(backed_.begin(), backed_.end(), w) != backed_.end()) continue;
      backed_.push_back(w);
      AskAbove(w, false);
    }
    if (DesignedOnTop(modal)) return;
    // The show event comes before Qt names the window's owner and maps it: the group is named
    // once that is done.
    QMetaObject::invokeMethod(
        this,
        [modal = QPointer<QWidget>(modal)] {
          if (!modal || !modal->isVisible()) return;
          TransientForGroup(modal);
          if (QGuiApplication::applicationState() == Qt::ApplicationActive) modal->raise();
        },
        Qt::QueuedConnection);
  }

  void Hidden(QWidget* modal) {
    std::erase(modals_, modal);
    std::erase_if(modals_, [](const QPointer<QWidget>& m) { return !m || !m->isVisible(); });
    if (!modals_.empty()) return;
    for (const QPointer<QWidget>& w : backed_)
      if (w && w->isVisible()) AskAbove(w, true);
    backed_.clear();
  }

  std::vector<QPointer<QWidget>> modals_, backed_;
};

class AloneMinimised : public QObject {
 public:
  AloneMinimised(QWidget* window, QWidget* owner) : QObject(window), window_(window), owner_(owner) {
    window->installEventFilter(this);
    owner->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_ && e->type() == QEvent::Show) {
      // Qt names the owner on every showing, right before the window is
      // mapped: the group is named once that is done.
      QMetaObject::invokeMethod(
          this, [this] { if (window_ && window_->isVisible()) TransientForGroup(window_); }, Qt::QueuedConnection);
    }
    if (watched == owner_ && e->type() == QEvent::WindowStateChange && window_) {
      if (owner_->isMinimized() && window_->isVisible() && !window_->isMinimized()) {
        hiddenWithOwner_ = true;
        window_->hide();
      } else if (!owner_->isMinimized() && hiddenWithOwner_) {
        hiddenWithOwner_ = false;
        // Where it was: a window coming back is no window opened anew.
        window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window_->setProperty("vantorShownBack", true);
        window_->show();
        window_->setProperty("vantorShownBack", QVariant());
        window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> window_, owner_;
  bool hiddenWithOwner_ = false;
};

}  // namespace

void KeepQuestionsOnTop(QApplication& app) { app.installEventFilter(new QuestionsOnTop(&app)); }

void MinimiseAlone(QWidget* window, QWidget* owner) {
  if (window && owner) new AloneMinimised(window, owner);  // the window's child
}
