// Control tables run against the host this program is built for (headless, or
// Qt with the offscreen platform): messages in, notifications out, values and
// ranges, enabled/visible/checked states, as the view shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/driver.h"
#include "vantor/testing/qt_process.h"
#include "platform/gui/gdi.h"
#include "platform/gui/menu.h"
#include "platform/gui/resource.h"
#include "platform/win/thread.h"

#ifndef VANTOR_TEST_QT
// A build that does not define the macro tests the headless host. The value is also read at run
// time, where SetUp compares it with the host that really answers.
#define VANTOR_TEST_QT 0
#endif

#if VANTOR_TEST_QT
VANTOR_QT_TEST_PROCESS();
#endif

namespace gui = vantor::gui;

namespace {

// The ids count up from 100, so kRadioA to kRadioC are 103 to 105. CheckRadioButton takes them as
// a range, so they must stay next to each other. All lie clear of IDOK and IDCANCEL, which the
// tests expect from keys and the close box. kStatus has no row in kItems, as its test makes that
// window itself.
enum Id : int {
  kPush = 100, kAutoCheck, kPlainCheck, kRadioA, kRadioB, kRadioC, kOwnerDraw, kDisabled, kEdit, kNumber, kReadOnly,
  kList, kCombo, kTrack, kVTrack, kBuddy, kSpin, kScroll, kStatus, kLabel, kGroup
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The order of the rows matters. Tab goes from kEdit to kPush because they are neighbouring tab
// stops. WS_GROUP on kRadioA opens the radio group and WS_GROUP on kOwnerDraw closes it.
// UDS_AUTOBUDDY takes the control before it as the buddy, so kSpin must come straight after
// kBuddy.
const DialogItemTemplate kItems[] = {
    {kEdit, "EDIT", "", kChild | WS_BORDER | WS_TABSTOP, 5, 5, 60, 12},
    {kPush, "BUTTON", "Push", kChild | WS_TABSTOP, 70, 5, 40, 14},
    {kAutoCheck, "BUTTON", "Auto", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 115, 5, 45, 10},
    {kPlainCheck, "BUTTON", "Plain", kChild | BS_CHECKBOX, 165, 5, 45, 10},
    {kGroup, "BUTTON", "Group", kChild | BS_GROUPBOX, 5, 22, 120, 40},
    {kRadioA, "BUTTON", "A", kChild | BS_AUTORADIOBUTTON | WS_GROUP, 10, 32, 30, 10},
    {kRadioB, "BUTTON", "B", kChild | BS_AUTORADIOBUTTON, 45, 32, 30, 10},
    {kRadioC, "BUTTON", "C", kChild | BS_AUTORADIOBUTTON, 80, 32, 30, 10},
    {kOwnerDraw, "BUTTON", "", kChild | BS_OWNERDRAW | WS_GROUP, 130, 22, 20, 16},
    {kDisabled, "BUTTON", "Off", kChild | WS_DISABLED, 155, 22, 40, 14},
    {kNumber, "EDIT", "", kChild | ES_NUMBER | WS_BORDER | WS_TABSTOP, 5, 66, 40, 12},
    {kReadOnly, "EDIT", "fixed", kChild | ES_READONLY, 50, 66, 40, 12},
    {kList, "LISTBOX", "", kChild | LBS_NOTIFY | WS_BORDER, 5, 82, 60, 40},
    {kCombo, "COMBOBOX", "", kChild | CBS_DROPDOWNLIST, 70, 82, 60, 60},
    {kTrack, TRACKBAR_CLASSA, "", kChild | TBS_HORZ, 135, 82, 80, 16},
    {kVTrack, TRACKBAR_CLASSA, "", kChild | TBS_VERT, 220, 5, 16, 80},
    {kBuddy, "EDIT", "", kChild | WS_BORDER | ES_NUMBER, 135, 102, 40, 12},
    {kSpin, UPDOWN_CLASSA, "", kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 10, 12},
    {kScroll, "SCROLLBAR", "", kChild | SBS_HORZ, 135, 118, 80, 10},
    {kLabel, "STATIC", "Label", kChild, 70, 126, 60, 8},
};
// WS_SYSMENU gives the dialog the close box and the system menu that two of the tests use. The
// object is static because the registration keeps needing it.
const DialogTemplate kDialog = {"Controls", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 240, 160, kItems,
                                static_cast<int>(std::size(kItems))};
// Resources are found by module and id, so registering, loading and unregistering must all pass
// this same value.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x7777);

// What the dialog procedure saw, in order: (message, id, code).
using Event = std::tuple<UINT, int, int>;
// ControlsProc and the test bodies share this one object, since the procedure is a plain function
// with no access to the fixture. SetUp replaces it whole, so no test sees the events or switches
// of the one before. It needs no lock: the worker threads only post messages, and the procedure
// does the counting.
struct Seen {
  std::vector<Event> events;
  std::vector<UINT> drawStates;  // WM_DRAWITEM itemState of the owner-drawn button
  LRESULT deltaAnswer = 0;       // UDN_DELTAPOS: non-zero refuses the step
  bool drawThumb = false;        // NM_CUSTOMDRAW: draw the track bar's thumb ourselves
  // Drawn for the owner-drawn button whenever it is set, and for the track bar's thumb only with
  // drawThumb. While it is null, WM_DRAWITEM records the state and draws nothing.
  HICON thumbIcon = nullptr;
  DWORD timerThread = 0;
  int ticks = 0, posted = 0;
  bool modal = false;  // a modal run: a timer from the start, and OK/Cancel end it
} g_seen;

// Records what arrives and takes part only where a test has set a switch in g_seen. The return
// value just says whether the message was handled. A notification's real answer goes through
// DWLP_MSGRESULT, which counts only when TRUE is returned.
INT_PTR ControlsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // The timer starts here because DialogBoxParamA does not return until the dialog has ended.
      // The modeless test sets its own timer after creation.
      if (g_seen.modal) SetTimer(dlg, 4, 15, nullptr);
      return TRUE;
    case WM_COMMAND:
      g_seen.events.emplace_back(msg, LOWORD(wp), HIWORD(wp));
      // The code given to EndDialog becomes the result of DialogBoxParamA. Outside a modal run the
      // dialog stays open, so a test can press Return and Escape and then go on using it.
      if (g_seen.modal && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) EndDialog(dlg, LOWORD(wp));
      return TRUE;
    case WM_HSCROLL: case WM_VSCROLL:
      // For scroll messages lParam is the control's window, so the id is looked up from it. Only
      // the code in the low word is kept; the position in the high word is not recorded.
      g_seen.events.emplace_back(msg, GetDlgCtrlID(reinterpret_cast<HWND>(lp)), LOWORD(wp));
      return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      g_seen.drawStates.push_back(dis->itemState);
      if (g_seen.thumbIcon) DrawStateA(dis->hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(g_seen.thumbIcon), 0, 0, 0, 0, 0,
                                       DST_ICON | ((dis->itemState & ODS_DISABLED) ? DSS_DISABLED : 0));
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      // Common control codes are negative numbers held in an unsigned field. The cast to int must
      // match the one in the expected events, or the tuples would not compare equal.
      g_seen.events.emplace_back(msg, static_cast<int>(hdr->idFrom), static_cast<int>(hdr->code));
      if (hdr->code == UDN_DELTAPOS) {
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, g_seen.deltaAnswer);
        return TRUE;
      }
      if (hdr->code == NM_CUSTOMDRAW && g_seen.drawThumb) {
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lp);
        LRESULT r = CDRF_DODEFAULT;
        // Custom drawing goes in two steps. The answer to the first stage asks to be called for
        // each part; without it the thumb stage below would not come.
        if (cd->dwDrawStage == CDDS_PREPAINT) r = CDRF_NOTIFYITEMDRAW;
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_THUMB) {
          DrawStateA(cd->hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(g_seen.thumbIcon), 0, cd->rc.left, cd->rc.top,
                     0, 0, DST_ICON);
          // Skipping the default keeps the control from painting its own thumb over the icon.
          // Other parts get CDRF_DODEFAULT and are drawn as usual.
          r = CDRF_SKIPDEFAULT;
        }
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, r);
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER:
      ++g_seen.ticks;
      g_seen.timerThread = GetCurrentThreadId();
      return TRUE;
    case WM_USER + 1:
      ++g_seen.posted;
      return TRUE;
    case WM_INITMENUPOPUP:  // position and whether it is the system menu
      // The low word is the popup's position and the high word is non-zero for the system menu, so
      // a system menu opened at position 0 is recorded as (0, 1).
      g_seen.events.emplace_back(msg, LOWORD(static_cast<std::uintptr_t>(lp)), HIWORD(static_cast<std::uintptr_t>(lp)));
      return TRUE;
    case WM_MENUSELECT:
      g_seen.events.emplace_back(msg, LOWORD(wp), HIWORD(wp));
      return TRUE;
    case WM_SYSCOMMAND:
      g_seen.events.emplace_back(msg, static_cast<int>(wp), 0);
      // FALSE lets the default handling go on. That is what turns SC_CLOSE into the IDCANCEL
      // command the close box test expects after this event.
      return FALSE;
  }
  return FALSE;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before the dialog is made, because WM_INITDIALOG already reads g_seen.modal.
    g_seen = Seen{};
    gui::ResetHeadless();
    VantorRegisterDialog(kModule, 1, &kDialog);
    dlg_ = CreateDialogParamA(kModule, MAKEINTRESOURCEA(1), nullptr, ControlsProc, 0);
    ASSERT_TRUE(dlg_);
    // Stops the test when the program runs on another host than the one it was built for, since
    // the tables would then say nothing about the intended one.
    ASSERT_EQ(gui::HostName(), VANTOR_TEST_QT ? "qt" : "headless");
    ASSERT_EQ(gui::IsShownByHost(dlg_), VANTOR_TEST_QT != 0);
    // Drops what creation itself reported. Only the events are cleared: drawStates may still hold
    // paints from creation.
    g_seen.events.clear();
  }
  void TearDown() override {
    DestroyWindow(dlg_);
    gui::ResetHeadless();
    VantorUnregisterResources(kModule);
  }
  LRESULT Send(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendDlgItemMessageA(dlg_, id, msg, wp, lp); }
  // What the procedure saw since the last call, without repaints (NM_CUSTOMDRAW) unless asked.
  std::vector<Event> Take(bool withPaint = false) {
    // Hands over the log and empties it, so each expectation covers just the steps since the last
    // call. Repaints are left out by default because they can fall between any two steps and would
    // upset the exact lists.
    std::vector<Event> e;
    // The tuple compared against borrows the event's own id, so the test matches a custom draw
    // notification from whichever control sent it.
    for (auto& ev : g_seen.events)
      if (withPaint || ev != Event{WM_NOTIFY, std::get<1>(ev), static_cast<int>(NM_CUSTOMDRAW)}) e.push_back(ev);
    g_seen.events.clear();
    return e;
  }
  // Commands only, without the focus notifications of edits.
  std::vector<Event> Commands() {
    // Works through Take, so it empties the whole log, including the scroll and notify events it
    // does not return.
    std::vector<Event> e;
    for (auto& ev : Take())
      if (std::get<0>(ev) == WM_COMMAND && std::get<2>(ev) != EN_KILLFOCUS && std::get<2>(ev) != EN_SETFOCUS) e.push_back(ev);
    return e;
  }
  // BN_CLICKED is 0, the same code a menu choice carries, which is why the menu test can write its
  // command as Cmd(420, 0).
  static Event Cmd(int id, int code) { return Event{WM_COMMAND, id, code}; }
  HWND dlg_ = nullptr;
};

