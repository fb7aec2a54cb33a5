// Frames for the client on the VIDEO_IN channel: a stream into the client's
// queued buffers on a 10 ms multimedia timer, with time stamps and callbacks,
// and single frames on request.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/vfw/capture.h"

namespace vantor::capture {

extern VIDEO_STREAM_INIT_PARMS CaptureStreamParms;
extern std::atomic<bool> fVideoOpen, gfVideoInStarted;
extern std::atomic<LONG> start_shot, last_shot, his_shot;
extern DWORD shots_rate, shots_true_rate;
extern std::atomic<DWORD> dwFramesSkipped;

DWORD InStreamOpen(const VIDEO_STREAM_INIT_PARMS* parms);
DWORD InStreamClose();
DWORD InStreamAddBuffer(LPVIDEOHDR header);
DWORD InStreamStart();
DWORD InStreamStop();
DWORD InStreamReset();
DWORD InStreamError(LPDWORD error, LPDWORD skipped);
DWORD InStreamGetPos(LPMMTIME time, DWORD size);
DWORD CaptureFrame(LPVIDEOHDR header);

// Copies the current shot into `destination` (at most `capacity` bytes),
// turned upside down when the flags ask for it; answers the bytes copied.
std::size_t ReadFrameData(void* destination, std::size_t size, bool flipWanted, std::size_t capacity);
// Whether buffers are queued.
bool HeadersQueued();
// The timer tick (exposed for tests that drive the timer thread's work).
void InStreamISR();
// The flip-wanted flag of the destination format.
bool FlipWanted();

void QueHeader(LPVIDEOHDR header);
LPVIDEOHDR DeQueHeader();

void ResetStream();

}  // namespace vantor::capture
