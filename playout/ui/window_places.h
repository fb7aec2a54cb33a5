// Where the program's other windows (log book, settings dialog, application centre) open: over the
// main window, never over its top bar (clock, Start, the buttons that open them), whole on the
// screen. Where a window fits on the screen covering nothing of another window (its page and
// controls) nor the main window's buttons, it goes there; the always-on-top log book chooses first,
// then the larger windows (they have the fewest places). Only where nothing fits does the
// least-covered rule decide: nothing of each other's title bars, page tabs and buttons first, then
// the least of each other's pages, then of the main window's buttons. The places are planned for all
// the windows at once, so any order of opening gives the same places; a window keeps the place it
// was left at when that is as good for it and for the others. A scale change places the windows
// shown again, as a start does.
#pragma once

#include <QRect>

#include <initializer_list>
#include <vector>

class QWidget;
class TRynMainForm;

// A window as its place is chosen: its outer rectangle (frame included: where it stands, or for one
// not shown where it was left), the controls a person must reach on it (its title bar, page tabs and
// buttons) from its outer top-left corner, and whether it stays above the others. Its page is the
// rest of it.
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

// The places (outer rectangles) of all `windows`, those marked in `standing` staying where they stand;
// one larger than the room below the top bar is cut to it. The same for the same shapes, whatever
// the windows' own places.
std::vector<QRect> PlanPlaces(const MainShape& main, const std::vector<WindowShape>& windows,
                              const std::vector<bool>& standing = {});

// The outer rectangle windows[which] opens at, those marked in `shown` standing where they are: its
// planned place, or the place it stands at where that is as good for it and for the others.
QRect PlaceClearOf(std::size_t which, const MainShape& main, const std::vector<WindowShape>& windows,
                   const std::vector<bool>& shown = {});

// Places each window when it is shown, with PlaceClearOf against the main window and the others of
// `windows`; after a scale change, every one shown again at its planned place.
void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows);
