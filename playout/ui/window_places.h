// Where the program's other windows (log book, settings dialog, application
// centre) open: where they were left, unless that covers the main window's
// clock or Start or leaves part of them (their title bar) off the screen; then
// centred over the main window below its clock and Start, or beside it.
#pragma once

#include <QRect>

#include <initializer_list>

class QWidget;
class TRynMainForm;

// The outer rectangle (frame included) a window of outer rectangle `window`
// gets, given the main window's outer rectangle, the part it must leave clear
// and the screen's free room. A window larger than the room is cut to it.
QRect PlaceClearOf(const QRect& window, const QRect& mainWindow, const QRect& keepClear, const QRect& room);

// Places each window when it is shown, with PlaceClearOf against the main
// window's clock and Start.
void KeepClearOfClock(TRynMainForm& main, std::initializer_list<QWidget*> windows);
