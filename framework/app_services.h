// What the framework needs of the operator interface, as small seams that the
// windows fill in: the message box, the log book, the GPI pulse and the
// program's own path. Without a presenter a box is written to the log sink
// and answered as if its safe button (OK, No or Cancel) was chosen.
#pragma once

#include <cstdint>

#include "framework/strings.h"

class aClNode;

// Shows a box; answers 1 for OK, Yes or Retry, 0 for Cancel and for the No of
// "Yes|No", 2 for the No of "Yes|No|Cancel".
using aMessageBoxPresenter = int (*)(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons);
void SetMessageBoxPresenter(aMessageBoxPresenter presenter, void* user);
int AppMessageBox(aStrd text, aStrd caption, aStrd type, aStrd buttons);
// A gate in front of the presenter, kept when tests replace the presenter: it
// may answer a box itself (true, `answer` set), for a window that shows boxes
// later or not at all. PresentMessageBox shows a box past the gate.
using aMessageBoxGate = bool (*)(void* user, aStrd text, aStrd caption, aStrd type, aStrd buttons, int& answer);
void SetMessageBoxGate(aMessageBoxGate gate, void* user);
int PresentMessageBox(aStrd text, aStrd caption, aStrd type, aStrd buttons);
// Whether a box of these buttons has only OK to offer.
bool IsOkOnlyBox(aStrd buttons);
// What a box answers when nobody can be asked: written to the log sink (or
// stderr), answered with OK, No or Cancel.
int UnansweredMessageBox(aStrd text, aStrd caption, aStrd type, aStrd buttons);

// The log book: category 0 is the master switch.
struct aLogSink {
  bool (*enabled)(void* user, std::int32_t category) = nullptr;
  void (*write)(void* user, std::int32_t category, const aStrd* parts, std::int32_t count) = nullptr;
  void* user = nullptr;
};
void SetLogSink(const aLogSink& sink);
bool LogCategoryEnabled(std::int32_t category);
void WriteLog(std::int32_t category, aStrd p1, aStrd p2 = {}, aStrd p3 = {}, aStrd p4 = {}, aStrd p5 = {},
              aStrd p6 = {}, aStrd p7 = {}, aStrd p8 = {}, aStrd p9 = {}, aStrd p10 = {});

// The main window's GPI output pulse (lines 0 to 7).
void SetGpiPulseHandler(void (*handler)(void* user, std::int32_t line), void* user);
void PulseGpiOutput(std::int32_t line);

// Loads or saves a subtree of the settings through the "KeyLoad" or "KeySave"
// command of Application\RootKey; nothing happens when none is attached.
void LoadKey(aClNode* node);
void SaveKey(aClNode* node);

// Full path of the program file. Tests and tools may point it elsewhere; an
// empty path returns to the program's own.
aStrd ProgramPath();
void SetProgramPath(aStrd path);
