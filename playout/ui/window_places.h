// Where the program's other windows (log book, settings dialog, application
// centre) open: where they were left, unless that covers the main window's
// top bar (clock, Start, the buttons), another of them that is shown, or leaves part of them (their
// title bar) off the screen; then centred over the main window below its clock
// and Start, or beside it, or the free place nearest to that; where the screen
// has no such room, where it covers the least of the others.
#pragma once

#include <QRect>

#include <initializer_list>
#include <vector>

class QWidget;
class TRynMainForm;

// The outer rectangle (frame included) a window of outer rectangle `window`
// gets, given the main window's outer rectangle, the part it must leave clear,
// the screen's free room and the other windows shown (outer rectangles). A
// window larger than the room is cut to it.
QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room,
                   const std::vector<QRect>& others = {});

// Places each window when it is shown, with PlaceClearOf against the main
// window's top bar (its clock, Start and the buttons that open these windows)
// and the others of `windows` that are shown.
void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows);
