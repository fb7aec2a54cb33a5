/*
 * Turns compressed DV frames into field data in the board's video FIFO and steers its playback.
 * Begin claims the board, then sets up the pool, writer and decoder and, where wanted, a helper
 * thread with a decoder and pool of its own. Draw reserves room for a whole frame, lets one or two
 * threads take tickets from the shared handout and write through the same writer, and then
 * announces the fields. The current frame number and the flag for a half-announced frame link Draw
 * with Stop and SetTime. Begin must succeed before Draw can queue anything.
 */
#include "codecs/DVCPRO50/dv_drawer.h"

#include <new>

#include "codecs/DVCPRO50/engine/engine_heap.h"
#include "codecs/common/board_binding.h"
#include "platform/win/debug.h"

using vantor::codecs::BoardProcs;

namespace {

// Both are sizes in bytes. A 720 x 576 frame takes 829440, so the wanted size holds ten such
// frames and the least accepted size seven.
constexpr LONG kFifoWanted = 0x800000;
constexpr LONG kFifoLeast = 0x600000;
constexpr DWORD kNotShown = ICDRAW_HURRYUP | ICDRAW_UPDATE | ICDRAW_PREROLL | ICDRAW_NULLFRAME;

// The kinds of data handed to the board's FIFO that the DV drawer uses.
enum FifoDataKind : LONG { kUncompressedField = 0, kEndOfFrame = 4, kPadding = 5 };

}  // namespace

// Unknown kinds are treated as KVDV. blocks_ also tells NewDecoder which decoder to make.
DVDrawerDev::DVDrawerDev(DWORD kind, int threads)
    : kind_(kind == kFourCC_KV25 || kind == kFourCC_KV50 ? kind : kFourCC_KVDV),
      threads_(threads),
      blocks_(kind == kFourCC_KV50 ? 4 : 6) {}

// The pools go last, because CloseBoard first ends the thread and deletes the decoders bound to
// them.
DVDrawerDev::~DVDrawerDev() {
  CloseBoard();
  threadPool_.Release();
  pool_.Release();
}

void DVDrawerDev::SetParameters(LONG width, LONG height, DWORD scale, DWORD rate) {
  width_ = width;
  height_ = height;
  frameBytes_ = static_cast<LONG>(static_cast<std::int64_t>(width) * height * 2);
  formatWord3_ = static_cast<LONG>(scale);
  formatWord4_ = static_cast<LONG>(rate);
  // For a full-screen host the two words change places when scale is the smaller: scale 1 and rate
  // 25 go to the board as 25 and 1.
  if (IsFullScreenHost() && scale < rate) {
    formatWord3_ = static_cast<LONG>(rate);
    formatWord4_ = static_cast<LONG>(scale);
  }
}

kvdv::SegmentDecoder* DVDrawerDev::NewDecoder() const {
  if (blocks_ == 4) return kvdv::HeapNew<kvdv::SegmentDecoder50>();
  return kvdv::HeapNew<kvdv::SegmentDecoder>();
}

// A failure part way leaves what was already claimed in place; the next Begin or the destructor
// gives it back through CloseBoard.
bool DVDrawerDev::Begin(LONG width, LONG height, DWORD scale, DWORD rate) {
  if (width < 16 || width > 1024 || height < 16 || height > 1024) return false;
  SetParameters(width, height, scale, rate);
  CloseBoard();
  if (!OpenBoard()) return false;
  if (!pool_.Init(blocks_, false)) return false;
  if (height == 480) sequences_ = 10;
  else if (height == 576) sequences_ = 12;
  else return false;
  // DVCPRO50 carries twice the sequences: 20 for 480 lines and 24 for 576.
  if (kind_ == kFourCC_KV50) sequences_ *= 2;
  writer_ = kvdv::CreateDevSegmentWriter(kind_, height, width);
  if (!writer_) return false;
  decoder_ = NewDecoder();
  if (!decoder_ || !decoder_->Init()) return false;
  decoder_->Bind(&pool_);
  StartThread();
  return true;
}