TEST_F(ControlsTest, ButtonsNotifyAndKeepTheirStates) {
  struct Case {
    int id;
    int clicks;
    UINT state;  // after the clicks
    std::vector<Event> events;
  };
  // The rows run in order on one dialog and build on each other: the first kAutoCheck row checks
  // the box and the second, the same click again, unchecks it. The kRadioB row leaves B checked
  // for the group test below.
  const Case cases[] = {
      {kPush, 1, BST_UNCHECKED, {Cmd(kPush, BN_CLICKED)}},
      {kAutoCheck, 1, BST_CHECKED, {Cmd(kAutoCheck, BN_CLICKED)}},
      {kAutoCheck, 1, BST_UNCHECKED, {Cmd(kAutoCheck, BN_CLICKED)}},
      {kPlainCheck, 1, BST_UNCHECKED, {Cmd(kPlainCheck, BN_CLICKED)}},  // the procedure checks it, not the click
      {kRadioB, 1, BST_CHECKED, {Cmd(kRadioB, BN_CLICKED)}},
      {kDisabled, 1, BST_UNCHECKED, {}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.clicks; ++i) gui::Click(dlg_, c.id);
    // Commands is used instead of Take because a click can move the focus out of an edit, which
    // adds a notification that is not the button's.
    EXPECT_EQ(Commands(), c.events) << c.id;
    EXPECT_EQ(gui::ButtonState(dlg_, c.id), c.state) << c.id;
  }
  // An automatic radio button clears the others of its group only.
  gui::Click(dlg_, kRadioC);
  EXPECT_EQ(gui::ButtonState(dlg_, kRadioB), BST_UNCHECKED);
  EXPECT_EQ(gui::ButtonState(dlg_, kRadioC), BST_CHECKED);
  // Discards the kRadioC click, so that the emptiness check below speaks only of the changes made
  // by code.
  Take();
  // Changes made by code show without a notification.
  CheckDlgButton(dlg_, kPlainCheck, BST_CHECKED);
  CheckRadioButton(dlg_, kRadioA, kRadioC, kRadioA);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(gui::ButtonState(dlg_, kPlainCheck), BST_CHECKED);
  EXPECT_EQ(gui::ButtonState(dlg_, kRadioA), BST_CHECKED);
  EXPECT_EQ(gui::ButtonState(dlg_, kRadioC), BST_UNCHECKED);
  // Enabling and showing by code.
  EnableWindow(GetDlgItem(dlg_, kDisabled), TRUE);
  ShowWindow(GetDlgItem(dlg_, kPush), SW_HIDE);
  EXPECT_TRUE(gui::IsEnabled(dlg_, kDisabled));
  EXPECT_FALSE(gui::IsVisible(dlg_, kPush));
  // The same click reported nothing in the table above, so it was the disabled state that held it
  // back.
  gui::Click(dlg_, kDisabled);
  EXPECT_EQ(Commands(), std::vector<Event>{Cmd(kDisabled, BN_CLICKED)});
}

