// Where the program's other windows (log book, settings dialog, application centre) open: over the
// main window, never over its top bar (clock, Start, the buttons that open them), whole on the
// screen, where they cover the least of what a person must reach: nothing of the others' title
// bars, page tabs and buttons first, then nothing of the main window's buttons, tab strips and
// faders, then none of each other; the always-on-top log book stands above the others, which the
// window manager stacks as it will (what either of two covers of the other counts). A window keeps its place (the one it was left at) when that
// is as good for it and for the windows still to come; else it takes the best place that leaves
// those to come the best places too. A scale change places the windows shown again, as they were
// opened.
#pragma once

#include <QRect>

#include <initializer_list>
#include <vector>

class QWidget;
class TRynMainForm;

// A window as its place is chosen: its outer rectangle (frame included: where it stands, or for one
// not shown where it was left), what a person must reach on it (its title bar, page tabs and buttons)
// from its outer top-left corner, and whether it stays above the others.
struct WindowShape {
  QRect outer;
  std::vector<QRect> reach;
  bool onTop = false;
};

// The main window as the others are placed over it, in screen coordinates: the screen's free room,
// its outer rectangle, the part of it they leave clear (its top bar) and what a person must reach on
// it (its buttons, tab strips and faders).
struct MainShape {
  QRect room, outer, keepClear;
  std::vector<QRect> reach;
};

// The outer rectangle `window` gets, the windows of `shown` standing where they are and those of
// `toCome` to be opened after it.
// Cut to the room below the top bar when it is larger than that.
QRect PlaceClearOf(const WindowShape& window, const MainShape& main, const std::vector<WindowShape>& shown = {},
                   const std::vector<WindowShape>& toCome = {});

// Places each window when it is shown, with PlaceClearOf against the main window and the others of
// `windows`; after a scale change, every one shown again, in the order they were opened.
void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows);
