#include "platform/gui/qt/waiting_questions.h"

#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantor::gui::qt {

XWindow OnX(const QWidget* w) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!w || !x11 || !x11->connection() || !w->windowHandle()) return {};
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

namespace {

// The window the window manager names as the active one (none: XCB_WINDOW_NONE).
xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, Atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t active = XCB_WINDOW_NONE;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  std::free(reply);
  return active;
}

// Whether `window` belongs to this process: one of its windows, one that has gone (the window manager
// names a window a moment after it went), or one Qt made for it otherwise (Qt names its windows'
// process).
bool OfThisProcess(xcb_connection_t* c, xcb_window_t window) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->testAttribute(Qt::WA_WState_Created) && static_cast<xcb_window_t>(top->winId()) == window) return true;
  xcb_get_window_attributes_reply_t* there =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool gone = !there;
  std::free(there);
  if (gone) return true;
  xcb_get_property_reply_t* pid = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
  const bool ours = pid && pid->format == 32 && xcb_get_property_value_length(pid) == 4 &&
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(pid)) == static_cast<std::uint32_t>(::getpid());
  std::free(pid);
  return ours;
}

// Whether the window manager names a window of this process as the active one.
bool ThisProgramIsActive(const QWidget* w) {
  const auto [c, id] = OnX(w);
  if (!c || !id) return false;
  const xcb_window_t active = ActiveWindow(c, Root(c, id));
  return active != XCB_WINDOW_NONE && OfThisProcess(c, active);
}

// Asks the window manager to make `w` the active window as the person's own act (a pager's request,
// which no focus-stealing rule holds back). After a question the person answered is unmapped, the
// window manager has already given the keys to some window of its choice, possibly another
// program's; an application's request then counts as stealing them and may be refused.
void ActivateForThePerson(QWidget* w) {
  const auto [c, id] = OnX(w);
  if (!c || !id) return w->activateWindow();
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = id;
  m.type = Atom(c, "_NET_ACTIVE_WINDOW");
  m.data.data32[0] = 2;  // a pager: the person's act
  m.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, Root(c, id), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&m));
  xcb_flush(c);
}

constexpr char kWaiting[] = "vantorWaitsForThePerson", kCameBack[] = "vantorPersonCameBack";

// Watches every modal window shown. One shown while another program is active waits: Qt would ask
// the window manager to activate a modal window as it maps it, which takes the keys from the other
// program, so it is shown as an ordinary window in Qt's eyes, without activation, and marked as
// wanting attention once mapped; the program's other windows take no input meanwhile (a press on one
// brings the question forward), and the question is made the active window as soon as the person
// turns back to the program (Qt says the program is active, or the window manager names a window of
// it).
class WaitingQuestions : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit WaitingQuestions(QApplication* app) : QObject(app) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) CameBack();
    });
    app->installEventFilter(this);
    app->installNativeEventFilter(this);
  }
  ~WaitingQuestions() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::Hide: break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::Close: return !held_.empty() && HeldBack(watched, e);
      default: return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow()) return false;
    if (e->type() == QEvent::Show && w->isModal()) Shown(w);
    else if (e->type() == QEvent::Hide && std::find(held_.begin(), held_.end(), w) != held_.end()) Hidden(w);
    return false;
  }

  // The window manager names another active window: one of the program's brings a waiting question
  // forward.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || held_.empty()) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
    const QPointer<QWidget> question = held_.back();
    const auto [c, id] = OnX(question);
    if (!c || !id) return false;
    if (activeAtom_ == XCB_ATOM_NONE) activeAtom_ = Atom(c, "_NET_ACTIVE_WINDOW");
    if (p->atom != activeAtom_) return false;
    QMetaObject::invokeMethod(
        this, [this, question] { if (question && WaitsForThePerson(question) && ThisProgramIsActive(question)) CameBack(); },
        Qt::QueuedConnection);
    return false;
  }

 private:
  void Shown(QWidget* modal) {
    if (!modal->windowHandle() || std::find(held_.begin(), held_.end(), modal) != held_.end() ||
        !AnotherProgramIsActive(modal))
      return;
    // Before Qt maps it: a modal window in Qt's eyes would be activated.
    modal->windowHandle()->setModality(Qt::NonModal);
    modal->setAttribute(Qt::WA_ShowWithoutActivating, true);
    modal->setProperty(kWaiting, true);
    held_.push_back(modal);
    QMetaObject::invokeMethod(
        this, [modal = QPointer<QWidget>(modal)] {
          if (modal && modal->isVisible() && WaitsForThePerson(modal)) QApplication::alert(modal, 0);
        },
        Qt::QueuedConnection);
  }

  void Hidden(QWidget* modal) {
    // Answered once the person came back: the window it asked over has the keys again, as after any
    // question (the window manager would give them back to the program the person had left).
    if (modal->property(kCameBack).toBool())
      if (QWidget* over = modal->parentWidget() ? modal->parentWidget()->window() : nullptr; over && over->isVisible())
        ActivateForThePerson(over);
    std::erase(held_, modal);
    modal->setProperty(kWaiting, QVariant());
    modal->setProperty(kCameBack, QVariant());
    modal->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (modal->windowHandle()) modal->windowHandle()->setModality(modal->windowModality());
    std::erase_if(held_, [](const QPointer<QWidget>& m) { return !m || !m->isVisible(); });
  }

  // The person is back in the program: the question asked meanwhile takes the keys.
  void CameBack() {
    std::erase_if(held_, [](const QPointer<QWidget>& m) { return !m || !m->isVisible(); });
    if (held_.empty()) return;
    QWidget* question = held_.back();
    question->setProperty(kWaiting, QVariant());
    question->setProperty(kCameBack, true);
    question->setAttribute(Qt::WA_ShowWithoutActivating, false);
    question->raise();
    question->activateWindow();
  }

  // Input for the program's other windows while a question is held, as a modal window holds it back;
  // a press on one of them brings the question forward.
  bool HeldBack(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (e->type() == QEvent::Close && (!e->spontaneous() || !w->isWindow())) return false;
    for (const QPointer<QWidget>& question : held_)
      if (question && (w == question || question->isAncestorOf(w))) return false;
    if (e->type() == QEvent::MouseButtonPress) CameBack();
    return true;
  }

  std::vector<QPointer<QWidget>> held_;  // the questions that waited, until they close
  xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
};

}  // namespace

bool AnotherProgramIsActive(const QWidget* w) {
  const auto [c, id] = OnX(w);
  if (!c || !id) return false;
  const xcb_window_t active = ActiveWindow(c, Root(c, id));
  return active != XCB_WINDOW_NONE && !OfThisProcess(c, active);
}

void QuestionsWaitForThePerson(QApplication& app) {
  // The operator's program and the window library it may load share one application.
  if (app.property("vantorQuestionsWait").toBool()) return;
  app.setProperty("vantorQuestionsWait", true);
  new WaitingQuestions(&app);
}

bool WaitsForThePerson(const QWidget* question) { return question && question->property(kWaiting).toBool(); }

}  // namespace vantor::gui::qt