TEST_F(ControlsTest, OwnerDrawnButtonIsDrawnByItsParentInEachState) {
  const std::uint32_t red = 0xFFFF0000u;
  std::vector<std::uint32_t> pixels(16 * 16, red);
  VantorRegisterIcon(kModule, 5, 16, 16, pixels.data());
  g_seen.thumbIcon = LoadIconA(kModule, MAKEINTRESOURCEA(5));
  ASSERT_TRUE(g_seen.thumbIcon);
  InvalidateRect(GetDlgItem(dlg_, kOwnerDraw), nullptr, TRUE);
  ASSERT_FALSE(g_seen.drawStates.empty());
  // The icon is 16 by 16 and drawn at the corner, so (2, 2) lies inside it. This pixel shows that
  // the procedure's drawing reached the window; the recorded states alone could come from paints
  // before the icon was loaded.
  EXPECT_EQ(gui::WindowPixels(GetDlgItem(dlg_, kOwnerDraw)).at(2, 2), red);
  g_seen.drawStates.clear();
  gui::Click(dlg_, kOwnerDraw);
  // One click draws the button more than once. Some draw must carry ODS_SELECTED, and the last one
  // must not.
  bool pressedSeen = false;
  for (UINT s : g_seen.drawStates) pressedSeen |= (s & ODS_SELECTED) != 0;
  EXPECT_TRUE(pressedSeen) << "drawn pressed while the button is down";
  EXPECT_FALSE(g_seen.drawStates.back() & ODS_SELECTED) << "and released after";
  EXPECT_EQ(Take().back(), Cmd(kOwnerDraw, BN_CLICKED));
  EnableWindow(GetDlgItem(dlg_, kOwnerDraw), FALSE);
  EXPECT_TRUE(g_seen.drawStates.back() & ODS_DISABLED);
  // ODS_DISABLED makes the procedure add DSS_DISABLED. The test asks only for a colour other than
  // red, as the exact shade is left to the drawing code.
  const std::uint32_t greyed = gui::WindowPixels(GetDlgItem(dlg_, kOwnerDraw)).at(2, 2);
  EXPECT_NE(greyed, red) << "a disabled icon is drawn greyed";
  DestroyIcon(g_seen.thumbIcon);
}

