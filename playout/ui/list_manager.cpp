/*
 * Runs two play lists that drive one channel server. At any time one list is the running list and
 * one the edited list, and they may be the same: Take and the hold logic act on the running one,
 * while the item buttons, file inserts, loading and saving act on the edited one. Init connects
 * grids and buttons and then picks list 1 for both roles. A play list file is read once into a
 * ListFile, and that text is what gets checked, loaded and logged.
 */
#include "playout/ui/list_manager.h"

#include <QFileDialog>

#include <sstream>

#include "framework/app_services.h"
#include "framework/gui/form.h"
#include "platform/win/file.h"
#include "playout/ui/log_form.h"
#include "playout/ui/main_form.h"

bool IsSafeFileName(aStrd name) {
  for (std::int32_t i = 0; i < name.Length(); ++i) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and would
    // be refused as a control character. An empty name passes.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The channel server exists before the manager: both lists drive it.
RynListManager::RynListManager(TRynMainForm& form)
    : form_(form), list0_(&form.Server()), list1_(&form.Server()) {}

// Both lists stop running before the members are destroyed.
RynListManager::~RynListManager() {
  list1_.SetRunning(false);
  list0_.SetRunning(false);
}

void RynListManager::Init() {
  list0_.AttachGrid(form_.ListGrid, form_.ImageList1());
  list1_.AttachGrid(form_.ListGrid1, form_.ImageList1());
  ApplyListOptions();
  BindButtons();
  // The grid handlers and button actions capture this, so the manager has to outlive any click
  // that can reach them.
  form_.ListGrid->OnCellClick = [this](TADrawGrid*, int col, int row) { GridCellClick(0, col, row); };
  form_.ListGrid1->OnCellClick = [this](TADrawGrid*, int col, int row) { GridCellClick(1, col, row); };
  form_.ListGrid->OnCellDblClick = [this](TADrawGrid*, int col, int row) { GridCellDblClick(0, col, row); };
  form_.ListGrid1->OnCellDblClick = [this](TADrawGrid*, int col, int row) { GridCellDblClick(1, col, row); };
  SetRunningList(1);
  SetEditList(1);
}

// n is 0 or 1, so 1 - n is the other list. The old list stops before the new one starts, because
// both drive the same server. The server ends up held, except when the new list stands at a timed
// wait and UnpauseWaitTime is set.
void RynListManager::SetRunningList(int n) {
  ChnServer& server = form_.Server();
  server.SetHold(true);
  if (form_.ClearWhenSwitch.GetInt() != 0) {
    server.ClearTitle();
    form_.RefreshMainWindow();
  }
  if (form_.MoveEditToActive.GetInt() != 0) SetEditList(n);
  List(1 - n).SetRunning(false);
  List(n).SetRunning(true);
  running_ = n;
  form_.GrLabel[0]->SetGrayed(n == 1);
  form_.Gr1Label[0]->SetGrayed(n == 0);
  if (Running().IsCurrentWaitTime() && form_.UnpauseWaitTime.GetInt() != 0) server.SetHold(false);
  // Read back from the server, since the hold may just have been released again.
  form_.Pause->SetDown(server.IsHeld());
}

// Moves the run lock to the edited list, so that only one list has it. Of the two labels numbered
// 7 exactly one is enabled: GrLabel's while list 1 is edited, Gr1Label's while list 0 is.
void RynListManager::SetEditList(int n) {
  List(1 - n).SetLockRun(false);
  List(n).SetLockRun(true);
  edited_ = n;
  form_.GrLabel[7]->setEnabled(n == 1);
  form_.Gr1Label[7]->setEnabled(n == 0);
}

// A failed current item uses up this take: PassOverFailed deals with it and the ordinary Take is
// skipped.
void RynListManager::Take() {
  if (!PassOverFailed()) Running().Take();
}

// Returns true whenever the server reports a failure, even if PassOver finds no next item. In that
// case the server's current item is left as it is.
bool RynListManager::PassOverFailed() {
  ChnServer& server = form_.Server();
  const std::string why = server.CurrentItemFailure();
  if (why.empty()) return false;
  if (ChnItem* next = Running().PassOver(why)) server.SetCurrentItem(next);
  return true;
}

// Brings both lists and the buttons in line with the stored options. Insert mode is shared by the
// two lists, so switching the edited list does not change it.
void RynListManager::ApplyListOptions() {
  const bool insert = form_.InsertMode.GetInt() != 0;
  list0_.SetInsertMode(insert);
  list1_.SetInsertMode(insert);
  form_.SetInsert->SetDown(insert);
  form_.SetReplace->SetDown(!insert);
  const bool keep = form_.KeepStartLineVisible.GetInt() != 0;
  form_.SetLockRun->SetDown(keep);
  if (keep) Running().ShowCurrentRows();
}

void RynListManager::RedrawRunningRows() { Running().RedrawCurrentRows(); }

void RynListManager::UpdateTiming() {
  list0_.UpdateTiming();
  list1_.UpdateTiming();
}

void RynListManager::ShiftDayBack() {
  list0_.ShiftDayBack();
  list1_.ShiftDayBack();
}

bool RynListManager::SaveEditList(aStrd path, std::string* why) { return SavePlayList(Edited(), path, why); }

void RynListManager::InsertItem(std::int32_t kind, std::int32_t argument, std::int32_t duration, std::int32_t fade,
                                bool forceInsert) {
  Edited().InsertItem(kind, argument, duration, fade, forceInsert);
}

void RynListManager::InsertLogoOff(std::int32_t duration, std::int32_t fade, bool forceInsert) {
  Edited().InsertItem(ikLogoOff, 0, duration, fade, forceInsert);
}

// Asks only when the list is the running one; any answer but 1 counts as a refusal. Callers ask
// before they change anything.
bool RynListManager::MayReplace(int list, const char* what) {
  if (list != running_) return true;
  return AppMessageBox(aStrd(std::string(what) + "\nThis list is the running list.\nGo on?"), "Play list", "?",
                       "Yes|No") == 1;
}

bool RynListManager::InsertFile(std::int32_t pageType, aStrd file, std::int32_t duration, std::int32_t fade) {
  if (!IsSafeFileName(file)) {
    AppMessageBox("A file name holding a line break or a control character cannot go into a play list.",
                  "Play list", "!", aStrd());
    return false;
  }
  // A play list file replaces the whole edited list instead of becoming one item, so duration and
  // fade play no part here.
  if (pageType == ChnItemList::kPageList) {
    const ListFile list = ReadListFile(file);
    if (!MayReplace(edited_, "The list is replaced by the play list file.")) return false;
    LoggedLoad(file, true, list);
    return true;
  }
  Edited().InsertFile(pageType, file, duration, fade);
  return true;
}

// With replace 0 the file goes into the edited list without a question. Otherwise LoadEditList
// does the work, including its checks and message boxes.
bool RynListManager::InsertPlayList(aStrd path, int replace) {
  if (!IsSafeFileName(path)) return false;
  if (replace != 0) return LoadEditList(path);
  return LoggedLoad(path, false, ReadListFile(path));
}

// A failed read is not reported here: read stays false and why carries the reason for the caller
// to log or show.
RynListManager::ListFile RynListManager::ReadListFile(aStrd path) {
  ListFile file;
  file.read = vantor::win::ReadWholeFile(path.Str(), file.text, vantor::win::kWholeFileLimit, &file.why);
  return file;
}

// The first line (from 1) of a play-list file's text holding a control
// character other than a tab and the line end, 0 when there is none.
int UnsafeListLine(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // getline removes only the line feed, so one carriage return may remain from a CR LF ending.
    // One anywhere else counts as a control character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (unsigned char c : line)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return number;
  }
  return 0;
}

