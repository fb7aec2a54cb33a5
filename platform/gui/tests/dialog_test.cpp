// The headless dialog host: templates, the dialog procedure's messages, controls by id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gui/commdlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/driver.h"
#include "platform/gui/headless.h"
#include "platform/gui/resource.h"
#include "vantor/testing/temp_root.h"

namespace gui = vantor::gui;

namespace {

// The tests reach these controls by id, so the ids and styles are part of what they check: 103 has
// to be CBS_SORT and 104 WS_DISABLED. The table can grow freely, as kDialog takes its count from
// std::size.
const DialogItemTemplate kItems[] = {
    {1, "BUTTON", "OK", WS_CHILD | BS_DEFPUSHBUTTON, 10, 80, 50, 14},
    {2, "BUTTON", "Cancel", WS_CHILD | BS_PUSHBUTTON, 70, 80, 50, 14},
    {100, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, 10, 10, 100, 12},
    {101, "LISTBOX", "", WS_CHILD | LBS_NOTIFY, 10, 30, 100, 40},
    {102, "BUTTON", "Flag", WS_CHILD | BS_AUTOCHECKBOX, 120, 10, 60, 10},
    {103, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT, 120, 30, 60, 40},
    {104, "BUTTON", "Add", WS_CHILD | WS_DISABLED, 120, 50, 40, 14},
    {-1, "STATIC", "Label", WS_CHILD, 0, 0, 40, 8},
};
const DialogTemplate kDialog = {"Test dialog", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 200, 100, kItems,
                                static_cast<int>(std::size(kItems))};
// An arbitrary non-null value used as a key: registering, opening and unregistering have to pass
// the same one.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x1234);

// What TestProc saw, read by the tests through seen_ during and after a run. lastCode starts at
// 0xFFFF because BN_CLICKED is 0 and could not be told from a field still untouched.
struct Seen {
  LPARAM initParam = 0;
  int commands = 0;
  WORD lastId = 0, lastCode = 0xFFFF;
  // Unlike the other fields this is an input: a test sets it before a run to make TestProc answer
  // WM_CLOSE itself.
  bool closeHandled = false;
};
// TestProc is a plain function pointer and cannot capture the fixture, so it gets at the current
// test's record through this. SetUp has to point it at seen_ before a dialog opens, as TestProc
// uses it unchecked.
Seen* seen = nullptr;

// Each way out has its own result, so the value DialogBoxParamA returns tells which path closed
// the dialog: 42 for IDOK, 7 for IDCANCEL, 99 for a handled WM_CLOSE.
INT_PTR TestProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      seen->initParam = lp;
      // EditsTextIntAndTypingLimit counts on this limit of 4, and ListBoxMessages on the two
      // strings added next.
      SendDlgItemMessageA(dlg, 100, EM_LIMITTEXT, 4, 0);
      SendDlgItemMessageA(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
      SendDlgItemMessageA(dlg, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
      return TRUE;
    case WM_COMMAND:
      ++seen->commands;
      seen->lastId = LOWORD(wp);
      seen->lastCode = HIWORD(wp);
      if (LOWORD(wp) == IDOK) EndDialog(dlg, 42);
      if (LOWORD(wp) == IDCANCEL) EndDialog(dlg, 7);
      return TRUE;
    case WM_CLOSE:
      // The comma expression ends the dialog and then answers TRUE. FALSE leaves the close to the
      // default handling, which comes back as an IDCANCEL command.
      return seen->closeHandled ? (EndDialog(dlg, 99), TRUE) : FALSE;
  }
  return FALSE;
}

class DialogTest : public vantor::testing::TempRootTest {
 protected:
  DialogTest() : TempRootTest("gui_test") {}
  void SetUp() override {
    // The macro returns from SetUp when the base class fails, so nothing is registered on top of a
    // half-made fixture.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    gui::ResetHeadless();
    VantorRegisterDialog(kModule, 500, &kDialog);
    seen = &seen_;
  }
  void TearDown() override {
    gui::ResetHeadless();
    // Clears by module, so it also covers what a test registers itself. Template 501 has to be
    // gone between tests: one test registers it and another expects it to be unknown.
    VantorUnregisterResources(kModule);
    TempRootTest::TearDown();
  }
  // Installs the driver, then opens template 500 modally. The call returns only once the dialog
  // has ended, so expectations inside the driver run before those after Run. A null driver leaves
  // the dialog to be closed by the host.
  INT_PTR Run(gui::DialogDriver driver, LPARAM param = 0) {
    gui::SetDialogDriver(std::move(driver));
    return DialogBoxParamA(kModule, MAKEINTRESOURCEA(500), nullptr, TestProc, param);
  }
  Seen seen_;
};

TEST_F(DialogTest, ModalRunPassesParamAndEndsWithTheProceduresResult) {
  HWND seenDialog = nullptr;
  INT_PTR r = Run(
      [&](HWND dlg, int id) {
        seenDialog = dlg;
        EXPECT_EQ(id, 500);
        EXPECT_EQ(gui::Caption(dlg), "Test dialog");
        EXPECT_TRUE(IsWindow(GetDlgItem(dlg, 100)));
        EXPECT_EQ(GetParent(GetDlgItem(dlg, 100)), dlg);
        // The click reaches TestProc as WM_COMMAND, which calls EndDialog with 42. The dialog is
        // marked ended at once, but its window goes only after the driver returns.
        gui::Click(dlg, IDOK);
        EXPECT_TRUE(gui::IsEnded(dlg));
      },
      0x55AA);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(seen_.initParam, 0x55AA);
  EXPECT_FALSE(IsWindow(seenDialog)) << "handles die with the dialog";
  EXPECT_EQ(SendDlgItemMessageA(seenDialog, 100, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(DialogTest, ClosingWithoutDriverSendsCancelUnlessCloseIsHandled) {
  // WM_CLOSE gets FALSE from TestProc, so IDCANCEL follows and gives 7. With closeHandled set, the
  // second run ends in WM_CLOSE itself with 99.
  EXPECT_EQ(Run(nullptr), 7);
  EXPECT_EQ(seen_.lastId, IDCANCEL);
  seen_.closeHandled = true;
  EXPECT_EQ(Run(nullptr), 99);
}

// Enter presses the default push button: the template's BS_DEFPUSHBUTTON
// (whatever its id), and after DM_SETDEFID the new one, which alone then has
// the default style (the Qt host draws by it).
TEST_F(DialogTest, EnterPressesTheDefaultButtonThatDmSetdefidMoves) {
  // The button captioned OK has id 2, which is IDCANCEL, and no item has id 1. A host that simply
  // sent IDOK on Enter would therefore show up as lastId 1.
  const DialogItemTemplate items[] = {
      {2, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 10, 50, 14},
      {7, "BUTTON", "Other", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 70, 10, 50, 14},
      {100, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 30, 100, 12},
  };
  const DialogTemplate t = {"Defaults", WS_POPUP | WS_CAPTION, 0, 0, 140, 50, items, 3};
  VantorRegisterDialog(kModule, 501, &t);
  // The low four bits of a button's style hold its type. The mask drops the WS_ bits so that the
  // result compares directly with the BS_ constants.
  auto style = [](HWND dlg, int id) { return static_cast<DWORD>(GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE)) & 0xF; };
  gui::SetDialogDriver([&](HWND dlg, int) {
    // The answer carries the id in its low word and a flag in its high word, hence LOWORD.
    EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), 2);
    // With the focus in the edit, Enter has to go to the default button and not to a focused one.
    gui::Focus(dlg, 100);
    // Id 2 makes TestProc call EndDialog, so the dialog has already ended here. The rest of the
    // driver still works because the windows live until it returns.
    gui::PressKey(dlg, VK_RETURN);
    EXPECT_EQ(seen_.lastId, 2) << "the template's default, not IDOK";
    SendMessageA(dlg, DM_SETDEFID, 7, 0);
    EXPECT_EQ(style(dlg, 7), BS_DEFPUSHBUTTON);
    EXPECT_EQ(style(dlg, 2), BS_PUSHBUTTON);
    gui::Focus(dlg, 100);
    gui::PressKey(dlg, VK_RETURN);
    EXPECT_EQ(seen_.lastId, 7);
    EndDialog(dlg, 0);
  });
  DialogBoxParamA(kModule, MAKEINTRESOURCEA(501), nullptr, TestProc, 0);
}

TEST_F(DialogTest, UnknownTemplateOrProcedureFails) {
  // -1 marks a dialog that could not be opened. It differs from every result TestProc passes to
  // EndDialog.
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(501), nullptr, TestProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(kModule, MAKEINTRESOURCEA(500), nullptr, nullptr, 0), -1);
  EXPECT_EQ(DialogBoxParamA(kModule, "NAMED", nullptr, TestProc, 0), -1);
}