TEST_F(ControlsTest, EditsNotifyForTypingAndForCodeAndKeepTheirLimits) {
  struct Case {
    int id;
    std::string typed, shown;
    bool notifies;
  };
  // Set before the table because its second row depends on it: eight letters typed, five kept.
  Send(kEdit, EM_LIMITTEXT, 5);
  const Case cases[] = {
      {kEdit, "abc", "abc", true},
      {kEdit, "abcdefgh", "abcde", true},  // typing stops at the limit
      {kNumber, "1a2b3", "123", true},     // digits only
      {kReadOnly, "typed", "fixed", false},
  };
  for (const auto& c : cases) {
    gui::SetText(dlg_, c.id, c.typed);
    EXPECT_EQ(gui::Text(dlg_, c.id), c.shown) << c.typed;
    // EN_CHANGE is looked for anywhere in the list, since EN_UPDATE and focus notifications may
    // stand around it.
    bool changed = false;
    for (auto& e : Take()) changed |= e == Cmd(c.id, EN_CHANGE);
    EXPECT_EQ(changed, c.notifies) << c.typed;
  }
  // Text set by code notifies too, and is not held to the typing limit.
  SetDlgItemTextA(dlg_, kEdit, "set by code");
  // The text has 11 characters, more than twice the limit of 5 set above, and all of them stay.
  // GetDlgItemTextA below returns the same 11, not counting the closing null.
  EXPECT_EQ(gui::Text(dlg_, kEdit), "set by code");
  auto events = Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Cmd(kEdit, EN_CHANGE));
  char buf[32];
  EXPECT_EQ(GetDlgItemTextA(dlg_, kEdit, buf, sizeof buf), 11u);
}

TEST_F(ControlsTest, FocusAndKeysReachTheProcedureInThePlatformsOrder) {
  gui::SetText(dlg_, kEdit, "x");
  Take();
  gui::Click(dlg_, kPush);
  EXPECT_EQ(Take(), (std::vector<Event>{Cmd(kEdit, EN_KILLFOCUS), Cmd(kPush, BN_CLICKED)}))
      << "the edit loses the focus before the click is reported";
  gui::Focus(dlg_, kEdit);
  Take();
  gui::PressKey(dlg_, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg_, kPush)) << "Tab moves to the next tab stop";
  // Only the edit speaks here: a push button without BS_NOTIFY does not report that it gained the
  // focus.
  EXPECT_EQ(Take(), std::vector<Event>{Cmd(kEdit, EN_KILLFOCUS)});
  gui::PressKey(dlg_, VK_TAB, true);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg_, kEdit)) << "Shift+Tab goes back";
  Take();
  gui::PressKey(dlg_, '7');
  EXPECT_EQ(gui::Text(dlg_, kEdit), "x7");
  EXPECT_EQ(Take(), (std::vector<Event>{Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE)}));
  gui::PressKey(dlg_, VK_RETURN);
  // No control in the template is a default button, so Return falls back to IDOK although no
  // control has that id.
  EXPECT_EQ(Take(), std::vector<Event>{Cmd(IDOK, BN_CLICKED)}) << "Return is the default command";
  gui::PressKey(dlg_, VK_ESCAPE);
  EXPECT_EQ(Take(), std::vector<Event>{Cmd(IDCANCEL, BN_CLICKED)});
  gui::CloseBox(dlg_);
  EXPECT_EQ(Take(), (std::vector<Event>{Event{WM_SYSCOMMAND, SC_CLOSE, 0}, Cmd(IDCANCEL, BN_CLICKED)}))
      << "the close box is IDCANCEL for a dialog";
}

