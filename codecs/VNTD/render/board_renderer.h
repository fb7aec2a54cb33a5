// The board renderer: VNTT frames and board capture frames (VNTD) go as they
// are, never decoded on the host, into the board's playback FIFO, a ring in
// the client's memory that the board's driver shares. Every board call goes
// through the codecs' board binding (BoardProcs()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vfw/icm.h"

namespace vntd {

class DrawRendererBase {
 public:
  virtual ~DrawRendererBase() = default;
  virtual LRESULT RenderBuffer() = 0;
  virtual bool OpenBoard() = 0;
  virtual LRESULT Flush() = 0;
  virtual LRESULT GetTime(LONG* time) = 0;
  virtual LRESULT SetTime(LONG time) = 0;
  virtual void Stop() = 0;
  virtual void Start() = 0;
  virtual LRESULT Draw(const ICDRAW* draw, std::size_t size) = 0;
};

class BoardDrawRenderer : public DrawRendererBase {
 public:
  // `fullScreenHost`: the host is in the codec's full-screen list, which
  // swaps the timing words when scale < rate.
  BoardDrawRenderer(LONG width, LONG height, DWORD scale, DWORD rate, bool fullScreenHost);
  LRESULT RenderBuffer() override;
  LRESULT Flush() override;
  LRESULT GetTime(LONG* time) override;
  LRESULT SetTime(LONG time) override;
  void Stop() override;
  LRESULT Draw(const ICDRAW* draw, std::size_t size) override;

  // How long one write waits in all for room in the FIFO before the frame
  // fails (a board that takes nothing, e.g. paused, never blocks the client
  // for good). 5000 ms unless a test sets it.
  void SetFifoWaitLimit(unsigned ms) { waitLimitMs_ = ms; }
  LONG LastFrame() const { return lastFrame_; }
  DWORD TimingA() const { return timingA_; }
  DWORD TimingB() const { return timingB_; }
  unsigned Paths() const { return paths_; }

 protected:
  // The records of a 'VNT1' frame under one frame number.
  virtual LRESULT DrawRecords(const std::uint8_t* frame, LONG frameNumber, std::size_t bytes) = 0;
  // Waits (bounded) for `n` bytes of room; the driver's answer becomes the
  // write offset. False when the room never came or n exceeds the FIFO.
  bool WaitForRoom(std::size_t n);
  // Copies at the write offset, wrapping at the ring's end, and moves it on.
  void CopyToRing(const std::uint8_t* bytes, std::size_t n);
  bool WriteFifo(const std::uint8_t* bytes, std::size_t n);

  LONG lastFrame_ = -1;
  bool boardOpen_ = false;
  DWORD timingB_ = 0, timingA_ = 0;
  LONG height_ = 0, width_ = 0;
  std::size_t writeOffset_ = 0;
  std::size_t fifoSize_ = 0;
  std::uint8_t* fifo_ = nullptr;
  std::size_t keyFieldSize_ = 0;
  unsigned paths_ = 0;  // 2: colour path registered, 4: key path registered
  unsigned waitLimitMs_ = 5000;
};

class BoardJpegRenderer : public BoardDrawRenderer {
 public:
  using BoardDrawRenderer::BoardDrawRenderer;
  ~BoardJpegRenderer() override;
  bool OpenBoard() override;
  void Start() override;

 protected:
  LRESULT DrawRecords(const std::uint8_t* frame, LONG frameNumber, std::size_t bytes) override;

 private:
  void CloseBoard();
  bool SendAlpha(const std::uint8_t* data, std::size_t size, LONG frame, LONG field);
  bool SendKeyRuns(const std::uint8_t* data, std::size_t size, LONG frame, LONG field);
};

inline constexpr DWORD kDrawSkipFlags = 0xF0000000u;  // hurry-up, update, preroll, null frame
inline constexpr LONG kFifoRequestBytes = 0x3FFFFF;

}  // namespace vntd