TEST_F(DialogTest, EditsTextIntAndTypingLimit) {
  Run([&](HWND dlg, int) {
    // SetText acts as a person typing: the limit of 4 applies and the edit reports EN_CHANGE.
    // SetDlgItemTextA below is the program's own write and takes all 34 characters.
    gui::SetText(dlg, 100, "abcdefg");
    EXPECT_EQ(gui::Text(dlg, 100), "abcd") << "typing stops at EM_LIMITTEXT";
    EXPECT_EQ(seen_.lastId, 100);
    EXPECT_EQ(seen_.lastCode, EN_CHANGE);
    char small[3];
    EXPECT_EQ(GetDlgItemTextA(dlg, 100, small, 3), 2u);
    EXPECT_STREQ(small, "ab") << "truncated and terminated";
    EXPECT_TRUE(SetDlgItemTextA(dlg, 100, "program set text ignores the limit"));
    EXPECT_EQ(SendDlgItemMessageA(dlg, 100, WM_GETTEXTLENGTH, 0, 0), 34);

    struct Case { const char* text; BOOL isSigned; UINT value; BOOL ok; };
    // The cases sit on the edges of the ranges: 4294967295 is the largest unsigned value and one
    // more fails, while signed 2147483648 fails and -2147483648 fits. Failures give 0, so only the
    // flag tells them from a real zero.
    const Case cases[] = {{"123", FALSE, 123, TRUE},  {" -45 ", TRUE, static_cast<UINT>(-45), TRUE},
                          {"-45", FALSE, 0, FALSE},   {"12x", FALSE, 0, FALSE},
                          {"", FALSE, 0, FALSE},      {"4294967295", FALSE, 4294967295u, TRUE},
                          {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
                          {"-2147483648", TRUE, 0x80000000u, TRUE}};
    for (const auto& c : cases) {
      SetDlgItemTextA(dlg, 100, c.text);
      // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the comparison.
      BOOL ok = 2;
      EXPECT_EQ(GetDlgItemInt(dlg, 100, &ok, c.isSigned), c.value) << c.text;
      EXPECT_EQ(ok, c.ok) << c.text;
    }
    SetDlgItemInt(dlg, 100, static_cast<UINT>(-7), TRUE);
    EXPECT_EQ(gui::Text(dlg, 100), "-7");
    // The same bits read as unsigned: 4294967296 - 7 = 4294967289.
    SetDlgItemInt(dlg, 100, static_cast<UINT>(-7), FALSE);
    EXPECT_EQ(gui::Text(dlg, 100), "4294967289");
  });
}

TEST_F(DialogTest, ListBoxMessages) {
  Run([&](HWND dlg, int) {
    // The pointer travels as lParam in both directions: a string to add or find, or the buffer
    // LB_GETTEXT fills.
    auto send = [&](UINT m, WPARAM w, const char* s) {
      return SendDlgItemMessageA(dlg, 101, m, w, reinterpret_cast<LPARAM>(s));
    };
    EXPECT_EQ(gui::Items(dlg, 101), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), LB_ERR);
    EXPECT_EQ(send(LB_ADDSTRING, 0, "three"), 2);
    // Inserting at 0 shifts the rest, giving zero, one, two, three. The indexes below follow from
    // this order.
    EXPECT_EQ(send(LB_INSERTSTRING, 0, "zero"), 0);
    EXPECT_EQ(send(LB_GETCOUNT, 0, nullptr), 4);
    EXPECT_EQ(send(LB_SETCURSEL, 2, nullptr), 2);
    EXPECT_EQ(send(LB_GETTEXTLEN, 2, nullptr), 3);
    char buf[16] = {};
    EXPECT_EQ(send(LB_GETTEXT, 2, buf), 3);
    EXPECT_STREQ(buf, "two");
    // A start of -1 searches from the top. The exact search ignores case, and LB_FINDSTRING takes
    // a prefix, so "th" finds "three" at 3.
    EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "TWO"), 2);
    EXPECT_EQ(send(LB_FINDSTRING, static_cast<WPARAM>(-1), "th"), 3);
    EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "four"), LB_ERR);
    // Deleting before the selection moves it; deleting it clears it.
    EXPECT_EQ(send(LB_DELETESTRING, 0, nullptr), 3);
    EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), 1);
    EXPECT_EQ(send(LB_DELETESTRING, 1, nullptr), 2);
    EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), LB_ERR);
    EXPECT_EQ(send(LB_DELETESTRING, 5, nullptr), LB_ERR);
    EXPECT_EQ(send(LB_GETTEXT, 9, buf), LB_ERR);
    EXPECT_EQ(send(LB_SETCURSEL, 9, nullptr), LB_ERR);
    // Selects as a person would, so the dialog is sent LBN_SELCHANGE. What is left is one, three,
    // and index 1 is "three".
    gui::Select(dlg, 101, 1);
    EXPECT_EQ(seen_.lastCode, LBN_SELCHANGE);
    EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), 1);
    EXPECT_EQ(send(LB_RESETCONTENT, 0, nullptr), 0);
    EXPECT_EQ(send(LB_GETCOUNT, 0, nullptr), 0);
    EXPECT_EQ(send(LB_GETCURSEL, 0, nullptr), LB_ERR);
  });
}

