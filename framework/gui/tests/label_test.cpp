// Labels, state buttons and menu buttons: caption and picture layout, groups,
// the mouse, hints with shortcut names, hot keys through the form helper,
// code changes without user events, the drop-down menu and the image-list cache.
#include "framework/gui/label.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/menu_button.h"
#include "vantor/testing/temp_root.h"

namespace {

// The tests' image lists are made 16 by 16 to match this picture, so the 16 in the layout sums
// below is its width or height.
QImage Square(QColor c) {
  QImage i(16, 16, QImage::Format_ARGB32);
  i.fill(c);
  return i;
}

// Each grab paints the label off screen, and the rects are read after it because painting is what
// brings them up to date.
TEST(FwGuiLabel, TwoLineCaptionAndPictureLayout) {
  QWidget host;
  auto* one = new TALabel(&host);
  one->resize(120, 60);
  one->SetCaption("Start");
  one->grab();
  auto* two = new TALabel(&host);
  two->resize(120, 60);
  two->SetCaption("Start|now");
  two->grab();
  EXPECT_GE(two->TextRect().height(), 2 * one->TextRect().height() - 2) << "the bar breaks the line";
  // QRect::bottom() is the last row inside, so top + bottom + 1 equals the height of 60 when the
  // space above and below is equal. One pixel is allowed for an odd remainder.
  EXPECT_LE(std::abs(two->TextRect().top() + two->TextRect().bottom() + 1 - 60), 1) << "centred";

  TImageList images(16, 16);
  images.Add(Square(Qt::red));
  auto* both = new TALabel(&host);
  both->resize(120, 40);
  both->SetCaption("Go");
  both->SetImageList(&images);
  both->grab();
  // Margin -1 centres picture and caption together.
  int boxLeft = both->PictureRect().left(), boxRight = both->TextRect().right();
  // right() is the picture's last column, so + 1 gives the first column after it, and 4 is the gap
  // kept between picture and text.
  EXPECT_EQ(both->TextRect().left(), both->PictureRect().right() + 1 + 4);
  EXPECT_LE(std::abs((boxLeft + boxRight + 1) - 120), 1);
  // The picture is centred by height on its own: (40 - 16) / 2 = 12.
  EXPECT_EQ(both->PictureRect().top(), 12);
  // A margin of 0 or more pins the picture to the edge instead of centring the pair, so the text
  // starts at 16 + 4 = 20.
  both->SetMargin(0);
  both->grab();
  EXPECT_EQ(both->PictureRect().left(), 0);
  EXPECT_EQ(both->TextRect().left(), 16 + 4);
  both->SetLayout(taGlyphTop);
  both->SetMargin(-1);
  both->resize(60, 80);
  both->grab();
  EXPECT_LT(both->PictureRect().bottom(), both->TextRect().top());
  both->SetShifted(true);
  // Read before the next paint, so this is still the unshifted place; the grab then moves the
  // caption one pixel right and down.
  QRect before = both->TextRect();
  both->grab();
  EXPECT_EQ(both->TextRect(), before.translated(1, 1));
}

// Counts clicks for the tests. The handler from Counter() holds a pointer to this object, so the
// object must stay in place for as long as the button can still be clicked.
struct Clicks {
  int n = 0;
  std::function<void(TALabel*)> Counter() {
    return [this](TALabel*) { ++n; };
  }
};

// Buttons with the same parent and the same group index above 0 act as one radio group; the third
// button sits in group 2 to show that the groups do not touch each other.
TEST(FwGuiStateButton, RadioGroupsAndAllowAllUp) {
  QWidget host;
  auto* a = new TAStateButton(&host);
  auto* b = new TAStateButton(&host);
  auto* other = new TAStateButton(&host);
  for (auto* x : {a, b, other}) x->resize(40, 20);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  other->SetGroupIndex(2);
  other->SetDown(true);
  QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(a->Down());
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down()) << "pressing the second releases the first";
  EXPECT_TRUE(other->Down()) << "other groups stay";
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(b->Down()) << "a radio button is not released by itself";
  // Set on one button and read back on the other: the value spreads through the group. Only now
  // can a click on the pressed button leave the whole group up.
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp()) << "the group shares AllowAllUp";
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(b->Down());

  auto* plain = new TAStateButton(&host);
  plain->resize(40, 20);
  Clicks clicks;
  plain->OnClick = clicks.Counter();
  // Group 0 is no group: the request to go down is dropped, yet a click still runs OnClick once.
  plain->SetDown(true);
  EXPECT_FALSE(plain->Down()) << "group 0 never stays down";
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(plain->Down());
  EXPECT_EQ(clicks.n, 1);
}