TEST_F(ControlsTest, ListAndComboSelectionsNotifyOnlyForAPersonsChoice) {
  for (const char* s : {"one", "two", "three"}) {
    Send(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    Send(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  // Selections made by message stay silent, as the empty log below shows. Select, further down,
  // plays the person and does notify.
  Send(kList, LB_SETCURSEL, 2);
  Send(kCombo, CB_SETCURSEL, 1);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(gui::Items(dlg_, kList), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(gui::Items(dlg_, kCombo), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(gui::Selection(dlg_, kList), 2);
  EXPECT_EQ(gui::Selection(dlg_, kCombo), 1);
  EXPECT_EQ(gui::Text(dlg_, kCombo), "two");
  gui::Select(dlg_, kList, 0);
  gui::Select(dlg_, kCombo, 2);
  auto events = Take();
  EXPECT_NE(std::find(events.begin(), events.end(), Cmd(kList, LBN_SELCHANGE)), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), Cmd(kCombo, CBN_SELCHANGE)), events.end());
  EXPECT_EQ(Send(kList, LB_GETCURSEL), 0);
  EXPECT_EQ(Send(kCombo, CB_GETCURSEL), 2);
  // Checks of a check list follow their items.
  Send(kList, CLB_SETCHECK, 1, BST_CHECKED);
  Send(kList, LB_DELETESTRING, 0);
  // Item 0 was the selected one, so deleting it leaves no selection. "two" moves from index 1 to 0
  // and takes its check along, "three" is unchecked at 1, and index 2 is now past the end, hence
  // LB_ERR.
  EXPECT_EQ(gui::Selection(dlg_, kList), -1);
  EXPECT_EQ(gui::Items(dlg_, kList), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(Send(kList, CLB_GETCHECK, 0), static_cast<LRESULT>(BST_CHECKED));
  EXPECT_EQ(Send(kList, CLB_GETCHECK, 1), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_EQ(Send(kList, CLB_GETCHECK, 2), LB_ERR);
  Send(kCombo, CB_RESETCONTENT);
  EXPECT_TRUE(gui::Items(dlg_, kCombo).empty());
}

TEST_F(ControlsTest, TrackBarsTakeRangesAndReportEveryMove) {
  Send(kTrack, TBM_SETRANGE, TRUE, MAKELONG(0, 200));
  Send(kTrack, TBM_SETPOS, TRUE, 100);
  Send(kTrack, TBM_SETPAGESIZE, 0, 10);
  EXPECT_EQ(gui::Position(dlg_, kTrack), 100);
  Send(kTrack, TBM_SETPOS, TRUE, 500);
  EXPECT_EQ(Send(kTrack, TBM_GETPOS), 200) << "positions are kept inside the range";
  EXPECT_EQ(gui::Position(dlg_, kTrack), 200);
  Take();
  struct Case {
    WORD code;
    int pos;
    int expected;
  };
  Send(kTrack, TBM_SETPOS, TRUE, 100);
  gui::Focus(dlg_, kTrack);
  Take();
  // Each row starts where the last one stopped: 100 less a page of 10 is 90, one line down is 91,
  // the thumb is dropped at 150, then come the two ends, 200 and 0. The pos column matters only
  // for the thumb row.
  const Case cases[] = {{TB_PAGEUP, 0, 90}, {TB_LINEDOWN, 0, 91}, {TB_THUMBPOSITION, 150, 150}, {TB_BOTTOM, 0, 200},
                        {TB_TOP, 0, 0}};
  for (const auto& c : cases) {
    gui::Scroll(dlg_, kTrack, c.code, c.pos);
    EXPECT_EQ(gui::Position(dlg_, kTrack), c.expected) << c.code;
    EXPECT_EQ(Take(), (std::vector<Event>{{WM_HSCROLL, kTrack, c.code}, {WM_HSCROLL, kTrack, TB_ENDTRACK}})) << c.code;
  }
  // Vertical bars report through WM_VSCROLL; keys move them too.
  Send(kVTrack, TBM_SETRANGEMAX, TRUE, 10);
  gui::Focus(dlg_, kVTrack);
  gui::PressKey(dlg_, VK_DOWN);
  // The bar starts at 0, and moving down raises the value of a vertical track bar.
  EXPECT_EQ(gui::Position(dlg_, kVTrack), 1);
  EXPECT_EQ(Take(), (std::vector<Event>{{WM_VSCROLL, kVTrack, TB_LINEDOWN}, {WM_VSCROLL, kVTrack, TB_ENDTRACK}}));
}

TEST_F(ControlsTest, TrackBarThumbCanBeDrawnByTheParent) {
  const std::uint32_t green = 0xFF00FF00u;
  std::vector<std::uint32_t> pixels(8 * 8, green);
  VantorRegisterIcon(kModule, 6, 8, 8, pixels.data());
  g_seen.thumbIcon = LoadIconA(kModule, MAKEINTRESOURCEA(6));
  HWND track = GetDlgItem(dlg_, kTrack);
  RECT thumb{};
  Send(kTrack, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  UpdateWindow(track);
  // The same pixel is read before and after drawThumb is set. It must not be green yet, or the
  // later check would prove nothing. One pixel in from the corner also lies inside the 8 by 8
  // icon, which is drawn from the thumb's corner.
  EXPECT_NE(gui::WindowPixels(track).at(thumb.left + 1, thumb.top + 1), green);
  g_seen.drawThumb = true;
  Take();
  UpdateWindow(track);
  // Asks for the repaints that Take normally leaves out, as they are what is counted here.
  auto events = Take(true);
  EXPECT_EQ(std::count(events.begin(), events.end(), Event{WM_NOTIFY, kTrack, static_cast<int>(NM_CUSTOMDRAW)}), 2)
      << "asked once for the control, once for the thumb";
  EXPECT_EQ(gui::WindowPixels(track).at(thumb.left + 1, thumb.top + 1), green);
  DestroyIcon(g_seen.thumbIcon);
}

TEST_F(ControlsTest, UpDownAsksFirstThenMovesItsBuddy) {
  Send(kSpin, UDM_SETRANGE32, 0, 2000);
  Send(kSpin, UDM_SETPOS32, 0, 999);
  EXPECT_EQ(gui::Text(dlg_, kBuddy), "999");
  RECT buddy = gui::ControlRect(dlg_, kBuddy), spin = gui::ControlRect(dlg_, kSpin);
  // UDS_ALIGNRIGHT places the spin control against the buddy, so the 0, 0 position in its template
  // row does not show.
  EXPECT_EQ(spin.left, buddy.right) << "aligned to the buddy's right edge";
  Take();
  gui::Spin(dlg_, kSpin, +1);
  // The step goes from 999 to 1000, the first value that needs a separator.
  EXPECT_EQ(gui::Text(dlg_, kBuddy), "1,000") << "thousands separated";
  EXPECT_EQ(gui::Position(dlg_, kSpin), 1000);
  auto events = Take();
  // The buddy's own change notifications may fall in between, so only the first event and the last
  // two are fixed: the question comes before the move, the report after it.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Event{WM_NOTIFY, kSpin, static_cast<int>(UDN_DELTAPOS)}));
  EXPECT_EQ(events[events.size() - 2], (Event{WM_VSCROLL, kSpin, SB_THUMBPOSITION}));
  EXPECT_EQ(events.back(), (Event{WM_VSCROLL, kSpin, SB_ENDSCROLL}));
  g_seen.deltaAnswer = 1;
  gui::Spin(dlg_, kSpin, +1);
  EXPECT_EQ(gui::Position(dlg_, kSpin), 1000) << "the parent refused the step";
  // Put back so that the next step is stopped by the range and not by the parent's refusal.
  g_seen.deltaAnswer = 0;
  Send(kSpin, UDM_SETPOS32, 0, 2000);
  gui::Spin(dlg_, kSpin, +1);
  EXPECT_EQ(gui::Position(dlg_, kSpin), 2000) << "held at the top of the range";
  // The buddy's arrow keys step the control; a number typed into the buddy is its position.
  gui::Focus(dlg_, kBuddy);
  gui::PressKey(dlg_, VK_DOWN);
  EXPECT_EQ(gui::Position(dlg_, kSpin), 1999);
  gui::SetText(dlg_, kBuddy, "42");
  // The position is read back from the buddy's text. UDM_GETPOS holds it in the low word only; the
  // high word is an error flag.
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(Send(kSpin, UDM_GETPOS))), 42);
}

TEST_F(ControlsTest, ScrollBarsReportAndLeaveTheMoveToTheParent) {
  // Minimum 0, maximum 100, page 10, position 20. The page is what makes 91 the highest position
  // below: 100 - 10 + 1.
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 10, 20, 0};
  SetScrollInfo(GetDlgItem(dlg_, kScroll), SB_CTL, &si, TRUE);
  EXPECT_EQ(gui::Position(dlg_, kScroll), 20);
  gui::Scroll(dlg_, kScroll, SB_PAGEDOWN);
  EXPECT_EQ(Take(), (std::vector<Event>{{WM_HSCROLL, kScroll, SB_PAGEDOWN}, {WM_HSCROLL, kScroll, SB_ENDSCROLL}}));
  EXPECT_EQ(gui::Position(dlg_, kScroll), 20) << "the bar waits for its parent";
  SetScrollPos(GetDlgItem(dlg_, kScroll), SB_CTL, 95, TRUE);
  EXPECT_EQ(gui::Position(dlg_, kScroll), 91) << "the last page starts at max - page + 1";
  gui::Scroll(dlg_, kScroll, SB_THUMBTRACK, 40);
  // Asks for the tracking position alone, which is where a drag shows up while the bar's own
  // position waits for the parent.
  si.fMask = SIF_TRACKPOS;
  GetScrollInfo(GetDlgItem(dlg_, kScroll), SB_CTL, &si);
  EXPECT_EQ(si.nTrackPos, 40);
}

TEST_F(ControlsTest, StatusBarPartsStaticsAndTooltips) {
  HWND status = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "Ready", dlg_, kStatus);
  ASSERT_TRUE(status);
  RECT client, bar;
  GetClientRect(dlg_, &client);
  GetWindowRect(status, &bar);
  POINT origin{0, 0};
  ClientToScreen(dlg_, &origin);
  // GetWindowRect answers in screen coordinates, so the client area's origin is taken off before
  // the two bottoms are compared.
  EXPECT_EQ(bar.bottom - origin.y, client.bottom) << "the bar sits on the bottom edge";
  // These are right edges, not widths; -1 runs the last part to the end of the bar. "Ready", given
  // at creation, stays in part 0.
  const int rights[] = {100, 200, -1};
  SendMessageA(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights));
  SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("Recording Controls"));
  SendMessageA(status, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("Normal"));
  EXPECT_EQ(gui::Text(dlg_, kStatus), "Ready\tRecording Controls\tNormal");
  char text[32];
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(SendMessageA(status, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(text)))), 6);
  EXPECT_STREQ(text, "Normal");

  SetDlgItemTextA(dlg_, kLabel, "Changed");
  EXPECT_EQ(gui::Text(dlg_, kLabel), "Changed");

  HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, 0, 0, 0, 0, dlg_, nullptr, nullptr, nullptr);
  // TTF_IDISHWND means the tool's id is a window handle, here the push button's. The same owner
  // and id find the tool again for the second add, which fails, and for the text update.
  TOOLINFOA ti{sizeof ti, TTF_IDISHWND | TTF_SUBCLASS, dlg_, reinterpret_cast<UINT_PTR>(GetDlgItem(dlg_, kPush)), {},
               nullptr, const_cast<char*>("Press it"), 0, nullptr};
  EXPECT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti))) << "one tool per control";
  EXPECT_EQ(gui::ToolTip(dlg_, kPush), "Press it");
  ti.lpszText = const_cast<char*>("Now this");
  SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(gui::ToolTip(dlg_, kPush), "Now this");
  SendMessageA(tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_EQ(gui::ToolTip(dlg_, kPush), "");
  SendMessageA(tip, TTM_ACTIVATE, TRUE, 0);
  // Passes a mouse move over the button to the tooltip by hand, as a program does for a control
  // whose messages it relays.
  MSG relay{GetDlgItem(dlg_, kPush), WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
  SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  EXPECT_EQ(gui::ToolTip(dlg_, kPush), "Now this");
  DestroyWindow(tip);
  EXPECT_EQ(gui::ToolTip(dlg_, kPush), "");
}

TEST_F(ControlsTest, PopupAndSystemMenusNotifyInOrder) {
  const MenuItemTemplate items[] = {
      {MF_POPUP, 0, "Panel", false}, {MF_STRING, 416, "Select &Device..", false},
      {MF_SEPARATOR, 0, nullptr, false}, {MF_STRING | MF_GRAYED, 417, "Greyed", false},
      {MF_STRING, 420, "Show Volume in d&B", true}};
  VantorRegisterMenu(kModule, 110, items, static_cast<int>(std::size(items)));
  HMENU bar = LoadMenuA(kModule, MAKEINTRESOURCEA(110));
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_TRUE(popup);
  // The bar holds one entry, "Panel", and its popup holds the other four rows; the separator
  // counts as an item.
  EXPECT_EQ(GetMenuItemCount(popup), 4);
  // CheckMenuItem returns the state from before the call, so the new check mark is read separately
  // below.
  EXPECT_EQ(CheckMenuItem(popup, 420, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(GetMenuState(popup, 420, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  // Stands in for the person while TrackPopupMenu runs: it points at 416 and then chooses 420, so
  // the two ids can be told apart in the events.
  gui::SetMenuAnswer([&](HMENU m, HWND owner) -> UINT {
    EXPECT_EQ(m, popup);
    gui::HoverMenuItem(owner, m, 416);
    return 420;
  });
  EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 10, 0, dlg_, nullptr));
  // Without TPM_RETURNCMD the choice arrives as a message of its own, so the queue is served until
  // the command is the last event seen.
  gui::PumpMessages(60000, [] { return !g_seen.events.empty() && std::get<0>(g_seen.events.back()) == WM_COMMAND; });
  EXPECT_EQ(Take(), (std::vector<Event>{{WM_INITMENUPOPUP, 0, 0}, {WM_MENUSELECT, 416, static_cast<int>(MF_HILITE)},
                                        {WM_MENUSELECT, 0, 0xFFFF}, Cmd(420, 0)}))
      << "opened, pointed at, closed, then the command";
  gui::SetMenuAnswer([](HMENU, HWND) -> UINT { return 417; });
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, dlg_, nullptr), 0) << "a greyed item cannot be chosen";
  DestroyMenu(bar);

  HMENU sys = GetSystemMenu(dlg_, FALSE);
  AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sys, MF_STRING, 16, "&About Zumdex...");
  Take();
  EXPECT_TRUE(gui::ChooseSystemMenuItem(dlg_, 16));
  // The 1 marks the system menu. The choice comes as WM_SYSCOMMAND, not WM_COMMAND as from the
  // popup above.
  EXPECT_EQ(Take(), (std::vector<Event>{{WM_INITMENUPOPUP, 0, 1}, {WM_SYSCOMMAND, 16, 0}}));
  EXPECT_FALSE(gui::ChooseSystemMenuItem(dlg_, 99));
}

