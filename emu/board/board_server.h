// The board driver server's board: the playback FIFOs, frame clock, program
// output and recorder behind the VntBoardSrv classes (include/VntBoardSrv.h).
// One per process, over the same board model as the device face (board.h):
// both see the same registers and resources.
//
// This is its test face: tests step the clock, read the last composed frame
// and the log of what each FIFO consumed, and record the output. Clients use
// the COM classes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vantor::emu {

// Real time in programs (VANTOR_BOARD_CLOCK unset); stepped by tests
// (VANTOR_BOARD_CLOCK=manual); unthrottled (VANTOR_BOARD_CLOCK=fast): a frame
// as soon as every running FIFO's writer has delivered it or said it has
// nothing for it (VntFifoProducer.h), for benchmarks and fast play-out.
enum class ClockMode { RealTime, Stepped, Unthrottled };

// One block a FIFO gave the board, with the board frame that took it.
struct ConsumedBlock {
  int fifo = 0;                // the FIFO's number, in creation order from 1
  std::int64_t boardFrame = 0;  // the board frame it was shown on
  LONG frame = 0, field = 0, kind = 0, bytes = 0;
};

// A frame of the program output in planar 4:2:2 (Y width x height, Cb and Cr
// width/2 x height each), lines in picture order.
struct ComposedFrame {
  int width = 0, height = 0;
  std::int64_t boardFrame = -1;  // -1: nothing composed yet
  std::vector<std::uint8_t> y, cb, cr;
  // Convenience reads for tests.
  int Y(int x, int line) const { return y[static_cast<std::size_t>(line) * width + x]; }
  int Cb(int x, int line) const { return cb[static_cast<std::size_t>(line) * (width / 2) + x / 2]; }
  int Cr(int x, int line) const { return cr[static_cast<std::size_t>(line) * (width / 2) + x / 2]; }
};

class BoardServer {
 public:
  static BoardServer& Instance();

  void SetClockMode(ClockMode mode);
  ClockMode Mode() const;
  // Runs `frames` board frames now (any mode; meant for the stepped clock).
  void Step(int frames);
  std::int64_t BoardFrame() const;  // frames shown since power-on
  // Waits until every running FIFO whose writer produces (VntFifoProducer.h)
  // has what it is due to show on the coming frame, or has said it has
  // nothing for it: what the unthrottled clock waits for. A driver of the
  // stepped clock calls it before each step to run frame-exact at full speed.
  // `guardMs` only guards against a writer that hangs: false then, with the
  // FIFO that waits described in `waiting`. `ended`, the program's end
  // request, is looked at every few milliseconds: once it says so the wait
  // ends, false, with nothing described.
  bool WaitReady(int guardMs, std::string* waiting = nullptr, const std::function<bool()>& ended = {}) const;
  double FrameRate() const;         // 25 or 29.97, by the output standard

  ComposedFrame LastFrame() const;
  std::vector<ConsumedBlock> Consumed() const;
  void ClearConsumed();

  // Records the program output from the next frame on: Y4M at `path`, the
  // mixed audio as WAV beside it (the same name with ".wav"). The file
  // VANTOR_BOARD_OUTPUT names is recorded from the board's first use on.
  // Every write is checked: a write that fails, or one that would leave the
  // disk less free space than VANTOR_BOARD_OUTPUT_RESERVE (MiB, default 256),
  // ends the recording. Both files are written under their part names
  // (".part") and take their final names when the recording ends normally
  // (StopRecording, a change of format that starts the next segment, or the
  // end of a program recording VANTOR_BOARD_OUTPUT); a failed or killed
  // recording stays under its part names.
  bool StartRecording(const std::string& path);
  void StopRecording();  // closes both files, complete, under their final names
  // The recorder composes and writes behind the clock: returns once every
  // frame stepped so far is written (or the recording ended).
  void FlushRecording();
  // Why the recording ended early or could not start ("cannot write FILE:
  // reason"); empty while it runs or after it ended well. Known once the
  // writer met it: after FlushRecording or StopRecording for certain.
  std::string RecordingError() const;
  // What became of a part name that something else took while the recording
  // ran ("the part name FILE.part was no longer the recording's file ...;
  // what was recorded is kept as FILE"): the recording was kept whole all the
  // same. Empty when nothing did; known once the recording ended.
  std::string RecordingNote() const;

  // Back to power-on: every FIFO emptied and paused (the objects stay usable),
  // banks, tables and timed changes cleared, the board frame at 0, the
  // board's audio format 48000 Hz, 2 channels, 16 bits. Recording stops.
  void Reset();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  BoardServer();
  ~BoardServer();
  Impl* impl_;
};

}  // namespace vantor::emu
