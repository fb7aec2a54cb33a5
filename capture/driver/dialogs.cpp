// The Video Source and Video Format dialogs. Changes reach the board at once
// so that a running preview shows them; Cancel sends the start values back.
#include "capture/driver/dialogs.h"

#include <algorithm>

#include "capture/driver/config.h"
#include "capture/grab/grab_library.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resource.h"

namespace vantor::capture {

using namespace vantor::grab;

namespace {

// The shared child styles leave out WS_GROUP, and no item in the tables below adds it. Which radio
// button is checked is set by id range in RefreshSource, so the input and standard sets stay
// independent there.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kBar = kChild | SBS_HORZ | WS_TABSTOP;
constexpr DWORD kBox = kChild | WS_BORDER | WS_TABSTOP;
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON | WS_TABSTOP;

// ---- templates -----------------------------------------------------------------

constexpr DialogItemTemplate kSourceItems[] = {
    {-1, "STATIC", "&Hue:", kChild, 5, 8, 36, 8},
    {310, "SCROLLBAR", "", kBar, 44, 6, 110, 10},
    {320, "EDIT", "", kBox, 158, 5, 30, 12},
    {-1, "STATIC", "&Sat:", kChild, 5, 24, 36, 8},
    {311, "SCROLLBAR", "", kBar, 44, 22, 110, 10},
    {321, "EDIT", "", kBox, 158, 21, 30, 12},
    {-1, "STATIC", "&Bright:", kChild, 5, 40, 36, 8},
    {312, "SCROLLBAR", "", kBar, 44, 38, 110, 10},
    {322, "EDIT", "", kBox, 158, 37, 30, 12},
    {-1, "STATIC", "&Contrast:", kChild, 5, 56, 36, 8},
    {313, "SCROLLBAR", "", kBar, 44, 54, 110, 10},
    {323, "EDIT", "", kBox, 158, 53, 30, 12},
    {301, "BUTTON", "Input", kChild | BS_GROUPBOX, 5, 72, 88, 60},
    {346, "BUTTON", "&Composite", kRadio, 12, 84, 76, 10},
    {345, "BUTTON", "&S-Video", kRadio, 12, 98, 76, 10},
    {347, "BUTTON", "&Tuner", kRadio, 12, 112, 76, 10},
    {319, "BUTTON", "Standard", kChild | BS_GROUPBOX, 100, 72, 88, 60},
    {342, "BUTTON", "&NTSC ", kRadio, 107, 84, 76, 10},
    {341, "BUTTON", "&PAL ", kRadio, 107, 98, 76, 10},
    {340, "BUTTON", "SECAM", kRadio, 107, 112, 76, 10},
    {370, "BUTTON", "&Default", kChild | BS_PUSHBUTTON | WS_TABSTOP, 5, 142, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 80, 142, 50, 14},
    {IDOK, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 138, 142, 50, 14},
};
// The item count comes from the array itself, so adding or removing a control cannot leave it out
// of step.
constexpr DialogTemplate kSourceTemplate = {"Video Source", kDialogStyle, 0, 0, 193, 163, kSourceItems,
                                            static_cast<int>(std::size(kSourceItems))};

// Both Fields (349) starts disabled, and UpdateSizeDisplay enables it once the chosen size is
// known to allow it. The format list (201) has no command handler of its own, as its selection is
// read only on OK.
constexpr DialogItemTemplate kFormatItems[] = {
    {-1, "BUTTON", "Image Dimensions", kChild | BS_GROUPBOX, 5, 4, 205, 66},
    {206, "COMBOBOX", "", kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 12, 16, 110, 100},
    {205, "BUTTON", "1/&8", kChild | BS_PUSHBUTTON | WS_TABSTOP, 12, 34, 40, 14},
    {204, "BUTTON", "1/&4", kChild | BS_PUSHBUTTON | WS_TABSTOP, 58, 34, 40, 14},
    {203, "BUTTON", "1/&2", kChild | BS_PUSHBUTTON | WS_TABSTOP, 104, 34, 40, 14},
    {202, "BUTTON", "&Full", kChild | BS_PUSHBUTTON | WS_TABSTOP, 150, 34, 40, 14},
    {349, "BUTTON", " Both Fields", kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED, 12, 54, 80, 10},
    {-1, "BUTTON", "Image Format", kChild | BS_GROUPBOX, 5, 72, 205, 58},
    {-1, "STATIC", "&Image Format:", kChild, 12, 86, 52, 8},
    {201, "COMBOBOX", "", kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 68, 84, 120, 100},
    {371, "BUTTON", "UYVY Vertical Flip", kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 12, 104, 100, 10},
    {-1, "STATIC", "&Jpeg Q:", kChild, 5, 136, 56, 8},
    {102, "SCROLLBAR", "", kBar, 62, 134, 100, 10},
    {101, "EDIT", "", kBox, 168, 133, 40, 12},
    {-1, "STATIC", "&Jpeg Low Q:", kChild, 5, 151, 56, 8},
    {103, "SCROLLBAR", "", kBar, 62, 149, 100, 10},
    {104, "EDIT", "", kBox, 168, 148, 40, 12},
    {-1, "STATIC", "&Data Rate Kb/s", kChild, 5, 166, 56, 8},
    {105, "SCROLLBAR", "", kBar, 62, 164, 100, 10},
    {106, "EDIT", "", kBox, 168, 163, 40, 12},
    {IDOK, "BUTTON", "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 180, 50, 14},
    {IDCANCEL, "BUTTON", "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 158, 180, 50, 14},
};
constexpr DialogTemplate kFormatTemplate = {"Video Format", kDialogStyle, 0, 0, 215, 198, kFormatItems,
                                            static_cast<int>(std::size(kFormatItems))};

// Set by RegisterDialogs and used by both dialog openers, so registration has to come first.
HINSTANCE g_dialogModule = nullptr;

// ---- Video Source state --------------------------------------------------------
LONG wVideoStandard = 0, wVideoCableFormat = 0, iHue = 0, iSat = 0, iBrightness = 0, iContrast = 0;
// Working copies that the controls edit, while the variables above keep the values found at
// opening. Prefilter, auto gain and gain have no such second copy: their gw globals stay untouched
// until OK, so Cancel can read the old values from there.
LONG wTmpVideoStandard = 0, wTmpVideoCableFormat = 0, iTmpHue = 0, iTmpSat = 0, iTmpBrightness = 0,
     iTmpContrast = 0, wtmpPrefilter = 0, wtmpAutoGainEnable = 0, wtmpGain = 0;

// ---- Video Format state --------------------------------------------------------
LONG wTmpSizeIndex = 0, wtmpBoth_fields = 0, wtmpUYVY_VFlip = 0;
// The first three are edited live; the s_ ones are read once at opening and sent back on Cancel.
LONG q = 0, low_q = 0, data_rate = 0, s_q = 0, s_low_q = 0, s_data_rate = 0;

// The lower bound is applied last, so it wins if the two bounds ever cross.
LONG ClampTo(LONG v, LONG lo, LONG hi) { return std::max(lo, std::min(v, hi)); }

// The new value of a scroll bar for one scroll code.
LONG Step(WPARAM wParam, LONG value, LONG page) {
  // The low word of wParam is the scroll code and the high word the thumb position. The result may
  // lie outside the range by up to a page, so each caller clamps it.
  switch (LOWORD(wParam)) {
    case SB_LINEUP: return value - 1;
    case SB_LINEDOWN: return value + 1;
    case SB_PAGEUP: return value - page;
    case SB_PAGEDOWN: return value + page;
    // The position is a 16-bit value and the cast restores its sign: 0xFFF6 becomes -10 rather
    // than 65526. The largest fixed limit used here, 32000 for the data rate, still fits below
    // 32767.
    case SB_THUMBTRACK: return static_cast<SHORT>(HIWORD(wParam));
    // Codes such as SB_ENDSCROLL carry no movement of their own, so the value stays as the last
    // tracking step left it.
    default: return value;
  }
}

// Keeps bar and number box in step and hands the value back, so a caller can store and show it in
// one expression. The TRUE for SetDlgItemInt prints negative values with a minus sign.
LONG ShowScrolled(HWND dialog, HWND bar, LONG value, int box) {
  SetScrollPos(bar, SB_CTL, value, TRUE);
  SetDlgItemInt(dialog, box, static_cast<UINT>(value), TRUE);
  return value;
}

// A number typed into a box, read unsigned.
LONG BoxNumber(HWND dialog, int id) {
  BOOL ok = FALSE;
  // The ok flag is not consulted: GetDlgItemInt returns 0 when it can't read a number, so an empty
  // box counts as 0 and the caller's clamp then moves it into range.
  const UINT v = GetDlgItemInt(dialog, id, &ok, FALSE);
  // Capping before the cast keeps large input positive. Typing 3000000000 gives 2147483647, which
  // the caller clamps to the maximum; uncapped, it would turn negative and land on the minimum.
  return static_cast<LONG>(std::min<UINT>(v, 0x7FFFFFFFu));
}

}  // namespace

// The setting number indexes the GRAB_Mins and GRAB_Maxs tables, the same limits SetScrollRangeM
// gives the bar. A page click moves by 30, so 100 becomes 130 unless the maximum is lower.
LONG ColorProcessScroll(HWND dialog, WPARAM wParam, HWND bar, LONG value, int box, int setting) {
  return ShowScrolled(dialog, bar, ClampTo(Step(wParam, value, 30), GRAB_Mins[setting], GRAB_Maxs[setting]), box);
}

// Same path as the colour bars, but with a page of 1, so a page click moves no further than an
// arrow click.
LONG GainProcessScroll(HWND dialog, WPARAM wParam, HWND bar, LONG value, int box, int setting) {
  return ShowScrolled(dialog, bar, ClampTo(Step(wParam, value, 1), GRAB_Mins[setting], GRAB_Maxs[setting]), box);
}

// Takes its limits from the caller instead of the settings tables, since quality and data rate
// have fixed ranges. These must match the ranges RefreshFormat sets on the bars.
LONG JPEGProcessScroll(HWND dialog, WPARAM wParam, HWND bar, LONG value, int box, LONG minimum, LONG maximum) {
  return ShowScrolled(dialog, bar, ClampTo(Step(wParam, value, 1), minimum, maximum), box);
}

void SetScrollRangeM(HWND bar, int setting, BOOL redraw) {
  SetScrollRange(bar, SB_CTL, GRAB_Mins[setting], GRAB_Maxs[setting], redraw);
}

// Strings go in by table order, so a list position is also a table index, which
// ConfigGetComboBoxValue and the size handler rely on; a sorted list style would break that. If no
// id matches, entry 0 is selected, and if several match, the last one is.
int ConfigLoadComboBox(HWND dialog, int id, const tag_combobox_entry* table, int count, DWORD current) {
  SendDlgItemMessageA(dialog, id, CB_RESETCONTENT, 0, 0);
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(table[i].text));
    if (table[i].id == current) selected = i;
  }
  SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return selected;
}

DWORD ConfigGetComboBoxValue(HWND dialog, int id, const tag_combobox_entry* table, int count) {
  LRESULT i = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when nothing is selected. That case, or a position beyond
  // the table, falls back to the first entry, and an empty table yields 0.
  if (i < 0 || i >= count) i = 0;
  return count > 0 ? table[i].id : 0;
}

// Selecting by message raises no CBN_SELCHANGE, so calling this from that notification's handler
// does not loop. An index outside the current table leaves the list and all the buttons as they
// were.
void UpdateSizeDisplay(HWND dialog) {
  if (!dialog || wTmpSizeIndex < 0 || wTmpSizeIndex >= N_SizeOptions) return;
  SendDlgItemMessageA(dialog, 206, CB_SETCURSEL, static_cast<WPARAM>(wTmpSizeIndex), 0);
  const int half = find_scale(2);
  // Both Fields is offered only for entries up to and including the half-scale one. With half at
  // 2, indexes 0 to 2 enable the box and 3 disables it; with no half-scale entry it stays
  // disabled.
  EnableWindow(GetDlgItem(dialog, 349), half >= 0 && wTmpSizeIndex <= half);
  EnableWindow(GetDlgItem(dialog, 202), find_scale(1) >= 0);
  EnableWindow(GetDlgItem(dialog, 203), find_scale(2) >= 0);
  EnableWindow(GetDlgItem(dialog, 204), find_scale(4) >= 0);
  EnableWindow(GetDlgItem(dialog, 205), find_scale(8) >= 0);
}

namespace {

// Ties a scroll bar to its number box, its index in the GRAB limit tables, the working value and
// the call that sends it. Refreshing, scrolling and typing all run over this one table.
struct ColourBar {
  int bar, box, setting;
  LONG* value;
  void (*send)(LONG);
};
// Settings 5 to 8 are also the GRAB_Defs indexes that the Default button reads, so the numbering
// has to agree in both places.
const ColourBar kColourBars[] = {
    {310, 320, 5, &iTmpHue, GRAB_SetHue},
    {311, 321, 6, &iTmpSat, GRAB_SetSaturation},
    {312, 322, 7, &iTmpBrightness, GRAB_SetBrightness},
    {313, 323, 8, &iTmpContrast, GRAB_SetContrast},
};

// Brings the controls and the board into line with the working values. Handlers therefore only
// change a working value and send WM_REFRESH_CONTROLS; opening the dialog passes through here too
// and sends the values just read.
void RefreshSource(HWND dialog) {
  for (int i = 0; i < 3; ++i) {
    // Bit i of each capability mask enables the button at offset i. A standard mask of 5, binary
    // 101, enables 340 and 342 and disables 341.
    EnableWindow(GetDlgItem(dialog, 340 + i), (GRAB_StdCaps >> i) & 1);
    EnableWindow(GetDlgItem(dialog, 345 + i), (GRAB_TypCaps >> i) & 1);
  }
  GRAB_SetStandard(wTmpVideoStandard);
  // The standard is the button's offset from 340, the reverse of the id - 340 in the command
  // handler; value 2 is thus button 342, NTSC.
  CheckRadioButton(dialog, 340, 342, 340 + static_cast<int>(wTmpVideoStandard));
  GRAB_MySetType(wTmpVideoCableFormat);
  CheckRadioButton(dialog, 345, 347, 345 + static_cast<int>(wTmpVideoCableFormat));
  for (const ColourBar& c : kColourBars) {
    HWND bar = GetDlgItem(dialog, c.bar);
    SetScrollRangeM(bar, c.setting, FALSE);
    SetScrollPos(bar, SB_CTL, *c.value, TRUE);
    SetDlgItemInt(dialog, c.box, static_cast<UINT>(*c.value), TRUE);
    c.send(*c.value);
  }
  // Gain, prefilter and auto gain controls are looked up first because kSourceItems doesn't
  // contain them; they are filled in only where the dialog has them.
  if (HWND gain = GetDlgItem(dialog, 355)) {
    SetScrollRangeM(gain, 13, FALSE);
    SetScrollPos(gain, SB_CTL, wtmpGain, TRUE);
    SetDlgItemInt(dialog, 353, static_cast<UINT>(wtmpGain), TRUE);
  }
  if (GetDlgItem(dialog, 350)) CheckDlgButton(dialog, 350, wtmpPrefilter ? BST_CHECKED : BST_UNCHECKED);
  if (GetDlgItem(dialog, 351)) CheckDlgButton(dialog, 351, wtmpAutoGainEnable ? BST_CHECKED : BST_UNCHECKED);
  // Sent whether or not the gain controls exist, so a change of auto gain by the Default button
  // reaches the board as well.
  GRAB_SetGain(wtmpAutoGainEnable, wtmpGain);
}

void RefreshFormat(HWND dialog) {
  CheckDlgButton(dialog, 349, wtmpBoth_fields ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 371, wtmpUYVY_VFlip ? BST_CHECKED : BST_UNCHECKED);
  UpdateSizeDisplay(dialog);
  // All three values go out together, in the order data rate, low quality, quality. This is the
  // only place where edits are sent, so a handler that changes one must trigger a refresh.
  GRAB_set_jpeg_stream_param(data_rate, low_q, q);
  // Built anew on each call because it holds copies of the current values, not pointers to them.
  const struct {
    int bar, box;
    LONG maximum, value;
  } bars[] = {{102, 101, 100, q}, {103, 104, 100, low_q}, {105, 106, 32000, data_rate}};
  for (const auto& b : bars) {
    HWND bar = GetDlgItem(dialog, b.bar);
    SetScrollRange(bar, SB_CTL, 0, b.maximum, FALSE);
    SetScrollPos(bar, SB_CTL, b.value, TRUE);
    SetDlgItemInt(dialog, b.box, static_cast<UINT>(b.value), TRUE);
  }
}

}  // namespace

// Returns 1 for messages it handles and 0 for the rest. Edits stay in the working copies and on
// the board until OK writes the gw globals; the dialog ends with 1 for OK and 2 for Cancel or the
// end of the session.
INT_PTR VideoSourceDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      wTmpVideoStandard = wVideoStandard = GRAB_GetStandard();
      wTmpVideoCableFormat = wVideoCableFormat = GRAB_GetType();
      iTmpHue = iHue = GRAB_GetHue();
      iTmpSat = iSat = GRAB_GetSaturation();
      iTmpBrightness = iBrightness = GRAB_GetBrightness();
      iTmpContrast = iContrast = GRAB_GetContrast();
      wtmpPrefilter = gwPrefilter;
      wtmpAutoGainEnable = gwAutoGainEnable;
      wtmpGain = gwGain;
      SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
      return 1;
    case WM_REFRESH_CONTROLS:
      RefreshSource(dialog);
      return 1;
    case WM_HSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lParam);
      const int id = GetDlgCtrlID(bar);
      for (const ColourBar& c : kColourBars)
        if (c.bar == id) {
          *c.value = ColorProcessScroll(dialog, wParam, bar, *c.value, c.box, c.setting);
          // Sends just the setting that moved, as ColorProcessScroll has already updated its bar
          // and box; a full refresh would resend everything on each tracking step.
          c.send(*c.value);
          return 1;
        }
      if (id == 355) {
        wtmpGain = GainProcessScroll(dialog, wParam, bar, wtmpGain, 353, 13);
        GRAB_SetGain(wtmpAutoGainEnable, wtmpGain);
        return 1;
      }
      return 0;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      for (const ColourBar& c : kColourBars)
        if (c.box == id) {
          // Other edit notifications are swallowed so that a half-typed number is not clamped or
          // sent: the 1 of 120 has no effect until focus leaves the box.
          if (code != EN_KILLFOCUS) return 1;
          *c.value = ClampTo(BoxNumber(dialog, id), GRAB_Mins[c.setting], GRAB_Maxs[c.setting]);
          // The refresh also writes the clamped number back into the box, so the user sees the
          // value in use.
          SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          return 1;
        }
      switch (id) {
        case 353:
          if (code == EN_KILLFOCUS) {
            wtmpGain = ClampTo(BoxNumber(dialog, id), GRAB_Mins[13], GRAB_Maxs[13]);
            SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          }
          return 1;
        case 340: case 341: case 342:
          wTmpVideoStandard = id - 340;
          SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          return 1;
        case 345: case 346: case 347:
          wTmpVideoCableFormat = id - 345;
          SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          return 1;
        case 350:
          wtmpPrefilter = IsDlgButtonChecked(dialog, 350) == BST_CHECKED;
          // Sent straight from here because RefreshSource only shows the prefilter state and
          // doesn't send it.
          GRAB_SetFilter(wtmpPrefilter);
          return 1;
        case 351:
          wtmpAutoGainEnable = IsDlgButtonChecked(dialog, 351) == BST_CHECKED;
          GRAB_SetGain(wtmpAutoGainEnable, wtmpGain);
          return 1;
        case 370:
          // Default switches auto gain on but leaves the gain value and the prefilter alone. Only
          // working copies change, so Cancel can still return to the start values.
          wtmpAutoGainEnable = 1;
          iTmpHue = GRAB_Defs[5], iTmpSat = GRAB_Defs[6], iTmpBrightness = GRAB_Defs[7], iTmpContrast = GRAB_Defs[8];
          wTmpVideoStandard = GRAB_Defs[0];
          wTmpVideoCableFormat = GRAB_Defs[1];
          SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          return 1;
        case IDOK:
          GRAB_SetHue(iTmpHue);
          GRAB_SetSaturation(iTmpSat);
          GRAB_SetContrast(iTmpContrast);
          GRAB_SetBrightness(iTmpBrightness);
          GRAB_SetStandard(wTmpVideoStandard);
          GRAB_SetType(wTmpVideoCableFormat);
          gwPrefilter = static_cast<WORD>(wtmpPrefilter);
          gwAutoGainEnable = static_cast<WORD>(wtmpAutoGainEnable);
          gwGain = wtmpGain;
          // Standard 2, the NTSC button, selects the NTSC sizes; both others share the PAL/SECAM
          // table. Table pointer and count must change together, since the size code uses the
          // count as the bound for indexing the table.
          gfEurope = wTmpVideoStandard != 2;
          pSizeOptions = gfEurope ? gwSizeOptions_PAL_SECAM : gwSizeOptions_NTSC;
          N_SizeOptions = gfEurope ? N_SIZEOPTIONS_PAL_SECAM : N_SIZEOPTIONS_NTSC;
          EndDialog(dialog, 1);
          return 1;
        case IDCANCEL:
          GRAB_SetHue(iHue);
          GRAB_SetSaturation(iSat);
          GRAB_SetBrightness(iBrightness);
          GRAB_SetContrast(iContrast);
          GRAB_SetStandard(wVideoStandard);
          GRAB_MySetType(wVideoCableFormat);
          // Filter and gain come back from the gw globals, which still hold the old values because
          // only OK writes them.
          GRAB_SetFilter(gwPrefilter);
          GRAB_SetGain(gwAutoGainEnable, gwGain);
          EndDialog(dialog, 2);
          return 1;
        default:
          return 0;
      }
    }
    case WM_ENDSESSION:
      // A nonzero wParam means the session really is ending. The dialog then closes with Cancel's
      // result, but nothing is sent to the board.
      if (wParam) EndDialog(dialog, 2);
      return 1;
    default:
      return 0;
  }
}