bool RynListManager::LoadEditList(aStrd path) {
  if (!IsSafeFileName(path)) {
    AppMessageBox("A file name holding a line break or a control character cannot go into a play list.",
                  "Play list", "!", aStrd());
    return false;
  }
  // One read serves the checks and the load: what was checked is what loads.
  const ListFile file = ReadListFile(path);
  if (const int line = file.read ? UnsafeListLine(file.text) : 0) {
    AppMessageBox(aStrd("Line " + std::to_string(line) + " of the play list holds a control character:\n" +
                        path.Str() + "\nThe list is not loaded."),
                  "Play list", "!", aStrd());
    return false;
  }
  if (!MayReplace(edited_, "The list is replaced by the play list file.")) return false;
  // Each refusal above has told the operator why: only a failed read is left.
  if (LoggedLoad(path, true, file)) return true;
  AppMessageBox(aStrd("The play list could not be read:\n" + path.Str() + (file.why.empty() ? "" : "\n(" + file.why + ")")),
                "Play list", "!", aStrd());
  return false;
}

// Writes one log entry around the load, opened with a bracket here and closed at the end. The
// result tells only whether the file was read, not whether lines were left out.
bool RynListManager::LoggedLoad(aStrd path, bool replace, const ListFile& file) {
  // Lines left out while loading are logged inside this entry.
  WriteLogTimed(form_.Server().Now(), replace ? "Load list " : "Insert list ", path, " (");
  if (file.read) {
    if (replace)
      Edited().LoadText(file.text, path);
    else
      LoadPlayListText(Edited(), file.text, path, false);
  }
  WriteLog(0, aStrd(file.read ? std::string(")\n") : " not read: " + file.why + ")\n"));
  return file.read;
}

void RynListManager::GridCellClick(int list, int col, int row) {
  // The edit role moves first, so the click that selects a row already acts on the edited list.
  if (col == ChnItemList::kColSelect && edited_ != list) SetEditList(list);
  List(list).CellClick(col, row);
}