TEST_F(DialogTest, SortedComboKeepsOrderAndSelectionText) {
  Run([&](HWND dlg, int) {
    for (const char* s : {"pear", "Apple", "fig"})
      SendDlgItemMessageA(dlg, 103, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(gui::Items(dlg, 103), (std::vector<std::string>{"Apple", "fig", "pear"}));
    SendDlgItemMessageA(dlg, 103, CB_SETCURSEL, 2, 0);
    EXPECT_EQ(gui::Text(dlg, 103), "pear");
    // "banana" lands between "Apple" and "fig", which pushes the selected "pear" from 2 to 3.
    EXPECT_EQ(SendDlgItemMessageA(dlg, 103, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("banana")), 1);
    EXPECT_EQ(SendDlgItemMessageA(dlg, 103, CB_GETCURSEL, 0, 0), 3) << "selection follows its item";
  });
}

TEST_F(DialogTest, CheckBoxesAndEnabling) {
  Run([&](HWND dlg, int) {
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_UNCHECKED);
    gui::Click(dlg, 102);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_CHECKED) << "auto check box toggles on a click";
    EXPECT_EQ(seen_.lastId, 102);
    EXPECT_EQ(seen_.lastCode, BN_CLICKED);
    CheckDlgButton(dlg, 102, BST_UNCHECKED);
    EXPECT_EQ(SendDlgItemMessageA(dlg, 102, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendDlgItemMessageA(dlg, 102, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_CHECKED);

    HWND add = GetDlgItem(dlg, 104);
    EXPECT_FALSE(IsWindowEnabled(add)) << "WS_DISABLED in the template";
    // The count is compared because lastId alone would not show a second command from the same
    // control.
    int before = seen_.commands;
    gui::Click(dlg, 104);
    EXPECT_EQ(seen_.commands, before) << "a disabled button does not click";
    EXPECT_TRUE(EnableWindow(add, TRUE)) << "answers whether it was disabled";
    gui::Click(dlg, 104);
    EXPECT_EQ(seen_.lastId, 104);
    EXPECT_EQ(GetDlgCtrlID(add), 104);
  });
}

TEST_F(DialogTest, WindowDataSlots) {
  Run([&](HWND dlg, int) {
    // The setter returns the slot's previous value, so the first call gives 0 and the second 1234.
    EXPECT_EQ(SetWindowLongPtrA(dlg, DWLP_USER, 1234), 0);
    EXPECT_EQ(SetWindowLongPtrA(dlg, DWLP_USER, 99), 1234);
    EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_USER), 99);
    HWND edit = GetDlgItem(dlg, 100);
    EXPECT_EQ(SetWindowLongPtrA(edit, DWLP_USER, 5), 0) << "controls have no dialog slots";
    SetWindowLongPtrA(edit, GWLP_USERDATA, 7);
    EXPECT_EQ(GetWindowLongPtrA(edit, GWLP_USERDATA), 7);
    // The user data belongs to one window: writing the edit's slot leaves the dialog's at 0.
    EXPECT_EQ(GetWindowLongPtrA(dlg, GWLP_USERDATA), 0);
  });
}

