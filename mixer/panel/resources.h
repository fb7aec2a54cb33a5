// The panel's resources: control and command numbers, the panel's dialog
// template, its strings, context menu and icons, registered for the panel's
// module handle.
#pragma once

#include "platform/gui/resource.h"

namespace vantor::mixer {

// The module the panel's resources are registered for.
HINSTANCE PanelInstance();
// Registers the templates, strings, menu and icons (once per process).
void RegisterPanelResources();
// The templates of the four mixer dialogs (dialogs.cpp).
void RegisterDialogResources();

namespace ids {
inline constexpr int kPanelTemplate = 154;
inline constexpr int kContextMenu = 110;
inline constexpr int kPanelIcon = 128;
inline constexpr int kThumbIcon = 159;

inline constexpr int kAboutString = 101;
inline constexpr int kNoMixerString = 128;
inline constexpr int kReadyString = 0xE001;

// Column i's controls are these plus i.
inline constexpr int kVolumeSlider = 1100;
inline constexpr int kBalanceSlider = 1200;
inline constexpr int kSelectBox = 1300;
inline constexpr int kGroupBox = 1400;
inline constexpr int kBalanceEdit = 1500;
inline constexpr int kBalanceSpin = 1600;
inline constexpr int kVolumeEdit = 1700;
inline constexpr int kVolumeSpin = 1800;
inline constexpr int kUnitLabel = 1900;

// Commands.
inline constexpr int kSaveState = 402;
inline constexpr int kSettings = 415;
inline constexpr int kDevices = 416;
inline constexpr int kPlayRecord = 417;
inline constexpr int kDecibels = 420;
inline constexpr int kOnTop = 421;
inline constexpr int kNoAction = 408;
inline constexpr int kStateFirst = 900;  // 900 record, 901 playback, 902..907 custom
inline constexpr int kDeviceFirst = 500;  // 500..530
inline constexpr int kDeviceLast = 530;
inline constexpr int kAbout = 40003;
inline constexpr int kSysAbout = 16;
inline constexpr int kHelp = 57670;
inline constexpr int kExit = 57665;
inline constexpr int kIndicatorDestination = 59144;
inline constexpr int kIndicatorState = 59143;
inline constexpr int kStatusBar = 0xE801;
inline constexpr UINT kApplyOnTop = 0x464;  // WM_USER + 100

inline constexpr int kDevicesTemplate = 104;
inline constexpr int kSaveStateTemplate = 150;
inline constexpr int kSettingsTemplate = 155;
inline constexpr int kAboutTemplate = 100;
}  // namespace ids

}  // namespace vantor::mixer
