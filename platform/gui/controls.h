// Common controls and the messages of the standard controls beyond the dialog
// header's: buttons (owner-drawn, radio), statics with icons, edits' focus
// notifications, track bars, up-down controls, scroll bars, status bars and
// tooltips. Notifications follow Win32: a change made by code notifies where
// Windows notifies (EN_CHANGE after WM_SETTEXT, not LBN_SELCHANGE after LB_SETCURSEL).
#pragma once

#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

// Class names.
inline constexpr const char* TRACKBAR_CLASSA = "msctls_trackbar32";
inline constexpr const char* UPDOWN_CLASSA = "msctls_updown32";
inline constexpr const char* STATUSCLASSNAMEA = "msctls_statusbar32";
inline constexpr const char* TOOLTIPS_CLASSA = "tooltips_class32";

// Stands first in NMCUSTOMDRAW and NMUPDOWN, so a WM_NOTIFY handler can read any notification's
// lParam as an NMHDR, look at code, and only then cast to the larger structure. Keep it the first
// member there.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

// Buttons.
inline constexpr DWORD BS_3STATE = 0x5u;
// The button types are numbers in the low bits of the style, not flags: compare them after masking
// with BS_TYPEMASK. Testing the bit 0x4 alone would match BS_RADIOBUTTON (4), BS_3STATE (5) and
// BS_AUTO3STATE (6) alike.
inline constexpr DWORD BS_AUTO3STATE = 0x6u;
inline constexpr DWORD BS_RADIOBUTTON = 0x4u;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9u;
inline constexpr DWORD BS_OWNERDRAW = 0xBu;
// Unlike the types above, this is a flag outside the type bits and is combined with one of them.
inline constexpr DWORD BS_ICON = 0x40u;
// The result joins the check state with the two BST_ bits below. Check states run from 0 to 2 and
// so stay under 0x4: a checked, pressed and focused button gives 1 | 4 | 8 = 0xD.
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BST_PUSHED = 0x4;
inline constexpr UINT BST_FOCUS = 0x8;
// Numbers from 0x0400 up are private to a window class, so the same value recurs below with other
// meanings: 0x0400 is also TBM_GETPOS, and 0x0401 is TBM_GETRANGEMIN, SB_SETTEXTA and
// TTM_ACTIVATE. A handler must know the kind of window before it reads the number.
inline constexpr UINT DM_GETDEFID = 0x0400;
inline constexpr UINT DM_SETDEFID = 0x0401;
// Found in the high word of DM_GETDEFID's result when there is a default button; the low word then
// holds its identifier.
inline constexpr WORD DC_HASDEFID = 0x534B;

// Owner drawing.
inline constexpr UINT ODT_BUTTON = 4;
// The ODA_ bits say why a drawing is asked for, the ODS_ bits in what state the item is to be
// shown.
inline constexpr UINT ODA_DRAWENTIRE = 0x1;
inline constexpr UINT ODA_SELECT = 0x2;
inline constexpr UINT ODA_FOCUS = 0x4;
inline constexpr UINT ODS_SELECTED = 0x1;
inline constexpr UINT ODS_DISABLED = 0x4;
inline constexpr UINT ODS_CHECKED = 0x8;
inline constexpr UINT ODS_FOCUS = 0x10;
// Reaches the parent as the lParam of WM_DRAWITEM. The parent paints into hDC within rcItem and
// picks the look from itemState.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

// Statics.
inline constexpr DWORD SS_CENTER = 0x1u;
// Static types are numbers too. SS_ICON (3) has the bits of both SS_CENTER (1) and SS_RIGHT (2),
// so mask with SS_TYPEMASK and compare the whole value.
inline constexpr DWORD SS_RIGHT = 0x2u;
inline constexpr DWORD SS_ICON = 0x3u;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0xBu;
inline constexpr DWORD SS_SIMPLE = 0xCu;
inline constexpr DWORD SS_ETCHEDHORZ = 0x10u;
inline constexpr DWORD SS_ETCHEDVERT = 0x11u;
inline constexpr DWORD SS_TYPEMASK = 0x1Fu;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;  // wParam IMAGE_BITMAP or IMAGE_ICON
inline constexpr UINT STM_GETIMAGE = 0x0173;

// Edits.
inline constexpr DWORD ES_RIGHT = 0x2u;
inline constexpr DWORD ES_WANTRETURN = 0x1000u;
// Restricts typing only: text set by WM_SETTEXT is stored as it comes, letters included.
inline constexpr DWORD ES_NUMBER = 0x2000u;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
// Sent before EN_CHANGE for the same change of text.
inline constexpr WORD EN_UPDATE = 0x0400;

