// The pictures of the main window's image list ImageList1: the item kinds,
// the three waits and the grid's running and selection markers, drawn at
// start so that the program needs no picture files.
#pragma once

#include "framework/gui/image_list.h"

// Fills the list (16 x 16) with its 55 pictures, indexes 0-54.
void FillImageList1(TImageList& list);

// The program's own icon (window and application centre), drawn at 16, 32 and 48 pixels.
class QIcon;
QIcon ProgramIcon();
