// The board's capture side: the frame grabber that the capture driver reaches
// through the group-8 requests of the device. It grabs shots of the live input
// (the same moving test pattern the program output shows) into a capture
// buffer at the input standard's rate, in the board's capture formats, board
// JPEG (VNTD frames) among them.
//
// Every request lands in the board's log (Board::Log); this is the test face
// for what the log cannot show: stepping the shot clock and changing what the
// grabber answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

namespace vantor::emu {

class BoardCapture {
 public:
  static BoardCapture& Instance();

  // The shot clock runs in real time (25 or 29.97 shots a second by the
  // standard of the capture window) while grabbing into memory, unless
  // VANTOR_BOARD_CLOCK=manual or SetManualClock(true): then only StepShots
  // grabs.
  void SetManualClock(bool manual);
  // Grabs `count` shots now (when grabbing into memory and not in settings mode).
  void StepShots(int count);
  // Moves the shot numbering on by `count` without grabbing.
  void SkipShots(int count);

  // What request 23 (the grab initialisation check) answers; 0 by default.
  void SetInitStatus(LONG status);
  // Size of the capture buffer (8 MiB by default): it holds as many shots of
  // the current geometry as fit, none when one does not fit.
  void SetBufferBytes(std::size_t bytes);
  // Extra bytes appended to every JPEG shot (a shot larger than its picture).
  void SetJpegPadding(std::size_t bytes);

  // Shots grabbed and not yet taken; whether one is current; the last number.
  int ReadyShots() const;
  bool HasCurrentShot() const;
  LONG LastShotNumber() const;
  bool InSettingsMode() const;
  bool GrabbingInMemory() const;

  // Back to power-on: geometry, buffer, shots, answers and counters.
  void Reset();

  struct Impl;

 private:
  BoardCapture();
  ~BoardCapture();
  Impl* impl_;
};

}  // namespace vantor::emu