// List and combo boxes.
inline constexpr UINT LB_GETITEMDATA = 0x0199;
// The value belongs to the item and moves with it when others are inserted or deleted. A stored -1
// reads back the same as LB_ERR.
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr WORD LBN_DBLCLK = 2;
// Check-list boxes: a list box made LBS_OWNERDRAWFIXED | LBS_HASSTRINGS (as a check-list class makes
// it) shows a check box before each item; CLB_SETCHECK (wParam the item, lParam BST_*) and
// CLB_GETCHECK set and read it (the layer draws the boxes; no WM_DRAWITEM).
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x10u;
inline constexpr DWORD LBS_HASSTRINGS = 0x40u;
// Both bits together, 0x50. Compare the masked style with this whole value, since a nonzero test
// would also accept a list box having just one of them.
inline constexpr DWORD LBS_CHECKLIST = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
inline constexpr UINT CLB_SETCHECK = 0x0400 + 0x180;  // private to the list box class
inline constexpr UINT CLB_GETCHECK = 0x0400 + 0x181;
inline constexpr WORD CBN_DROPDOWN = 7;

// Track bars.
inline constexpr DWORD TBS_AUTOTICKS = 0x1u;
inline constexpr DWORD TBS_VERT = 0x2u;
// Zero, so it can't be tested with &: a track bar is horizontal when TBS_VERT is absent. The same
// holds for SBS_HORZ and SBS_VERT.
inline constexpr DWORD TBS_HORZ = 0x0u;
inline constexpr DWORD TBS_BOTH = 0x8u;
inline constexpr DWORD TBS_NOTICKS = 0x10u;
inline constexpr UINT TBM_GETPOS = 0x0400;
inline constexpr UINT TBM_GETRANGEMIN = 0x0401;
inline constexpr UINT TBM_GETRANGEMAX = 0x0402;
inline constexpr UINT TBM_GETTIC = 0x0403;
inline constexpr UINT TBM_SETTIC = 0x0404;
inline constexpr UINT TBM_SETPOS = 0x0405;
inline constexpr UINT TBM_SETRANGE = 0x0406;
inline constexpr UINT TBM_SETRANGEMIN = 0x0407;
inline constexpr UINT TBM_SETRANGEMAX = 0x0408;
inline constexpr UINT TBM_CLEARTICS = 0x0409;
// The numbers are hexadecimal and jump here from 0x0409 to 0x0410; the gap is part of the
// platform's numbering and must stay.
inline constexpr UINT TBM_GETNUMTICS = 0x0410;
inline constexpr UINT TBM_SETTICFREQ = 0x0414;
inline constexpr UINT TBM_SETPAGESIZE = 0x0415;
inline constexpr UINT TBM_GETPAGESIZE = 0x0416;
inline constexpr UINT TBM_SETLINESIZE = 0x0417;
inline constexpr UINT TBM_GETLINESIZE = 0x0418;
inline constexpr UINT TBM_GETTHUMBRECT = 0x0419;
// These codes have the same values as the SB_ scroll codes, 0 to 8, because a track bar reports
// through WM_HSCROLL and WM_VSCROLL as well. The handle in lParam tells the parent which control
// sent one.
inline constexpr WORD TB_LINEUP = 0;
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD TB_PAGEUP = 2;
inline constexpr WORD TB_PAGEDOWN = 3;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_TOP = 6;
inline constexpr WORD TB_BOTTOM = 7;
inline constexpr WORD TB_ENDTRACK = 8;
// The parts of a track bar, given in dwItemSpec of NMCUSTOMDRAW during the item stages.
inline constexpr UINT_PTR TBCD_TICS = 1;
inline constexpr UINT_PTR TBCD_THUMB = 2;
inline constexpr UINT_PTR TBCD_CHANNEL = 3;

// Custom drawing (NM_CUSTOMDRAW through WM_NOTIFY).
inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);
inline constexpr DWORD CDDS_PREPAINT = 0x1;
inline constexpr DWORD CDDS_POSTPAINT = 0x2;
inline constexpr DWORD CDDS_ITEM = 0x10000;
// The item bit joined with the stage, 0x10001. Compare dwDrawStage with the whole value, as the
// bit for CDDS_PREPAINT is set in both prepaint stages.
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr LRESULT CDRF_DODEFAULT = 0x0;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x4;
// Returned at CDDS_PREPAINT to be asked again for each item; without it the item stages are not
// sent.
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
inline constexpr UINT CDIS_DISABLED = 0x4;
struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
};

