// One general-purpose line of the board, used as an input (an outside contact
// that triggers an action) or as an output (a timed pulse). Inputs are polled
// through the driver's event counter of the line.
#pragma once

#include <cstdint>

class GPIWait {
 public:
  GPIWait() = default;
  ~GPIWait() { Close(); }
  GPIWait(const GPIWait&) = delete;
  GPIWait& operator=(const GPIWait&) = delete;

  bool OpenInput(std::int32_t line);
  bool OpenOutput(std::int32_t line, std::int32_t activeLevel, std::uint32_t durationMs);
  void Close();
  void StartPulse(std::uint32_t nowMs);
  // Input: whether an event came since the last poll. Output: ends a pulse
  // whose time has passed, and answers false.
  bool Poll(std::uint32_t nowMs);
  bool PollInput();
  void PollOutput(std::uint32_t nowMs);

  std::int32_t Line() const { return line_; }
  bool IsOutput() const { return output_ != 0; }
  bool PulseOn() const { return pulseOn_ != 0; }
  std::uint32_t EventCount() const { return eventCount_; }

 private:
  std::int32_t InactiveLevel() const { return activeLevel_ == 0 ? 1 : 0; }

  std::int32_t line_ = -1;
  std::uint32_t eventCount_ = 0;
  std::uint8_t output_ = 0;
  std::int8_t activeLevel_ = 0;
  std::uint8_t pulseOn_ = 0;
  std::uint32_t pulseDuration_ = 0;
  std::uint32_t pulseStart_ = 0;
};