void RynListManager::GridCellDblClick(int list, int col, int row) {
  ChnServer& server = form_.Server();
  // SetRunningList updates running_, so the check after the double click also holds for a list
  // that has only just become the running one.
  if (col == ChnItemList::kColRunning && running_ != list && form_.ActiveByDblClick.GetInt() != 0)
    SetRunningList(list);
  List(list).CellDblClick(col, row);
  // Checked again because CellDblClick may have changed the current item since SetRunningList
  // looked at it.
  if (running_ == list && List(list).IsCurrentWaitTime() && form_.UnpauseWaitTime.GetInt() != 0)
    server.SetHold(false);
  form_.Pause->SetDown(server.IsHeld());
}

void RynListManager::EraseList() {
  if (!MayReplace(edited_, "All items of the list are deleted.")) return;
  Edited().Clear();
}

void RynListManager::SaveListClick() {
  if (!RunFileDialog(form_.SaveFile, form_.Scripts)) return;
  // One box says which file and why.
  std::string why;
  // The file pane is told only after a successful save, and only if there is one.
  if (!SaveEditList(form_.Scripts.Text(), &why))
    AppMessageBox(aStrd("The play list could not be saved:\n" + form_.Scripts.Text().Str() + "\n" + why),
                  "Play list", "!", aStrd());
  else if (form_.FilePane())
    form_.FilePane()->ScriptsChanged();
}

void RynListManager::LoadListClick() {
  QFileDialog dialog(&form_, "Open play list");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter("Play lists (*.ryn)");
  aClEntry path;
  path.Create(form_.Helper().FormKey(), "LastOpenedList", new aClString(), 0);
  // The dialog starts from the path in Scripts, the entry SaveListClick uses, and the choice then
  // goes into LastOpenedList without changing Scripts.
  path.SetText(form_.Scripts.Text());
  if (!RunFileDialog(&dialog, path)) return;
  LoadEditList(path.Text());
}

void RynListManager::BindButtons() {
  TRynMainForm& f = form_;
  // Wraps an action without arguments into the OnClick signature; the clicked label is dropped.
  auto bind = [](TRynButton* b, std::function<void()> action) {
    b->OnClick = [action = std::move(action)](TALabel*) { action(); };
  };
  bind(f.SetInsert, [this] {
    list0_.SetInsertMode(true);
    list1_.SetInsertMode(true);
    form_.InsertMode.SetInt(1);
    Edited().RedrawEditRow();
  });
  bind(f.SetReplace, [this] {
    list0_.SetInsertMode(false);
    list1_.SetInsertMode(false);
    form_.InsertMode.SetInt(0);
    Edited().RedrawEditRow();
  });
  bind(f.SetLockRun, [this] {
    // Flips the stored option, so 0 becomes 1 and anything else 0, and lets ApplyListOptions
    // update the button and the view.
    form_.KeepStartLineVisible.SetInt(form_.KeepStartLineVisible.GetInt() == 0 ? 1 : 0);
    ApplyListOptions();
  });
  bind(f.DeleteItem, [this] { Edited().DeleteSelected(); });
  bind(f.EraseList, [this] { EraseList(); });
  bind(f.ItemWaitOperator, [this] { Edited().InsertWaitOperator(); });
  bind(f.ItemWaitTime, [this] { Edited().InsertWaitTime(); });
  bind(f.ItemWaitFollow, [this] { Edited().InsertWaitFollow(); });
  bind(f.ItemPause, [this] { InsertItem(ikPause, 0, 1000, 0); });
  bind(f.ItemVideo1, [this] { InsertItem(ikVideo, 1, 1000, 100); });
  bind(f.ItemVideo2, [this] { InsertItem(ikVideo, 2, 1000, 100); });
  bind(f.ItemDef1, [this] { InsertItem(ikDefault, 1, 1000, 100); });
  bind(f.ItemDef2, [this] { InsertItem(ikDefault, 2, 1000, 100); });
  // The logo fade is asked from the server at each click, so a later change of it applies without
  // binding again.
  bind(f.ItemLogoOn, [this] { InsertItem(ikLogoOn, 0, 1000, form_.Server().LogoFade()); });
  bind(f.ItemLogoOff, [this] { InsertLogoOff(1000, form_.Server().LogoFade()); });
  bind(f.ItemSoundOff, [this] { InsertItem(ikSoundOff, 0, 0, 0); });
  bind(f.ItemTitleOff, [this] { InsertItem(ikTitleOff, 0, 0, 0); });
  bind(f.ItemAuxOn, [this] { InsertItem(ikAuxOn, 0, 0, 0); });
  bind(f.ItemAuxOff, [this] { InsertItem(ikAuxOff, 0, 0, 0); });
  bind(f.ItemWaitFinish, [this] { InsertItem(ikPauseAllFinish, 0, 0, 0); });
  bind(f.SaveList, [this] { SaveListClick(); });
  bind(f.LoadList, [this] { LoadListClick(); });
}