// Up-down controls.
inline constexpr DWORD UDS_WRAP = 0x1u;
inline constexpr DWORD UDS_SETBUDDYINT = 0x2u;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x4u;
inline constexpr DWORD UDS_ALIGNLEFT = 0x8u;
inline constexpr DWORD UDS_AUTOBUDDY = 0x10u;
inline constexpr DWORD UDS_ARROWKEYS = 0x20u;
inline constexpr DWORD UDS_HORZ = 0x40u;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x80u;
// Packs both limits into 16-bit halves of lParam, the upper limit in the low word. A range such as
// 0 to 100000 needs UDM_SETRANGE32.
inline constexpr UINT UDM_SETRANGE = 0x0465;
inline constexpr UINT UDM_GETRANGE = 0x0466;
inline constexpr UINT UDM_SETPOS = 0x0467;
inline constexpr UINT UDM_GETPOS = 0x0468;
inline constexpr UINT UDM_SETBUDDY = 0x0469;
inline constexpr UINT UDM_GETBUDDY = 0x046A;
inline constexpr UINT UDM_SETRANGE32 = 0x046F;
inline constexpr UINT UDM_GETRANGE32 = 0x0470;
inline constexpr UINT UDM_SETPOS32 = 0x0471;
inline constexpr UINT UDM_GETPOS32 = 0x0472;
// Notification codes are negative numbers held in an unsigned field: -722 becomes 0xFFFFFD2E.
// Compare with the constant, not with a plain negative number.
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// Sent before the position changes: iPos is still the old position and iDelta the proposed step.
// The parent may alter iDelta, or return nonzero to refuse the step.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// Scroll bars.
inline constexpr DWORD SBS_HORZ = 0x0u;
inline constexpr DWORD SBS_VERT = 0x1u;
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
// The one bar value that the scroll functions below act on; SB_HORZ and SB_VERT make them return 0
// or FALSE.
inline constexpr int SB_CTL = 2;
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_PAGERIGHT = 3;
// The two thumb codes carry a position in the high word of wParam, which has room for 16 bits
// only.
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
inline constexpr UINT SBM_GETSCROLLINFO = 0x00EA;
inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
inline constexpr UINT SIF_TRACKPOS = 0x10;
// Range, page, position and tracking position: 0x1 | 0x2 | 0x4 | 0x10.
inline constexpr UINT SIF_ALL = 0x17;
// fMask chooses which fields are read or filled; the others are left alone. nPage lowers the
// highest position that can be reached: with 0 to 100 and a page of 11 it is 90, not 100.
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};

// Status bars.
inline constexpr DWORD SBARS_SIZEGRIP = 0x100u;
// Despite the shared prefix, the constants from here to SB_SIMPLEID belong to status bars, not
// scroll bars.
inline constexpr UINT SB_SETTEXTA = 0x0401;
inline constexpr UINT SB_GETTEXTA = 0x0402;
inline constexpr UINT SB_GETTEXTLENGTHA = 0x0403;
inline constexpr UINT SB_SETPARTS = 0x0404;
inline constexpr UINT SB_GETPARTS = 0x0406;
inline constexpr UINT SB_GETRECT = 0x040A;
inline constexpr UINT SB_SIMPLE = 0x0409;
inline constexpr UINT SB_SIMPLEID = 0xFF;

// Tooltips.
inline constexpr UINT TTF_IDISHWND = 0x1;
inline constexpr UINT TTF_SUBCLASS = 0x10;
inline constexpr UINT TTM_ACTIVATE = 0x0401;
inline constexpr UINT TTM_ADDTOOLA = 0x0404;
inline constexpr UINT TTM_DELTOOLA = 0x0405;
inline constexpr UINT TTM_GETTEXTA = 0x040B;
inline constexpr UINT TTM_RELAYEVENT = 0x0407;
inline constexpr UINT TTM_GETTOOLCOUNT = 0x040D;
inline constexpr UINT TTM_UPDATETIPTEXTA = 0x040C;
// A tool is identified by hwnd and uId together. With TTF_IDISHWND, uId holds a window handle
// instead of a number chosen by the caller.
struct TOOLINFOA {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};

extern "C" {
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
HWND CreateStatusWindowA(LONG style, LPCSTR text, HWND parent, UINT id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Returns the position after the change, already limited to the range, whereas SetScrollPos
// returns the position before it. Neither uses redraw.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* min, int* max);
}