// JPEG values and Both Fields go to the board while the dialog is open; size, format and vertical
// flip wait for OK. Cancel therefore has only the first group to send back.
INT_PTR VideoFormatDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      wtmpBoth_fields = gwBoth_fields;
      wTmpSizeIndex = gwSizeIndex;
      wtmpUYVY_VFlip = gwUYVY_VFlip;
      ConfigLoadComboBox(dialog, 206, pSizeOptions, N_SizeOptions, gwSizeIndex);
      ConfigLoadComboBox(dialog, 201, gFormatOptions, N_FORMATOPTIONS, gwDestFormat);
      // The same parameters are read twice: one set is kept for Cancel, the other is edited.
      GRAB_get_jpeg_stream_param(&s_data_rate, &s_low_q, &s_q);
      GRAB_get_jpeg_stream_param(&data_rate, &low_q, &q);
      SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
      return 1;
    case WM_REFRESH_CONTROLS:
      RefreshFormat(dialog);
      return 1;
    case WM_HSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lParam);
      switch (GetDlgCtrlID(bar)) {
        case 102: q = JPEGProcessScroll(dialog, wParam, bar, q, 101, 0, 100); break;
        case 103: low_q = JPEGProcessScroll(dialog, wParam, bar, low_q, 104, 0, 100); break;
        case 105: data_rate = JPEGProcessScroll(dialog, wParam, bar, data_rate, 106, 0, 32000); break;
        default: return 0;
      }
      SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      switch (id) {
        case 101: case 104: case 106:
          if (code == EN_KILLFOCUS) {
            // The reference picks the variable for the box, so the clamp below writes directly
            // into the value the refresh will send.
            LONG& v = id == 101 ? q : id == 104 ? low_q : data_rate;
            v = ClampTo(BoxNumber(dialog, id), 0, id == 106 ? 32000 : 100);
            SendMessageA(dialog, WM_REFRESH_CONTROLS, 0, 0);
          }
          return 1;
        case 202: case 203: case 204: case 205: {
          const LONG scale = id == 202 ? 1 : id == 203 ? 2 : id == 204 ? 4 : 8;
          const int index = find_scale(scale);
          // A scale with no entry in the current table gives a negative index, and the chosen size
          // then stays as it was.
          if (index >= 0) wTmpSizeIndex = index;
          UpdateSizeDisplay(dialog);
          return 1;
        }
        case 206:
          if (code == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(dialog, 206, CB_GETCURSEL, 0, 0);
            if (sel >= 0) wTmpSizeIndex = static_cast<LONG>(sel);
            UpdateSizeDisplay(dialog);
          }
          return 1;
        case 349:
          wtmpBoth_fields = IsDlgButtonChecked(dialog, 349) == BST_CHECKED;
          // Sent here because RefreshFormat only updates the check box.
          GRAB_SetBothFields(wtmpBoth_fields);
          UpdateSizeDisplay(dialog);
          return 1;
        case 371:
          wtmpUYVY_VFlip = IsDlgButtonChecked(dialog, 371) == BST_CHECKED;
          return 1;
        case IDOK:
          gwBoth_fields = static_cast<WORD>(wtmpBoth_fields);
          gwUYVY_VFlip = static_cast<WORD>(wtmpUYVY_VFlip);
          gwSizeIndex = static_cast<WORD>(wTmpSizeIndex);
          // The size index must be stored before this call, which passes it on. The format goes in
          // as the table entry's id, not its list position, and the result is left in biWant. The
          // JPEG values need no step here, as each refresh has already sent them.
          InitDestBIHeader(&biWant, static_cast<int>(ConfigGetComboBoxValue(dialog, 201, gFormatOptions, N_FORMATOPTIONS)),
                           gwSizeIndex);
          EndDialog(dialog, 1);
          return 1;
        case IDCANCEL:
          GRAB_SetBothFields(gwBoth_fields);
          GRAB_set_jpeg_stream_param(s_data_rate, s_low_q, s_q);
          EndDialog(dialog, 2);
          return 1;
        default:
          return 0;
      }
    }
    case WM_ENDSESSION:
      if (wParam) EndDialog(dialog, 2);
      return 1;
    default:
      return 0;
  }
}

// Must run before either dialog is opened, with the module the openers then use. The templates are
// registered by address, which stays valid because they have static storage.
void RegisterDialogs(HINSTANCE module) {
  g_dialogModule = module;
  VantorRegisterDialog(module, kVideoSourceDialog, &kSourceTemplate);
  VantorRegisterDialog(module, kVideoFormatDialog, &kFormatTemplate);
}

// Runs modally and returns the number its procedure gave EndDialog, so a caller can tell OK (1)
// from Cancel (2).
INT_PTR VideoSourceDialog(HWND parent) {
  return DialogBoxParamA(g_dialogModule, MAKEINTRESOURCEA(kVideoSourceDialog), parent, VideoSourceDlgProc, 0);
}

INT_PTR VideoFormatDialog(HWND parent) {
  return DialogBoxParamA(g_dialogModule, MAKEINTRESOURCEA(kVideoFormatDialog), parent, VideoFormatDlgProc, 0);
}

}  // namespace vantor::capture
