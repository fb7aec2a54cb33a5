/*
 * Runs one board line as a polled input or a timed output pulse. Opening in either mode first
 * closes the line held before, then seizes the new one through the current board object. No clock
 * is read here: StartPulse and Poll must get their times from the same millisecond counter.
 */
#include "playout/engine/board/gpi_lines.h"

#include "playout/engine/board/board_binding.h"
#include "playout/engine/board/board_object.h"

using engine::BoardProcs;
using engine::BoardProcTable;

bool GPIWait::OpenInput(std::int32_t line) {
  Close();
  VantorInterface* board = VantorInterface::Current();
  if (!board || !board->SeizeGPI(line)) return false;
  line_ = line;
  BoardProcs().vdc_SetGPIInfo(line, 0, 1);
  // The count at opening is the baseline, so earlier events do not make the first poll answer
  // true.
  eventCount_ = static_cast<std::uint32_t>(board->GPIEventCount(line));
  return true;
}

bool GPIWait::OpenOutput(std::int32_t line, std::int32_t activeLevel, std::uint32_t durationMs) {
  Close();
  VantorInterface* board = VantorInterface::Current();
  if (!board || !board->SeizeGPI(line)) return false;
  line_ = line;
  BoardProcTable& b = BoardProcs();
  b.vdc_SetGPIInfo(line, 0, 0);
  activeLevel_ = static_cast<std::int8_t>(activeLevel != 0 ? 1 : 0);
  pulseDuration_ = durationMs;
  pulseOn_ = 0;
  b.vdc_SetGPIValue(line, InactiveLevel());
  output_ = 1;
  return true;
}

void GPIWait::Close() {
  VantorInterface* board = VantorInterface::Current();
  if (line_ >= 0 && board) {
    if (output_) BoardProcs().vdc_SetGPIInfo(line_, 0, 1);
    board->FreeGPI(line_);
  }
  line_ = -1;
  output_ = 0;
}

void GPIWait::StartPulse(std::uint32_t nowMs) {
  if (line_ < 0 || !output_) return;
  // Starting again during a pulse prolongs it: a 100 ms pulse begun at 0 and restarted at 60 ends
  // at the first poll from 160 on.
  pulseStart_ = nowMs;
  pulseOn_ = 1;
  BoardProcs().vdc_SetGPIValue(line_, activeLevel_);
}

bool GPIWait::Poll(std::uint32_t nowMs) {
  if (!output_) return PollInput();
  PollOutput(nowMs);
  return false;
}

bool GPIWait::PollInput() {
  VantorInterface* board = VantorInterface::Current();
  if (line_ < 0 || !board) return false;
  const std::uint32_t old = eventCount_;
  eventCount_ = static_cast<std::uint32_t>(board->GPIEventCount(line_));
  // Several events between two polls give a single true.
  return old != eventCount_;
}

void GPIWait::PollOutput(std::uint32_t nowMs) {
  if (line_ < 0 || !output_ || !pulseOn_) return;
  // Unsigned difference: a wrap of the tick counter is harmless.
  if (nowMs - pulseStart_ >= pulseDuration_) {
    pulseOn_ = 0;
    BoardProcs().vdc_SetGPIValue(line_, InactiveLevel());
  }
}
