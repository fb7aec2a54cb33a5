// Drawing DV onto the board: each frame is decoded segment by segment straight
// into the board's video FIFO (through the board writers) and announced to
// the board as two fields; the client's start, stop, time and flush requests
// drive the FIFO. One drawer per drawing client; the DV, DVCPRO and DVCPRO50
// kinds differ in their decoder, writer and frame size.
#pragma once

#include <cstdint>

#include "codecs/DVCPRO50/dv_codec.h"
#include "codecs/DVCPRO50/engine/board_writers.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/segment_decoder.h"
#include "codecs/DVCPRO50/engine/segment_pool.h"

class DVDrawerDev : public DVDrawer {
 public:
  // kind: KVDV (and anything else), KV25 or KV50. threads: 0 asks the
  // machine, 1 or 2 force the count.
  explicit DVDrawerDev(DWORD kind, int threads = 0);
  ~DVDrawerDev() override;

  bool Begin(LONG width, LONG height, DWORD scale, DWORD rate) override;
  bool Draw(const ICDRAW* record) override;
  void Start() override;
  void Stop() override;
  void Flush() override;
  void SetTime(LONG time) override;
  void GetTime(LONG* time) override;
  LONG BuffersWanted() override;

  void SetParameters(LONG width, LONG height, DWORD scale, DWORD rate);
  LONG CurrentFrame() const { return current_; }
  bool HasSecondThread() const { return helper_.Running(); }
  // The FIFO waits: a request waits this long for room, this many times a frame.
  static constexpr LONG kRoomWait = 40;
  static constexpr int kRoomTries = 25;

 private:
  bool OpenBoard();
  void CloseBoard();
  void StartThread();
  bool DecodeTickets(kvdv::SegmentDecoder* decoder, kvdv::SegmentBufferPool& pool);
  std::uint8_t* ReserveFifo(LONG frame, LONG bytes);
  void CommitFrame(LONG frame, LONG bytes);
  void EndPendingFrame();
  kvdv::SegmentDecoder* NewDecoder() const;

  DWORD kind_;
  int threads_;
  kvdv::SegmentHandout handout_;
  int sequences_ = 0;
  kvdv::SegmentBufferPool pool_, threadPool_;
  kvdv::DevSegmentWriter* writer_ = nullptr;
  kvdv::SegmentDecoder* decoder_ = nullptr;
  kvdv::SegmentDecoder* threadDecoder_ = nullptr;
  vantor::codecs::HelperThread helper_;
  LONG frameBytes_ = 0x7FFFFFFF;
  LONG current_ = -1;
  bool claimed_ = false;
  LONG formatWord3_ = 0, formatWord4_ = 0;
  LONG width_ = 0x7FFFFFFF, height_ = 0x7FFFFFFF;
  LONG fifoSize_ = 0;
  std::uint8_t* fifoBase_ = nullptr;
  bool pending_ = false;
  int blocks_ = 6;
};

// The codec's drawer for an instance kind.
DVDrawer* CreateBoardDrawer(DWORD kind, int threads);
