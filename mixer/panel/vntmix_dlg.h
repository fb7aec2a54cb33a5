// The mixer panel: one destination of a mixer device as up to 20 columns of
// controls (volume, balance, mute or source selection), tool and state
// buttons on the left, a status bar below. The panel is also the model.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>

#include "mixer/model/mixer_model.h"
#include "mixer/panel/buttons.h"
#include "mixer/panel/modeless.h"

namespace vantor::mixer {

// The application's COM lock: while it is above zero the panel only hides
// when asked to close.
void AppLock();
void AppUnlock();
int AppLockCount();

class CVntMixDlg : public CModelessMain, public CMixerModel {
 public:
  explicit CVntMixDlg(std::string registryRoot);
  ~CVntMixDlg() override;

  // Creates the window; true when it exists and the mixer opened.
  bool CreatePanel();
  void RefreshPanel(bool initial);
  bool CanClose();
  void OnStateChanged() override;
  void ResizeToColumns();

  // A control of the shown lines by its mixer control id.
  struct Found {
    int column;
    std::size_t line;
    const MIXERCONTROLA* control;
  };
  std::optional<Found> FindControl(DWORD controlId);
  int FindVisibleLine(DWORD lineId);

  int destinationKind = 0;  // 0 playback, 1 recording, 2 other
  HICON thumbIcon = nullptr;
  std::array<CHoverButton, 20> selectBoxes;
  bool hidden = false;
  std::array<CIconButton, 7> toolButtons;
  std::array<CIconButton, 8> stateButtons;
  HWND columnTooltip = nullptr;
  int visibleColumns = 0;
  bool selectMode = false;
  HICON panelIcon = nullptr;

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override;
  bool OnUpdateCommand(UINT id, bool& checked) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  BOOL OnInitDialog();
  void OnContextMenu(int x, int y);
  bool OnCommand(UINT id);
  void ApplyOnTop();
  void SetStateTooltips();
  void SetupDestination(const LineRecord& line, const ControlList& controls);
  void SetupColumnFrame(int j);
  void SetupColumnControls(int j, const LineRecord& line, const ControlList& controls);
  void HideColumn(int j);
  void SetColumnTip(int id, const std::string& text);

  // Control values (volume, balance, switches, source selection).
  void SetupVolume(int column, const LineRecord& line, const MIXERCONTROLA& control);
  void SetupMute(int column, const LineRecord& line, const MIXERCONTROLA& control);
  void SetupSelect(const MIXERCONTROLA& control);
  void ShowVolume(int column, const MIXERCONTROLA& control, DWORD value, bool stereo);
  void SetSelectIcons(CHoverButton& box, DWORD type);
  bool OnScroll(UINT msg, HWND control);
  // A volume from a slider position (0 loudest) or from decibels, with the
  // balance outside the dead zone.
  void SetVolumePercent(int column, std::size_t line, const MIXERCONTROLA& control, int position, int balance,
                        int deadZone);
  void SetVolumeDecibels(int column, std::size_t line, const MIXERCONTROLA& control, int decibels, int balance,
                         int deadZone);
  void WriteVolume(int column, std::size_t line, const MIXERCONTROLA& control, DWORD u, int balance, int deadZone,
                   bool decibels);
  void SetSwitch(const MIXERCONTROLA& control, LONG state);
  void OnSelectBox(int i);
  void SelectSource(int i, const MIXERCONTROLA& control);
  void ToggleSource(int i, const MIXERCONTROLA& control);
  void ChooseSource(int i, const MIXERCONTROLA& control, bool toggle);
  bool OnControlChange(DWORD controlId);
  void UpdateMute(int column, std::size_t line, const MIXERCONTROLA& control);
  void UpdateVolume(int column, std::size_t line, const MIXERCONTROLA& control);
  void UpdateSelect(const MIXERCONTROLA& control);
  void UpdateSelectItems(const MIXERCONTROLA& control, const std::vector<LONG>& values,
                         const std::vector<MIXERCONTROLDETAILS_LISTTEXTA>& texts, bool setup);
  bool ReadValues(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values);
  bool WriteValues(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values);
  bool Details(const MIXERCONTROLA& control, DWORD channels, DWORD items, std::vector<LONG>& values, bool write);
  bool ReadTexts(const MIXERCONTROLA& control, std::vector<MIXERCONTROLDETAILS_LISTTEXTA>& texts);
  INT_PTR OnCustomDraw(NMHDR* hdr);

  std::set<int> columnTools_;  // controls the column tooltip has a tool for

  HWND Item(int id) const { return GetDlgItem(Handle(), id); }
  LRESULT SendItem(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return SendDlgItemMessageA(Handle(), id, msg, wp, lp);
  }
};

}  // namespace vantor::mixer
