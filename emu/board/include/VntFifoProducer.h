// The emulated board's frame handshake with the writer of a playback FIFO.
// Not part of the board driver server's type library: a real board's FIFO
// does not answer it, and a writer that finds it missing writes as before.
//
// Unthrottled (VANTOR_BOARD_CLOCK=fast, or a program that steps the board
// itself), the board's clock takes its next frame only when every running
// FIFO whose writer is producing has the frame it is due to show: its fields
// ended by an end mark and, while the writer's audio is open, the frame's
// samples. A writer that has nothing for the frame says so (it is idle, or it
// skips the frame). So the program output is the same whatever the speed of
// the machine, and the same as in real time when the writers keep up there.
// A FIFO whose writer never asks for this interface is never waited for.
// The real-time clock ignores all of it.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IVntFifoProducer = vantor::com::MakeGUID("{3C9E5B21-6A47-4F0D-8E12-7B54D9A3C6E1}");

struct IVntFifoProducer : IUnknown {
  // TRUE: the writer is working on frames; the clock waits for each frame
  // the FIFO is due to show. FALSE (at creation): it has nothing to write
  // until it says otherwise; what is queued plays, nothing is waited for.
  STDMETHOD(SetProducing)(BOOL producing) PURE;  // slot 3
  // TRUE while audio for the frames being written is still coming (between
  // opening an audio piece and its last samples): the clock also waits for
  // each frame's samples.
  STDMETHOD(SetAudioOpen)(BOOL open) PURE;  // slot 4
  // Nothing comes for the frames before `frame` beyond what is queued (a
  // title standing still sends no blocks for a frame).
  STDMETHOD(SkipTo)(LONG frame) PURE;  // slot 5
  // Waits at most `milliseconds` until the FIFO has room: when `videoBytes`
  // > 0, that many bytes in one piece or a piece up to its wrap point (which
  // the writer pads); `audioBytes` free in its audio part. A writer waiting for room waits here rather than polling. S_OK
  // when there is room, S_FALSE on time-out.
  STDMETHOD(WaitRoom)(LONG videoBytes, LONG audioBytes, LONG milliseconds) PURE;  // slot 6
};
