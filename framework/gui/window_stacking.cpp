#include "framework/gui/window_stacking.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <vector>

#include "framework/gui/application.h"
#include "platform/gui/qt/waiting_questions.h"

namespace {

bool DesignedOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// ---- what Qt has no call for, said to the window manager on X ------------------------------------
// (Changing a shown window's Qt flags would make Qt make its X window anew.)

using vantor::gui::qt::Atom;
using vantor::gui::qt::OnX;
using vantor::gui::qt::Root;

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
// program's windows, and waits for the person (QuestionsWaitForThePerson).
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
    if (auto* box = qobject_cast<QMessageBox*>(modal)) FitTitle(box);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == modal || !w->isVisible() || !DesignedOnTop(w)) continue;
      if (std::find(backed_.begin(), backed_.end(), w) != backed_.end()) continue;
      backed_.push_back(w);
      AskAbove(w, false);
    }
    if (DesignedOnTop(modal)) return;
    // The show event comes before Qt names the window's owner and maps it: the group is named
    // once that is done. A question that waits for the person is raised when the person comes back.
    QMetaObject::invokeMethod(
        this,
        [modal = QPointer<QWidget>(modal)] {
          if (!modal || !modal->isVisible()) return;
          TransientForGroup(modal);
          if (QGuiApplication::applicationState() == Qt::ApplicationActive && !vantor::gui::qt::WaitsForThePerson(modal))
            modal->raise();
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

  // A small box is as wide as the title the window manager shows (with the program's name, which
  // Qt adds) needs beside the title bar's buttons. Qt measures the box's own title only.
  static void FitTitle(QMessageBox* box) {
    if (box->property("vantorTitleFitted").toBool()) return;
    box->setProperty("vantorTitleFitted", true);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid) return;
    QString title = box->windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.contains(program)) title += QString::fromUtf8(" \u2014 ") + program;
    QFont font = box->font();
    font.setBold(true);
    const int bar = std::max(20, FrameFor(box).top());
    // The icon and the three buttons of a title bar, and its margins.
    const int width = QFontMetrics(font).horizontalAdvance(title) + 5 * bar;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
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

// ---- frames ----------------------------------------------------------------------------------------
namespace {

// The window manager's frame of an X window: its _NET_FRAME_EXTENTS (left, right, top, bottom).
std::optional<QMargins> ReadFrameExtents(xcb_connection_t* c, xcb_window_t id) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
  std::optional<QMargins> frame;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    frame = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
  }
  std::free(reply);
  return frame;
}

// Whether the window manager has framed the window: mapped into a frame of its, which it has said.
bool FramedNow(xcb_connection_t* c, xcb_window_t id) {
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  if (!viewable) return false;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
  const bool inFrame = tree && tree->parent != tree->root;
  std::free(tree);
  return inFrame && ReadFrameExtents(c, id).has_value();
}

// The window's inside's top-left on the screen, as the X server has it.
std::optional<QPoint> InsideOnScreen(xcb_connection_t* c, xcb_window_t id) {
  const xcb_window_t root = Root(c, id);
  if (root == XCB_WINDOW_NONE) return std::nullopt;
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
  std::optional<QPoint> inside;
  if (at) inside = QPoint(at->dst_x, at->dst_y);
  std::free(at);
  return inside;
}

// The X window of a widget Qt has made one for (asking any other for its id would make one).
xcb_window_t MadeWindow(const QWidget* w) {
  return w && w->testAttribute(Qt::WA_WState_Created) ? static_cast<xcb_window_t>(w->winId()) : XCB_WINDOW_NONE;
}

// Windows put by PlaceFramed (on X), until the window manager has framed each where it was put: a
// window not shown yet, until it is shown and framed; one hidden before that, until it is placed
// again. What the X server says of them (moved, reparented, mapped, its frame said) is looked at
// once Qt has seen it; a place told again is looked at once the window manager has answered it.
class PlaceKeeper : public QObject, public QAbstractNativeEventFilter {
 public:
  // The application's (a program, or a test, may make one application after another).
  static PlaceKeeper* Instance() {
    if (!qApp || QGuiApplication::platformName() != "xcb") return nullptr;
    static QPointer<PlaceKeeper> keeper;
    if (!keeper) {
      keeper = new PlaceKeeper(qApp);
      qApp->installNativeEventFilter(keeper);
    }
    return keeper;
  }