bool DVDrawerDev::OpenBoard() {
  auto& board = BoardProcs();
  const bool colour = board.vdc_register(7) != 0;
  const bool second = board.vdc_register(9) != 0;
  if (!colour || !second) return false;
  board.vdc_register(8);
  claimed_ = true;
  LONG size = kFifoWanted;
  // size goes in as the wanted amount and comes back as the amount granted.
  const LONG_PTR base = board.vdc_AllocVideoFifo(reinterpret_cast<LONG_PTR>(&size));
  if (!base) return false;
  fifoBase_ = reinterpret_cast<std::uint8_t*>(base);
  fifoSize_ = size;
  if (size < kFifoLeast) {
    board.vdc_ReleaseVideoFifo();
    fifoBase_ = nullptr;
    claimed_ = false;  // given back: closing does not release it again
    return false;
  }
  if (!board.vdc_SetFormat(width_, height_, formatWord3_, formatWord4_)) return false;
  if (!board.vdc_register(1)) return false;
  LONG x = 0, y = 0, w = 0, h = 0;
  board.vdc_output_get_scale(&x, &y, &w, &h);
  if ((w == width_ && h == height_) || !board.vdc_register(5)) {
    board.vdc_input_set_enabled_window(2, 0);
  } else {
    if (board.vdc_input_get_enabled_window() & 2) {
      LONG sw = 0, sh = 0;
      board.vdc_input_get_scale(&x, &y, &sw, &sh);
      // Keeps the window where it was, but pulls it back inside the output: at x = 1300, a
      // 720-wide picture on a 1920-wide output moves to 1200.
      if (x + width_ > w) x = w - width_;
      if (y + height_ > h) y = h - height_;
    } else {
      x = (w - width_) / 2;
      y = (h - height_) / 2;
    }
    board.vdc_input_set_enabled_window(2, 1);
    // Clearing the lowest bit makes both coordinates even.
    board.vdc_input_set_scale(x & ~1, y & ~1, width_, height_);
    board.vdc_unregister(5);
  }
  board.vdc_ResetCounter(1, 0);
  board.vdc_Pause();
  pending_ = false;
  return true;
}

void DVDrawerDev::CloseBoard() {
  // The order matters: the handout is closed and the thread has ended before the decoders and the
  // writer it uses are deleted.
  handout_.Close();
  helper_.Stop();  // waits for the thread's end, however long
  kvdv::HeapDelete(decoder_);
  kvdv::HeapDelete(threadDecoder_);
  kvdv::HeapDelete(writer_);
  decoder_ = threadDecoder_ = nullptr;
  writer_ = nullptr;
  pending_ = false;
  auto& board = BoardProcs();
  if (claimed_) {
    board.vdc_Stop();
    board.vdc_ReleaseVideoFifo();
    fifoBase_ = nullptr;
    fifoSize_ = 0;
    claimed_ = false;
  }
  board.vdc_unregister_all();
}

// A second thread is optional. If its pool, decoder or start fails, drawing goes on with one
// thread and Begin still succeeds.
void DVDrawerDev::StartThread() {
  if (!vantor::codecs::WantSecondThread(threads_)) return;
  threadDecoder_ = NewDecoder();
  if (threadPool_.Init(blocks_, false) && threadDecoder_ && threadDecoder_->Init()) {
    threadDecoder_->Bind(&threadPool_);
    if (helper_.Start([this] { return DecodeTickets(threadDecoder_, threadPool_); },
                      "DVDrawerDev: exception in second drawing thread\n"))
      return;
  }
  kvdv::HeapDelete(threadDecoder_);  // single-threaded after all
  threadDecoder_ = nullptr;
}

bool DVDrawerDev::DecodeTickets(kvdv::SegmentDecoder* decoder, kvdv::SegmentBufferPool& pool) {
  if (handout_.DecodeAll(decoder != decoder_, *decoder, pool, *writer_)) return true;
  OutputDebugStringA(decoder == decoder_ ? "DVDrawerDev: exception while drawing\n"
                                         : "DVDrawerDev: exception in second drawing thread\n");
  return false;
}

