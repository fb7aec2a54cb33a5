// The main playout window: the owner of everything play-out needs at run
// time (the board object, the eight GPI lines, the six time displays, the LTC
// source, the channel server, the play-list manager and the settings tree
// "Settings"), the start hook that brings the system up in a fixed order on
// the first show, the 100 ms timer that drives play-out, the operator's
// buttons, track bars and hot keys, the GPI actions and the close query.
// GUI thread only.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/draw_grid.h"
#include "framework/gui/form.h"
#include "framework/gui/label.h"
#include "framework/gui/operator_services.h"
#include "framework/gui/panel.h"
#include "framework/gui/track_bar.h"
#include "framework/only_one.h"
#include "framework/settings_tree.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/board/gpi_lines.h"
#include "playout/engine/channel/server.h"
#include "playout/engine/time/ltc_source.h"
#include "playout/engine/time/timecode_display.h"
#include "playout/ui/paint_box.h"

class TFormTimer;
class QFileDialog;
namespace vantor::titleserver {
class TitleServer;
}
class RynListManager;
class TSetsForm;

// Action of one GPI line, an element of "GPIActions".
enum GpiActionCode : std::int32_t {
  gpiNone = 0,
  gpiStartPrepared = 1,
  gpiVideoInput1 = 2,
  gpiDefaultPicture = 3,
  gpiVideoInput2 = 4,
  gpiLogoOnOff = 5,
  gpiPauseScript = 6,
  gpiResetJpeg = 7,
  gpiOutput = 100,
};

// A button of the main window whose OnClick knows whether its key pressed it:
// HotKey is set while OnClick runs for the key; a handler that clears it
// leaves the key to the other controls (Enter to a cell editor).
class TRynButton : public TAStateButton {
  Q_OBJECT

 public:
  using TAStateButton::TAStateButton;
  bool HotKey = false;
  std::intptr_t WindowlessMessage(std::uint32_t message, std::intptr_t key, std::intptr_t mods) override;
  // The operator's click, as a mouse click gives it.
  void ClickNow() { Click(); }
};

// What the file pane offers the main window (the file pane itself comes with
// the file pages; until one is set the main window has none).
class aFilePane {
 public:
  virtual ~aFilePane() = default;
  virtual void Init() = 0;
  virtual void SaveCommands() = 0;
  virtual void ScriptsChanged() = 0;
  virtual void SetCommandMode(bool on) = 0;
  virtual void UpdateGpiCommandButtons() = 0;
};

class TRynMainForm : public QWidget, public aOperatorInterface {
  Q_OBJECT

 public:
  // The window's inside as designed, file pane included: with a window
  // manager's frame it fits a 1280 x 1024 screen at 100 %.
  static constexpr int kDesignWidth = 1264, kDesignHeight = 940;
  // server: the channel server (none: the program's own; tests give one that
  // notes its calls).
  explicit TRynMainForm(QWidget* owner = nullptr, std::unique_ptr<ChnServer> server = nullptr);
  ~TRynMainForm() override;

  static TRynMainForm* Current();

  // ---- start-up ----
  void ApplyStartupSettings();
  void SetUpGpiLines();
  bool OpenGpiLine(int index);
  void InputSettingsChanged();
  // Starts the title server inside the program (titles on); false, logged,
  // when it cannot start.
  bool StartTitleServer();
  bool TitleServerRunning() const { return titleServer_ != nullptr; }
  void PulseGpiOutput(std::int32_t line) override;

  // ---- refresh ----
  void RefreshMainWindow();
  void UpdateTimeDisplays();
  void RedrawRunningRows();

  // ---- timer and handlers ----
  void Timer1Timer();
  void BigTakeClick();
  void BackDef1Click();
  void BackDef2Click();
  void BackVideo1Click();
  void BackVideo2Click();
  void ResetJpegClick();
  void SoundAuxClick();
  void ForeClearClick();
  void ForeLogoClick();
  void PlayStopClick();
  void PauseClick();
  void SwitchScriptClick();
  void Show1stClick();
  void SetTodayClick();
  void SoundStopClick();
  void SoundMute1Click();
  void SoundMute2Click();
  void SoundMutePlayClick();
  void ShowShoutClick();
  void CallSettingsClick();
  void CallLogClick();
  void ProsetsClick();
  void HelpClick();
  void IoSettingsClick();
  void TrackVol1Change();
  void TrackVol2Change();
  void TrackVolPlayChange();
  void TrackLogoChange();
  void TrackBackChange();
  void APanel7Resize();
  void HandleGpiAction(int line);
  // Runs once; the window always closes.
  void FormCloseQuery();
  // The close a signal asks for, whatever box is open: open dialogs and boxes
  // are dismissed, no new box shows, and the window closes once their loops
  // have unwound. Runs the close once, however often it is asked.
  void RequestClose();
  // Dismisses every open modal dialog and box of the application.
  static void DismissModalDialogs();
  // Starts an outside program from its absolute path and arguments, with no
  // shell and no search path; neither waits for it nor keeps its handles.
  static bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