TEST_F(ControlsTest, ModelessDialogServesTimersAndPostsFromOtherThreads) {
  SetTimer(dlg_, 3, 15, nullptr);
  // The thread is joined before any message is served, so the post is already queued when pumping
  // starts and is handled on this thread.
  std::thread([this] { PostMessageA(dlg_, WM_USER + 1, 0, 0); }).join();
  gui::PumpMessages(60000, [] { return g_seen.ticks >= 3 && g_seen.posted == 1; });
  EXPECT_GE(g_seen.ticks, 3);
  EXPECT_EQ(g_seen.posted, 1);
  EXPECT_EQ(g_seen.timerThread, GetCurrentThreadId());
  KillTimer(dlg_, 3);
}

TEST_F(ControlsTest, ModalDialogServesTimersPostsClicksAndKeysInOrder) {
  // Set after SetUp, so the fixture's dialog got no timer from WM_INITDIALOG. Both dialogs use
  // ControlsProc and g_seen; the second one, owned by dlg_, is the one under test.
  g_seen.modal = true;
  bool shown = false;
  std::vector<Event> clicked;
  // The driver acts while DialogBoxParamA is still running, which is the only time the modal
  // dialog exists. It must end the dialog itself, here with Escape.
  gui::SetDialogDriver([&](HWND dlg, int id) {
    EXPECT_EQ(id, 1);
    shown = gui::IsShownByHost(dlg);
    std::thread([dlg] { PostMessageA(dlg, WM_USER + 1, 0, 0); }).join();
    gui::PumpMessages(60000, [] { return g_seen.ticks >= 3 && g_seen.posted == 1; });
    // Typing brings the focus to the edit, which is why the click on kPush is preceded by
    // EN_KILLFOCUS in the expected list.
    gui::SetText(dlg, kEdit, "12");
    g_seen.events.clear();
    gui::Click(dlg, kPush);
    gui::PressKey(dlg, VK_ESCAPE);
    // Taken inside the driver, so that nothing reported while the dialog closes gets into the
    // list.
    clicked = Take();
  });
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(1), dlg_, ControlsProc, 0), IDCANCEL);
  EXPECT_EQ(shown, VANTOR_TEST_QT != 0);
  EXPECT_GE(g_seen.ticks, 3) << "timers fire inside the modal loop";
  EXPECT_EQ(g_seen.timerThread, GetCurrentThreadId());
  EXPECT_EQ(g_seen.posted, 1);
  EXPECT_EQ(clicked, (std::vector<Event>{Cmd(kEdit, EN_KILLFOCUS), Cmd(kPush, BN_CLICKED), Cmd(IDCANCEL, BN_CLICKED)}));
}

TEST_F(ControlsTest, MessageBoxesAreAnsweredOnEitherHost) {
  // The answer depends on the box's type, and IDNO shows that the value comes from this function
  // and is passed back by MessageBoxA.
  gui::SetMessageBoxAnswer([](const gui::MessageBoxCall& c) { return c.type & MB_YESNO ? IDNO : IDOK; });
  EXPECT_EQ(MessageBoxA(dlg_, "Sure?", "Q", MB_YESNO), IDNO);
  // Exactly one entry is expected, which relies on the log being empty when the test starts.
  ASSERT_EQ(gui::MessageBoxLog().size(), 1u);
  EXPECT_EQ(gui::MessageBoxLog()[0].text, "Sure?");
}

}  // namespace
