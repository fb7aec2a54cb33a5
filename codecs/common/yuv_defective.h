// The "YUV defective application" list: host programs that mishandle packed-YUV
// output and get RGB only. One registry list shared by all codec libraries; each
// library keeps its own copy in memory, loaded at attach.
#pragma once

#include "platform/gui/resource.h"
#include "platform/win/types.h"

class YuvDefectiveAppList {
 public:
  static constexpr int kEntries = 16;
  static constexpr int kEntrySize = 261;
  static constexpr const char* kKeyPath =
      "SoftWare\\Korvane\\Common codec's settings\\YUV defective application";

  static bool Load();
  static void SetDefaults();
  static void Save();
  // At library attach: keeps the module handle, loads the list or stores the defaults.
  static void Attach(HINSTANCE module);
  // True when the host program's file name is on the list (or cannot be determined).
  static bool IsHostListed();

  static char (&Entries())[kEntries][kEntrySize];
  static HINSTANCE Module();
  // The list dialog's resource id and its Add and Delete button ids in this library.
  static void SetDialogIds(int resourceId, int addId, int deleteId);
  static int DialogResource();
  static int AddButton();
  static int DeleteButton();
};

// The list dialog's template with the given Add and Delete button ids (3/4 or 1016/1017).
const DialogTemplate* YuvDefectiveAppsTemplate(int addId, int deleteId);
INT_PTR YuvDefectiveAppsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the list dialog modally; an OK saves the list.
void ShowYuvDefectiveAppsDialog(HWND parent);