  // ---- seams for the windows of the next steps ----
  void SetSettingsDialog(TSetsForm* dialog);
  void SetFilePane(aFilePane* pane);
  TSetsForm* SettingsDialog() const { return settingsDialog_; }
  aFilePane* FilePane() const { return filePane_; }

  // ---- aOperatorInterface ----
  bool LogCategoryEnabled(std::int32_t category) override;
  void WriteLog(std::int32_t category, const aStrd* parts, std::int32_t count) override;
  TImageList* ImageList1() override { return imageList1_.get(); }

  // ---- state ----
  ChnServer& Server() { return *rynServer_->GetServer(); }
  RynListManager& Lists() { return *listManager_; }
  VantorInterface& Board() { return *board_; }
  GPIWait& Gpi(int index) { return gpi_[index]; }
  aForm& Helper() { return *helper_; }
  std::int32_t GpiFailureMask() const { return gpiFailures_; }
  std::int32_t GpiCountdown() const { return gpiCountdown_; }
  bool QuitRequested() const { return board_ && board_->QuitRequested(); }
  int QuitCode() const { return board_ ? board_->QuitCode() : 0; }
  // Tests count the runs of the GPI set-up.
  int gpiSetUpRuns = 0;
  // The tick count the timer reads (tests step it).
  std::function<std::uint32_t()> TickSource;
  // The title server started from now on waits at its busy moment for a load
  // still going, as a play-out stepping its board as fast as it can needs
  // (tests that step the board): its titles are ready at the same tick on
  // any machine. Otherwise the ticks never wait for a load.
  bool TitleLoadsInStep = false;

  // The settings: "Settings" and its 39 values, in creation order.
  aClEntry Settings, Logotip, AnimatedLogotip, Pictures, Movies, Titles, Sounds, Scripts, ViewModes, GPIActions,
      GPIActiveState, GPIDuration, UseLTC, LTCHours, LTCDevice, LTCLevel, CustomCommands, ShowFirstFrame,
      DisableLogotype, DisableTitles, DisableCrossfade, Input1OnStart, ActiveByDblClick, MoveEditToActive,
      ClearWhenSwitch, KeepDefaultLogo, NoMixerOnStart, UnpauseWaitTime, InsertMode, KeepStartLineVisible,
      AllocateMemory, DefaultPicture1, DefaultPicture2, SoundVolume, SoundMute, Input1, Input2, AuxInput,
      LogoFadeDuration, BackFadeDuration;
  // Outside the "Settings" key: the input-settings program (absolute path).
  aClEntry IoSettingsProgram;