  void Watch(QWidget* w, QPoint at) {
    const auto it = std::find_if(watched_.begin(), watched_.end(), [&](const Watched& e) { return e.window == w; });
    if (it == watched_.end()) {
      w->installEventFilter(this);
      watched_.push_back({w, at, w->geometry().topLeft(), 0, w->isVisible(), false});
    } else {
      *it = {w, at, w->geometry().topLeft(), 0, w->isVisible(), false};
    }
    Check(w);
  }
  std::optional<QPoint> Pending(const QWidget* w) const {
    for (const Watched& e : watched_)
      if (e.window == w && !MovedSince(e)) return e.at;
    return std::nullopt;
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
    for (auto it = watched_.begin(); it != watched_.end(); ++it) {
      if (it->window != watched) continue;
      // One hidden after it was shown is put again when it is shown next; one moved otherwise
      // before it was shown stands where it was moved.
      if (e->type() == QEvent::Show && MovedSince(*it)) watched_.erase(it);
      else if (e->type() == QEvent::Show) it->shown = true;
      else if (it->shown) watched_.erase(it);
      break;
    }
    return false;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || watched_.empty()) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t id = XCB_WINDOW_NONE;
    const int kind = e->response_type & 0x7f;
    switch (kind) {
      case XCB_CONFIGURE_NOTIFY: id = reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window; break;
      case XCB_REPARENT_NOTIFY: id = reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window; break;
      case XCB_MAP_NOTIFY: id = reinterpret_cast<const xcb_map_notify_event_t*>(e)->window; break;
      case XCB_PROPERTY_NOTIFY: id = reinterpret_cast<const xcb_property_notify_event_t*>(e)->window; break;
      default: return false;
    }
    for (Watched& entry : watched_)
      if (entry.window && MadeWindow(entry.window) == id) {
        if (kind == XCB_CONFIGURE_NOTIFY) entry.told = false;
        if (!entry.told) QMetaObject::invokeMethod(this, [this, w = entry.window] { Check(w); }, Qt::QueuedConnection);
        break;
      }
    return false;
  }

 private:
  explicit PlaceKeeper(QObject* parent) : QObject(parent) {}

  struct Watched {
    QPointer<QWidget> window;
    QPoint at;
    QPoint put;  // its inside's corner in Qt's eyes once put there
    int tries = 0;
    bool shown = false;
    bool told = false;  // a place told again, not yet answered
  };

  // Whether a window not shown since it was put has been moved by another hand (a place restored,
  // a move of the program's): where it was put is no longer where it is to stand.
  static bool MovedSince(const Watched& e) {
    return e.window && !e.shown && e.window->geometry().topLeft() != e.put;
  }

  void Check(QWidget* w) {
    std::erase_if(watched_, [](const Watched& e) { return !e.window; });
    const auto it = std::find_if(watched_.begin(), watched_.end(), [&](const Watched& e) { return e.window == w; });
    if (!w || it == watched_.end() || it->told || !w->isVisible()) return;
    const auto [c, id] = OnX(w);
    if (!c || !id || !FramedNow(c, id)) return;  // not yet
    const std::optional<QMargins> frame = ManagerFrame(w);
    const std::optional<QPoint> inside = InsideOnScreen(c, id);
    if (!frame || !inside) return;
    const QPoint at = it->at;
    // A window manager that keeps putting it elsewhere is left to it after a few tries.
    if (*inside - QPoint(frame->left(), frame->top()) == at || ++it->tries > 3) {
      watched_.erase(it);
      return;
    }
    it->told = true;
    w->setGeometry(QRect(at + QPoint(frame->left(), frame->top()), w->size()));
  }

  std::vector<Watched> watched_;
};

}  // namespace

