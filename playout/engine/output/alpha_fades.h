// Keyed cuts and fades between the board's two picture channels. The mixer
// takes its factor from the picture's alpha through a 256-entry look-up table
// fed, one table per field, through a playback FIFO of the board server: a
// fade is a run of tables moving frame by frame from the previous pair of
// levels to a new pair; a cut is a run of one frame.
#pragma once

#include <cstdint>

#include "emu/board/include/VntBoardSrv.h"
#include "platform/com/com_ptr.h"

class VantorAlphaLut {
 public:
  VantorAlphaLut() = default;
  ~VantorAlphaLut();
  VantorAlphaLut(const VantorAlphaLut&) = delete;
  VantorAlphaLut& operator=(const VantorAlphaLut&) = delete;

  // Creates the look-up FIFO on a board of the board server.
  bool Open(IVntBoard* board);
  void Close();
  bool IsOpen() const { return open_ != 0; }

  void FillLut(std::int32_t a, std::int32_t b, std::int32_t fadeMs);
  void FillNone(std::int32_t fadeMs) { FillLut(0, 0, fadeMs); }
  void FillFull(std::int32_t fadeMs) { FillLut(255, 255, fadeMs); }
  void FillKey(std::int32_t fadeMs) { FillLut(0, 255, fadeMs); }
  void SetLutKeying(bool on);

  void CutNone();
  void CutKey();
  void CutNoneBlend();
  void CutKeyBlend();
  void FadeFullToNoneBlend(std::int32_t ms);
  void FadeFullToNone(std::int32_t ms);
  void FadeNoneToKeyBlend(std::int32_t ms);
  void FadeKeyToNoneBlend(std::int32_t ms);
  void FadeNoneToKey(std::int32_t ms);
  void FadeKeyToNone(std::int32_t ms);

  std::int32_t Frames() const { return frames_; }
  std::int32_t CurrentA() const { return currentA_; }
  std::int32_t CurrentB() const { return currentB_; }
  IVntFifo* Fifo() const { return fifo_.Get(); }

  // The straight line through (xa, ya) and (xb, yb) at x, in the board's
  // integer rounding, and one table of it from x to y.
  static std::int32_t MapLinear(std::int32_t x, std::int32_t xa, std::int32_t xb, std::int32_t ya, std::int32_t yb);
  static std::int32_t ScaleRound(std::int32_t t, std::int32_t r, std::int32_t s);
  static void BuildRamp(std::uint8_t* table, std::int32_t x, std::int32_t y);
  // Frames of a fade of ms milliseconds (limited to 0..10000) at the output's rate.
  static std::int32_t FadeFrames(std::int32_t ms, bool ntsc);

 private:
  std::uint8_t open_ = 0;
  std::int32_t frames_ = 0;
  vantor::com::ComPtr<IVntFifo> fifo_;
  std::int32_t previousA_ = 0, previousB_ = 0, currentA_ = 0, currentB_ = 0;
  std::int32_t fillFrames_ = 0;
};
