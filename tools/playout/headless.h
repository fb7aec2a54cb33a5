// The headless play-out: a ".ryn" list played through the channel server on
// the emulated board, its program output recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HeadlessOptions {
  std::string list;            // the ".ryn" file
  std::string output;          // the recording (Y4M; the WAV beside it); empty: none
  std::string logDir;          // where the log book's day files go; empty: console only
  std::string default1, default2;  // default pictures
  bool realTime = false;       // at the board's pace, else as fast as the FIFOs are fed
  bool crossfadeOff = false;
  bool progress = true;
  bool console = true;          // log book lines on the console
  // The clip timelines' memory in MB; 0: as the operator's program is set, else 16.
  std::int32_t memoryMb = 0;
  std::int64_t startMs = 10 * 3600000;  // the channel clock's time of day at the start
  // A cap on the output's length; 0: no cap, but a list that no longer moves
  // on for its whole length plus a margin is stopped as stalled.
  double maxSeconds = 0;
};

struct HeadlessSummary {
  std::int64_t frames = 0;
  double seconds = 0, wallSeconds = 0;
  int played = 0, errors = 0, notices = 0;  // errors: items that failed
  std::vector<std::string> noticeTexts;     // each notice's text, as given
  bool finished = false;
  bool recorded = false;         // the recording is whole, under its name
  std::string recordingError;    // why it is not (the file and the reason)
  std::string recordingNote;     // a part name something else took while it recorded (kept whole all the same)
  std::string logBookError;      // the log book's file and why it could not be written; empty: it was
  // Why the channel could not reach the title server while the list played (it could not be
  // started or found, or calls to it went unanswered); empty when it could, or had no titles.
  std::string titleServerProblem;
  // How many calls to the other programs (shouts, waits for a shout) went unanswered; empty when none.
  std::string callsProblem;
  // Where a run fell behind its clock (each also has its log-book line): takes that came later
  // than the list's own times, held past them by something named (the clip-preparing worker,
  // the title server's load, a peer's answer), by how many frames in all
  // and at most, frames the board showed before a FIFO's writer had delivered them, and frames
  // that went out a frame's time or more after their time on the clock.
  int lateTakes = 0;
  std::int64_t lateTakeFrames = 0, mostLateFrames = 0, lateFrames = 0, clockLateFrames = 0;
};

// 0 when the whole list played without an error.
int RunHeadless(const HeadlessOptions& options, HeadlessSummary& summary);
