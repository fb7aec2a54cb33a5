/*
 * Keeps a play list as blocks of a wait, its items and a closing summary, from a wait in row 0 to
 * a summary in the last row, and runs it against the channel. NextItem offers an item, the IsTake
 * tests ask the channel and the wait, and Take dispatches it and moves on. cursor_ is where the
 * list stands, mark_ the offered row (0 for none, as row 0 is a wait) and next_ where the search
 * goes on. Editing and loading shift these with the rows and release an affected offer first;
 * UpdateTiming derives the shown times from them.
 */
#include "playout/engine/items/play_list.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "framework/app_services.h"
#include "framework/gui/operator_services.h"
#include "framework/process_utils.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "playout/engine/items/item_line.h"
#include "playout/engine/probes/media_probes.h"

namespace {

// Consecutive items of a block are this far apart on the channel. 64-bit, as
// is every sum of times here: a duration may be as long as 32 bits hold.
constexpr std::int64_t kItemGap = 65;
// A wait time counts as reached this early, so the take lands on its frame.
constexpr std::int32_t kTakeAhead = 40;

constexpr TColor kEditableColour = 0xC0FFFF;
constexpr TColor kUncountedColour = 0xFFFFC0;
constexpr TColor kMediaOrWaitColour = 0xFFD0FF;
constexpr TColor kLateColour = 0x0000FF;
constexpr TColor kCurrentRunningColour = 0xC0C0FF;
constexpr TColor kGreyColour = 0xD0D0D0;
constexpr TColor kMarkedColour = 0xC0FFC0;
constexpr TColor kLoadingColour = 0x00FFFF;
constexpr TColor kReadyColour = 0x008000;
constexpr TColor kErrorColour = 0x0000FF;

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Whether `text` begins with `word`, regardless of the case of A-Z.
bool StartsWithText(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= text.size()) return false;
    char a = text[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// An uncounted item takes no time of its own; in the sums it leaves just kItemGap.
std::int64_t Len(const ChnItem& item) { return item.durationCounted ? item.duration : 0; }

}  // namespace

ChnItemList::ChnItemList(ChnListPlayer* player) : player_(player) {
  items_.reserve(50);
  // Never without its wait and summary, even before a grid is attached.
  Clear();
}

ChnItemList::~ChnItemList() {
  // The function given to the channel holds a pointer to this list and must not outlive it.
  if (running_ && player_) player_->SetPositionHold({});
}

ChnItem* ChnItemList::Item(std::int32_t row) const {
  return row >= 0 && row < Count() ? items_[static_cast<std::size_t>(row)].get() : nullptr;
}

// Attaching empties the list, so it has to come before loading.
void ChnItemList::AttachGrid(TADrawGrid* grid, TImageList* images) {
  Attach(grid, images, false);
  Clear();
}

void ChnItemList::SetRunning(bool on) {
  // Runs before running_ changes, so SetCursor still sees the old role: a list going off releases
  // the channel's item, and one coming on leaves alone what another list offered. Going off also
  // clears the position hold, so the old list has to go off before the new one comes on.
  SetCursor(cursor_, false);
  // The channel learns from the running list when its take is due.
  if (player_ && on) player_->SetPositionHold([this] { return WaitTimeAhead(); });
  else if (player_ && running_) player_->SetPositionHold({});
  running_ = on;
}

void ChnItemList::SetLockRun(bool on) {
  selectionShown_ = on;
  // The last row is the closing summary, and PrepareInsert adds in front of a summary, so later
  // inserts append to the list.
  Select(LastRow());
}

// ---- positions ------------------------------------------------------------------------

void ChnItemList::Select(std::int32_t row) {
  RedrawRow(selection_);
  selection_ = Limit(row, 0, std::max(0, LastRow()));
  RedrawRow(selection_);
  if (Grid() && selection_ < Grid()->RowCount()) SelectCell(Grid()->Col(), selection_);
}

void ChnItemList::ReleaseOffered() {
  if (running_ && player_) player_->FinishCurrent();
  RedrawRow(mark_);
  mark_ = 0;
}

void ChnItemList::SetCursor(std::int32_t row, bool hold) {
  ReleaseOffered();
  if (running_ && player_ && hold) player_->SetHold(true);
  cursor_ = next_ = Limit(row, 0, std::max(0, LastRow()));
  // A summary offers nothing to play, so the cursor goes to the wait behind it. The last summary
  // stays allowed: there the list is at its end.
  if (Item(cursor_) && Item(cursor_)->IsSummary() && cursor_ < LastRow()) cursor_ = next_ = cursor_ + 1;
  Repaint();
}

void ChnItemList::ShowCurrentRows() {
  if (!Grid()) return;
  if (cursor_ < Grid()->RowCount()) Grid()->scrollTo(Grid()->model()->index(cursor_, 0));
  if (mark_ < Grid()->RowCount()) Grid()->scrollTo(Grid()->model()->index(mark_, 0));
}

void ChnItemList::RedrawRow(std::int32_t row) {
  // items_ and the grid differ in length between InsertOwned and SetGridRows, so the grid's own
  // count is the limit here.
  if (Grid() && row >= 0 && row < Grid()->RowCount()) Grid()->InvalidateRow(row);
}

void ChnItemList::RedrawCell(std::int32_t col, std::int32_t row) {
  if (Grid() && row >= 0 && row < Grid()->RowCount()) Grid()->InvalidateCell(col, row);
}

void ChnItemList::SetGridRows() {
  if (Grid()) Grid()->SetRowCount(Count());
}

void ChnItemList::Repaint() {
  if (Grid()) Grid()->viewport()->update();
}

// ---- running ----------------------------------------------------------------------------

ChnItem* ChnItemList::NextItem() {
  // Take the rows wait, A, B, summary, starting at 0. The first call leaves the cursor on the
  // wait, marks A and sets next_ to 2, so the wait still decides on A's take. Take moves the
  // cursor to 2; the next call marks B there and sets next_ to 3. After B's take the cursor is on
  // row 3, nothing is left and the result is null.
  RedrawRow(mark_);
  RedrawRow(cursor_);
  mark_ = 0;
  cursor_ = next_;
  const std::int32_t last = LastRow();
  while (next_ < last) {
    ++next_;
    const ChnItem& at = *Item(cursor_);
    if (at.IsSummary()) {
      ++cursor_;
      continue;
    }
    if (at.IsWait()) {
      // A block with nothing in it offers nothing: go on past its summary.
      if (Item(next_)->IsSummary()) {
        cursor_ = next_;
        continue;
      }
      mark_ = next_;
      if (next_ < last) ++next_;
    } else {
      mark_ = cursor_;
    }
    RedrawRow(mark_);
    RedrawRow(cursor_);
    ChnItem* offered = Item(mark_);
    if (offered->state == isError) ProbeItem(*offered, false);
    return offered;
  }
  cursor_ = next_ = std::max(0, last);
  RedrawRow(cursor_);
  return nullptr;
}

ChnItem* ChnItemList::PassOver(const std::string& why) {
  if (!player_ || !player_->CurrentItem()) return nullptr;
  // Written out before the channel lets go, because CurrentItem may no longer give the item
  // afterwards.
  const aString line = FormatItemLine(*player_->CurrentItem(), aStrd());
  const std::string reason = OneLogLine(why);
  WriteLog(0, " List.Skip:[", line.Strd(), "] ", aStrd(reason.c_str()));
  player_->PassOverCurrent();
  RedrawRow(mark_);
  // A wait holds the rest of its block: the passed item's follower waits in its place.
  const ChnItem* at = Item(cursor_);
  ChnItem* after = Item(next_);
  if (!at || !at->IsWait() || mark_ <= cursor_ || next_ != mark_ + 1 || next_ >= LastRow() || !after ||
      after->IsWait() || after->IsSummary())
    return nullptr;
  // With a wait in row 4, items in 5 and 6, a summary in 7 and row 5 offered, the mark goes to 6
  // and next_ to 7 while the cursor stays on 4, so the wait still applies. Where null is returned
  // instead, NextItem goes on from next_, which is already behind the passed item.
  mark_ = next_++;
  RedrawRow(mark_);
  if (after->state == isError) ProbeItem(*after, false);
  return after;
}

bool ChnItemList::IsNextWait() const {
  const ChnItem* at = Item(cursor_);
  return at && at->IsWait();
}

bool ChnItemList::IsCurrentWaitTime() const {
  const ChnItem* at = Item(cursor_);
  return at && at->kind == ikWaitTime;
}

bool ChnItemList::WaitTimeAhead() const {
  const ChnItem* at = Item(cursor_);
  // For a start of 43 200 000 the wait is still ahead at 43 199 959 and over at 43 199 960. Needs
  // player_: it is reached after a test of it or through the function handed to the channel.
  return at && at->kind == ikWaitTime && static_cast<std::int64_t>(player_->Now()) + kTakeAhead < at->start;
}

bool ChnItemList::PositionAllowsTake() {
  const ChnItem* at = Item(cursor_);
  // An operator wait does not allow an automatic take, while a follow wait or a plain item does at
  // once. The four tests below share this and differ in what the channel itself still waits for.
  return at && at->kind != ikWaitOperator && !WaitTimeAhead();
}

bool ChnItemList::IsTakeDue() {
  return running_ && player_ && player_->IsReadyForNext() && PositionAllowsTake();
}

bool ChnItemList::IsTakeHeldByItem() {
  return running_ && player_ && player_->IsWaitingOnlyForItem() && PositionAllowsTake();
}

bool ChnItemList::IsTakeHeldByShout() {
  return running_ && player_ && player_->IsWaitingOnlyForShout() && PositionAllowsTake();
}

bool ChnItemList::IsTakeHeldByItemAndShout() {
  return running_ && player_ && player_->IsWaitingForItemAndShout() && PositionAllowsTake();
}

void ChnItemList::Take() {
  if (!running_ || !player_) return;
  ChnItem* current = player_->CurrentItem();
  if (!current) return;
  // Formatted before Dispatch, after which the channel may have another current item or none.
  aString line = FormatItemLine(*current, aStrd());
  WriteLog(0, " List.Take:[", line.Strd(), "]");
  player_->Dispatch();
  const std::int32_t now = player_->Now();
  ChnItem* at = Item(cursor_);
  // The moment of the take goes into the rows, since UpdateTiming adds up the played rows from
  // their starts. A wait time keeps the time it was set to.
  if (at && at->IsWait() && at->kind != ikWaitTime) at->start = now;
  if (mark_ != 0 && Item(mark_)) {
    Item(mark_)->start = now;
    Item(mark_)->startRelative = false;
  }
  RedrawRow(cursor_);
  // The rows before next_ now count as played, and the next call of NextItem starts there.
  cursor_ = next_;
}

void ChnItemList::BlockCheck(const ChnItem& summary, std::int32_t now) {
  // A summary's start is the end of its block. Start 600 000 and duration 60 000 cover 540 000 to
  // 600 000; at 570 000 both remaining and elapsed are 30 000. When no block covers now, the
  // values stay at the 0 that UpdateTiming gave them first.
  const std::int64_t end = summary.start, begin = end - summary.duration;
  if (begin <= now && now <= end) {
    blockLength_ = summary.duration;
    blockRemaining_ = ClampToInt32(end - now);
    blockElapsed_ = ClampToInt32(static_cast<std::int64_t>(blockLength_) - blockRemaining_);
  }
}

void ChnItemList::UpdateTiming() {
  if (!player_) return;
  const std::int32_t now = player_->Now();
  blockRemaining_ = blockElapsed_ = blockLength_ = 0;
  auto setStart = [&](std::int32_t row, ChnItem& item, std::int64_t start, bool relative) {
    if (item.start != ClampToInt32(start) || item.startRelative != relative) {
      item.start = ClampToInt32(start);
      item.startRelative = relative;
      RedrawCell(kColStart, row);
    }
  };
  auto setDuration = [&](std::int32_t row, ChnItem& item, std::int64_t duration) {
    if (item.duration != ClampToInt32(duration)) {
      item.duration = ClampToInt32(duration);
      RedrawCell(kColDuration, row);
    }
  };

  // Rows already played: their summaries show what the blocks took.
  std::int64_t s = 0, d = 0;
  const std::int32_t count = Count();
  for (std::int32_t row = 0; row < cursor_ && row < count; ++row) {
    ChnItem& item = *Item(row);
    if (item.IsWait()) {
      d = 0;
    } else if (item.IsSummary()) {
      setStart(row, item, s, false);
      setDuration(row, item, d);
      BlockCheck(item, now);
    } else {
      // An item started at 1000 with 5000 counted puts the following start at 6065 and adds 5065
      // to its block.
      s = static_cast<std::int64_t>(item.start) + Len(item) + kItemGap;
      d += Len(item) + kItemGap;
    }
  }

  // Rows to come: a runs from when the counted items being played end, b
  // from when everything being played ends; r after an operator wait.
  bool r = false;
  // d keeps its value from the loop above, so the summary of a half-played block covers the items
  // already played as well.
  std::int64_t a = static_cast<std::int64_t>(now) + player_->RestTimeFixed();
  std::int64_t b = static_cast<std::int64_t>(now) + player_->RestTime();
  bool started = false;
  for (std::int32_t row = std::max(0, cursor_); row < count; ++row) {
    ChnItem& item = *Item(row);
    if (!item.IsSummary() && !started) {
      s = now;
      started = true;
    }
    switch (item.kind) {
      case ikWaitTime:
        r = false;
        a = b = item.start;
        // Counted from s, the moment the list gets here: below zero the list arrives late, which
        // DurationText and CellColour show. s then stays where it is, since a late list cannot go
        // back to the wait's time.
        setDuration(row, item, item.start - s);
        if (item.start > s) s = item.start;
        d = 0;
        break;
      case ikWaitFollow:
        r = false;
        // Takes up the clock again after an operator wait, behind which a counted from 0.
        a = s;
        setStart(row, item, s, item.startRelative);
        setDuration(row, item, 0);
        d = 0;
        break;
      case ikWaitOperator:
        r = true;
        // The moment of the operator's take is unknown, so what follows counts from 0 and is shown
        // with a plus. s runs on as if the take came at once.
        a = b = 0;
        setStart(row, item, s, item.startRelative);
        setDuration(row, item, 0);
        d = 0;
        break;
      case ikSummary:
        if (item.start != ClampToInt32(a) || item.duration != ClampToInt32(d) || item.startRelative != r) {
          item.start = ClampToInt32(a);
          item.duration = ClampToInt32(d);
          item.startRelative = r;
          RedrawCell(kColStart, row);
          RedrawCell(kColDuration, row);
        }
        if (!r) BlockCheck(item, now);
        break;
      default: {
        setStart(row, item, a, r);
        // This pause lasts until everything before it has played out. After an operator wait and
        // an uncounted movie of 60 000, a is 65 and b is 60 065, so it gets 60 000.
        if (item.kind == ikPauseAllFinish) setDuration(row, item, std::max<std::int64_t>(0, b - a));
        b = std::max<std::int64_t>(b, a + item.duration + kItemGap);
        const std::int64_t step = Len(item) + kItemGap;
        s += step;
        a += step;
        d += step;
        break;
      }
    }
  }
}

// ---- editing -------------------------------------------------------------------------------

void ChnItemList::Clear() {
  // Has to come before the items go, because the channel may still point at the offered one.
  ReleaseOffered();
  if (running_ && player_) player_->SetHold(true);
  items_.clear();
  items_.push_back(std::make_unique<ChnItem>(ikWaitOperator));
  items_.push_back(std::make_unique<ChnItem>(ikSummary));
  cursor_ = mark_ = selection_ = next_ = 0;
  SetGridRows();
  Select(0);
}

void ChnItemList::InsertOwned(std::int32_t row, std::unique_ptr<ChnItem> item) {
  row = Limit(row, 0, Count());
  items_.insert(items_.begin() + row, std::move(item));
  // An insert exactly at next_ leaves next_ on the new row, so the new item comes next; the mark
  // and the cursor follow the item they stood on. selection_ and the grid are left to the caller.
  if (mark_ != 0 && mark_ >= row) ++mark_;
  if (cursor_ >= row) ++cursor_;
  if (next_ > row) ++next_;
}

void ChnItemList::InsertRow(std::int32_t row) {
  row = Limit(row, 0, Count());
  InsertOwned(row, std::make_unique<ChnItem>());
  SetGridRows();
  Select(row);
}

// Makes room and leaves the selection on the row the caller fills with Init. In insert mode the
// row goes behind the selection, otherwise the selected item is overwritten. Two cases add a row
// in either mode: on a summary it goes before it, and an item put on a wait goes behind it, so the
// frame of the block survives.
bool ChnItemList::PrepareInsert(bool forWait) {
  bool add = insertMode_;
  std::int32_t position = insertMode_ ? selection_ + 1 : selection_;
  const ChnItem* selected = Selected();
  const bool onWait = selected && selected->IsWait();
  if (selected && selected->IsSummary()) {
    add = true;
    position = selection_;
  } else if (onWait && !forWait) {
    add = true;
    position = selection_ + 1;
  }
  // The row at the cursor or on offer is about to change, so the channel has to let go of it and
  // hold.
  if (position == cursor_ || (mark_ != 0 && position == mark_)) SetCursor(cursor_, true);
  // Adding at the end of a list that has played out puts the cursor on the new row. With the last
  // summary in row 2, a new item goes to 2 and the cursor with it; a new wait lands in row 3
  // behind its summary in 2, and SetCursor steps on from 2 to 3.
  const bool follow = cursor_ == LastRow() && selection_ >= Count() - 2;
  const std::int32_t endPosition = position;
  // The caller rewrites the wait that is there.
  if (!add && forWait && onWait) return true;
  if (forWait) {
    // The new wait starts a block: a summary closes the one before.
    InsertRow(position);
    Item(position)->Init(ikSummary, 0);
    Select(position + 1);
    ++position;
  }
  if (add) InsertRow(position);
  if (follow) SetCursor(endPosition, true);
  return true;
}

void ChnItemList::InsertWait(std::int32_t kind) {
  PrepareInsert(true);
  ChnItem* item = Selected();
  if (!item) return;
  item->Init(kind, 0);
  // Midnight of the next day, shown as *0:00:00.00, so the wait does not come due during the
  // current day before a time is entered.
  if (kind == ikWaitTime) item->start = kMsPerDay;
  RedrawRow(selection_);
}

void ChnItemList::InsertItem(std::int32_t kind, std::int32_t argument, std::int32_t duration, std::int32_t fade,
                             bool forceInsert) {
  const bool mode = insertMode_;
  if (forceInsert) insertMode_ = true;
  PrepareInsert(false);
  // The forced mode is for PrepareInsert alone; the user's choice is back before the item is
  // filled in.
  insertMode_ = mode;
  ChnItem* item = Selected();
  if (!item) return;
  item->Init(kind, argument);
  // In this order the duration wins: a longer fade is cut down to it.
  item->SetFade(fade);
  item->SetDuration(duration);
  RedrawRow(selection_);
}

void ChnItemList::InsertFile(std::int32_t pageType, aStrd file, std::int32_t duration, std::int32_t fade) {
  std::int32_t kind;
  switch (pageType) {
    case kPagePicture: kind = ikPicture; break;
    case kPageLogo: kind = ikLogo; break;
    case kPageMovie: kind = ikMovie; break;
    case kPageAnimLogo: kind = ikAnimLogo; break;
    case kPageSound: kind = ikSound; break;
    case kPageTitle: kind = ikTitle; break;
    case kPageList: LoadFile(file); return;
    default:
      // Any other number is the item kind itself (shouts from the command list).
      if (pageType <= ikEmpty || pageType > ikSummary) return;
      kind = pageType;
      break;
  }
  const std::string path = file.Str();  // the text may belong to the caller's item
  PrepareInsert(false);
  ChnItem* item = Selected();
  if (!item) return;
  item->Init(kind, 0, aStrd(path));
  item->SetFade(fade);
  if (item->HasMediaDuration())
    ProbeDuration(*item, true);
  else
    item->SetDuration(duration);
  RedrawRow(selection_);
}

void ChnItemList::DeleteSelected() {
  std::int32_t row = selection_;
  // The first wait and the summaries hold the blocks together, so they cannot be deleted by
  // themselves; a summary goes along with the wait behind it.
  if (row <= 0 || row >= LastRow() || Item(row)->IsSummary()) return;
  if (Item(row)->IsWait() && Item(row - 1)->IsSummary()) {
    // The two blocks merge.
    const std::int32_t summary = row - 1;
    // With the rows wait, A, summary, wait, B, summary and row 3 deleted, the summary in 2 goes
    // here, the wait moves up to 2 and goes further down, and B joins A's block.
    selection_ = summary;
    // The offered item right behind the wait depended on it for its take, so it is released as
    // well.
    if (mark_ != 0 && (mark_ == row || mark_ == row + 1))
      SetCursor(cursor_, true);
    else if (mark_ > summary)
      --mark_;
    items_.erase(items_.begin() + summary);
    if (cursor_ > summary) --cursor_;
    if (next_ > summary) --next_;
    row = summary;
  }
  // The release comes before the erase, as the channel may hold a pointer to the item.
  if (mark_ != 0 && mark_ == row)
    SetCursor(cursor_, true);
  else if (mark_ > row)
    --mark_;
  if (cursor_ > row) --cursor_;
  if (next_ > row + 1) --next_;
  items_.erase(items_.begin() + row);
  SetGridRows();
  Select(selection_);
}

void ChnItemList::ToggleWaitKind(std::int32_t row) {
  ChnItem* item = Item(row);
  if (!item || !item->IsWait()) return;
  // An item may already be on offer under the wait's old rule, so the offer is taken back and the
  // channel held.
  if (row >= cursor_ && row <= next_) SetCursor(cursor_, true);
  switch (item->kind) {
    case ikWaitOperator: item->Init(ikWaitFollow, 0); break;
    case ikWaitFollow:
      item->Init(ikWaitTime, 0);
      item->start = kMsPerDay;
      break;
    default: item->Init(ikWaitOperator, 0); break;
  }
  RedrawRow(row);
}

void ChnItemList::ToggleDurationCounted(std::int32_t row) {
  ChnItem* item = Item(row);
  if (!item || !item->HasMediaDuration()) return;
  item->durationCounted = !item->durationCounted;
  RedrawRow(row);
}

void ChnItemList::ShiftDayBack() {
  if (!player_) return;
  for (auto& item : items_) {
    // Goes with the channel clock being rolled over: a wait at 90 000 000, shown as *1:00:00.00,
    // becomes 3 600 000. Starts of played rows may turn negative, which keeps their distance from
    // the clock.
    item->start = ClampToInt32(static_cast<std::int64_t>(item->start) - kMsPerDay);
    // A wait whose time lay before the new day is due at once, as at the new day's midnight: kept
    // a time of day, so that the list saved now loads back the same.
    if (item->kind == ikWaitTime && item->start < 0) item->start = 0;
  }
  Repaint();
}

bool ChnItemList::LoadFile(aStrd path, std::string* why) {
  // Read once: the list is replaced only by what this read found.
  std::string content;
  if (!vantor::win::ReadWholeFile(path.Str(), content, vantor::win::kWholeFileLimit, why)) return false;
  LoadText(content, path);
  return true;
}

void ChnItemList::LoadText(const std::string& content, aStrd path) {
  const std::string source = path.Str();  // the name may belong to an item about to go
  Clear();
  LoadPlayListText(*this, content, aStrd(source), true);
}

// ---- grid operations -------------------------------------------------------------------------

bool ChnItemList::EditAllowed(int col, int row) const {
  const ChnItem* item = Item(row);
  if (!item) return false;
  switch (col) {
    case kColDuration: return item->TakesDuration();
    case kColFade: return item->TakesFade();
    case kColStart: return item->kind == ikWaitTime;
    case kColName: return item->IsShout();
    default: return false;
  }
}

void ChnItemList::EditShow(int col, int row, bool& allow) { allow = allow && EditAllowed(col, row); }

void ChnItemList::GetEditText(int col, int row, std::string& text) {
  const ChnItem* item = Item(row);
  if (!item) return;
  switch (col) {
    case kColDuration: text = FormatTimeOfDay(item->duration).Str(); break;
    case kColStart: text = FormatTimeOfDay(item->start).Str(); break;
    case kColFade: text = FormatFadeTime(item->fade).Str(); break;
    case kColName: text = item->DisplayName().Str(); break;
    default: break;
  }
}

void ChnItemList::SetEditText(int col, int row, std::string text) {
  ChnItem* item = Item(row);
  if (!item) return;
  switch (col) {
    case kColDuration: {
      // A length below zero is no length (and would pull the fade below zero with it).
      const std::int32_t ms = ParseTimeOfDayString(aStrd(text));
      if (ms < 0) return;
      // Lowers a longer fade along with it; a fade edited below raises a shorter duration in turn.
      item->SetDuration(ms);
      break;
    }
    case kColFade: item->SetFade(ParseFadeTimeString(aStrd(text))); break;
    case kColStart: {
      // Only a wait time's start is edited; what is no time of day is not taken (the cell shows the
      // time it had), as the list's reader would not take it back.
      aScanString scan{aStrd(text)};
      const TimeOfDayReading time = ReadTimeOfDay(scan);
      if (!time.problem.empty()) return;
      item->start = time.ms;
      break;
    }
    case kColName: item->text.Assign(aStrd(text)); break;
    default: return;
  }
  RedrawRow(row);
}

void ChnItemList::CellClick(int col, int row) {
  switch (col) {
    case kColSelect: Select(row); break;
    case kColState: ToggleWaitKind(row); break;
    case kColDuration: ToggleDurationCounted(row); break;
    default: break;
  }
}

void ChnItemList::CellDblClick(int flag, int row) {
  // With hold, so the channel does not take from the new place by itself.
  if (flag == 0) SetCursor(row, true);
}

TColor ChnItemList::CellColour(int col, int row) const {
  const ChnItem* item = Item(row);
  if (!item) return clWindow;
  const bool current = row == cursor_ && row != LastRow();
  const bool marked = row == selection_ && selectionShown_;
  const bool played = row < cursor_;
  // The first match wins, so an editable cell keeps its colour even when its row is current,
  // played or marked.
  if (EditAllowed(col, row)) return kEditableColour;
  if (col == kColDuration && item->HasMediaDuration() && !item->durationCounted) return kUncountedColour;
  if ((col == kColDuration && item->HasMediaDuration()) || (col == kColState && item->IsWait()))
    return kMediaOrWaitColour;
  if (col == kColDuration && item->kind == ikWaitTime && item->duration < 0) return kLateColour;
  if ((col == kColRunning || col == kColState || col == kColStart) && current)
    return running_ ? kCurrentRunningColour : kGreyColour;
  if (col == kColStart && played) return kGreyColour;
  if (col >= kColIcon && marked) return kMarkedColour;
  return clWindow;
}

void ChnItemList::DrawCell(int col, int row, const QRect& rect, TGridDrawState) {
  const ChnItem* item = Item(row);
  if (!item) return;
  const bool current = row == cursor_ && row != LastRow();
  const bool marked = row == selection_ && selectionShown_;
  const bool blockRow = item->IsWait() || item->IsSummary();
  DrawBack(rect, CellColour(col, row), !(blockRow && (col == kColFade || col == kColIcon)));
  switch (col) {
    case kColRunning:
      if (current) DrawImage(rect, kImageRunning, !running_);
      break;
    case kColSelect:
      if (marked) DrawImage(rect, insertMode_ ? kImageSelected : kImageSelected2, false);
      break;
    case kColName:
      DrawText(rect, row == 0 || row == LastRow() ? std::string("* * * * *") : item->DisplayName().Str(), false);
      break;
    case kColStart: DrawText(rect, item->StartText().Str(), false); break;
    case kColDuration: DrawText(rect, item->DurationText().Str(), false); break;
    case kColFade: DrawText(rect, item->FadeText().Str(), true); break;
    case kColIcon:
      if (item->ImageIndex() >= 0) DrawImage(rect, item->ImageIndex(), false);
      break;
    case kColState:
      if (item->IsWait()) {
        DrawImage(rect, item->kind == ikWaitOperator ? kImageWaitOperator
                        : item->kind == ikWaitTime   ? kImageWaitTime
                                                     : kImageWaitFollow,
                  false);
      } else if (item->IsLoading()) {
        DrawBack(rect, kLoadingColour, true);
        DrawText(rect, "LOAD", true);
      } else if (item->IsReady()) {
        DrawBack(rect, kReadyColour, true);
        DrawText(rect, "READY", true);
      } else if (item->state == isError) {
        DrawBack(rect, kErrorColour, true);
        DrawText(rect, "ERROR", true);
      }
      break;
    default: break;
  }
}

// ---- files --------------------------------------------------------------------------------------

bool SavePlayList(const ChnItemList& list, aStrd path, std::string* why) {
  const std::string target = path.Str();
  aPathInfo info{aStrd(target)};
  const aStrd base = PathFolderOf(info);
  std::string content;
  // The last summary is not written and the others become empty lines, because the reader puts in
  // a summary of its own before each further wait.
  for (std::int32_t row = 0; row < list.Count() - 1; ++row) {
    const ChnItem& item = *list.Item(row);
    if (!item.IsSummary()) content += FormatItemLine(item, base).Strd().Str();
    content += "\r\n";
  }
  // A failed write leaves the old list as it was.
  if (vantor::win::WriteFileAtomically(target, content)) return true;
  // Read at once, before another call can overwrite it.
  const DWORD code = GetLastError();
  if (why) {
    *why = ApiErrorText(code).Str();
    return false;
  }
  const std::string context = "Cannot save the play list " + target;
  CheckApiResult(code, context.c_str(), "Play list");
  return false;
}

bool LoadPlayList(ChnItemList& list, aStrd path, bool replace, std::string* why) {
  std::string content;
  if (!vantor::win::ReadWholeFile(path.Str(), content, vantor::win::kWholeFileLimit, why)) return false;
  LoadPlayListText(list, content, path, replace);
  return true;
}

void LoadPlayListText(ChnItemList& list, const std::string& content, aStrd path, bool replace) {
  const std::string source = path.Str();
  aPathInfo info{aStrd(source)};
  const std::string base = PathFolderOf(info).Str();

  // The rows go in behind the selection. If that touches the stretch from the cursor to next_,
  // what is on offer may no longer be what comes next, so it is taken back and the channel held.
  if (list.cursor_ != list.LastRow() && list.selection_ + 1 >= list.cursor_ && list.next_ >= list.selection_)
    list.SetCursor(list.cursor_, true);

  std::int32_t position = list.selection_;
  bool first = true;
  std::size_t from = 0;
  std::int64_t lineNumber = 0;
  std::unordered_map<const ChnItem*, std::int64_t> waitTimes;  // the wait times loaded, with their lines
  while (from < content.size()) {
    // Lines end in CR LF as the system writes them, or in LF or CR alone as
    // other editors and systems do.
    std::size_t end = content.find_first_of("\r\n", from);
    if (end == std::string::npos) end = content.size();
    const aStrd line(content.data() + from, static_cast<std::int32_t>(std::min<std::size_t>(end - from, INT32_MAX)));
    from = end + 1;
    // CR LF counts as one ending; otherwise an empty line would follow each line and the numbers
    // in the log would be off.
    if (end < content.size() && content[end] == '\r' && from < content.size() && content[from] == '\n') ++from;
    ++lineNumber;
    auto item = std::make_unique<ChnItem>();
    std::string refusal;
    if (!ParseItemLine(*item, line, aStrd(base), refusal)) {
      // Blank lines and summaries hold no item; anything else is a line this
      // system cannot read or play, and the operator hears of it and why.
      const std::string text = line.Trim().Str();
      if (!text.empty() && !StartsWithText(text, "summary")) {
        const std::string where = " Play list " + source + " line " + std::to_string(lineNumber) + ": " +
                                  (refusal.empty() ? std::string("not a play-list item") : refusal) + ", left out: ";
        WriteLog(0, aStrd(where.c_str()), aStrd(text.c_str()));
      }
      continue;
    }
    ProbeItem(*item, false);
    // The address stays good as a key: moving the unique_ptr and shifting the rows do not move the
    // item itself.
    if (item->kind == ikWaitTime) waitTimes.emplace(item.get(), lineNumber);
    auto isSummaryAt = [&](std::int32_t row) { return list.Item(row) && list.Item(row)->IsSummary(); };
    if (!item->IsWait()) {
      // A position on a summary steps back, so the item goes inside the block which that summary
      // closes.
      if (isSummaryAt(position)) --position;
    } else if (first && replace) {
      // The loaded wait takes the place of the list's first one, and the
      // positions that stood on it stand on the loaded one.
      list.items_[0] = std::move(item);
      position = 0;
      first = false;
      continue;
    } else {
      if (isSummaryAt(position)) --position;
      // In a cleared list the lines wait, A, wait, B give this: the first wait replaces row 0, A
      // goes to 1, this summary to 2, the second wait to 3 and B to 4; the summary the list began
      // with ends up in 5.
      list.InsertOwned(position + 1, std::make_unique<ChnItem>(ikSummary));
      ++position;
    }
    list.InsertOwned(position + 1, std::move(item));
    ++position;
    first = false;
  }
  // A wait time with no item in its block is passed over as the list runs:
  // the next wait holds the list instead, or the list ends. Said with its time.
  for (std::int32_t row = 0; row < list.Count() && !waitTimes.empty(); ++row) {
    const ChnItem* wait = list.Item(row);
    const auto loaded = waitTimes.find(wait);
    // Checked once all lines are in, since rows the list already had behind the insert can give
    // the last loaded wait its items.
    if (loaded == waitTimes.end() || (list.Item(row + 1) && !list.Item(row + 1)->IsSummary())) continue;
    std::int32_t next = row + 1;
    while (list.Item(next) && list.Item(next)->IsSummary()) ++next;
    const ChnItem* after = list.Item(next);
    const std::string why =
        after ? "no item comes before the next wait (" + FormatItemLine(*after, aStrd()).Strd().Str() +
                    "), which holds the list"
              : std::string("no item follows it");
    const std::string text = " Play list " + source + " line " + std::to_string(loaded->second) + ": the wait time " +
                             FormatTimeOfDay(wait->start).Str() + " never takes: " + why;
    WriteLog(0, aStrd(text.c_str()));
  }
  // Done once for all rows, as InsertOwned leaves the grid alone. The selection goes to the last
  // loaded row, so the next insert carries on from there.
  list.SetGridRows();
  list.Select(position);
}
