// Checks that a play item's file is usable and reads how long it runs, from
// the headers alone: AVI and WAV files, editor time-line projects and title
// scripts (the pictures they name measured by the play server's picture class).
// Every probe fails softly: the item is left in error (state 4).
#pragma once

#include <cstdint>
#include <string>

#include "framework/strings.h"

class ChnItem;

// Pictures and logos must open; media kinds get their duration; other
// kinds are simply new.
bool ProbeItem(ChnItem& item, bool showErrors);
// The medium's duration of a movie, sound, title or animated logo.
bool ProbeDuration(ChnItem& item, bool showErrors);
// Why an item's probe fails, in words ("file not found", "not an AVI or WAVE
// file", ...), for the operator's notice. `headersOnly`, when given, is set
// when all it knows is that a medium's headers cannot be read (the play
// server can say more).
std::string ProbeFailureReason(const ChnItem& item, bool* headersOnly = nullptr);

bool ProbeAviDuration(aStrd file, double& seconds, bool showErrors);
// The same; `why` says what is wrong with a video stream's rate when that is why it fails.
bool ProbeAviDuration(aStrd file, double& seconds, bool showErrors, std::string* why);
bool ProbeWavDuration(aStrd file, double& seconds, bool showErrors);
// The same, read as the play server reads it; `why` says what is wrong when it fails.
bool ProbeWavDuration(aStrd file, double& seconds, bool showErrors, std::string* why);
// The span of the project's films that keep a track, and which kinds stay.
bool ReadEditorProject(aStrd file, double& seconds, bool& hasVideo, bool& hasAudio);
// How long the title the script makes lasts on air on an output of this size:
// the script read as the play server reads it, its pages measured by the play server.
bool ProbeTitleScriptDuration(aStrd file, double& seconds, std::int32_t outputWidth, std::int32_t outputHeight,
                              double frameRate);
// The same, read with the play server's own script reader; `why` says why a script cannot be read.
bool ProbeTitleScriptDuration(aStrd file, double& seconds, std::int32_t outputWidth, std::int32_t outputHeight,
                              double frameRate, std::string* why);