  // ---- controls ----
  TAPanel *TopPanel = nullptr, *ListColumn = nullptr, *ControlColumn = nullptr, *ListsPanel = nullptr;
  TAPanel *APanel7 = nullptr, *APanel8 = nullptr, *List0Panel = nullptr, *List1Panel = nullptr;
  TPaintBox *TimeBox = nullptr, *BlockTimeBox = nullptr, *VideoTimeBox = nullptr, *FilmTimeBox = nullptr,
            *TitleTimeBox = nullptr, *LogoTimeBox = nullptr;
  TRynButton *BigTake = nullptr, *BackDef1 = nullptr, *BackDef2 = nullptr, *BackVideo1 = nullptr,
             *BackVideo2 = nullptr, *ResetJpeg = nullptr, *SoundAux = nullptr, *ForeClear = nullptr,
             *ForeLogo = nullptr, *PlayStop = nullptr, *Pause = nullptr, *SwitchScript = nullptr, *Show1st = nullptr,
             *SetToday = nullptr, *SoundStop = nullptr, *SoundMute1 = nullptr, *SoundMute2 = nullptr,
             *SoundMutePlay = nullptr, *ShowShout = nullptr, *CallSettings = nullptr, *CallLog = nullptr,
             *Prosets = nullptr, *Help = nullptr, *IoSettings = nullptr;
  // The list column.
  TRynButton *SetInsert = nullptr, *SetReplace = nullptr, *SetLockRun = nullptr, *DeleteItem = nullptr,
             *EraseList = nullptr, *SaveList = nullptr, *LoadList = nullptr, *ItemWaitOperator = nullptr,
             *ItemWaitTime = nullptr, *ItemWaitFollow = nullptr, *ItemPause = nullptr, *ItemVideo1 = nullptr,
             *ItemVideo2 = nullptr, *ItemDef1 = nullptr, *ItemDef2 = nullptr, *ItemLogoOn = nullptr,
             *ItemLogoOff = nullptr, *ItemSoundOff = nullptr, *ItemTitleOff = nullptr, *ItemAuxOn = nullptr,
             *ItemAuxOff = nullptr, *ItemWaitFinish = nullptr;
  TALabel *VideoLabel = nullptr, *FilmLabel = nullptr, *TitleLabel = nullptr, *LogoLabel = nullptr,
          *LabelVolPlay = nullptr, *LabelVol1 = nullptr, *LabelVol2 = nullptr, *ClockCaption = nullptr,
          *BlockCaption = nullptr;
  std::array<TALabel*, 8> GrLabel{}, Gr1Label{};
  TATrackBar *TrackVolPlay = nullptr, *TrackVol1 = nullptr, *TrackVol2 = nullptr, *TrackLogo = nullptr,
             *TrackBack = nullptr;
  TADrawGrid *ListGrid = nullptr, *ListGrid1 = nullptr;
  TFormTimer* Timer1 = nullptr;
  QFileDialog* SaveFile = nullptr;

  // One logged operator command: the entry, the action, the closing text.
  void LogCommand(TRynButton* button, const char* text, const char* state, const std::function<void()>& action);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildControls();
  void CreateSettings();
  void MoveMisplacedSettings();
  // Gives a list and its header labels a font in which their texts fit.
  void FitListFont(TADrawGrid* grid, const std::array<TALabel*, 8>& labels);
  void SetVolumeFromBar(int channel, TATrackBar* bar, TALabel* label);
  void RefreshSlotDisplay(aTimecodeDisplay& display, const ChnPlayItem& item, bool fixedColours);
  std::uint32_t TickCount() const;
  static void FirstShow(void* user);
  // In front of every box: one box per fault, boxes raised in the tick or in
  // an operator command shown after it, none once the program is closing.
  static bool BoxGate(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons, int& answer);
  void ShowQueuedBoxes();

  std::unique_ptr<TOnlyOne> onlyOne_;
  std::unique_ptr<aForm> helper_;
  std::unique_ptr<VantorInterface> board_;
  std::array<GPIWait, 8> gpi_;
  std::array<aTimecodeDisplay, 6> displays_;  // clock, block, video, clip, title, logo
  std::unique_ptr<TLTCServer> ltc_;
  // The title server plays titles on this process's board (the board is one
  // per process), ticked with the channel; none while titles are off.
  std::unique_ptr<vantor::titleserver::TitleServer> titleServer_;
  std::unique_ptr<RynServer> rynServer_;
  std::unique_ptr<RynListManager> listManager_;
  aFilePane* filePane_ = nullptr;
  std::unique_ptr<TImageList> imageList1_;
  TSetsForm* settingsDialog_ = nullptr;

  std::int32_t lastChange_ = -1;
  std::int32_t gpiFailures_ = 0;
  std::int32_t gpiCountdown_ = 5;
  bool inTimer_ = false;
  bool closed_ = false;
  bool quitting_ = false;

  struct Box {
    std::string text, caption, type, buttons;
    bool operator==(const Box&) const = default;
  };
  int deferBoxes_ = 0;               // inside the tick or an operator command
  std::deque<Box> queuedBoxes_;      // raised there, shown after it
  std::vector<Box> openBoxes_;       // shown now
  bool showingQueued_ = false;
};

// Registers the main window's messages ("Error", "FailedGPI").
void RegisterMainWindowMessages();
