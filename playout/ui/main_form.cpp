/*
 * Builds the play-out's main window, keeps it in step with the channel and turns buttons, keys and
 * GPI lines into commands. The constructor makes the controls, the engine parts and the settings;
 * the first show applies the settings and starts a timer, whose tick drives the server, the
 * running list, the GPI lines and the time displays. Operator commands go to the server or the
 * list manager, many of them inside a bracketed log entry, and RefreshMainWindow reads the result
 * back into the controls. The server's change count, remembered in lastChange_, tells the tick
 * when such a refresh is due. Message boxes pass through BoxGate, which shows, queues or answers
 * them so that none holds up the tick.
 */
#include "playout/ui/main_form.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "emu/titleserver/title_server.h"
#include "framework/app_services.h"
#include "framework/gui/application.h"
#include "framework/gui/form_timer.h"
#include "framework/run_program.h"
#include "framework/translation.h"
#include "platform/ipc/ipc.h"
#include "platform/win/message.h"
#include "platform/win/registry/registry.h"
#include "playout/engine/channel/prepare.h"
#include "playout/engine/items/item_line.h"
#include "playout/ui/form_parts.h"
#include "playout/ui/images.h"
#include "playout/ui/list_manager.h"
#include "playout/ui/settings_dialog.h"
#include "playout/ui/log_form.h"

namespace {

// The window that Current() hands out. The constructor sets it, and the destructor clears it only
// while it still points to the window being destroyed.
TRynMainForm* gMain = nullptr;
// Message numbers, filled in by RegisterMainWindowMessages; until that has run both are 0 and must
// not be passed to MessageText.
std::int32_t mError = 0, mFailedGpi = 0;

constexpr TColor kParent = clNone;
// Colours hold red in the lowest byte, then green, then blue: 0x0000FF is pure red and 0x00FFFF
// red plus green, which gives yellow. The literals passed to Paint read the same way.
constexpr std::uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF;

// Indexes into displays_. The constructor ties each one to its paint box, and the refresh and time
// methods rely on the same numbers.
enum Display { kClock = 0, kBlock = 1, kVideo = 2, kClip = 3, kTitle = 4, kLogo = 5 };

// The new button belongs to its Qt parent, which deletes it; the form's pointers to such controls
// only refer to them.
TRynButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
  auto* b = new TRynButton(parent);
  b->setObjectName(name);
  b->SetCaption(caption);
  b->setGeometry(x, y, w, h);
  return b;
}

TPaintBox* MakeBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* b = new TPaintBox(parent);
  b->setObjectName(name);
  b->setGeometry(x, y, w, h);
  return b;
}

// A button's colour: a window colour, or the parent's.
void Paint(TALabel* control, TColor colour) {
  // kParent is a marker and never reaches SetColor. A real colour also has to switch the parent's
  // colour off, or a control painted kParent by an earlier refresh would go on following its
  // parent.
  if (colour == kParent) {
    control->SetParentColor(true);
  } else {
    control->SetColor(colour);
    control->SetParentColor(false);
  }
}

void SetEnabled(QWidget* w, bool on) {
  if (w->isEnabled() != on) w->setEnabled(on);
}

// Enter belongs to a text editor that has the focus.
bool TextEditorHasFocus() {
  // A read-only editor does not count, as Enter has nothing to do in it: with the focus in the log
  // book's memo, which is read-only, Enter is still free for Start. The same goes for a combo box
  // that only offers a choice.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  if (auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
  if (qobject_cast<QAbstractSpinBox*>(focus)) return true;
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->isEditable();
  return false;
}