TEST(FwGuiStateButton, LookFollowsPressAndDragOffGivesNoClick) {
  QWidget host;
  auto* b = new TAStateButton(&host);
  b->resize(40, 20);
  Clicks clicks;
  b->OnClick = clicks.Counter();
  EXPECT_EQ(b->Bevel(), bvRaised);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(b->Shifted());
  EXPECT_EQ(b->Bevel(), bvLowered);
  QTest::mouseMove(b, QPoint(100, 100));
  // Built by hand so that it carries the held left button, as a drag does. The changed button is
  // NoButton because a move presses nothing.
  QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), b->mapToGlobal(QPointF(100, 100)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(b, &move);
  EXPECT_FALSE(b->Shifted()) << "off the button it looks up again";
  // The point (100, 100) lies outside the 40 by 20 button, so the release ends the press without a
  // click.
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(clicks.n, 0);
  b->SetDefault(true);
  EXPECT_TRUE(b->Border());
  // Disabling alone turns the look grey, and the click that follows must leave the count at 0.
  b->setEnabled(false);
  EXPECT_TRUE(b->Grayed());
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.n, 0);
}

// The hint is put together from the text, the key and the modifiers, and is built anew after each
// setter, so the setters may come in any order. The Qt tool tip has to carry the same words.
TEST(FwGuiStateButton, HintsNameTheShortcut) {
  TAStateButton b;
  b.SetHintText("Play");
  b.SetKey(vkF5);
  b.SetKeyMods(vkmCtrl);
  EXPECT_EQ(b.Hint(), "Play (Ctrl+F5)");
  EXPECT_EQ(b.toolTip().toStdString(), "Play (Ctrl+F5)");
  b.SetKeyMods(vkmShiftCtrlAlt);
  EXPECT_EQ(b.Hint(), "Play (Shift+Ctrl+Alt+F5)");
  // 226 has no name in the key table, so the hint shows it in hex: 14 * 16 + 2 gives $E2.
  b.SetKey(226);
  EXPECT_EQ(b.Hint(), "Play (Shift+Ctrl+Alt+$E2)");

  TAStateButton stop;
  // The bracket at the end of the text is taken for an old shortcut name and cut off. With no key
  // set nothing replaces it, so "Stop (F9)" becomes "Stop".
  stop.SetHintText("Stop (F9)");
  stop.SetKey(vkNone);
  EXPECT_EQ(stop.Hint(), "Stop");
  // Default and Cancel add Enter and Escape to the bracket even without a key of the button's own,
  // joined by a comma when both are set.
  stop.SetDefault(true);
  EXPECT_EQ(stop.Hint(), "Stop (Enter)");
  stop.SetCancel(true);
  EXPECT_EQ(stop.Hint(), "Stop (Enter,Escape)");
  stop.SetDefault(false);
  EXPECT_EQ(stop.Hint(), "Stop (Escape)");
  TAStateButton plain;
  plain.SetHintText("Just (a hint)");
  EXPECT_EQ(plain.Hint(), "Just") << "a trailing bracket counts as a shortcut name";
  plain.SetHintText("No shortcut");
  EXPECT_EQ(plain.Hint(), "No shortcut");
}

