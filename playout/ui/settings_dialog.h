// The settings dialog: six pages of controls, each bound at start-up to a
// node of the main window's settings (or the log book's); a change is
// written into its node at once, and what the engine must see at once is
// handed on through the input and GPI callbacks or, for LTC, applied here.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/gui/form.h"
#include "framework/settings_tree.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TFormTimer;
class VantorInterface;

// The error colour of a GPI line that failed to open.
constexpr std::uint32_t kGpiErrorColour = 10526944;  // RGB 224, 160, 160

// Tenths of a second read from a pulse-length text: one fraction digit,
// further digits ignored, leading blanks skipped; 0 when none.
std::int32_t ParsePulseTenths(const std::string& text);

class TSetsForm : public QWidget {
 public:
  explicit TSetsForm(QWidget* parent = nullptr);
  ~TSetsForm() override;

  // ---- bindings ----
  // The board whose inputs and video standard the pages show (may be none).
  void SetBoard(VantorInterface* board) { board_ = board; }
  void BindLtc(aClEntry useLtc, aClEntry hours, aClEntry device, aClEntry level);
  void BindGpi(aClEntry actions, std::function<void()> callback, aClEntry activeState, aClEntry duration);
  void ShowGpiState(const std::array<bool, 8>& opened);
  void BindShowFirst(aClEntry node) { BindCheck(0, node); }
  void BindDisableLogotype(aClEntry node) { BindCheck(1, node); }
  void BindDisableTitles(aClEntry node) { BindCheck(2, node); }
  void BindDisableCrossfade(aClEntry node) { BindCheck(3, node); }
  void BindInputOnStart(aClEntry node) { BindCheck(4, node); }
  void BindSwitchDblClick(aClEntry node) { BindCheck(5, node); }
  void BindSwitchEditAlong(aClEntry node) { BindCheck(6, node); }
  void BindSwitchClearScreen(aClEntry node) { BindCheck(7, node); }
  void BindKeepLogo(aClEntry node) { BindCheck(8, node); }
  void BindNoMixer(aClEntry node) { BindCheck(9, node); }
  void BindNoPauseDblClick(aClEntry node) { BindCheck(10, node); }
  void BindMemory(aClEntry node);
  void BindInputs(aClEntry input1, aClEntry input2, aClEntry aux, VantorInterface* board,
                  std::function<void()> callback);
  void BindLog(aClEntry categories, aClEntry folder);

  // ---- showing ----
  void ShowInputs();
  void ShowLtc();
  void ShowLtcStatus();

  // ---- handlers ----
  void ButtonCloseClick();
  void ButtonHelpClick();
  void RadioGroup1Click(int line);
  void RadioActiveClick(int state);
  void EditActiveDurationExit();
  void CheckClick(int index);
  void GroupMemClick();
  void CheckInputClick(int input);
  void ComboVideoChange(int input);
  void ComboAudioChange(int input);
  void RadioAuxClick(int tag);
  void EnLogClick();
  void EnLog1Click();
  void LogsFolderButtonClick();
  void UseLtcClick();
  void EditLtcHoursExit();
  void ComboLtcDeviceDropDown();
  void ComboLtcDeviceChange();
  void EditLtcLevelChange();
  void EditLtcLevelExit();
  void Timer1Timer() { ShowLtcStatus(); }
  // The controls' own handlers.
  void RadioActive1Click() { RadioActiveClick(1); }
  void RadioActive2Click() { RadioActiveClick(0); }
  void ShowFirstClick() { CheckClick(0); }
  void DisLogotypeClick() { CheckClick(1); }
  void DisTitleServClick() { CheckClick(2); }
  void DisCrossFadeClick() { CheckClick(3); }
  void InputOnStartClick() { CheckClick(4); }
  void SwitchDblClickClick() { CheckClick(5); }
  void SwitchEditAlongClick() { CheckClick(6); }
  void SwitchClearScreenClick() { CheckClick(7); }
  void KeepLogoClick() { CheckClick(8); }
  void NoMixerClick() { CheckClick(9); }
  void NoPauseDblClickClick() { CheckClick(10); }
  void CheckInput1Click() { CheckInputClick(0); }
  void CheckInput2Click() { CheckInputClick(1); }
  void ComboVideo1Change() { ComboVideoChange(0); }
  void ComboVideo2Change() { ComboVideoChange(1); }
  void ComboAudio1Change() { ComboAudioChange(0); }
  void ComboAudio2Change() { ComboAudioChange(1); }

  // ---- controls ----
  QTabWidget* Pages = nullptr;
  QPushButton *ButtonClose = nullptr, *ButtonHelp = nullptr;
  std::array<QGroupBox*, 8> RadioGroup{};
  std::array<QButtonGroup*, 8> RadioItems{};
  QRadioButton *RadioActive1 = nullptr, *RadioActive2 = nullptr;
  QLineEdit* EditActiveDuration = nullptr;
  std::array<QCheckBox*, 11> Checks{};  // ShowFirst, DisLogotype, ... NoPauseDblClick
  QGroupBox* GroupMem = nullptr;
  std::array<QRadioButton*, 7> MemItems{};  // 64 .. 8 MB, and a stored value none of them names
  std::array<QCheckBox*, 2> CheckInput{};
  std::array<QComboBox*, 2> ComboVideo{}, ComboAudio{};
  std::array<QRadioButton*, 3> RadioAux{};
  QCheckBox *EnLog = nullptr, *EnLog1 = nullptr;
  QPushButton* LogsFolderButton = nullptr;
  QLabel *LogsLabel = nullptr, *LtcStatusLabel = nullptr;
  QCheckBox* UseLtc = nullptr;
  QLineEdit *EditLtcHours = nullptr, *EditLtcLevel = nullptr;
  QComboBox* ComboLtcDevice = nullptr;
  TFormTimer* Timer1 = nullptr;
  QFileDialog* SaveLogFile = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // Its pages and buttons laid out to its size.
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildControls();
  void BindCheck(int index, aClEntry node);

  std::unique_ptr<aForm> helper_;
  aClEntry gpiActions_, gpiActive_, gpiDuration_;
  aClEntry useLtc_, ltcHours_, ltcDevice_, ltcLevel_;
  std::array<aClEntry, 11> checks_{};
  aClEntry memory_;
  std::array<aClEntry, 2> inputs_{};
  aClEntry aux_;
  aClEntry logSwitches_, logFolder_;
  VantorInterface* board_ = nullptr;
  std::function<void()> inputCallback_, gpiCallback_;
  bool showing_ = false;  // set while controls are filled from the settings
};
