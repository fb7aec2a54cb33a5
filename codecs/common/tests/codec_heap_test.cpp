// The private heap and the check-box helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/common/codec_heap.h"
#include "codecs/common/dialog_helpers.h"
#include "platform/gui/dialog.h"
#include "platform/gui/headless.h"
#include "platform/gui/resource.h"

namespace {

// Takes the heap through its whole life, starting with a destroy so that the result does not
// depend on what ran before.
TEST(CodecHeap, AllocatesOnlyWhileTheHeapExists) {
  CodecHeapDestroy();
  EXPECT_EQ(CodecHeap(), nullptr);
  EXPECT_EQ(CodecAlloc(16), nullptr) << "no heap: no memory, no fallback";
  EXPECT_TRUE(CodecFree(nullptr));
  ASSERT_TRUE(CodecHeapCreate(0x10000));
  HANDLE first = CodecHeap();
  EXPECT_TRUE(CodecHeapCreate(0x10000));
  EXPECT_EQ(CodecHeap(), first) << "created once";
  // Larger than the initial size: the heap grows.
  void* big = CodecAlloc(1 << 20);
  ASSERT_NE(big, nullptr);
  // Writing all of the 1 MiB, 16 times the initial 64 KiB, shows that the grown memory is really
  // usable.
  std::memset(big, 0xA5, 1 << 20);
  void* small = CodecAlloc(24);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(CodecFree(big));
  EXPECT_TRUE(CodecFree(small));
  CodecHeapDestroy();
  EXPECT_EQ(CodecHeap(), nullptr);
}

const DialogItemTemplate kItems[] = {{10, "BUTTON", "Check", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 50, 10}};
const DialogTemplate kDialog = {"Checks", WS_POPUP, 0, 0, 60, 20, kItems, 1};

// Answers true only for WM_INITDIALOG, which leaves the initial focus to the system; Cancel ends
// the dialog.
INT_PTR Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) EndDialog(dlg, 0);
  return msg == WM_INITDIALOG;
}

TEST(DialogHelpers, CheckBoxesFollowTheLowByte) {
  // A made-up handle that serves only as the key under which the template is registered and later
  // removed.
  HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5151);
  VantorRegisterDialog(module, 1, &kDialog);
  // The driver must be in place before DialogBoxParamA, which is modal and returns only once the
  // dialog has ended.
  vantor::gui::SetDialogDriver([](HWND dlg, int) {
    EXPECT_FALSE(GetCheck(dlg, 10));
    SetCheck(dlg, 10, 1);
    EXPECT_TRUE(GetCheck(dlg, 10));
    SetCheck(dlg, 10, 0x100);  // low byte 0
    EXPECT_FALSE(GetCheck(dlg, 10));
    // The low byte is 0xFF: any non-zero value must be stored as plain BST_CHECKED.
    SetCheck(dlg, 10, 0x1FF);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 10), BST_CHECKED);
    EXPECT_FALSE(GetCheck(dlg, 99)) << "no such control";
  });
  DialogBoxParamA(module, MAKEINTRESOURCEA(1), nullptr, Proc, 0);
  vantor::gui::ResetHeadless();
  VantorUnregisterResources(module);
}

// The buffer is filled beforehand so that an untouched one can be told from one that was emptied.
TEST(DialogHelpers, SpecialBuildLeavesTheBufferWithoutAVersionBlock) {
  char buf[16] = "unchanged";
  GetSpecialBuild(buf, nullptr, sizeof buf);
  EXPECT_STREQ(buf, "unchanged");
}

}  // namespace