// A parent that keeps the presses that reach it.
class PressSink : public QWidget {
 public:
  int presses = 0;

 protected:
  // The base class would ignore the press and pass it further up; without that call the event
  // counts as taken and ends here.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The handlers write what they see into one list, so a single comparison checks their order, the
// coordinates, the modifier masks and the button's state at that moment.
TEST(FwGuiStateButton, MouseEventsRunBeforeTheButtonsOwnHandling) {
  PressSink host;
  auto* b = new TAStateButton(&host);
  b->resize(40, 20);
  std::vector<std::string> seen;
  auto where = [](int shift, int x, int y) {
    return std::to_string(shift) + " " + std::to_string(x) + "," + std::to_string(y);
  };
  b->OnMouseDown = [&](TALabel*, Qt::MouseButton button, TKeyModifiers shift, int x, int y) {
    seen.push_back("down " + std::to_string(button == Qt::LeftButton) + " " + where(shift, x, y));
  };
  b->OnMouseMove = [&](TALabel* l, TKeyModifiers shift, int x, int y) {
    // The cast holds because this handler is set on a TAStateButton only. The suffix shows whether
    // the button still counts as pressed while the handler runs.
    seen.push_back("move " + where(shift, x, y) + (static_cast<TAStateButton*>(l)->Pressed() ? " pressed" : ""));
  };
  b->OnMouseUp = [&](TALabel* l, Qt::MouseButton, TKeyModifiers shift, int x, int y) {
    seen.push_back("up " + where(shift, x, y) + (static_cast<TAStateButton*>(l)->Pressed() ? " pressed" : ""));
  };
  b->OnClick = [&](TALabel*) { seen.push_back("click"); };
  QTest::mousePress(b, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
  QMouseEvent move(QEvent::MouseMove, QPointF(9, 7), b->mapToGlobal(QPointF(9, 7)), Qt::NoButton, Qt::LeftButton,
                   Qt::ControlModifier);
  QApplication::sendEvent(b, &move);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(9, 7));
  // Shift gives mask 1 and Control gives 2. The release handler still sees the button pressed, so
  // it runs before the button lets go, and the click comes last.
  EXPECT_EQ(seen, (std::vector<std::string>{"down 1 1 5,6", "move 2 9,7 pressed", "up 0 9,7 pressed", "click"}));
  EXPECT_EQ(host.presses, 0) << "a button keeps its presses";

  // A plain label tells of the press and lets it go on to its parent.
  auto* label = new TALabel(&host);
  label->resize(40, 20);
  int downs = 0;
  label->OnMouseDown = [&](TALabel*, Qt::MouseButton button, TKeyModifiers, int, int) {
    downs += button == Qt::RightButton;
  };
  // The host's count was 0 until here, so the 1 expected below can only come from this press
  // passing through the label.
  QTest::mousePress(label, Qt::RightButton, {}, QPoint(3, 3));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(host.presses, 1);
}

// A label follows its parent's show-hint setting until it is given one of its own. Each label has
// a different hint, so a tip left over from an earlier hover cannot pass for the one under test.
TEST(FwGuiLabel, HintsShowAsTheLabelOrItsParentSays) {
  QWidget host;
  host.resize(200, 100);
  auto label = [&host](const char* hint, int x) {
    auto* l = new TALabel(&host);
    l->setGeometry(x, 0, 40, 20);
    l->SetHint(hint);
    return l;
  };
  TALabel* one = label("one", 0);
  TALabel* two = label("two", 50);
  TALabel* three = label("three", 100);
  host.show();
  // Sends the tool tip event directly instead of waiting for the hover delay, then reads the text
  // that Qt shows at that moment.
  auto hover = [](TALabel* l) {
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), l->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(l, &help);
    return QToolTip::text().toStdString();
  };
  EXPECT_TRUE(one->ParentShowHint());
  EXPECT_TRUE(one->ShowHint()) << "hints show unless something says not";
  SetShowHint(&host, false);
  EXPECT_FALSE(one->ShowHint());
  EXPECT_NE(hover(one), "one");
  SetShowHint(&host, true);
  EXPECT_EQ(hover(two), "two");
  // Setting the value directly also cuts the tie to the parent, so switching the host on again
  // further down does not bring this hint back.
  three->SetShowHint(false);
  EXPECT_FALSE(three->ParentShowHint()) << "its own choice now";
  EXPECT_NE(hover(three), "three");
  SetShowHint(&host, true);
  EXPECT_FALSE(three->ShowHint());
  // Following the parent again drops the label's own choice, and the host's true takes effect at
  // once.
  three->SetParentShowHint(true);
  EXPECT_EQ(hover(three), "three");
  // The tip belongs to the whole application, so it is hidden here lest it stay up for the tests
  // that follow.
  QToolTip::hideText();
}