TEST_F(DialogTest, CaptionAndStrings) {
  const StringResource strings[] = {{3, "Configure it"}, {4, "Name"}};
  VantorRegisterStrings(kModule, strings, 2);
  char buf[8];
  // Eight bytes hold seven characters and the terminator. An unknown id gives 0 and empties the
  // buffer.
  EXPECT_EQ(LoadStringA(kModule, 3, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Configu");
  EXPECT_EQ(LoadStringA(kModule, 99, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  Run([&](HWND dlg, int) {
    SetWindowTextA(dlg, "New caption");
    char cap[32];
    EXPECT_EQ(GetWindowTextA(dlg, cap, sizeof cap), 11);
    EXPECT_STREQ(cap, "New caption");
  });
}

TEST_F(DialogTest, NestedDialogsRunInsideTheOuterDriver) {
  int depth = 0;
  INT_PTR inner = 0;
  INT_PTR outer = Run([&](HWND dlg, int) {
    // The same driver is called again for the inner dialog while the outer call is still waiting,
    // and depth tells them apart. Inner ends by Cancel with 7, outer by OK with 42.
    if (++depth == 1) {
      inner = DialogBoxParamA(kModule, MAKEINTRESOURCEA(500), dlg, TestProc, 0);
      EXPECT_FALSE(gui::IsEnded(dlg)) << "the outer dialog stays open";
      gui::Click(dlg, IDOK);
    } else {
      gui::Click(dlg, IDCANCEL);
    }
  });
  EXPECT_EQ(inner, 7);
  EXPECT_EQ(outer, 42);
}

// Who was asked for help (WM_HELP) and about which control; `giver` gives it.
struct HelpSeen {
  HWND giver = nullptr, by = nullptr;
  int control = 0;
  HANDLE item = nullptr;
};
HelpSeen* helpSeen = nullptr;

// Only the giver answers WM_HELP. For another dialog TestProc returns FALSE, which lets the
// question go on to the owner.
INT_PTR HelpProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_HELP && dlg == helpSeen->giver) {
    const auto* info = reinterpret_cast<const HELPINFO*>(lp);
    helpSeen->by = dlg;
    helpSeen->control = info->iCtrlId;
    helpSeen->item = info->hItemHandle;
    return TRUE;
  }
  return TestProc(dlg, msg, wp, lp);
}

// F1 asks for help: the dialog of the control with the focus is asked about
// that control; a dialog that gives none passes the question to its owner.
TEST_F(DialogTest, F1AsksTheFocusedControlsDialogForHelpAndThenItsOwner) {
  HelpSeen help;
  helpSeen = &help;
  HWND outer = nullptr;
  int depth = 0;
  gui::SetDialogDriver([&](HWND dlg, int) {
    gui::Focus(dlg, 100);
    if (++depth == 1) {
      outer = help.giver = dlg;
      gui::PressKey(dlg, VK_F1);
      EXPECT_EQ(help.by, dlg);
      EXPECT_EQ(help.control, 100);
      EXPECT_EQ(help.item, GetDlgItem(dlg, 100));
      // Cleared so that the inner check cannot pass on the answer recorded for the outer dialog.
      help.by = nullptr;
      DialogBoxParamA(kModule, MAKEINTRESOURCEA(500), dlg, HelpProc, 0);
    } else {
      gui::PressKey(dlg, VK_F1);
      EXPECT_EQ(help.by, outer) << "the owner was not asked";
      // Both dialogs have a control 100, so the handle is compared and not the id.
      EXPECT_EQ(help.item, GetDlgItem(dlg, 100)) << "about the control of the dialog the key was pressed in";
    }
    EndDialog(dlg, 0);
  });
  DialogBoxParamA(kModule, MAKEINTRESOURCEA(500), nullptr, HelpProc, 0);
  EXPECT_EQ(depth, 2);
  // help is a local of this test, so the pointer must not outlive it.
  helpSeen = nullptr;
}

TEST_F(DialogTest, MessagesToForeignWindowsGoToTheirHandler) {
  HWND foreign = reinterpret_cast<HWND>(0x9999);
  EXPECT_EQ(SendMessageA(foreign, 0x400, 1, 2), 0);
  gui::SetForeignWindowHandler([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return h == foreign ? static_cast<LRESULT>(m + w + l) : -1;
  });
  // 0x400 + 1 + 2 = 0x403 shows that all three arguments arrive. The null window below gives 0,
  // not the handler's -1, so it is not passed on.
  EXPECT_EQ(SendMessageA(foreign, 0x400, 1, 2), 0x403);
  EXPECT_EQ(SendMessageA(nullptr, 0x400, 1, 2), 0);
  // The handler refers to a local, so it is taken out before the test returns.
  gui::SetForeignWindowHandler(nullptr);
}

TEST_F(DialogTest, MessageBoxesAreLoggedAndAnswered) {
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Note", "N", MB_OK), IDOK);
  gui::SetMessageBoxAnswer([](const gui::MessageBoxCall& c) { return c.caption == "Q" ? IDNO : IDCANCEL; });
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Q", MB_YESNO), IDNO);
  auto log = gui::MessageBoxLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, "Sure?");
  EXPECT_EQ(log[0].type, MB_YESNO | MB_ICONQUESTION);
  gui::ClearMessageBoxLog();
  EXPECT_TRUE(gui::MessageBoxLog().empty());
}

TEST_F(DialogTest, OpenFileDialogFillsPathAndTitleWithinBuffers) {
  char file[260] = "*.exe", title[8] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrTitle = "Choose";
  EXPECT_FALSE(GetOpenFileNameA(&ofn)) << "cancelled without an answer";
  std::string askedTitle;
  gui::SetOpenFileAnswer([&](const OPENFILENAMEA& o) {
    askedTitle = o.lpstrTitle;
    return std::string("C:\\Apps\\LongProgram.exe");
  });
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(askedTitle, "Choose");
  EXPECT_STREQ(file, "C:\\Apps\\LongProgram.exe");
  EXPECT_STREQ(title, "LongPro") << "name part cut to its buffer";
  // "C:\Apps\" is eight characters long, so the name starts at offset 8.
  EXPECT_EQ(ofn.nFileOffset, 8);
  char tiny[4];
  ofn.lpstrFile = tiny;
  ofn.nMaxFile = sizeof tiny;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // A cancelled dialog also returns FALSE; a nonzero code marks this as an error, here a path too
  // long for four bytes.
  EXPECT_NE(CommDlgExtendedError(), 0u);
  // The save dialog takes the same answer, and fills the same fields.
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_STREQ(file, "C:\\Apps\\LongProgram.exe");
  // The name starts at 8 and "LongProgram" has 11 characters, so the dot is at 19 and the
  // extension at 20.
  EXPECT_EQ(ofn.nFileExtension, 20);
}

}  // namespace
