// The settings dialog: its template (shown through the dialog layer and
// carried as the DIALOG resource), its procedure and its placement.
#pragma once

#include <iterator>

#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"

inline constexpr int kAlphaReplaceDialogId = 1000;
inline constexpr int kFirstModeRadio = 1001;  // radio of mode m: 1001 + m
inline constexpr int kLastModeRadio = 1006;
inline constexpr char kDialogFont[] = "Helv";
inline constexpr WORD kDialogFontPoints = 8;

inline constexpr DWORD kRadioStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
inline constexpr DWORD kPushStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The prompt has room for three lines and the radios for their texts: a font wider than the
// template's first one ("Helv") wraps the prompt onto a third line.
inline constexpr DialogItemTemplate kAlphaReplaceItems[] = {
    {-1, "STATIC", "Select Image B component which will be Alpha component of Image A.",
     WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 5, 118, 27},
    {1001, "BUTTON", "Blue", kRadioStyle | WS_GROUP | WS_TABSTOP, 14, 35, 42, 10},
    {1002, "BUTTON", "Green", kRadioStyle, 14, 46, 42, 10},
    {1003, "BUTTON", "Red", kRadioStyle, 14, 57, 42, 10},
    {1004, "BUTTON", "Alpha", kRadioStyle, 60, 35, 66, 10},
    {1005, "BUTTON", "Not Alpha", kRadioStyle, 60, 46, 66, 10},
    {1006, "BUTTON", "Luminance (Y)", kRadioStyle, 60, 57, 66, 10},
    {IDOK, "BUTTON", "OK", kPushStyle | WS_GROUP | BS_DEFPUSHBUTTON, 14, 75, 45, 14},
    {IDCANCEL, "BUTTON", "Cancel", kPushStyle, 64, 75, 45, 14},
};

inline constexpr DialogTemplate kAlphaReplaceDialog = {"Alpha Replace",
                                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                                       0,
                                                       0,
                                                       132,
                                                       94,
                                                       kAlphaReplaceItems,
                                                       static_cast<int>(std::size(kAlphaReplaceItems))};

INT_PTR AlphaReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the dialog, keeping its size and z-order, across the middle of its
// owner's client area (the screen's without an owner) and a third of the way down.
void CentreDialog(HWND dialog);