class FwGuiButtonKeys : public vantor::testing::TempRootTest {};

// The focus stays on a separate widget and never on a button, so a counted click shows that the
// form helper carried the key to it.
TEST_F(FwGuiButtonKeys, HotKeysReachWindowlessButtonsThroughTheFormHelper) {
  QWidget form;
  form.setObjectName("ButtonKeys");
  auto* panel = new TAPanel(&form);
  auto* play = new TAStateButton(panel);
  play->SetKey(vkF5);
  play->SetKeyMods(vkmCtrl);
  auto* ok = new TAStateButton(panel);
  ok->SetDefault(true);
  auto* off = new TAStateButton(panel);
  off->SetKey(vkF6);
  off->setEnabled(false);
  auto* focus = new QWidget(&form);
  focus->setFocusPolicy(Qt::StrongFocus);
  Clicks plays, oks, offs;
  play->OnClick = plays.Counter();
  ok->OnClick = oks.Counter();
  off->OnClick = offs.Counter();
  // Declared after the form, so it is destroyed before the form it works on.
  aForm helper(&form);
  form.show();
  form.activateWindow();
  focus->setFocus();
  // Keys are sent to the focused widget of an active window, so nothing below would mean anything
  // before this holds.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(focus, Qt::Key_F5, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_F5);  // wrong modifiers
  QTest::keyClick(focus, Qt::Key_Return);
  QTest::keyClick(focus, Qt::Key_Return, Qt::ShiftModifier);  // not a dialog key with Shift
  QTest::keyClick(focus, Qt::Key_F6);
  EXPECT_EQ(plays.n, 1);
  EXPECT_EQ(oks.n, 1);
  EXPECT_EQ(offs.n, 0) << "a disabled button takes no key";
}

TEST(FwGuiStateButton, CodeChangesFireNoUserEvent) {
  QWidget host;
  auto* b = new TAStateButton(&host);
  b->SetGroupIndex(1);
  Clicks clicks;
  b->OnClick = clicks.Counter();
  b->SetDown(true);
  b->SetCaption("x");
  b->SetKey(vkA);
  b->setEnabled(false);
  b->setEnabled(true);
  auto* menu = new TAMenuButton(&host);
  // Both controls share one counter, so the single 0 at the end covers the state button and the
  // menu button.
  menu->OnClick = clicks.Counter();
  menu->SetImageIndex(2);
  menu->SetDown(true);
  EXPECT_EQ(clicks.n, 0);
}

