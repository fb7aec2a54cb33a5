/*
 * Feeds compressed frames into the playback board's FIFO ring. OpenBoard registers the board's
 * resources, obtains the ring and places the picture; Start sets the mixer and runs the board.
 * Draw tells the two frame types apart by their magic, and each field or record then takes the
 * same path: WaitForRoom sets writeOffset_ from the board's answer, CopyToRing copies and moves it
 * on, and vdc_AddData announces the bytes, always after they are in the ring. An end-of-frame
 * entry closes a frame even when one of its records failed.
 */
#include "codecs/VNTD/render/board_renderer.h"

#include <chrono>
#include <vector>

#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/frame.h"
#include "formats/capture/board_capture_frame.h"
#include "formats/fifo_data_kind.h"
#include "codecs/common/board_binding.h"
#include "codecs/common/fast_mem.h"

namespace vntd {
namespace {

constexpr LONG kWaitArgument = 40;
// Length of the header that SendAlpha leaves out, and also the ring alignment it gives the data
// behind it.
constexpr std::size_t kAlphaHeaderBytes = 1024;
constexpr int kMaxRecords = 8;

using vantor::codecs::BoardProcTable;
BoardProcTable& Board() { return vantor::codecs::BoardProcs(); }

}  // namespace

// With scale 1 and rate 25, timingA_ is 1 and timingB_ 25; for a full-screen host they become 25
// and 1.
BoardDrawRenderer::BoardDrawRenderer(LONG width, LONG height, DWORD scale, DWORD rate, bool fullScreenHost)
    : timingB_(rate), timingA_(scale), height_(height), width_(width) {
  if (fullScreenHost && scale < rate) {
    timingA_ = rate;
    timingB_ = scale;
  }
}

LRESULT BoardDrawRenderer::RenderBuffer() {
  Start();
  Board().vdc_Pause();
  Board().vdc_Flush();
  return ICERR_OK;
}

// Stops and pauses the board but does not call vdc_Flush; RenderBuffer does that.
LRESULT BoardDrawRenderer::Flush() {
  Board().vdc_Stop();
  Board().vdc_Pause();
  return ICERR_OK;
}

LRESULT BoardDrawRenderer::GetTime(LONG* time) {
  const LONG t = Board().vdc_GetTime();
  if (time) *time = t;
  return ICERR_OK;
}

LRESULT BoardDrawRenderer::SetTime(LONG time) {
  Board().vdc_ResetCounter(1, time);
  return ICERR_OK;
}

// Only pauses: the ring and the registrations stay until CloseBoard.
void BoardDrawRenderer::Stop() { Board().vdc_Pause(); }

// Polls until the board names an offset. The deadline is tested after the poll, so even a limit of
// 0 ms makes one attempt.
bool BoardDrawRenderer::WaitForRoom(std::size_t n) {
  if (fifo_ == nullptr || n > fifoSize_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs_);
  for (;;) {
    const LONG at = Board().vdc_CheckFreeSize(static_cast<LONG>(n), kWaitArgument);
    // A negative answer, or one outside the ring, counts as no room. CopyToRing relies on this, as
    // it subtracts writeOffset_ from fifoSize_.
    if (at >= 0 && static_cast<std::size_t>(at) < fifoSize_) {
      writeOffset_ = static_cast<std::size_t>(at);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// Needs a successful WaitForRoom for at least n bytes. In a ring of 1000 with the offset at 900,
// 250 bytes go as 100 at the end and 150 at the start, and the offset becomes 150.
void BoardDrawRenderer::CopyToRing(const std::uint8_t* bytes, std::size_t n) {
  const std::size_t first = n < fifoSize_ - writeOffset_ ? n : fifoSize_ - writeOffset_;
  if (first) FastMemCopy(fifo_ + writeOffset_, bytes, first);
  if (n > first) FastMemCopy(fifo_, bytes + first, n - first);
  writeOffset_ = (writeOffset_ + n) % fifoSize_;
}

// Only copies: the caller still has to announce the bytes with vdc_AddData.
bool BoardDrawRenderer::WriteFifo(const std::uint8_t* bytes, std::size_t n) {
  if (!WaitForRoom(n)) return false;
  CopyToRing(bytes, n);
  return true;
}

LRESULT BoardDrawRenderer::Draw(const ICDRAW* draw, std::size_t) {
  if (draw == nullptr) return ICERR_BADPARAM;
  if (draw->dwFlags & kDrawSkipFlags) return ICERR_OK;
  // A time of 0 means the frame after the last one; as lastFrame_ starts at -1, a first frame with
  // time 0 gets number 0. Skipped frames returned above do not advance the count.
  const LONG frame = draw->lTime != 0 ? draw->lTime : lastFrame_ + 1;
  lastFrame_ = frame;
  const auto* data = static_cast<const std::uint8_t*>(draw->lpData);
  const std::size_t bytes = data ? draw->cbData : 0;
  if (HasCaptureFrameMagic(data, bytes)) {
    BoardCaptureFields fields;
    if (!ReadBoardCaptureFrame(data, bytes, fields)) return ICERR_BADFORMAT;  // sizes past the buffer: nothing sent
    LRESULT result = ICERR_OK;
    for (int f = 0; f < 2 && result == ICERR_OK; ++f) {
      if (WriteFifo(fields.data[f], fields.size[f]))
        Board().vdc_AddData(frame, f, VntKindJpegField, static_cast<LONG>(fields.size[f]));
      else
        result = ICERR_ERROR;
    }
    Board().vdc_AddData(frame, 0, VntKindEndOfFrame, 0);
    return result;
  }
  if (vnt::boardjpeg::HasFrameMagic(data, bytes)) return DrawRecords(data, frame, bytes);
  return ICERR_BADFORMAT;
}

BoardJpegRenderer::~BoardJpegRenderer() { CloseBoard(); }

// The board is stopped before its ring is released, and fifo_ becomes null so that WaitForRoom
// refuses later writes. Unregistering also happens when boardOpen_ is false, which covers an
// OpenBoard that got only its first resource.
void BoardJpegRenderer::CloseBoard() {
  if (boardOpen_) {
    Board().vdc_Stop();
    Board().vdc_ReleaseVideoFifo();
    fifo_ = nullptr;
    fifoSize_ = 0;
    boardOpen_ = false;
  }
  Board().vdc_unregister_all();
}

// A false return may leave registrations or the ring behind; the next OpenBoard or the destructor
// gives them back through CloseBoard.
bool BoardJpegRenderer::OpenBoard() {
  BoardProcTable& b = Board();
  CloseBoard();
  keyFieldSize_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) / 2;
  paths_ = 0;
  const bool fifoResource = b.vdc_register(7) != 0;
  const bool frameResource = fifoResource && b.vdc_register(9) != 0;
  if (!frameResource) return false;
  b.vdc_register(8);
  boardOpen_ = true;

  // Passed by address: the request goes in, and the value read afterwards is taken as the ring's
  // real size.
  LONG size = kFifoRequestBytes;
  const LONG_PTR memory = b.vdc_AllocVideoFifo(reinterpret_cast<LONG_PTR>(&size));
  if (memory == 0 || size <= 0) return false;
  fifo_ = reinterpret_cast<std::uint8_t*>(memory);
  fifoSize_ = static_cast<std::size_t>(size);
  writeOffset_ = 0;
  if (b.vdc_SetFormat(width_, height_, static_cast<LONG>(timingA_), static_cast<LONG>(timingB_)) == 0) return false;

  // Either path alone is enough to go on; DrawRecords drops the records of a path that is absent.
  if (b.vdc_register(1)) paths_ |= 2;
  if (b.vdc_register(2)) paths_ |= 4;
  if (paths_ == 0) return false;

  LONG x = 0, y = 0, outWidth = 0, outHeight = 0;
  b.vdc_output_get_scale(&x, &y, &outWidth, &outHeight);
  if (outWidth == width_ && outHeight == height_) {
    b.vdc_input_set_enabled_window(static_cast<LONG>(paths_), 0);
  } else if (b.vdc_register(5) == 0) {
    paths_ &= ~4u;  // without the window the key cannot be placed
    b.vdc_input_set_enabled_window(static_cast<LONG>(paths_), 0);
  } else {
    // A window already enabled keeps its position, moved back inside the output if needed: with
    // width 720 in an output of 1920, x = 1300 becomes 1200. Otherwise the picture is centred,
    // here at x = 600.
    if (b.vdc_input_get_enabled_window() & 2) {
      LONG w = 0, h = 0;
      b.vdc_input_get_scale(&x, &y, &w, &h);
      if (x + width_ > outWidth) x = outWidth - width_;
      if (y + height_ > outHeight) y = outHeight - height_;
    } else {
      x = (outWidth - width_) / 2;
      y = (outHeight - height_) / 2;
    }
    b.vdc_input_set_enabled_window(static_cast<LONG>(paths_), 1);
    // Clearing the lowest bit rounds the position down to even numbers, 301 to 300.
    b.vdc_input_set_scale(x & ~1, y & ~1, width_, height_);
    b.vdc_unregister(5);
  }
  // Dropping the key path above can leave nothing when colour was not registered.
  if (paths_ == 0) return false;
  b.vdc_ResetCounter(1, 0);
  b.vdc_Pause();
  return true;
}

// The mixer is set only if its registration succeeds; the board runs either way.
void BoardJpegRenderer::Start() {
  BoardProcTable& b = Board();
  if (b.vdc_register(4)) {
    if (paths_ & 4) {
      b.vdc_mixer_alpha_set(0);
      b.vdc_mixer_blender_set(2);
    } else {
      b.vdc_mixer_blender_set(1);
    }
    b.vdc_unregister(4);
  }
  b.vdc_Run();
}

bool BoardJpegRenderer::SendAlpha(const std::uint8_t* data, std::size_t size, LONG frame, LONG field) {
  if (size < kAlphaHeaderBytes) return true;  // no field behind the header: nothing to send
  // Asking for the full size also covers the filler: at most 1023 bytes of it plus size - 1024 of
  // data stay below size.
  if (!WaitForRoom(size)) return false;
  // The data must start at a multiple of 1024. At offset 5000 the remainder is 904, so 120 bytes
  // are announced as filler and the data starts at 5120. An aligned offset gives 1024, which the
  // next test excludes.
  const std::size_t pad = kAlphaHeaderBytes - writeOffset_ % kAlphaHeaderBytes;
  if (pad > 0 && pad < kAlphaHeaderBytes) {
    Board().vdc_AddData(frame, field, VntKindFiller, static_cast<LONG>(pad));
    writeOffset_ = (writeOffset_ + pad) % fifoSize_;
  }
  CopyToRing(data + kAlphaHeaderBytes, size - kAlphaHeaderBytes);
  Board().vdc_AddData(frame, field, VntKindRleAlpha, static_cast<LONG>(size - kAlphaHeaderBytes));
  return true;
}

bool BoardJpegRenderer::SendKeyRuns(const std::uint8_t* data, std::size_t size, LONG frame, LONG field) {
  // The expanded field is what goes out, so room is asked for keyFieldSize_ and not for the
  // record's size.
  if (!WaitForRoom(keyFieldSize_)) return false;
  std::vector<std::uint8_t> key(keyFieldSize_);
  // A short record's last byte fills the rest; a long one is cut at the field.
  vnt::boardjpeg::ExpandCompactKey(data, size, key.data(), key.size());
  CopyToRing(key.data(), key.size());
  Board().vdc_AddData(frame, field, VntKindKeyField, static_cast<LONG>(keyFieldSize_));
  return true;
}

LRESULT BoardJpegRenderer::DrawRecords(const std::uint8_t* frame, LONG frameNumber, std::size_t bytes) {
  namespace bj = vnt::boardjpeg;
  LRESULT result = ICERR_OK;
  bj::RecordWalk walk(bytes);
  bj::FrameRecord r;
  // At most 8 records, none of them with its header in the frame's last 8 bytes.
  for (int n = 0; n < kMaxRecords && walk.At() + 8 < bytes; ++n) {
    if (!walk.Next(frame, r)) {
      result = ICERR_BADFORMAT;  // a record past the frame is not copied, nor what follows it
      break;
    }
    const LONG field = r.Field();
    bool sent = true;
    switch (const LONG kind = static_cast<LONG>(r.tag & ~bj::kSecondField)) {
      case VntKindJpegField:
      case VntKindKeyField:
        // Colour needs path bit 2, a key field bit 4. Leaving the switch here keeps sent true, so
        // a record without its path is passed over and is no error.
        if (!(paths_ & (kind == VntKindJpegField ? 2u : 4u))) break;
        sent = WriteFifo(r.data, r.size);
        if (sent) Board().vdc_AddData(frameNumber, field, kind, static_cast<LONG>(r.size));
        break;
      case VntKindCompactKey:
        if (paths_ & 4) sent = SendKeyRuns(r.data, r.size, frameNumber, field);
        break;
      case VntKindRleAlpha:
        if (paths_ & 4) sent = SendAlpha(r.data, r.size, frameNumber, field);
        break;
      default:
        break;
    }
    if (!sent) {
      result = ICERR_ERROR;  // the board took nothing within the wait limit
      break;
    }
  }
  Board().vdc_AddData(frameNumber, 0, VntKindEndOfFrame, 0);
  return result;
}

}  // namespace vntd