bool DVDrawerDev::Draw(const ICDRAW* r) {
  if (!r || (r->dwFlags & kNotShown)) return true;
  // A time of 0 means the frame carries none and follows the last one. current_ starts at -1, so
  // the first such frame is number 0.
  const LONG frame = r->lTime ? r->lTime : current_ + 1;
  current_ = frame;
  frameBytes_ = static_cast<LONG>(static_cast<std::int64_t>(width_) * height_ * 2);
  if (!writer_ || !decoder_) return false;
  // Data too short for a whole frame is skipped and counts as drawn, but it has already used up
  // its frame number.
  if (!r->lpData || r->cbData < kvdv::DVFrame::Bytes(height_, kind_ == kFourCC_KV50)) return true;
  std::uint8_t* at = ReserveFifo(frame, frameBytes_);
  if (!at) return false;  // no room in the FIFO within the bounded waits
  writer_->SetBase(at);
  handout_.Start(static_cast<const std::uint8_t*>(r->lpData), sequences_);
  if (helper_.Running()) {
    helper_.Hand();
    DecodeTickets(decoder_, pool_);
    // The frame is the board's only once the second thread has written its
    // share: announcing it earlier would show half-written fields.
    helper_.FinishOrWithdraw();
  } else {
    DecodeTickets(decoder_, pool_);
  }
  CommitFrame(frame, frameBytes_);
  return true;
}

std::uint8_t* DVDrawerDev::ReserveFifo(LONG frame, LONG bytes) {
  // A frame of at most half the FIFO still fits once the tail has been given up as padding.
  if (!fifoBase_ || bytes <= 0 || bytes > fifoSize_ / 2) return nullptr;
  auto& board = BoardProcs();
  for (int i = 0; i < kRoomTries; ++i) {
    const LONG offset = board.vdc_CheckFreeSize(bytes, kRoomWait);
    if (offset < 0 || offset > fifoSize_) continue;
    if (offset + bytes <= fifoSize_) return fifoBase_ + offset;
    // The frame stays contiguous: the FIFO's tail becomes padding.
    board.vdc_AddData(frame, 0, kPadding, fifoSize_ - offset);
  }
  return nullptr;
}

// The first half (odd lines) plays as field 1 of frame n, the second half
// (even lines) as field 0 of frame n + 1, which stays open.
void DVDrawerDev::CommitFrame(LONG frame, LONG bytes) {
  auto& board = BoardProcs();
  board.vdc_AddData(frame, 1, kUncompressedField, bytes / 2);
  board.vdc_AddData(frame, 0, kEndOfFrame, 0);
  board.vdc_AddData(frame + 1, 0, kUncompressedField, bytes / 2);
  // The next frame in sequence supplies the missing field and the end mark: drawing 8 after 7
  // completes frame 8, whose field 0 came with 7.
  pending_ = true;
}

// Closes the half-announced frame when no successor is coming, as on Stop. That frame counts as
// used, so after drawing 7 the next untimed frame is 9.
void DVDrawerDev::EndPendingFrame() {
  if (!pending_) return;
  pending_ = false;
  ++current_;
  BoardProcs().vdc_AddData(current_, 0, kEndOfFrame, 0);
}

void DVDrawerDev::Start() {
  auto& board = BoardProcs();
  if (board.vdc_register(4)) {
    board.vdc_mixer_b_set(0);
    board.vdc_mixer_blender_set(1);
    board.vdc_unregister(4);
  }
  board.vdc_Run();
}

void DVDrawerDev::Stop() {
  EndPendingFrame();
  BoardProcs().vdc_Pause();
}

void DVDrawerDev::Flush() {
  BoardProcs().vdc_Stop();
  BoardProcs().vdc_Pause();
}

void DVDrawerDev::SetTime(LONG time) {
  auto& board = BoardProcs();
  // Only a step back discards what is queued; a step forward just moves the counter.
  if (time < current_) {
    board.vdc_Stop();
    pending_ = false;
    // After a seek back, frames without a time of their own follow the time
    // asked, not the frames drawn before the seek.
    current_ = time - 1;
  }
  board.vdc_ResetCounter(1, time);
}

void DVDrawerDev::GetTime(LONG* time) {
  if (time) *time = BoardProcs().vdc_GetTime();
}

// Before the FIFO is open the answer is estimated from its least size. With the initial width and
// height the division gives 0.
LONG DVDrawerDev::BuffersWanted() {
  if (fifoBase_ && frameBytes_ > 0) return fifoSize_ / frameBytes_;
  const std::int64_t frame = static_cast<std::int64_t>(width_) * height_ * 2;
  return frame > 0 ? static_cast<LONG>(kFifoLeast / frame) : 0;
}

// Gives null when memory runs out; otherwise the caller owns the drawer.
DVDrawer* CreateBoardDrawer(DWORD kind, int threads) {
  return new (std::nothrow) DVDrawerDev(kind, threads);
}