// Copies the values and subkeys of `from` that `to` lacks; false when one could not be written.
bool AddMissingValues(HKEY from, HKEY to) {
  // Works through the values first and then, by calling itself, through the subkeys. One failed
  // write makes the result false but does not end the copying, so as much as possible arrives.
  bool ok = true;
  std::vector<char> name(16384);
  std::vector<BYTE> data(65536);
  for (DWORD i = 0;; ++i) {
    // The registry call overwrites both sizes with the lengths it found, so they are set back to
    // the full buffer sizes for each value; otherwise one short name would leave too little room
    // for the next.
    DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
    const LONG r = RegEnumValueA(from, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;  // a value too long for a setting is none of ours
    DWORD size = 0;
    // Asks only for the size, which is enough to learn whether the value exists. One that does is
    // left alone, whatever its content or type.
    if (RegQueryValueExA(to, name.data(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) continue;
    // The write stands before `&& ok` on purpose: the other way round, one earlier failure would
    // short-circuit every later write.
    ok = RegSetValueExA(to, name.data(), 0, type, data.data(), dataSize) == ERROR_SUCCESS && ok;
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    const LONG r = RegEnumKeyExA(from, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    HKEY subFrom = nullptr, subTo = nullptr;
    if (RegOpenKeyExA(from, name.data(), 0, KEY_READ, &subFrom) != ERROR_SUCCESS) continue;
    // Opens the subkey in the target or creates it, then merges into it. When it cannot be
    // created, subTo stays null, the recursion is skipped and the whole result becomes false,
    // which makes MoveMisplacedSettings keep the old key.
    ok = RegCreateKeyExA(to, name.data(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subTo, nullptr) == ERROR_SUCCESS &&
         AddMissingValues(subFrom, subTo) && ok;
    if (subTo) RegCloseKey(subTo);
    RegCloseKey(subFrom);
  }
  return ok;
}

}  // namespace

// Has to run before the first MessageText(mError) or MessageText(mFailedGpi); the constructor
// calls it ahead of everything that can raise those boxes.
void RegisterMainWindowMessages() {
  RegisterMessage(mError, "Error", "");
  RegisterMessage(mFailedGpi, "FailedGPI", "Failed to open GPI:");
}

// ---- the key-aware button ---------------------------------------------------------------------

std::intptr_t TRynButton::WindowlessMessage(std::uint32_t message, std::intptr_t key, std::intptr_t mods) {
  // A disabled button, or a message other than a key press, gets the base class's treatment. An
  // enabled one answers to Enter when it is the default button, to Escape when it is the cancel
  // button, both without modifiers, and to its own key with exactly its own modifiers. Ctrl+Tab
  // thus reaches SwitchScript while plain Tab does not.
  if (!isEnabled() || message != WM_KEYDOWN) return TAStateButton::WindowlessMessage(message, key, mods);
  const bool dialogKey = mods == 0 && ((key == vkEnter && IsDefault()) || (key == vkEscape && IsCancel()));
  const bool ownKey = Key() != vkNone && key == Key() && mods == KeyMods();
  if (!dialogKey && !ownKey) return 0;
  // HotKey tells the click handler that a key and not the mouse pressed the button. The handler
  // may clear it to decline the key, as BigTakeClick does; the result is then 0, the same as for a
  // key that is not this button's. It is reset afterwards so that a later mouse click is not taken
  // for a key.
  HotKey = true;
  Click();
  const bool handled = HotKey;
  HotKey = false;
  return handled ? 1 : 0;
}

// ---- construction ----------------------------------------------------------------------------

TRynMainForm::TRynMainForm(QWidget* owner, std::unique_ptr<ChnServer> server) : QWidget(owner) {
  setObjectName("RynMainForm");
  setWindowTitle("#MainTitle;Vantor play-out");
  resize(kDesignWidth, kDesignHeight);
  // The controls come first because the rest of the constructor uses them: the displays attach to
  // the paint boxes and APanel7Resize lays out the headers and grids. helper_ does not exist yet
  // at this point, so the layout done inside BuildControls works at 100 percent.
  BuildControls();

  RegisterMainWindowMessages();
  onlyOne_ = std::make_unique<TOnlyOne>("TRynMainForm", true);
  helper_ = std::make_unique<aForm>(this);
  board_ = std::make_unique<VantorInterface>(0);
  ltc_ = std::make_unique<TLTCServer>();
  rynServer_ = std::make_unique<RynServer>(std::move(server));
  listManager_ = std::make_unique<RynListManager>(*this);
  gMain = this;
  // From here on the engine's log texts and, through the gate, the message boxes come to this
  // window. The destructor undoes both.
  SetOperatorInterface(this);
  SetMessageBoxGate(BoxGate, this);

  // The last argument is false for the clock alone. The resize handler below attaches again by the
  // same rule (index != kClock), so a change to one place needs the other.
  displays_[kClock].Attach(TimeBox, 4, false);
  displays_[kBlock].Attach(BlockTimeBox, 4, true);
  displays_[kVideo].Attach(VideoTimeBox, 4, true);
  displays_[kClip].Attach(FilmTimeBox, 4, true);
  displays_[kLogo].Attach(LogoTimeBox, 4, true);
  displays_[kTitle].Attach(TitleTimeBox, 4, true);
  displays_[kBlock].SetBarColors(kRed, kNoColor);
  const std::pair<TPaintBox*, int> boxes[] = {{TimeBox, kClock},      {BlockTimeBox, kBlock}, {VideoTimeBox, kVideo},
                                              {FilmTimeBox, kClip},   {TitleTimeBox, kTitle}, {LogoTimeBox, kLogo}};
  for (auto [box, index] : boxes) {
    // The init-captures copy the two names because a lambda cannot capture structured bindings
    // directly in C++17. A resized box needs a fresh Attach, as the display was set up for the old
    // size.
    box->OnResized = [this, box = box, index = index] {
      displays_[index].Attach(box, 4, index != kClock);
      lastChange_ = -1;  // the next tick redraws bars and digits
    };
  }

  // The settings are applied at the first show and not here, which leaves the caller time to hand
  // over the settings dialog and the file pane after construction.
  helper_->OnFirstShow = {FirstShow, this};
  // The list columns come from their designed widths at the scale now applied:
  // the headers' resizes while the helper scales still see the old scale.
  helper_->OnScaleChange = {[](void* user) { static_cast<TRynMainForm*>(user)->APanel7Resize(); }, this};
  // A new font or language changes what the lists' texts need: their font is fitted again.
  helper_->OnFontChange = helper_->OnLanguageChange = helper_->OnScaleChange;
  // Rows of another height leave the lists scrolled elsewhere: the line the
  // operator edits stays in view.
  helper_->OnScaleChange = {[](void* user) {
                              // This second handler replaces only OnScaleChange. The font and
                              // language handlers were copied from the first one before this
                              // assignment, so they redo the columns but do not scroll the lists;
                              // moving the copy below this line would change that.
                              auto* self = static_cast<TRynMainForm*>(user);
                              self->APanel7Resize();
                              // Once the lists have their new sizes.
                              for (QPointer<TADrawGrid> grid : {self->ListGrid, self->ListGrid1})
                                QTimer::singleShot(0, grid, [grid] {
                                  // By the time the zero timer fires, the grid may be gone, which
                                  // the QPointer shows, or its list may have shrunk, so the row is
                                  // checked again against the present count.
                                  if (grid && grid->Row() >= 0 && grid->Row() < grid->RowCount())
                                    grid->scrollTo(grid->model()->index(grid->Row(), 0));
                                });
                            },
                            this};
  // Repeats the layout of BuildControls, now that helper_ exists and supplies the applied scale.
  APanel7Resize();
  CreateSettings();
  // Counted down once per tick, before the lines are polled. Ticks one to four after the start
  // therefore ignore GPI events, and the fifth brings the count to 0 and is the first that acts on
  // them.
  gpiCountdown_ = 5;
}

void TRynMainForm::FirstShow(void* user) { static_cast<TRynMainForm*>(user)->ApplyStartupSettings(); }

// Creates the entries below the "Settings" key, each with its default and, for the numbers, the
// range allowed. Needs board_ for the default input type and helper_ for the form's own key, so
// the constructor calls it after both exist.
void TRynMainForm::CreateSettings() {
  aClApp* app = aClApp::Instance();
  const std::int32_t inputType = board_->InputType();
  Settings.Create(app->SettingsRoot, "Settings", nullptr, clKey);
  auto text = [this](aClEntry& e, const char* name) { e.Create(Settings, name, new aClString(), clSaveUser); };
  // The arguments are the default, the least and the greatest value: LTCDevice, for one, starts at
  // -1 and may hold -1 to 100.
  auto integer = [this](aClEntry& e, const char* name, std::int32_t v, std::int32_t lo, std::int32_t hi) {
    e.Create(Settings, name, new aClInt(v, lo, hi), clSaveUser);
  };
  auto list = [this](aClEntry& e, const char* name, aClArray* value) { e.Create(Settings, name, value, clSaveUser); };
  text(Logotip, "Logotip");
  text(AnimatedLogotip, "AnimatedLogotip");
  text(Pictures, "Pictures");
  text(Movies, "Movies");
  text(Titles, "Titles");
  text(Sounds, "Sounds");
  text(Scripts, "Scripts");
  list(ViewModes, "ViewModes", new aClArray(0, 0, 0, 0, 0, 0, 0));
  list(GPIActions, "GPIActions", new aClArray(1, 2, 3, 4, 0, 0, 0, 0));
  integer(GPIActiveState, "GPIActiveState", 1, 0, 1);
  integer(GPIDuration, "GPIDuration", 500, 100, 5000);
  integer(UseLTC, "UseLTC", 0, 0, 1);
  integer(LTCHours, "LTCHours", 0, -23, 23);
  integer(LTCDevice, "LTCDevice", -1, -1, 100);
  integer(LTCLevel, "LTCLevel", 50, 0, 100);
  text(CustomCommands, "CustomCommands");
  integer(ShowFirstFrame, "ShowFirstFrame", 0, 0, 1);
  integer(DisableLogotype, "DisableLogotype", 0, 0, 1);
  integer(DisableTitles, "DisableTitles", 1, 0, 1);
  integer(DisableCrossfade, "DisableCrossfade", 0, 0, 1);
  integer(Input1OnStart, "Input1OnStart", 0, 0, 1);
  integer(ActiveByDblClick, "ActiveByDblClick", 0, 0, 1);
  integer(MoveEditToActive, "MoveEditToActive", 0, 0, 1);
  integer(ClearWhenSwitch, "ClearWhenSwitch", 0, 0, 1);
  integer(KeepDefaultLogo, "KeepDefaultLogo", 0, 0, 1);
  integer(NoMixerOnStart, "NoMixerOnStart", 0, 0, 1);
  integer(UnpauseWaitTime, "UnpauseWaitTime", 0, 0, 1);
  integer(InsertMode, "InsertMode", 1, 0, 1);
  integer(KeepStartLineVisible, "KeepStartLineVisible", 0, 0, 1);
  integer(AllocateMemory, "AllocateMemory", aVantorPrepare::kDefaultMemoryMb, aVantorPrepare::kLeastMemoryMb,
          aVantorPrepare::kMostMemoryMb);
  text(DefaultPicture1, "DefaultPicture1");
  text(DefaultPicture2, "DefaultPicture2");
  list(SoundVolume, "SoundVolume", new aClArray(100, 100, 100));
  list(SoundMute, "SoundMute", new aClArray(0, 0, 0));
  // Item 0 switches the input on, and items 1 and 2 go to SetInputs as they are. By default input
  // 1 is on, input 2 is off, and both have the type the board reports.
  list(Input1, "Input1", new aClArray(1, inputType, 0));
  list(Input2, "Input2", new aClArray(0, inputType, 1));
  integer(AuxInput, "AuxInput", 0, 0, 2);
  integer(LogoFadeDuration, "LogoFadeDuration", 1000, 0, 1000);
  integer(BackFadeDuration, "BackFadeDuration", 40, 0, 1000);
  IoSettingsProgram.Create(helper_->FormKey(), "IoSettingsProgram", new aClString(), clSaveUser);
  MoveMisplacedSettings();
}

// Earlier versions kept "Settings" (with the file pages below it) at the root
// of the user's hive. What it holds moves once into the program's own key,
// where the headless play-out and the demo keep theirs; a value already there
// is newer and stays.
void TRynMainForm::MoveMisplacedSettings() {
  // No such key means there is nothing to move, which is the case at every start after a
  // successful move.
  HKEY old = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Settings", 0, KEY_READ, &old) != ERROR_SUCCESS) return;
  const std::string path = aClApp::Instance()->SettingsRoot.node->Name().Str() + "\\Settings";
  HKEY now = nullptr;
  const bool moved = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &now,
                                     nullptr) == ERROR_SUCCESS &&
                     AddMissingValues(old, now);
  if (now) RegCloseKey(now);
  RegCloseKey(old);
  // The old tree goes only when everything was copied or already present. After any failure it
  // stays, and the next start tries again; values that did arrive are skipped then, so repeating
  // the move overwrites nothing.
  if (moved) RegDeleteTreeA(HKEY_CURRENT_USER, "Settings");
}

// Lays out the window at its designed size: top bar, list column, control column and the two
// lists, then connects the events. Controls are placed by running y positions, so a changed height
// moves whatever follows it in the same column.
void TRynMainForm::BuildControls() {
  imageList1_ = std::make_unique<TImageList>(16, 16);
  FillImageList1(*imageList1_);
  EnableChildAlignment(this);

  // ---- the top bar: clock, Start, script and program commands, block time ----
  TopPanel = MakePanel(this, "TopPanel", alTop, 1280, 76);
  TopPanel->SetBevelOuter(bvRaised);
  ClockCaption = MakeLabel(TopPanel, "ClockCaption", "#Time;Time", 8, 2, 120, 16);
  TimeBox = MakeBox(TopPanel, "TimeBox", 8, 20, 226, 50);
  BigTake = MakeButton(TopPanel, "BigTake", "#Start;START", 242, 6, 120, 64);
  BigTake->SetDefault(true);
  BigTake->SetHintText("#Start;Start");
  BigTake->SetColor(0x80E080);
  BigTake->SetParentColor(false);
  BigTake->SetImageList(imageList1_.get());
  BigTake->SetImageIndex(38);
  QFont big = BigTake->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  BigTake->setFont(big);
  Pause = MakeButton(TopPanel, "Pause", "#Pause script;Pause script", 370, 6, 108, 30);
  // A group of its own in which all may be up turns the button into a toggle that stays down.
  // Insert and Replace below share group 12 without that permission, so that one of the two is
  // always chosen. Group numbers must not be reused by accident within a panel.
  Pause->SetAllowAllUp(true);
  Pause->SetGroupIndex(11);
  PlayStop = MakeButton(TopPanel, "PlayStop", "Hold all  F12", 370, 40, 108, 30);
  PlayStop->SetKey(vkF12);
  PlayStop->SetAllowAllUp(true);
  PlayStop->SetGroupIndex(16);
  SwitchScript = MakeButton(TopPanel, "SwitchScript", "Switch list", 482, 6, 108, 30);
  SwitchScript->SetKey(vkTab);
  SwitchScript->SetKeyMods(vkmCtrl);
  SwitchScript->SetHintText("Make the other list the running list");
  Show1st = MakeButton(TopPanel, "Show1st", "Show 1st frame", 482, 40, 108, 30);
  SetToday = MakeButton(TopPanel, "SetToday", "Set today", 594, 6, 92, 30);
  SetToday->SetHintText("#Set today timebase");
  ShowShout = MakeButton(TopPanel, "ShowShout", ">>>>", 594, 40, 92, 30);
  BlockCaption = MakeLabel(TopPanel, "BlockCaption", "#Block;Block", 694, 2, 120, 16);
  BlockTimeBox = MakeBox(TopPanel, "BlockTimeBox", 694, 20, 226, 50);
  CallSettings = MakeButton(TopPanel, "CallSettings", "Settings", 930, 6, 108, 30);
  CallLog = MakeButton(TopPanel, "CallLog", "Log book", 930, 40, 108, 30);
  Prosets = MakeButton(TopPanel, "Prosets", "Program", 1042, 6, 108, 30);
  Help = MakeButton(TopPanel, "Help", "Help", 1042, 40, 108, 30);
  IoSettings = MakeButton(TopPanel, "IoSettings", "I/O settings", 1154, 6, 104, 30);
  ResetJpeg = MakeButton(TopPanel, "ResetJpeg", "Reset out  F5", 1154, 40, 104, 30);
  ResetJpeg->SetKey(vkF5);

  // ---- the list column: list commands and the item buttons ----
  ListColumn = MakePanel(this, "ListColumn", alLeft, 224, 724);
  ListColumn->SetBevelOuter(bvRaised);
  int y = 4;
  MakeLabel(ListColumn, "ListCaption", "#Play list;Play list", 8, y, 206, 18);
  y += 22;
  auto row = [&](TRynButton*& left, const char* ln, const char* lc, TRynButton*& right, const char* rn,
                 const char* rc) {
    // Places one row of the column. A null `rn` leaves the right half empty; `right` is then not
    // touched, which is why callers can pass the dummy `none` for it.
    left = MakeButton(ListColumn, ln, lc, 6, y, 104, 28);
    if (rn) right = MakeButton(ListColumn, rn, rc, 114, y, 104, 28);
    y += 31;
  };
  TRynButton* none = nullptr;
  row(SetInsert, "SetInsert", "Insert", SetReplace, "SetReplace", "Replace");
  row(SetLockRun, "SetLockRun", "Keep visible", DeleteItem, "DeleteItem", "Delete");
  row(LoadList, "LoadList", "Open list", SaveList, "SaveList", "Save list");
  row(EraseList, "EraseList", "Clear list", none, nullptr, nullptr);
  y += 6;
  MakeLabel(ListColumn, "ItemCaption", "#Insert item;Insert item", 8, y, 206, 18);
  y += 22;
  row(ItemWaitOperator, "ItemWaitOperator", "Operator", ItemWaitTime, "ItemWaitTime", "Time");
  row(ItemWaitFollow, "ItemWaitFollow", "Previous", ItemWaitFinish, "ItemWaitFinish", "All done");
  row(ItemPause, "ItemPause", "Pause", ItemSoundOff, "ItemSoundOff", "Sound off");
  row(ItemVideo1, "ItemVideo1", "Video 1", ItemVideo2, "ItemVideo2", "Video 2");
  row(ItemDef1, "ItemDef1", "Default 1", ItemDef2, "ItemDef2", "Default 2");
  row(ItemLogoOn, "ItemLogoOn", "Logo on", ItemLogoOff, "ItemLogoOff", "Logo off");
  row(ItemAuxOn, "ItemAuxOn", "Aux on", ItemAuxOff, "ItemAuxOff", "Aux off");
  row(ItemTitleOff, "ItemTitleOff", "No title", none, nullptr, nullptr);
  SetInsert->SetGroupIndex(12);
  SetReplace->SetGroupIndex(12);
  SetLockRun->SetAllowAllUp(true);
  SetLockRun->SetGroupIndex(13);
  const std::pair<TRynButton*, int> itemImages[] = {
      {SetInsert, 36},     {SetReplace, 37},     {ItemWaitOperator, 19}, {ItemWaitTime, 1}, {ItemWaitFollow, 16},
      {ItemWaitFinish, 54}, {ItemPause, 40},     {ItemSoundOff, 23},     {ItemVideo1, 42},  {ItemVideo2, 41},
      {ItemDef1, 28},       {ItemDef2, 27},      {ItemLogoOn, 21},       {ItemLogoOff, 24}, {ItemAuxOn, 48},
      {ItemAuxOff, 53},     {ItemTitleOff, 25},
  };
  for (auto [button, image] : itemImages) {
    button->SetImageList(imageList1_.get());
    button->SetImageIndex(image);
  }
  const std::pair<TRynButton*, const char*> hints[] = {
      {SetInsert, "#Insert after current"}, {SetReplace, "#Replace current"},
      {SetLockRun, "#lockhint;Keep Start line visible"}, {DeleteItem, "#Delete item"},
      {EraseList, "#Clear script"}, {SaveList, "#Save script"}, {LoadList, "#Open script"},
      {ItemWaitOperator, "#Wait operator"}, {ItemWaitTime, "#Wait particular time"},
      {ItemWaitFollow, "#Wait previous"}, {ItemPause, "#Pause"}, {ItemVideo1, "#Video input 1"},
      {ItemVideo2, "#Video input 2"}, {ItemDef1, "#Default picture 1"}, {ItemDef2, "#Default picture 2"},
      {ItemLogoOn, "#Logotype On"}, {ItemLogoOff, "#Logotype Off"}, {ItemSoundOff, "#Sound Off"},
      {ItemTitleOff, "#Clear title"}, {ItemAuxOn, "#Auxilary audio On"}, {ItemAuxOff, "#Auxilary audio Off"},
      {ItemWaitFinish, "#Wait all finished"},
  };
  for (auto [button, hint] : hints) button->SetHintText(hint);

  // ---- the control column: the four layers and the sound ----
  ControlColumn = MakePanel(this, "ControlColumn", alRight, 376, 724);
  ControlColumn->SetBevelOuter(bvRaised);
  y = 4;
  // Each layer: its item's name, its rest time and, beside it, its own controls.
  auto layer = [&](TALabel*& label, const char* name, TPaintBox*& box, const char* boxName) {
    // Leaves y at the top of the time box and not below it, so the caller can line up the layer's
    // own controls beside the box before it moves y on.
    label = MakeLabel(ControlColumn, name, "", 8, y, 360, 22);
    label->SetImageList(imageList1_.get());
    label->SetImageIndex(-1);
    label->SetBevel(bvLowered);
    label->SetMargin(4);
    box = MakeBox(ControlColumn, boxName, 8, y + 25, 230, 50);
    y += 25;
  };
  layer(VideoLabel, "VideoLabel", VideoTimeBox, "VideoTimeBox");
  MakeLabel(ControlColumn, "BackFadeCaption", "Cross-fade", 244, y, 124, 20, taCenter);
  TrackBack = new TATrackBar(ControlColumn);
  TrackBack->setObjectName("TrackBack");
  TrackBack->setGeometry(244, y + 22, 124, 28);
  // Each step stands for 20 units of cross-fade, so the bar covers 0 to 100; TrackBackChange and
  // RefreshMainWindow convert with the same 20.
  TrackBack->SetMin(0);
  TrackBack->SetMax(5);
  TrackBack->SetEnableSelRange(false);
  y += 54;
  BackDef1 = MakeButton(ControlColumn, "BackDef1", "Default 1|F1", 8, y, 87, 38);
  BackDef2 = MakeButton(ControlColumn, "BackDef2", "Default 2|F2", 99, y, 87, 38);
  BackVideo1 = MakeButton(ControlColumn, "BackVideo1", "Video 1|F3", 190, y, 87, 38);
  BackVideo2 = MakeButton(ControlColumn, "BackVideo2", "Video 2|F4", 281, y, 87, 38);
  BackDef1->SetKey(vkF1);
  BackDef2->SetKey(vkF2);
  BackVideo1->SetKey(vkF3);
  BackVideo2->SetKey(vkF4);
  y += 48;
  layer(FilmLabel, "FilmLabel", FilmTimeBox, "FilmTimeBox");
  SoundStop = MakeButton(ControlColumn, "SoundStop", "Stop sound", 244, y, 124, 50);
  y += 60;
  layer(TitleLabel, "TitleLabel", TitleTimeBox, "TitleTimeBox");
  ForeClear = MakeButton(ControlColumn, "ForeClear", "Clear title|F7", 244, y, 124, 50);
  ForeClear->SetKey(vkF7);
  y += 60;
  layer(LogoLabel, "LogoLabel", LogoTimeBox, "LogoTimeBox");
  ForeLogo = MakeButton(ControlColumn, "ForeLogo", "Logo  F8", 244, y, 124, 26);
  ForeLogo->SetKey(vkF8);
  ForeLogo->SetAllowAllUp(true);
  ForeLogo->SetGroupIndex(14);
  TrackLogo = new TATrackBar(ControlColumn);
  TrackLogo->setObjectName("TrackLogo");
  TrackLogo->setGeometry(244, y + 28, 124, 24);
  TrackLogo->SetMin(0);
  // Each step stands for 50 units of logo fade, so the bar covers 0 to 500; TrackLogoChange and
  // RefreshMainWindow share the factor.
  TrackLogo->SetMax(10);
  TrackLogo->SetEnableSelRange(false);
  TrackLogo->setToolTip("Logo fade");
  y += 64;
  const char* soundNames[] = {"Play-out", "Input 1", "Input 2"};
  TATrackBar** bars[] = {&TrackVolPlay, &TrackVol1, &TrackVol2};
  TALabel** volumes[] = {&LabelVolPlay, &LabelVol1, &LabelVol2};
  TRynButton** mutes[] = {&SoundMutePlay, &SoundMute1, &SoundMute2};
  const char* barNames[] = {"TrackVolPlay", "TrackVol1", "TrackVol2"};
  const char* volumeNames[] = {"LabelVolPlay", "LabelVol1", "LabelVol2"};
  const char* muteNames[] = {"SoundMutePlay", "SoundMute1", "SoundMute2"};
  // The index is the server's sound channel: 0 for the play-out, 1 and 2 for the inputs. The five
  // name and pointer arrays above and the captions must keep that order.
  for (int i = 0; i < 3; ++i) {
    const int x = 8 + i * 122;
    MakeLabel(ControlColumn, (std::string("SoundCaption") + char('0' + i)).c_str(), soundNames[i], x, y, 116, 18,
              taCenter);
    auto* bar = new TATrackBar(ControlColumn, Qt::Vertical);
    bar->setObjectName(barNames[i]);
    bar->setGeometry(x + 38, y + 20, 40, 190);
    bar->SetMin(0);
    bar->SetMax(100);
    // Volume 100 (position 0) at the top, and the groove filled from the bottom up to the thumb.
    bar->setInvertedAppearance(true);
    bar->SetFillFromMax(true);
    bar->SetEnableSelRange(false);
    *bars[i] = bar;
    *volumes[i] = MakeLabel(ControlColumn, volumeNames[i], "100", x, y + 212, 116, 18, taCenter);
    *mutes[i] = MakeButton(ControlColumn, muteNames[i], "Mute", x, y + 232, 116, 26);
    (*mutes[i])->SetAllowAllUp(true);
    (*mutes[i])->SetGroupIndex(20 + i);
  }
  y += 266;
  SoundAux = MakeButton(ControlColumn, "SoundAux", "Auxiliary audio  F6", 8, y, 360, 28);
  SoundAux->SetKey(vkF6);
  SoundAux->SetAllowAllUp(true);
  SoundAux->SetGroupIndex(15);

  // ---- the two lists, one above the other ----
  ListsPanel = MakePanel(this, "ListsPanel", alClient, 680, 724);
  const char* headers[] = {"", "#State;State", "#Start;Start", "#Length;Length", "Fade", "", "#Name;Name", ""};
  auto listPanel = [&](TAPanel*& panel, const char* name, TAlign align, TAPanel*& header, const char* headerName,
                       std::array<TALabel*, 8>& labels, const char* labelPrefix, TADrawGrid*& grid,
                       const char* gridName) {
    panel = MakePanel(ListsPanel, name, align, 680, 360);
    header = MakePanel(panel, headerName, alTop, 680, 22);
    for (int i = 0; i < 8; ++i) {
      labels[i] = MakeLabel(header, (std::string(labelPrefix) + char('0' + i)).c_str(), headers[i], 0, 1, 20, 20,
                            i == 6 ? taLeftJustify : taCenter);
      labels[i]->SetBevel(bvRaised);
      labels[i]->SetImageList(imageList1_.get());
      labels[i]->SetImageIndex(i == 0 ? 38 : i == 7 ? 36 : -1);
    }
    grid = new TADrawGrid(panel);
    grid->setObjectName(gridName);
    grid->SetColCount(8);
    grid->SetDefaultRowHeight(20);
    grid->SetEditing(true);
    SetAlign(grid, alClient);
  };
  // The upper list is top-aligned with a height of its own, the splitter comes under it and the
  // lower list fills what is left. The lower panel is made last, after the first two have been
  // aligned.
  listPanel(List0Panel, "List0Panel", alTop, APanel7, "APanel7", GrLabel, "GrLabel", ListGrid, "ListGrid");
  List0Panel->resize(List0Panel->width(), 262);  // the lower list shares the rest with the file pane
  auto* split = new TSplitter(ListsPanel, alTop);
  split->setObjectName("ListSplitter");
  // Under the upper list, which it resizes: top-aligned controls stack in the order of their tops.
  split->move(0, List0Panel->y() + List0Panel->height());
  RealignChildren(ListsPanel);
  listPanel(List1Panel, "List1Panel", alClient, APanel8, "APanel8", Gr1Label, "Gr1Label", ListGrid1, "ListGrid1");
  GrLabel[7]->setEnabled(false);
  Gr1Label[7]->setEnabled(false);
  // The filters go on only now that both headers, their labels and both grids exist: a resize of
  // either header makes APanel7Resize walk through both lists.
  APanel7->installEventFilter(this);
  APanel8->installEventFilter(this);
  RealignChildren(this);
  APanel7Resize();

  SaveFile = new QFileDialog(this, "#Save script;Save play list");
  SaveFile->setObjectName("SaveFile");
  SaveFile->setAcceptMode(QFileDialog::AcceptSave);
  SaveFile->setNameFilter("Play lists (*.ryn)");
  SaveFile->setDefaultSuffix("ryn");

  // Ten ticks a second. This interval sets how finely list items are taken on time and how long a
  // GPI event can wait to be noticed.
  Timer1 = new TFormTimer(this, 100);
  connect(Timer1, &TFormTimer::timeout, this, [this] { Timer1Timer(); });

  // ---- events ----
  const std::pair<TRynButton*, void (TRynMainForm::*)()> clicks[] = {
      {BigTake, &TRynMainForm::BigTakeClick},           {BackDef1, &TRynMainForm::BackDef1Click},
      {BackDef2, &TRynMainForm::BackDef2Click},         {BackVideo1, &TRynMainForm::BackVideo1Click},
      {BackVideo2, &TRynMainForm::BackVideo2Click},     {ResetJpeg, &TRynMainForm::ResetJpegClick},
      {SoundAux, &TRynMainForm::SoundAuxClick},         {ForeClear, &TRynMainForm::ForeClearClick},
      {ForeLogo, &TRynMainForm::ForeLogoClick},         {PlayStop, &TRynMainForm::PlayStopClick},
      {Pause, &TRynMainForm::PauseClick},               {SwitchScript, &TRynMainForm::SwitchScriptClick},
      {Show1st, &TRynMainForm::Show1stClick},           {SetToday, &TRynMainForm::SetTodayClick},
      {SoundStop, &TRynMainForm::SoundStopClick},       {SoundMute1, &TRynMainForm::SoundMute1Click},
      {SoundMute2, &TRynMainForm::SoundMute2Click},     {SoundMutePlay, &TRynMainForm::SoundMutePlayClick},
      {ShowShout, &TRynMainForm::ShowShoutClick},       {CallSettings, &TRynMainForm::CallSettingsClick},
      {CallLog, &TRynMainForm::CallLogClick},           {Prosets, &TRynMainForm::ProsetsClick},
      {Help, &TRynMainForm::HelpClick},                 {IoSettings, &TRynMainForm::IoSettingsClick},
  };
  // Each handler is a member function pointer from the table, copied into the lambda; the table
  // itself is gone once this method returns. A new button needs an entry here or a click on it
  // does nothing.
  for (auto [button, handler] : clicks) button->OnClick = [this, handler = handler](TALabel*) { (this->*handler)(); };
  TrackVolPlay->OnChange = [this](TATrackBar*) { TrackVolPlayChange(); };
  TrackVol1->OnChange = [this](TATrackBar*) { TrackVol1Change(); };
  TrackVol2->OnChange = [this](TATrackBar*) { TrackVol2Change(); };
  TrackLogo->OnChange = [this](TATrackBar*) { TrackLogoChange(); };
  TrackBack->OnChange = [this](TATrackBar*) { TrackBackChange(); };
  // These wait for something else to enable them: SetToday for a change of day seen by the tick or
  // a refresh, CallSettings for SetSettingsDialog and ShowShout for SetFilePane.
  SetToday->setEnabled(false);
  CallSettings->setEnabled(false);
  CallSettings->SetHintText("The settings dialog is not part of this program yet");
  ShowShout->setEnabled(false);
}

TRynMainForm::~TRynMainForm() {
  // Stopped first, because a tick uses the server, the lists, the displays and the GPI lines that
  // are taken apart below.
  Timer1->stop();
  // Reverse order of construction, as the engine expects.
  listManager_.reset();
  // The title server must still be there for that goodbye, so it is destroyed only on the next
  // line.
  rynServer_.reset();  // says goodbye to the title server
  titleServer_.reset();
  ltc_.reset();
  for (auto& display : displays_) display.Attach(nullptr);
  for (int i = 7; i >= 0; --i) gpi_[i].Close();
  board_.reset();
  helper_.reset();
  // Another object may have taken over as operator interface in the meantime; only this window's
  // own registration is withdrawn, and the same holds for gMain below.
  if (OperatorInterface() == this) SetOperatorInterface(nullptr);
  if (gMain == this) {
    SetMessageBoxGate(nullptr, nullptr);
    gMain = nullptr;
  }
}

TRynMainForm* TRynMainForm::Current() { return gMain; }

void TRynMainForm::SetSettingsDialog(TSetsForm* dialog) {
  // To have its settings bound, the dialog must be handed over before the first show:
  // ApplyStartupSettings does the binding, and it runs once. Null takes the dialog away again and
  // disables the button.
  settingsDialog_ = dialog;
  CallSettings->setEnabled(dialog != nullptr);
  CallSettings->SetHintText(dialog ? "Settings" : "The settings dialog is not part of this program yet");
}

void TRynMainForm::SetFilePane(aFilePane* pane) {
  // The pane's Init runs from ApplyStartupSettings, so the pane too has to be set before the
  // window is first shown.
  filePane_ = pane;
  ShowShout->setEnabled(pane != nullptr);
}

// ---- the start hook --------------------------------------------------------------------------

void TRynMainForm::ApplyStartupSettings() {
  // Runs once, at the first show, and the order matters: title server, channel, dialog bindings,
  // inputs, log file, GPI lines, pictures and sound, lists, and at the end the timer. Each step
  // may count on the ones before it.
  ChnServer& server = Server();
  TLogForm* log = TLogForm::Current();
  TSetsForm* sets = settingsDialog_;
  // 1. The settings dialog binds the LTC settings (when there is one).
  if (sets) {
    sets->SetBoard(board_.get());
    sets->BindLtc(UseLTC, LTCHours, LTCDevice, LTCLevel);
  }
  // Titles need their server before the channel looks for it. Where no
  // program can be called at all (the endpoints' folder is not the user's
  // own), titles are off, and each is passed over saying why.
  bool titlesOff = DisableTitles.GetInt() != 0;
  // With titles disabled in the settings the title server is not even tried. A failed start alone
  // does not turn titles off; that also takes a problem with the endpoint folder, whose text then
  // becomes the reason the server gives.
  if (!titlesOff && !StartTitleServer() && !vantor::ipc::EndpointFolderProblem().empty()) {
    titlesOff = true;
    server.SetTitlesOffReason("The title server could not be started: " + vantor::ipc::EndpointFolderProblem());
  }
  // The timer's ticks never wait on the title server for long: what it has
  // not answered by then is taken as its last known state.
  server.SetPeerWait(kTickAnswerWaitMs);
  server.Start(AllocateMemory.GetInt(), DisableLogotype.GetInt() != 0, titlesOff, DisableCrossfade.GetInt() != 0,
               KeepDefaultLogo.GetInt() != 0);
  if (sets) {
    // Binding shows the GPI actions only; the lines are opened once, below.
    sets->BindGpi(GPIActions, [this] { SetUpGpiLines(); }, GPIActiveState, GPIDuration);
    sets->BindShowFirst(ShowFirstFrame);
    sets->BindMemory(AllocateMemory);
    sets->BindDisableLogotype(DisableLogotype);
    sets->BindDisableTitles(DisableTitles);
    sets->BindDisableCrossfade(DisableCrossfade);
    sets->BindInputOnStart(Input1OnStart);
    sets->BindSwitchDblClick(ActiveByDblClick);
    sets->BindSwitchEditAlong(MoveEditToActive);
    sets->BindSwitchClearScreen(ClearWhenSwitch);
    sets->BindKeepLogo(KeepDefaultLogo);
    sets->BindNoMixer(NoMixerOnStart);
    sets->BindNoPauseDblClick(UnpauseWaitTime);
    sets->BindInputs(Input1, Input2, AuxInput, board_.get(), [this] { InputSettingsChanged(); });
    if (log) sets->BindLog(log->Categories, log->Folder);
  }
  server.SetInputs(Input1.GetItem(0) != 0, Input1.GetItem(1), Input1.GetItem(2), Input2.GetItem(0) != 0,
                   Input2.GetItem(1), Input2.GetItem(2), AuxInput.GetInt());
  // The day file has no name yet, so this text waits in the log book's memory until OpenLogFile
  // and FlushLog below write it out.
  WriteLogTimed(server.Now(), "Program started\n ");
  // 5. The log book fixes its day file and writes what it holds; without it
  // nothing logged would ever reach a file.
  if (log) {
    log->OpenLogFile();
    log->FlushLog();
    CallLog->setEnabled(log->Categories.GetItem(0) != 0);
  } else {
    CallLog->setEnabled(false);
  }

  // Cleared so that the box below names the lines that failed in this run. Bit i stands for line i
  // + 1.
  gpiFailures_ = 0;
  SetUpGpiLines();
  if (gpiFailures_ != 0) {
    std::string text = MessageText(mFailedGpi).Str();
    for (int i = 0; i < 8; ++i)
      if (gpiFailures_ & (1 << i)) text += " " + std::to_string(i + 1) + ",";
    text.pop_back();
    AppMessageBox(aStrd(text), MessageText(mError), "!", aStrd());
  }

  if (ShowFirstFrame.GetInt() != 0) {
    Show1st->setEnabled(true);
    Paint(Show1st, 0x80C0FF);
  } else {
    Show1st->setEnabled(false);
    Paint(Show1st, kParent);
  }
  if (DisableLogotype.GetInt() != 0) {
    for (QWidget* w : {static_cast<QWidget*>(ForeLogo), static_cast<QWidget*>(ItemLogoOn),
                       static_cast<QWidget*>(ItemLogoOff), static_cast<QWidget*>(TrackLogo)})
      w->setEnabled(false);
    if (DisableTitles.GetInt() != 0) {
      ForeClear->setEnabled(false);
      ItemTitleOff->setEnabled(false);
    }
  }
  if (DisableCrossfade.GetInt() != 0) TrackBack->setEnabled(false);

  server.SetDefaultPicture(1, DefaultPicture1.Text());
  server.SetDefaultPicture(2, DefaultPicture2.Text());
  // The mixer is reset in any case; NoMixerOnStart leaves out only the stored volumes and mutes
  // that would follow.
  server.ResetMixer();
  if (NoMixerOnStart.GetInt() == 0) {
    for (int c = 0; c < 3; ++c) server.SetVolume(c, SoundVolume.GetItem(c));
    for (int c = 0; c < 3; ++c) server.SetMute(c, SoundMute.GetItem(c) != 0);
  }
  server.SetLogoFade(LogoFadeDuration.GetInt());
  server.SetBackFade(BackFadeDuration.GetInt());
  if (DisableLogotype.GetInt() == 0) server.SetLogo(Logotip.Text());
  if (ShowFirstFrame.GetInt() != 0) server.ShowFirstFrame();
  if (Input1OnStart.GetInt() != 0) {
    server.ClearTitle();
    server.TakeVideoInput(1);
  }
  listManager_->Init();
  if (filePane_) filePane_->Init();

  const std::string program = IoSettingsProgram.Text().Str();
  IoSettings->SetHintText(program.empty() ? "No input-settings program is configured" : "Input settings: " + program);
  // Makes the first tick differ from the server's change count, so the window is refreshed in full
  // before anything else has changed.
  lastChange_ = -1;
  // Started only now, so that the first tick finds the channel running, the lists loaded into
  // their grids and the GPI lines open.
  Timer1->start();
  ListGrid->setFocus();
}

bool TRynMainForm::StartTitleServer() {
  // Calling again while the server runs changes nothing. After a failure titleServer_ is null once
  // more, which makes the tick skip it and lets a later call try afresh.
  if (titleServer_) return true;
  // A title that is no script lasts this long.
  constexpr int kTitleMs = 10000;
  titleServer_ = std::make_unique<vantor::titleserver::TitleServer>(kTitleMs, true, TitleLoadsInStep);
  if (titleServer_->Open()) return true;
  titleServer_.reset();
  // The entry ends in "titles cannot play" either way. With a folder problem it reads "could not
  // be started: (problem); titles cannot play", without one "could not be started: titles cannot
  // play".
  const std::string folder = vantor::ipc::EndpointFolderProblem();
  WriteLogTimed(Server().Now(), aStrd(("The title server could not be started" +
                                       (folder.empty() ? std::string(": ") : ": " + folder + "; ") +
                                       "titles cannot play")
                                          .c_str()));
  return false;
}

bool TRynMainForm::OpenGpiLine(int index) {
  // `index` counts from 0. The line is closed first, so the same call serves both the first
  // opening and a change of its action. A line without an action counts as a success and stays
  // closed.
  GPIWait& line = gpi_[index];
  line.Close();
  const std::int32_t action = GPIActions.GetItem(index);
  if (action == gpiNone) return true;
  const bool opened = action == gpiOutput
                          ? line.OpenOutput(index, GPIActiveState.GetInt() != 0,
                                            static_cast<std::uint32_t>(GPIDuration.GetInt()))
                          : line.OpenInput(index);
  // Only ever adds bits; ApplyStartupSettings zeroes them before it looks at them.
  if (!opened) gpiFailures_ |= 1 << index;
  return opened;
}

void TRynMainForm::SetUpGpiLines() {
  // Also called by the settings dialog through BindGpi. All eight lines are closed and opened
  // again, since an output takes its active state and pulse length at opening and would otherwise
  // keep the old ones.
  ++gpiSetUpRuns;
  std::array<bool, 8> results{};
  for (int i = 7; i >= 0; --i) results[i] = OpenGpiLine(i);
  if (settingsDialog_) settingsDialog_->ShowGpiState(results);
  if (filePane_) filePane_->UpdateGpiCommandButtons();
}

void TRynMainForm::InputSettingsChanged() {
  // Passes the same seven values as ApplyStartupSettings does at start. The log entry is opened
  // before and closed after the call, so that whatever the server logs about it stands between the
  // brackets.
  ChnServer& server = Server();
  WriteLogTimed(server.Now(), "Input settings changed (");
  server.SetInputs(Input1.GetItem(0) != 0, Input1.GetItem(1), Input1.GetItem(2), Input2.GetItem(0) != 0,
                   Input2.GetItem(1), Input2.GetItem(2), AuxInput.GetInt());
  ::WriteLog(0, ")\n");
  RefreshMainWindow();
}

void TRynMainForm::PulseGpiOutput(std::int32_t line) {
  const std::string digits = std::to_string(line);
  const aStrd number(digits.c_str());
  // `line` counts from 0 here, and the log shows it that way, while HandleGpiAction counts from 1.
  // The cast to unsigned lets one comparison refuse negative numbers too: -1 becomes 4294967295,
  // which is not below 8.
  if (static_cast<std::uint32_t>(line) >= 8 || !gpi_[line].IsOutput()) {
    ::WriteLog(0, " GPI output ", number, " is not set up as an output: no pulse");
    return;
  }
  ::WriteLog(0, " GPI output ", number, " pulse");
  // The pulse starts on the same clock that Timer1Timer hands to Poll. Two different clocks would
  // make the pulse's length meaningless.
  gpi_[line].StartPulse(TickCount());
}

// TickSource, when set, replaces the system tick for pulses and polling alike.
std::uint32_t TRynMainForm::TickCount() const { return TickSource ? TickSource() : aClApp::Tick(); }

// ---- refresh ----------------------------------------------------------------------------------

void TRynMainForm::RefreshSlotDisplay(aTimecodeDisplay& display, const ChnPlayItem& item, bool fixedColours) {
  // An empty slot loses its bar colours and its digits here, and UpdateTimeDisplays then leaves it
  // alone. With `fixedColours` the bar is red when the item's duration is counted and yellow when
  // not; otherwise it is red for every item.
  if (item.kind == ikEmpty) {
    display.SetBarColors(kNoColor, kNoColor);
    display.Reset();
  } else if (fixedColours) {
    display.SetBarColors(item.durationCounted ? kRed : kYellow, kNoColor);
  } else {
    display.SetBarColors(kRed, kNoColor);
  }
}

void TRynMainForm::RefreshMainWindow() {
  // Takes everything shown from the server and keeps no state of its own but lastChange_. It may
  // therefore be called at any time and as often as wanted, and a control changed elsewhere is put
  // right by the next call.
  ChnServer& s = Server();
  PlayStop->SetDown(s.IsPaused());
  Paint(PlayStop, s.IsPaused() ? 0xC0C0FF : kParent);
  Pause->SetDown(s.IsHeld());
  SetEnabled(SetToday, s.IsDayChanged());
  SetEnabled(SoundAux, s.AuxInput() != 0);
  SoundAux->SetDown(s.AuxInput() != 0 && s.AuxOn());
  const ChnPlayItem& clip = s.SlotItem(ChnPlayer::kClipSlot);
  SetEnabled(SoundStop, clip.kind == ikSound && clip.IsPlaying());

  const bool in1 = s.Input1Enabled(), in2 = s.Input2Enabled();
  SetEnabled(BackVideo1, in1);
  SetEnabled(ItemVideo1, in1);
  // A volume bar also matters when its input serves as the auxiliary sound. With input 2 off but
  // AuxInput() at 2, TrackVol2 and its mute stay usable while the Video 2 buttons are disabled.
  const bool vol1 = in1 || s.AuxInput() == 1, vol2 = in2 || s.AuxInput() == 2;
  SetEnabled(TrackVol1, vol1);
  SetEnabled(SoundMute1, vol1);
  LabelVol1->SetGrayed(!vol1);
  SetEnabled(BackVideo2, in2);
  SetEnabled(ItemVideo2, in2);
  SetEnabled(TrackVol2, vol2);
  SetEnabled(SoundMute2, vol2);
  LabelVol2->SetGrayed(!vol2);

  const ChnPlayItem& video = s.SlotItem(ChnPlayer::kVideoSlot);
  const bool showsDefault = video.kind == ikDefault && video.IsPlaying();
  const bool showsInput = video.kind == ikVideo && video.IsPlaying();
  Paint(BackDef1, showsDefault && video.argument == 1 ? 0xE0E0E0 : kParent);
  Paint(BackDef2, showsDefault && video.argument == 2 ? 0xE0E0E0 : kParent);
  Paint(BackVideo1, showsInput && video.argument == 1 ? 0xC0E0E0 : kParent);
  Paint(BackVideo2, showsInput && video.argument == 2 ? 0xC0E0E0 : kParent);
  Paint(LabelVol1, s.AuxInput() == 1 ? (s.AuxOn() ? 0x80FF80 : 0xD0E0D0) : kParent);
  Paint(LabelVol2, s.AuxInput() == 2 ? (s.AuxOn() ? 0x80FF80 : 0xD0E0D0) : kParent);

  TRynButton* mutes[] = {SoundMutePlay, SoundMute1, SoundMute2};
  for (int c = 0; c < 3; ++c) {
    const bool muted = s.IsMuted(c);
    mutes[c]->SetDown(muted);
    // Colour only for a channel that can be heard now: amber when muted, green when not. A silent
    // channel keeps the panel's colour even while its mute button is down.
    Paint(mutes[c], s.IsAudible(c) ? (muted ? 0x00C0FF : 0x80FF80) : kParent);
  }

  const ChnPlayItem& command = s.SlotItem(ChnPlayer::kCommandSlot);
  // A command has no display of its own: while one runs and no video does, it borrows the video
  // layer's image and time. UpdateTimeDisplays makes the same choice and has to stay in step, or
  // image and time would belong to different items.
  const bool commandShown = command.IsPlaying() && !video.IsPlaying();
  VideoLabel->SetCaption(video.DisplayName().Str());
  VideoLabel->SetImageIndex(commandShown ? command.ImageIndex() : video.ImageIndex());
  if (commandShown || video.kind != ikEmpty) {
    displays_[kVideo].SetBarColors(kRed, kNoColor);
  } else {
    displays_[kVideo].SetBarColors(kNoColor, kNoColor);
    displays_[kVideo].Reset();
  }
  FilmLabel->SetCaption(clip.DisplayName().Str());
  FilmLabel->SetImageIndex(clip.ImageIndex());
  RefreshSlotDisplay(displays_[kClip], clip, true);
  const bool logoOn = s.IsLogoOn();
  ForeLogo->SetDown(logoOn);
  LogoLabel->SetGrayed(!logoOn);
  const ChnPlayItem& logo = s.SlotItem(ChnPlayer::kLogoSlot);
  LogoLabel->SetCaption(logo.DisplayName().Str());
  RefreshSlotDisplay(displays_[kLogo], logo, false);
  const ChnPlayItem& title = s.SlotItem(ChnPlayer::kTitleSlot);
  TitleLabel->SetCaption(title.DisplayName().Str());
  TitleLabel->SetImageIndex(title.ImageIndex());
  RefreshSlotDisplay(displays_[kTitle], title, true);

  // Positions set here run no OnChange: the settings stay as they are.
  TrackVolPlay->SetPosition(100 - s.GetVolume(0));
  TrackVol1->SetPosition(100 - s.GetVolume(1));
  TrackVol2->SetPosition(100 - s.GetVolume(2));
  LabelVolPlay->SetCaption(std::to_string(s.GetVolume(0)));
  LabelVol1->SetCaption(std::to_string(s.GetVolume(1)));
  LabelVol2->SetCaption(std::to_string(s.GetVolume(2)));
  // Adding half a step before the division rounds to the nearest position: a logo fade of 130
  // gives 155 / 50 = 3, the position for 150. On the next line a cross-fade of 40 gives 50 / 20 =
  // 2.
  TrackLogo->SetPosition((s.LogoFade() + 25) / 50);
  TrackBack->SetPosition((s.BackFade() + 10) / 20);
  // Recorded last; the tick compares against it and stays away from this method until the count
  // moves again.
  lastChange_ = s.ChangeCount();
}

void TRynMainForm::UpdateTimeDisplays() {
  ChnServer& s = Server();
  auto show = [](aTimecodeDisplay& d, const ChnPlayItem& item) {
    // Nothing to show for an empty slot, and its display has already been reset by
    // RefreshMainWindow. Writing a time here would bring the digits back.
    if (item.kind == ikEmpty) return;
    d.SetMs(item.rest);
    d.SetBarProgress(item.elapsed, item.duration);
  };
  const ChnPlayItem& video = s.SlotItem(ChnPlayer::kVideoSlot);
  const ChnPlayItem& command = s.SlotItem(ChnPlayer::kCommandSlot);
  show(displays_[kVideo], command.IsPlaying() && !video.IsPlaying() ? command : video);
  show(displays_[kTitle], s.SlotItem(ChnPlayer::kTitleSlot));
  show(displays_[kLogo], s.SlotItem(ChnPlayer::kLogoSlot));
  show(displays_[kClip], s.SlotItem(ChnPlayer::kClipSlot));
  ChnItemList& running = listManager_->Running();
  displays_[kBlock].SetMs(running.BlockRemaining());
  displays_[kBlock].SetBarProgress(running.BlockElapsed(), running.BlockLength());
}

void TRynMainForm::RedrawRunningRows() { listManager_->RedrawRunningRows(); }

// ---- the timer --------------------------------------------------------------------------------

void TRynMainForm::Timer1Timer() {
  // Ticks before the first show would find settings not yet applied, and ticks after
  // FormCloseQuery a stopped server; both do nothing.
  if (!helper_->Shown() || closed_) return;
  // The tick runs whatever box or dialog is open (play-out never waits for
  // the operator), but never inside itself: a box raised during the tick is
  // shown after it (BoxGate), so no tick runs within another.
  if (inTimer_) return;
  inTimer_ = true;
  // Paired with the two lines at the end of this method. A return put in between would leave
  // inTimer_ set, and no later tick would run.
  ++deferBoxes_;
  ChnServer& s = Server();
  // The title server's changes come first, as its own program's would: a
  // title started at the last tick plays from this one.
  if (titleServer_) titleServer_->Tick(s.Now());
  s.Tick();
  if (s.IsDayChanged() && !SetToday->isEnabled()) SetToday->setEnabled(true);
  // An item the channel cannot play would hold the list: it is passed over.
  if (!s.CurrentItemFailure().empty()) {
    // The entry is opened here and closed below; PassOverFailed writes the file and the reason
    // into it.
    WriteLogTimed(s.LastNow(), "Script Skip(");
    listManager_->PassOverFailed();
    ::WriteLog(0, ")\n");
    RefreshMainWindow();
    RedrawRunningRows();
  }
  // Checked after the failed item was passed over, so the list can move on within the same tick.
  // The first frame below is prepared only when nothing is taken.
  if (listManager_->IsTakeDue()) {
    WriteLogTimed(s.LastNow(), "Script Take(");
    listManager_->Take();
    ::WriteLog(0, ")\n");
    RefreshMainWindow();
    RedrawRunningRows();
  } else if (s.CanCue() && (s.IsHeld() || listManager_->IsNextWait()) && s.CurrentItem() &&
             !s.CurrentItem()->IsSummary() && !s.FirstFrameShown() && !s.ManualBackground() &&
             ShowFirstFrame.GetInt() != 0) {
    // Reached only when the channel can cue, the list is held or faces a wait, the current item is
    // a real one, no frame is shown yet, the operator has not chosen the background by hand and
    // the setting asks for it.
    const std::string line = FormatItemLine(*s.CurrentItem(), aStrd()).Strd().Str();
    WriteLogTimed(s.LastNow(), "Script Show 1st: [", aStrd(line), "]");
    s.ShowFirstFrame();
    ::WriteLog(0, ")\n");
    RedrawRunningRows();
  }
  if (!s.CurrentItem()) {
    // The channel has no item in hand, so the running list offers its next one. This comes after
    // the take, which means that the successor of an item just taken can be lined up in the same
    // tick.
    s.SetCurrentItem(listManager_->NextItem());
    if (!s.CurrentItem()) {
      // The end of the list puts it on hold, once. Without this check the window and rows would be
      // redrawn at every tick for as long as no item follows.
      if (!s.IsHeld()) {
        s.SetHold(true);
        RefreshMainWindow();
        RedrawRunningRows();
        if (KeepStartLineVisible.GetInt() != 0) listManager_->ShowCurrent();
      }
    } else {
      RedrawRunningRows();
      if (KeepStartLineVisible.GetInt() != 0) listManager_->ShowCurrent();
    }
  }
  // Catches changes that no branch above announced. A refresh made earlier in this tick has
  // already recorded the count, so the work is not done twice unless something changed after it.
  if (s.ChangeCount() != lastChange_) {
    RefreshMainWindow();
    RedrawRunningRows();
  }
  const std::uint32_t tick = TickCount();
  // Polling goes on during the countdown; HandleGpiAction drops what it finds, so an early event
  // is used up and not saved for later.
  if (gpiCountdown_ > 0) --gpiCountdown_;
  for (int line = 1; line <= 8; ++line)
    if (gpi_[line - 1].Poll(tick)) HandleGpiAction(line);
  // The server's time can run past midnight, and the clock shows the time of day: 90,000,000 ms
  // less one day of 86,400,000 leaves 3,600,000, which is 1:00:00.
  displays_[kClock].SetMs(s.LastNow() % kMsPerDay);
  listManager_->UpdateTiming();
  UpdateTimeDisplays();
  --deferBoxes_;
  inTimer_ = false;
}

bool TRynMainForm::BoxGate(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons, int& answer) {
  // Every path fills in `answer` and returns true. deferBoxes_ is raised by ticks and by logged
  // commands, inTimer_ by ticks alone; the two tests below therefore treat a question asked within
  // a command differently from one asked within a tick.
  auto* self = static_cast<TRynMainForm*>(user);
  // While the program is closing nobody is there to answer, and a new box would hold up the close
  // that RequestClose has queued.
  if (self->quitting_) {
    answer = UnansweredMessageBox(text, caption, type, buttons);
    return true;
  }
  const Box box{text.Str(), caption.Str(), type.Str(), buttons.Str()};
  auto has = [&box](const auto& boxes) { return std::find(boxes.begin(), boxes.end(), box) != boxes.end(); };
  if (IsOkOnlyBox(buttons)) {
    // One fault, one box: the same box already open or waiting is not shown again.
    if (has(self->openBoxes_) || has(self->queuedBoxes_)) {
      answer = 1;
      return true;
    }
    // A box's loop inside the tick would hold the tick (a timer never fires
    // inside its own handler) and, inside a key's command, would see the key
    // again: it is shown once the event loop has them behind it.
    if (self->deferBoxes_ > 0) {
      // The caller gets its answer at once and does not wait for the operator, which is possible
      // because such a box offers no choice.
      self->queuedBoxes_.push_back(box);
      QMetaObject::invokeMethod(self, [self] { self->ShowQueuedBoxes(); }, Qt::QueuedConnection);
      answer = 1;
      return true;
    }
  } else if (self->inTimer_) {
    // A question cannot wait in the tick without stopping the play-out: it
    // takes the answer that changes nothing, noted in the log book.
    answer = UnansweredMessageBox(text, caption, type, buttons);
    return true;
  }
  // A question raised by a command, outside the tick, ends up here and waits for the operator. Its
  // event loop lets the timer run on, so the play-out continues behind it.
  self->openBoxes_.push_back(box);
  answer = PresentMessageBox(text, caption, type, buttons);
  // Looked up again by content: other boxes may have been added to or removed from openBoxes_
  // while this one was open, so an iterator or position kept from before could be wrong.
  self->openBoxes_.erase(std::find(self->openBoxes_.begin(), self->openBoxes_.end(), box));
  return true;
}

void TRynMainForm::ShowQueuedBoxes() {
  if (showingQueued_) return;  // the one showing goes on to the rest when answered
  showingQueued_ = true;
  while (!queuedBoxes_.empty() && !quitting_) {
    // Copied and taken off the queue before it is shown, since ticks run behind the open box and
    // may queue more. It moves straight to openBoxes_, where BoxGate still finds it and refuses a
    // duplicate.
    const Box box = queuedBoxes_.front();
    queuedBoxes_.pop_front();
    openBoxes_.push_back(box);
    PresentMessageBox(aStrd(box.text), aStrd(box.caption), aStrd(box.type), aStrd(box.buttons));
    openBoxes_.erase(std::find(openBoxes_.begin(), openBoxes_.end(), box));
  }
  showingQueued_ = false;
}

// ---- operator commands ------------------------------------------------------------------------

void TRynMainForm::LogCommand(TRynButton* button, const char* text, const char* state,
                              const std::function<void()>& action) {
  // Writes one entry around the action, in pieces, so that what the action logs lands between the
  // brackets. With F8 pressed while the logo is on, it starts "Button Logo Off hotkey!  (". The
  // leading :: on WriteLog is needed because the form's own member of that name, with other
  // parameters, would hide the global one.
  WriteLogTimed(Server().Now(), text, state);
  if (button && button->HotKey) ::WriteLog(0, "hotkey! ");
  ::WriteLog(0, " (");
  // An OK box raised by the action waits until the action is over. The counter, unlike a flag,
  // also comes out right when a GPI event runs a command inside a tick.
  ++deferBoxes_;
  action();
  --deferBoxes_;
  ::WriteLog(0, ")\n");
}

void TRynMainForm::BigTakeClick() {
  // Enter belongs to a cell or text editor: the key goes on to it and
  // nothing is taken on air.
  if (BigTake->HotKey && (ListGrid->EditorOpen() || ListGrid1->EditorOpen() || TextEditorHasFocus())) {
    // Clearing the flag makes WindowlessMessage return 0, so the key counts as unused. A mouse
    // click or a GPI event never has the flag set and takes the item even while a cell is being
    // edited.
    BigTake->HotKey = false;
    return;
  }
  LogCommand(BigTake, "Button Start ", "", [this] { listManager_->Take(); });
  // Brings times and rows up to date at once; otherwise they would show the state before the take
  // until the next tick.
  listManager_->UpdateTiming();
  UpdateTimeDisplays();
  RefreshMainWindow();
  RedrawRunningRows();
}

void TRynMainForm::BackVideo1Click() {
  // The pattern of the four background buttons: a logged command, then the controls and the
  // running rows. HandleGpiAction calls these handlers too, so their entries can stand inside that
  // of a GPI event.
  LogCommand(BackVideo1, "Button Video1 ", "", [this] { Server().TakeVideoInput(1); });
  RefreshMainWindow();
  RedrawRunningRows();
}

void TRynMainForm::BackVideo2Click() {
  LogCommand(BackVideo2, "Button Video2 ", "", [this] { Server().TakeVideoInput(2); });
  RefreshMainWindow();
  RedrawRunningRows();
}

void TRynMainForm::BackDef1Click() {
  LogCommand(BackDef1, "Button Default1 ", "", [this] { Server().TakeDefaultPicture(1); });
  RefreshMainWindow();
  RedrawRunningRows();
}

void TRynMainForm::BackDef2Click() {
  LogCommand(BackDef2, "Button Default2 ", "", [this] { Server().TakeDefaultPicture(2); });
  RefreshMainWindow();
  RedrawRunningRows();
}

void TRynMainForm::ResetJpegClick() {
  LogCommand(ResetJpeg, "Button Reset Jpeg ", "", [this] { board_->ResetOutputStandard(); });
}

void TRynMainForm::ForeLogoClick() {
  // Read once before the command, so the word in the log and the state asked for come from the
  // same reading, even if the action itself changes it.
  const bool on = Server().IsLogoOn();
  LogCommand(ForeLogo, "Button Logo ", on ? "Off " : "On ", [this, on] { Server().SetLogoOn(!on); });
  RefreshMainWindow();
}

void TRynMainForm::ForeClearClick() {
  LogCommand(ForeClear, "Button Clear ", "", [this] { Server().ClearTitle(); });
  RefreshMainWindow();
}

void TRynMainForm::PlayStopClick() {
  // `paused` is the state before the click: the entry says "Off" when the pause is being lifted,
  // and the server is given the opposite of it.
  const bool paused = Server().IsPaused();
  LogCommand(PlayStop, "Button Stop ", paused ? "Off " : "On ", [this, paused] { Server().PauseAll(!paused); });
  RefreshMainWindow();
}

void TRynMainForm::SoundAuxClick() {
  const bool on = Server().AuxOn();
  LogCommand(SoundAux, "Button Sound Aux ", on ? "On " : "Off ", [this, on] { Server().SetAux(!on); });
  RefreshMainWindow();
}

void TRynMainForm::PauseClick() {
  // Unlike the logo and hold-all buttons, this one takes the new state from the button, which has
  // already toggled itself as a group of one. The tick sets the button from IsHeld again at the
  // next refresh.
  LogCommand(Pause, "Button Pause script ", "", [this] { Server().SetHold(Pause->Down()); });
}

void TRynMainForm::SwitchScriptClick() {
  LogCommand(SwitchScript, "Button Switch script ", "", [this] { listManager_->SwitchRunningList(); });
}

void TRynMainForm::Show1stClick() {
  LogCommand(Show1st, "Button Show 1st ", "", [this] { Server().ShowFirstFrame(); });
}

void TRynMainForm::SetTodayClick() {
  Server().CheckDayRollover();
  listManager_->ShiftDayBack();
  // Stays disabled until the tick or a refresh finds IsDayChanged() true again.
  SetToday->setEnabled(false);
}

void TRynMainForm::SoundStopClick() {
  Server().StopSound();
  RefreshMainWindow();
}

void TRynMainForm::SoundMutePlayClick() {
  Server().SetMute(0, !Server().IsMuted(0));
  RefreshMainWindow();
}

void TRynMainForm::SoundMute1Click() {
  Server().SetMute(1, !Server().IsMuted(1));
  RefreshMainWindow();
}

void TRynMainForm::SoundMute2Click() {
  Server().SetMute(2, !Server().IsMuted(2));
  RefreshMainWindow();
}

void TRynMainForm::SetVolumeFromBar(int channel, TATrackBar* bar, TALabel* label) {
  // The volume is read back from the server after it is set, so the label and the stored setting
  // hold the value the server really uses. The setting is the one ApplyStartupSettings restores at
  // the next start.
  Server().SetVolume(channel, 100 - bar->Position());
  const std::int32_t volume = Server().GetVolume(channel);
  label->SetCaption(std::to_string(volume));
  SoundVolume.SetItem(channel, volume);
}

void TRynMainForm::TrackVolPlayChange() { SetVolumeFromBar(0, TrackVolPlay, LabelVolPlay); }
void TRynMainForm::TrackVol1Change() { SetVolumeFromBar(1, TrackVol1, LabelVol1); }
void TRynMainForm::TrackVol2Change() { SetVolumeFromBar(2, TrackVol2, LabelVol2); }

void TRynMainForm::TrackLogoChange() {
  // Position 3 asks for 3 * 50 = 150, and what the server then reports is stored. A stored value
  // between two steps is lost only when the operator moves the bar, as a refresh changes no
  // setting.
  Server().SetLogoFade(TrackLogo->Position() * 50);
  LogoFadeDuration.SetInt(Server().LogoFade());
}

void TRynMainForm::TrackBackChange() {
  Server().SetBackFade(TrackBack->Position() * 20);
  BackFadeDuration.SetInt(Server().BackFade());
}

void TRynMainForm::ShowShoutClick() {
  if (filePane_) filePane_->SetCommandMode(true);
}

void TRynMainForm::CallSettingsClick() {
  if (settingsDialog_) ShowInFront(settingsDialog_);
}

void TRynMainForm::CallLogClick() {
  if (TLogForm* log = TLogForm::Current()) ShowInFront(log);
}

void TRynMainForm::ProsetsClick() { aClApp::Instance()->About(); }

void TRynMainForm::HelpClick() { AppHelp(aStrd()); }

bool TRynMainForm::StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Accepts only a full path to an existing regular file: a bare name is not searched for, and a
  // folder or device is refused. stat follows symbolic links, so a link to a program will do.
  struct stat st {};
  if (program.empty() || program[0] != '/' || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  TRunProgram run;  // handles released when it goes; the program runs on
  return run.StartProgram(program, arguments, false);
}

void TRynMainForm::IoSettingsClick() {
  const std::string program = IoSettingsProgram.Text().Str();
  // An empty setting gets a box that says where to enter the path; a path that is set but does not
  // work gets another one below, so the operator can tell the two apart.
  if (program.empty()) {
    AppMessageBox("No input-settings program is configured.\nPut its full path in the value \"IoSettingsProgram\" "
                  "of the key \"RynMainForm\".",
                  MessageText(mError), "!", aStrd());
    return;
  }
  if (!StartProgram(program, {}))
    AppMessageBox(aStrd("The input-settings program could not be started:\n" + program), MessageText(mError), "!",
                  aStrd());
}

void TRynMainForm::APanel7Resize() {
  // Fixed widths for the narrow columns; the name takes the rest.
  const int widths[] = {22, 52, 84, 84, 40, 24, 0, 22};
  // Both lists are laid out at every call, whichever header changed. That is cheap and keeps the
  // two in line.
  for (auto* header : {APanel7, APanel8}) {
    auto& labels = header == APanel7 ? GrLabel : Gr1Label;
    TADrawGrid* grid = header == APanel7 ? ListGrid : ListGrid1;
    const int scroll = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int fixed = 0;
    for (int w : widths) fixed += w;
    // BuildControls calls this before helper_ exists; the designed widths then count in full.
    const int scale = helper_ ? helper_->AppliedScale() : 100;
    const int total = header->width();
    int x = 0;
    for (int i = 0; i < 8; ++i) {
      // The fixed widths add up to 328. In a header of 680 at 100 percent with a scroll bar of 16,
      // the name gets 680 - 328 - 16 - 4 = 332, and never less than 40 however narrow the window.
      int w = i == 6 ? std::max(40, total - fixed * scale / 100 - scroll - 4) : widths[i] * scale / 100;
      // The last column takes what is really left, here 680 - 638 - 16 - 4 = 22, so pixels lost
      // when the scaled widths are rounded down end up in it and the row still ends beside the
      // scroll bar.
      if (i == 7) w = std::max(1, total - x - scroll - 4);
      labels[i]->setGeometry(x, 1, w, header->height() - 2);
      x += w;
    }
    const int line = grid->showGrid() ? 1 : 0;
    // A grid column's line is drawn in addition to its width, so one pixel comes off to keep the
    // cells under their header labels.
    for (int i = 1; i <= 6; ++i) grid->SetColWidth(i, labels[i]->width() - line);
    grid->SetColWidth(0, labels[0]->width() - 2);
    grid->SetColWidth(7, labels[7]->width() - line);
    // Comes after the widths, because it measures the texts against the columns just set.
    FitListFont(grid, labels);
  }
}

namespace {
// A text that must show whole in a room of width x height pixels.
struct FittedText {
  QString text;
  int width, height;
};

// `font`, or the largest smaller one in which every text fits its room.
QFont FontFitting(const QFont& font, const std::vector<FittedText>& texts) {
  auto fits = [&](const QFont& f) {
    const QFontMetrics fm(f);
    return std::all_of(texts.begin(), texts.end(), [&](const FittedText& t) {
      return fm.horizontalAdvance(t.text) <= t.width && fm.height() <= t.height;
    });
  };
  // The font is returned unchanged when it fits, and FitListFont relies on that equality to let
  // the grid inherit it.
  if (fits(font)) return font;
  QFont smaller = font;
  // Counts in whole pixels, starting from the size really in use, as the font may have been given
  // in points. From 12 pixels it tries 11 down to 6; if even 6 is too wide, 6 is used and the
  // texts are cut.
  for (int pixels = QFontInfo(font).pixelSize() - 1; pixels >= 6; --pixels) {
    smaller.setPixelSize(pixels);
    if (fits(smaller)) break;
  }
  return smaller;
}
}  // namespace

void TRynMainForm::FitListFont(TADrawGrid* grid, const std::array<TALabel*, 8>& labels) {
  // The widest texts of a typical row, by column, and whether the cell centres
  // them (else it draws them 4 pixels in); every cell keeps its right and
  // bottom lines.
  static const struct {
    int col;
    bool centred;
    std::vector<const char*> texts;
  } kWidest[] = {
      {ChnItemList::kColState, true, {"READY", "ERROR"}},
      {ChnItemList::kColStart, false, {"+0:00:00.00", "19:45:09.14"}},
      {ChnItemList::kColDuration, false, {"=0:00:00.00", "(0:00:00.00)", "+0:00:00.00"}},
      {ChnItemList::kColFade, true, {"10.0"}},
  };
  // The grid's line and one more pixel are taken off both ways: a row of 20 leaves 18 for the
  // text. Under a header of 84 the column is 83 wide, which leaves 83 - 1 - 1 - 4 = 77 for a text
  // that is not centred.
  const int line = grid->showGrid() ? 1 : 0;
  const int rowRoom = grid->verticalHeader()->defaultSectionSize() - line - 1;
  std::vector<FittedText> texts;
  for (const auto& column : kWidest)
    for (const char* text : column.texts)
      texts.push_back({text, grid->ColWidth(column.col) - line - 1 - (column.centred ? 0 : 4), rowRoom});
  // The window's font, made smaller only where columns narrowed by the scale
  // (or a large chosen font) would cut the times; inherited while it fits.
  // The headers are captions: drawn in the window's font, as its other captions.
  const QFont font = labels[0]->parentWidget()->font();
  const QFont fitted = FontFitting(font, texts);
  // An empty QFont clears the grid's own font, so it follows the window's again, later changes
  // included.
  grid->setFont(fitted == font ? QFont() : fitted);
  for (int i = 1; i <= 6; ++i) labels[i]->setFont(QFont());
}

void TRynMainForm::HandleGpiAction(int line) {
  // Polled events that arrive during the countdown after the start end here, unlogged.
  if (gpiCountdown_ != 0) return;
  const std::int32_t action = GPIActions.GetItem(line - 1);
  if (action == gpiNone || action == gpiOutput) return;
  // Opens an entry that the line after the switch closes, so the entries of the click handlers
  // called in between are nested in it.
  WriteLogTimed(Server().Now(), "GPI event ", aStrd(std::to_string(line)), " (");
  switch (action) {
    // The handlers are called as plain functions and not through the buttons, so HotKey stays
    // unset and no key rule applies to a GPI line.
    case gpiStartPrepared: BigTakeClick(); break;
    case gpiVideoInput1:
      // Both video actions switch the logo off before the input goes on air, which the buttons of
      // the same name do not do.
      Server().SetLogoOn(false);
      BackVideo1Click();
      break;
    case gpiDefaultPicture: BackDef1Click(); break;
    case gpiVideoInput2:
      Server().SetLogoOn(false);
      BackVideo2Click();
      break;
    case gpiLogoOnOff: ForeLogoClick(); break;
    case gpiPauseScript:
      // Only ever holds the list, where the Pause button toggles: a second event on the line
      // changes nothing, and the operator has to release it.
      Server().SetHold(true);
      Pause->SetDown(true);
      break;
    case gpiResetJpeg: board_->ResetOutputStandard(); break;
    default: break;
  }
  ::WriteLog(0, ")\n");
}

void TRynMainForm::FormCloseQuery() {
  // Runs once. closed_ is set before anything else, so a tick still on its way does nothing and
  // RequestClose has no further effect.
  if (closed_) return;
  closed_ = true;
  Timer1->stop();
  if (filePane_) filePane_->SaveCommands();
  // The calls to other programs end first, within a second: what they left
  // unsent or unanswered is said before the end, as the headless play-out
  // says it, and nothing calls through the messager once the program lets it go.
  Server().EndPeerCalls();
  ::WriteLog(0, " \n");
  WriteLogTimed(Server().Now(), "Program finished");
  // Flushed before the server stops, so the end of the day's entries is on disk early. What is
  // logged after this goes out when the log book itself is destroyed.
  if (TLogForm* log = TLogForm::Current()) log->FlushLog();
  Server().Stop();
  for (auto& line : gpi_) line.Close();
}

void TRynMainForm::RequestClose() {
  if (closed_) return;
  // From here BoxGate answers boxes without showing them and ShowQueuedBoxes leaves its loop, so
  // nothing new opens in the time until close() runs.
  quitting_ = true;
  queuedBoxes_.clear();
  DismissModalDialogs();
  // Closed from the loop that is left once the dismissed loops have returned.
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TRynMainForm::DismissModalDialogs() {
  // Rejecting a dialog ends the event loop it was opened with. Windows that are not modal, such as
  // the log book, are left alone.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
}

bool TRynMainForm::eventFilter(QObject* watched, QEvent* e) {
  // Only looks on and passes the event along. The layout changes the labels and columns inside the
  // header and not the header itself, so it does not set off another resize of it.
  if (e->type() == QEvent::Resize && (watched == APanel7 || watched == APanel8)) APanel7Resize();
  return QWidget::eventFilter(watched, e);
}

void TRynMainForm::closeEvent(QCloseEvent* e) {
  FormCloseQuery();
  e->accept();
  // The log book is a window of its own and would otherwise stay on the screen after the main
  // window has gone.
  if (TLogForm* log = TLogForm::Current()) log->hide();
}

// ---- the operator interface the engine and the framework call ----------------------------------

bool TRynMainForm::LogCategoryEnabled(std::int32_t category) { return LogCategoryEnabledUi(category); }

void TRynMainForm::WriteLog(std::int32_t category, const aStrd* parts, std::int32_t count) {
  // The category is checked here because AddText takes whatever it is given. Without a log book
  // the text is dropped.
  TLogForm* log = TLogForm::Current();
  if (log && log->CategoryEnabled(category)) log->AddText(parts, count);
}
