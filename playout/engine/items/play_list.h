// The play list as the operator sees and runs it: items in blocks (a wait
// first, a summary last), a running position the channel follows, an edit
// selection, block timing from the channel clock, an owner-drawn grid, and
// ".ryn" files. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/grid_helper.h"
#include "playout/engine/items/list_player.h"
#include "playout/engine/items/play_item.h"

class ChnItemList : public aDrawGrid {
 public:
  // Grid columns.
  enum : int {
    kColRunning = 0,
    kColState = 1,
    kColStart = 2,
    kColDuration = 3,
    kColFade = 4,
    kColIcon = 5,
    kColName = 6,
    kColSelect = 7,
  };
  // Pages of the file pane, as InsertFile takes them.
  enum : std::int32_t {
    kPagePicture = 1,
    kPageLogo = 2,
    kPageMovie = 3,
    kPageAnimLogo = 4,
    kPageSound = 5,
    kPageTitle = 6,
    kPageList = 7,
  };

  // player: the channel this list can drive; none for a list only edited.
  explicit ChnItemList(ChnListPlayer* player = nullptr);
  ~ChnItemList() override;

  void AttachGrid(TADrawGrid* grid, TImageList* images);
  void SetRunning(bool on);
  void SetLockRun(bool on);

  // ---- positions ----
  void Select(std::int32_t row);
  // Moves the running position (letting go of the offered item); hold stops
  // automatic taking.
  void SetCursor(std::int32_t row, bool hold);
  void ShowCurrentRows();
  void RedrawRow(std::int32_t row);
  // The running position and its mark, or the edit line.
  void RedrawCurrentRows() {
    RedrawRow(cursor_);
    RedrawRow(mark_);
  }
  void RedrawEditRow() { RedrawRow(selection_); }
  void RedrawCell(std::int32_t col, std::int32_t row);

  // ---- running ----
  // The item the channel takes next, or none at the end of the list. An item
  // in error is checked again as it is offered: a file mended since plays.
  ChnItem* NextItem();
  // Lets go of the offered item, which the channel cannot play, with a
  // log-book text naming it and `why` (on one line). Right behind a wait, the next item of
  // the same block is offered in its place and still waits as it would have
  // (returned; the caller makes it the channel's); otherwise none, and
  // NextItem goes on after the passed one.
  ChnItem* PassOver(const std::string& why);
  bool IsNextWait() const;
  bool IsCurrentWaitTime() const;
  bool IsTakeDue();
  // The take would be due now but for the offered item, which is still
  // getting ready (being prepared or loaded): the list waits for it alone.
  bool IsTakeHeldByItem();
  // The take would be due now but for a wait for a shout that still plays.
  bool IsTakeHeldByShout();
  // ... or for both: the offered item, still getting ready, and a wait for a shout.
  bool IsTakeHeldByItemAndShout();
  void Take();
  void UpdateTiming();

  // ---- editing ----
  void Clear();
  void InsertRow(std::int32_t row);
  bool PrepareInsert(bool forWait);
  void InsertWaitOperator() { InsertWait(ikWaitOperator); }
  void InsertWaitTime() { InsertWait(ikWaitTime); }
  void InsertWaitFollow() { InsertWait(ikWaitFollow); }
  void InsertItem(std::int32_t kind, std::int32_t argument, std::int32_t duration, std::int32_t fade,
                  bool forceInsert);
  void InsertFile(std::int32_t pageType, aStrd file, std::int32_t duration, std::int32_t fade);
  void DeleteSelected();
  void ToggleWaitKind(std::int32_t row);
  void ToggleDurationCounted(std::int32_t row);
  void ShiftDayBack();
  // Reads the file once and replaces the list with its items; a file that
  // cannot be read changes nothing. `why` (when given) says why it was not read.
  bool LoadFile(aStrd path, std::string* why = nullptr);
  // Replaces the list with the items of a list file's text, already read
  // from `path` (relative names are taken from its folder).
  void LoadText(const std::string& content, aStrd path);

  // ---- grid operations ----
  void DrawCell(int col, int row, const QRect& rect, TGridDrawState state) override;
  void EditShow(int col, int row, bool& allow) override;
  void GetEditText(int col, int row, std::string& text) override;
  void SetEditText(int col, int row, std::string text) override;
  void CellClick(int col, int row) override;
  // flag 0: the running position jumps to the row and taking is held.
  void CellDblClick(int flag, int row) override;
  // The background colour of a cell (0x00BBGGRR, or clWindow).
  TColor CellColour(int col, int row) const;

  // ---- state ----
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  ChnItem* Item(std::int32_t row) const;
  ChnItem* Selected() const { return Item(selection_); }
  std::int32_t Selection() const { return selection_; }
  std::int32_t Cursor() const { return cursor_; }
  std::int32_t NextRow() const { return next_; }
  std::int32_t Mark() const { return mark_; }
  bool InsertMode() const { return insertMode_; }
  void SetInsertMode(bool on) { insertMode_ = on; }
  bool Running() const { return running_; }
  ChnListPlayer* Player() const { return player_; }
  // The running block's totals; all 0 when no block spans now.
  std::int32_t BlockRemaining() const { return blockRemaining_; }
  std::int32_t BlockElapsed() const { return blockElapsed_; }
  std::int32_t BlockLength() const { return blockLength_; }

 private:
  friend void LoadPlayListText(ChnItemList& list, const std::string& content, aStrd path, bool replace);

  std::int32_t LastRow() const { return Count() - 1; }
  bool EditAllowed(int col, int row) const;
  void ReleaseOffered();
  // The running position lets the list take by itself: no operator's wait,
  // and a wait time reached.
  bool PositionAllowsTake();
  // The running position is a wait time not come yet.
  bool WaitTimeAhead() const;
  void InsertWait(std::int32_t kind);
  void SetGridRows();
  void Repaint();
  // Puts an owned item at row and moves the positions after it.
  void InsertOwned(std::int32_t row, std::unique_ptr<ChnItem> item);
  void BlockCheck(const ChnItem& summary, std::int32_t now);

  ChnListPlayer* player_ = nullptr;
  std::vector<std::unique_ptr<ChnItem>> items_;
  std::int32_t next_ = 0;
  std::int32_t mark_ = 0;
  std::int32_t selection_ = 0;
  std::int32_t cursor_ = 0;
  bool insertMode_ = true;
  bool running_ = false;
  bool selectionShown_ = false;
  std::int32_t blockRemaining_ = 0;
  std::int32_t blockElapsed_ = 0;
  std::int32_t blockLength_ = 0;
};

// Writes every row but the last (a summary as an empty line) under a
// temporary name and renames it over path; false, with the old file kept,
// when that fails: with `why` given, it says why (the caller tells the
// operator), else the failure is shown in the API error box.
bool SavePlayList(const ChnItemList& list, aStrd path, std::string* why = nullptr);
// Adds the file's items at the selection (replace: its first wait takes the
// place of the list's first one); false when the file cannot be read (a list
// is read whole, up to the whole-file limit), with `why` (when given) saying
// why.
bool LoadPlayList(ChnItemList& list, aStrd path, bool replace, std::string* why = nullptr);
// The same from the file's text, already read from `path`.
void LoadPlayListText(ChnItemList& list, const std::string& content, aStrd path, bool replace);