std::optional<QMargins> ManagerFrame(const QWidget* window) {
  if (!window) return std::nullopt;
  // Read only while the window is in the window manager's frame: one it has let go of may say no
  // frame at all (openbox sets zeros).
  const auto [c, id] = OnX(const_cast<QWidget*>(window));
  if (c && id && FramedNow(c, id)) {
    if (const std::optional<QMargins> frame = ReadFrameExtents(c, id)) {
      const_cast<QWidget*>(window)->setProperty(
          "vantorManagerFrame", QRect(frame->left(), frame->top(), frame->right(), frame->bottom()));
      return frame;
    }
  }
  const QVariant known = window->property("vantorManagerFrame");
  if (!known.isValid()) return std::nullopt;
  const QRect r = known.toRect();
  return QMargins(r.x(), r.y(), r.width(), r.height());
}

QMargins FrameFor(const QWidget* window) {
  const QWidget* main = aClApp::Instance() ? aClApp::Instance()->MainForm() : nullptr;
  for (const QWidget* w : {window, main})
    if (const std::optional<QMargins> frame = ManagerFrame(w)) return *frame;
  // Off X, or before the window manager has framed any: what Qt has learnt, or a usual frame.
  for (const QWidget* w : {window, main}) {
    // (A window hidden since keeps the frame Qt learnt while it was shown.)
    if (!w || !w->testAttribute(Qt::WA_WState_Created)) continue;
    const QRect inner = w->geometry(), outer = w->frameGeometry();
    if (outer != inner)
      return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
              outer.bottom() - inner.bottom()};
  }
  if (QGuiApplication::platformName() == "offscreen") return {};
  return {4, 30, 4, 4};
}

namespace {
// Where a window's frame's corner stood when it was last seen shown, or where the program put it since.
constexpr char kStanding[] = "vantorStanding";
}  // namespace

void PlaceFramed(QWidget* window, QPoint at) {
  if (!window) return;
  if (!window->testAttribute(Qt::WA_WState_Created)) {
    // Qt gives a window it has not made yet the frame's corner, which the window manager keeps.
    window->move(at);
  } else {
    const QMargins frame = FrameFor(window);
    window->setGeometry(QRect(at + QPoint(frame.left(), frame.top()), window->size()));
  }
  window->setProperty(kStanding, at);
  if (PlaceKeeper* keeper = PlaceKeeper::Instance()) keeper->Watch(window, at);
}

QRect FramedRect(const QWidget* window) {
  // Where it was put, while the window manager has not shown it there yet (a window placed again
  // moves some time after); else where the window manager shows it.
  if (PlaceKeeper* keeper = PlaceKeeper::Instance())
    if (const std::optional<QPoint> at = keeper->Pending(window))
      return QRect(*at, window->size().grownBy(FrameFor(window)));
  auto* w = const_cast<QWidget*>(window);
  const auto [c, id] = OnX(w);
  std::optional<QRect> seen;
  if (c && id && FramedNow(c, id)) {
    if (const std::optional<QPoint> inside = InsideOnScreen(c, id))
      if (const std::optional<QMargins> frame = ManagerFrame(window))
        seen = QRect(*inside - QPoint(frame->left(), frame->top()), window->size().grownBy(*frame));
  } else if (!(c && id) && window->isVisible()) {
    seen = window->geometry().marginsAdded(FrameFor(window));  // a platform with no window manager
  }
  if (seen) {
    w->setProperty(kStanding, seen->topLeft());
    return *seen;
  }
  // Hidden, or shown a moment ago: where it stood. A window manager that let it go may have put its
  // inside at its frame's corner, and a hidden window no longer knows its frame (nor, once Qt has let
  // its window go, its place).
  const QVariant stood = window->property(kStanding);
  if (stood.isValid()) return QRect(stood.toPoint(), window->size().grownBy(FrameFor(window)));
  return window->geometry().marginsAdded(FrameFor(window));
}

void KeepQuestionsOnTop(QApplication& app) {
  app.installEventFilter(new QuestionsOnTop(&app));
  vantor::gui::qt::QuestionsWaitForThePerson(app);
}

void MinimiseAlone(QWidget* window, QWidget* owner) {
  if (window && owner) new AloneMinimised(window, owner);  // the window's child
}