TEST(FwGuiMenuButton, ChoosingAnItemAndDismissingTheMenu) {
  QWidget host;
  host.resize(200, 200);
  TImageList images(16, 16);
  // One picture for each menu item, in the same order, so the chosen item's place is also the
  // index of its picture.
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) images.Add(Square(c));
  auto* menu = new TAPopupMenu(&host);
  for (const char* t : {"Red", "Green", "Blue"}) menu->addAction(t);
  auto* button = new TAMenuButton(&host);
  button->setGeometry(10, 10, 60, 30);
  button->SetImageList(&images);
  button->SetKind(mbkSelect);
  button->SetDropdownMenu(menu);
  Clicks clicks;
  button->OnClick = clicks.Counter();
  int popups = 0;
  menu->OnPopup = [&popups](TAPopupMenu*) { ++popups; };
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

  // The menu's own loop runs the answers (the click returns when the menu closes).
  QTimer::singleShot(0, [menu] {
    // Runs inside the menu's loop, so the menu must be the open popup by now. The timer is set
    // before the click because the click does not return until the menu has closed.
    ASSERT_EQ(QApplication::activePopupWidget(), menu);
    EXPECT_TRUE(menu->actions()[0]->isChecked()) << "the current item is checked";
    QAction* blue = menu->actions()[2];
    menu->setActiveAction(blue);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(popups, 1);
  // Blue is item 2, so the button takes picture 2, and OnClick runs once, for the choice and not
  // for the opening.
  EXPECT_EQ(button->ImageIndex(), 2);
  EXPECT_EQ(clicks.n, 1);
  EXPECT_FALSE(button->Down());

  // Closing without a choice keeps the click count at 1 and only sets the flag read below.
  QTimer::singleShot(0, [menu] { menu->close(); });
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(popups, 2);
  EXPECT_TRUE(button->ClosedWithoutChoice());
  EXPECT_EQ(clicks.n, 1);
  EXPECT_FALSE(button->Down());
  // The click that dismissed the menu over the button releases it and does not reopen it.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(popups, 2);
  EXPECT_FALSE(button->Down());
  EXPECT_FALSE(button->ClosedWithoutChoice());
}

TEST(FwGuiImageCache, ListChangesRepaintItsLabels) {
  QWidget host;
  auto images = std::make_unique<TImageList>(16, 16);
  TImageList other(16, 16);
  // The cache is shared by the whole process and may hold links from elsewhere, so the test
  // compares with this count and not with 0.
  std::size_t before = TListCashe::Instance().Links();
  auto* a = new TALabel(&host);
  auto* b = new TALabel(&host);
  a->SetImageList(images.get());
  b->SetImageList(images.get());
  // Two labels on the same list share one link.
  EXPECT_EQ(TListCashe::Instance().Links(), before + 1);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  int paints = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // Returning false lets the paint go on to the label; the filter only counts.
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  b->installEventFilter(&counter);
  // Lets the paints caused by showing the window run first, so that the count restarted below
  // holds only those due to the list change.
  QCoreApplication::processEvents();
  paints = 0;
  images->Add(Square(Qt::red));
  QCoreApplication::processEvents();
  EXPECT_GE(paints, 1);
  // The link to the other list makes two; once the first label lets go, the old list has no label
  // left and its link goes, which leaves one.
  b->SetImageList(&other);
  a->SetImageList(nullptr);
  EXPECT_EQ(TListCashe::Instance().Links(), before + 1) << "the emptied link went, the new one came";
  images.reset();
  // Deleting the last label on a list must drop the link as well, although the list itself still
  // lives.
  delete b;
  EXPECT_EQ(TListCashe::Instance().Links(), before);
}

// The label does not own its lists. When one is destroyed the label must forget that one and keep
// the other, so they are taken away one at a time.
TEST(FwGuiLabel, RemovedImageListsAreCleared) {
  QWidget host;
  auto* label = new TALabel(&host);
  auto images = std::make_unique<TImageList>(16, 16);
  auto back = std::make_unique<TImageList>(16, 16);
  label->SetImageList(images.get());
  label->SetBackImageList(back.get());
  EXPECT_EQ(label->ImageList(), images.get());
  EXPECT_EQ(label->BackImageList(), back.get());
  back.reset();
  EXPECT_EQ(label->BackImageList(), nullptr) << "no dangling back picture";
  EXPECT_EQ(label->ImageList(), images.get());
  images.reset();
  EXPECT_EQ(label->ImageList(), nullptr);
  label->grab();  // paints without either list
}

}  // namespace
