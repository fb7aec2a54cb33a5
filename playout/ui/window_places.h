// Where the program's other windows (log book, settings dialog, application
// centre) open: where they were left, unless that covers the main window's
// top bar (clock, Start, the buttons), another of them that is shown, leaves part of them (their
// title bar) off the screen, or leaves no room for the others where the screen has room for all;
// then centred over the main window below its clock and Start, or beside it, or the free place
// nearest to that (one that leaves room for the others first); where the screen has no such room,
// where it covers the least of the others, keeping what a person must reach on every window (its
// title bar, its page tabs, its Help and Close, the main window's list buttons) out from under a
// window that stays above it (the always-on-top log book), for those still to come too. A scale
// change places the windows shown again, as they were opened.
#pragma once

#include <QRect>

#include <initializer_list>
#include <vector>

class QWidget;
class TRynMainForm;

// The outer rectangle (frame included) a window of outer rectangle `window`
// gets, given the main window's outer rectangle, the part it must leave clear,
// the screen's free room, the other windows shown (outer rectangles) and the
// outer sizes of those that may be shown beside it later: where the room has
// place for them all, the window takes (or keeps) a place that leaves place
// for them, so that windows opened together in any order cover none of each
// other. A window larger than the room is cut to it.
QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<QRect>& others = {}, const std::vector<QSize>& toCome = {});

// A window as its place is chosen: its outer rectangle (for one still to
// come, its size at the origin), what a person must reach on it (its title
// bar, tabs, Help and Close) from its outer top-left corner, and whether it
// stays above the others.
struct WindowShape {
  QRect outer;
  std::vector<QRect> reach;
  bool onTop = false;
};

// The same, for windows with parts to reach: where the screen has no room for
// them all to stand clear of each other, nothing to reach on a window, nor on
// the main window (`mainReach`, screen coordinates), lies under a window that
// stays above it, wherever that can be had for those shown and those to come.
QRect PlaceClearOf(const WindowShape& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<WindowShape>& others, const std::vector<WindowShape>& toCome,
                   const std::vector<QRect>& mainReach = {});

// Places each window when it is shown, with PlaceClearOf against the main
// window's top bar (its clock, Start and the buttons that open these windows)
// and the others of `windows` that are shown; after a scale change, every one
// shown again, in the order they were opened.
void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows);
