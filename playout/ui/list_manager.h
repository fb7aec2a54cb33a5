// The two play lists of the main window, one above the other: at any time one
// is the running list (play-out takes its items) and one the edited list (the
// item buttons and the file pane insert into it); they may be the same. The
// manager owns both lists, binds them to their grids, wires the list column's
// item buttons and keeps the running and edited list, the insert or replace
// mode and the keep-start-line-visible switch in step with the settings.
#pragma once

#include <cstdint>
#include <string>

#include "framework/strings.h"
#include "playout/engine/items/play_list.h"

class TRynMainForm;

class RynListManager {
 public:
  explicit RynListManager(TRynMainForm& form);
  ~RynListManager();
  RynListManager(const RynListManager&) = delete;
  RynListManager& operator=(const RynListManager&) = delete;

  void Init();
  void SetRunningList(int n);
  void SwitchRunningList() { SetRunningList(running_ == 0 ? 1 : 0); }
  void SetEditList(int n);
  void ApplyListOptions();

  void RedrawRunningRows();
  void UpdateTiming();
  void ShiftDayBack();
  // False when the list could not be saved: `why` (when given) says why, else a box does.
  bool SaveEditList(aStrd path, std::string* why = nullptr);

  // Running-list operations.
  bool IsTakeDue() { return Running().IsTakeDue(); }
  // Takes the offered item, or passes it over when the channel cannot play it.
  void Take();
  // Passes the channel's current item over when the channel cannot play it
  // (logged with its file and why); true when it did.
  bool PassOverFailed();
  bool IsNextWait() const { return Running().IsNextWait(); }
  ChnItem* NextItem() { return Running().NextItem(); }
  void ShowCurrent() { Running().ShowCurrentRows(); }

  // Edited-list operations.
  void InsertItem(std::int32_t kind, std::int32_t argument, std::int32_t duration, std::int32_t fade,
                  bool forceInsert = false);
  void InsertLogoOff(std::int32_t duration, std::int32_t fade, bool forceInsert = false);
  // A file of a file page (or a shout text) into the edited list; a play
  // list (page 7) replaces the edited list. False when the name is refused
  // or the operator kept the running list.
  bool InsertFile(std::int32_t pageType, aStrd file, std::int32_t duration, std::int32_t fade);
  // A shout or wait-shout item with the text into the edited list.
  bool InsertShout(aStrd text) { return InsertFile(ikShout, text, 0, 0); }
  bool InsertWaitShout(aStrd text) { return InsertFile(ikWaitShout, text, 0, 0); }
  // Adds a play-list file's items at the selection (replace 0) or replaces
  // the edited list with them (asking first when that list is running).
  bool InsertPlayList(aStrd path, int replace);
  // Replaces the edited list with a play-list file (asking first when that
  // list is running); false when refused, kept or unreadable.
  bool LoadEditList(aStrd path);

  // Grid events.
  void GridCellClick(int list, int col, int row);
  void GridCellDblClick(int list, int col, int row);

  ChnItemList& List(int n) { return n == 0 ? list0_ : list1_; }
  ChnItemList& Running() { return List(running_); }
  const ChnItemList& Running() const { return running_ == 0 ? list0_ : list1_; }
  ChnItemList& Edited() { return List(edited_); }
  int RunningIndex() const { return running_; }
  int EditedIndex() const { return edited_; }

 private:
  // A list file read once, for its checks and its load alike.
  struct ListFile {
    bool read = false;
    std::string text, why;  // the text, or why it was not read
  };
  static ListFile ReadListFile(aStrd path);
  // Loads a play-list file's text into the edited list (replacing it, or at
  // the selection) inside a log-book entry that holds the lines left out, or
  // why the file was not read.
  bool LoggedLoad(aStrd path, bool replace, const ListFile& file);
  // Erasing or replacing the running list asks first; true to go on.
  bool MayReplace(int list, const char* what);
  void EraseList();
  void SaveListClick();
  void LoadListClick();
  void BindButtons();

  TRynMainForm& form_;
  ChnItemList list0_, list1_;
  int running_ = 1, edited_ = 1;
};

// False for a file name holding a line break or another control character:
// such a name would break a play-list line or a log entry.
bool IsSafeFileName(aStrd name);
