/*
 * Fades a board's alpha by queuing lookup tables, one for each field, in a fifo that the board
 * plays. Open gets the fifo; until it succeeds, FillLut does nothing. FillLut steps from the last
 * queued levels to the new ones and builds each table with BuildRamp, which rests on MapLinear and
 * ScaleRound. The recipes set the blend flag, and some the mixer, before they fill and switch
 * keying on; a timed one first makes a fill of length 0, which gives the fade its starting levels.
 */
#include "playout/engine/output/alpha_fades.h"

#include <cstdlib>

#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "framework/strings.h"
#include "playout/engine/board/board_object.h"

namespace {

constexpr const char* kServerCaption = "Vantor Server Error";

// Only reports: any result but S_OK is passed on, even a success code such as S_FALSE, and the
// caller runs on, so it must test for itself what it needs.
void Check(HRESULT hr, const char* step) {
  if (hr != S_OK) CheckApiResult(static_cast<DWORD>(hr), step, kServerCaption);
}

VantorInterface* Board() { return VantorInterface::Current(); }

}  // namespace

VantorAlphaLut::~VantorAlphaLut() {
  Close();
  fifo_.Reset();
}

// A repeated call keeps the fifo already held, whatever board is passed. A failure leaves open_
// unset, so Open can be tried again.
bool VantorAlphaLut::Open(IVntBoard* board) {
  if (open_) return true;
  if (!board) return false;
  vantor::com::ComPtr<IVntPlay> play;
  HRESULT hr = board->QueryInterface(IID_IVntPlay, play.OutVoid());
  Check(hr, "get IVntPlay");
  if (FAILED(hr) || !play) return false;
  LONG actual = 0;
  hr = play->CreateFifo(0x50000, 0x50000, &actual, fifo_.Out());
  Check(hr, "CreateFifo");
  if (!fifo_) return false;
  fifo_->SetMode(0, 0);
  open_ = 1;
  return true;
}

void VantorAlphaLut::Close() {
  if (!open_) return;
  SetLutKeying(false);
  open_ = 0;
  fifo_.Reset();
}

// Scales t of r steps to 0..s. With more steps than levels (r > s) the steps are shared out among
// s + 1 levels: r 255, s 1 gives 0 up to t 127 and 1 from 128. Otherwise it rounds to nearest: t
// 1, r 26, s 255 gives 268 / 26 = 10. For positive r and s, t = r gives exactly s.
std::int32_t VantorAlphaLut::ScaleRound(std::int32_t t, std::int32_t r, std::int32_t s) {
  if (s == 0) return 0;
  // 64-bit products: the board's tables never need more, but a caller's
  // values must not overflow on the way.
  if (r > s) return static_cast<std::int32_t>((static_cast<std::int64_t>(t) * (s + 1LL) + 1) / (r + 1LL));
  if (r == 0) return 0;
  return static_cast<std::int32_t>((static_cast<std::int64_t>(t) * s + r / 2) / r);
}

// Either range may fall: the distances are made positive for ScaleRound and the sign is put back
// here. Equal xa and xb give ya; x is not clamped.
std::int32_t VantorAlphaLut::MapLinear(std::int32_t x, std::int32_t xa, std::int32_t xb, std::int32_t ya,
                                       std::int32_t yb) {
  const std::int32_t r = std::abs(xb - xa);
  const std::int32_t t = xb < xa ? xa - x : x - xa;
  const std::int32_t s = yb - ya;
  return s > 0 ? ya + ScaleRound(t, r, s) : ya - ScaleRound(t, r, -s);
}

// Entry 0 becomes x and entry 255 becomes y, so x above y makes a falling ramp.
void VantorAlphaLut::BuildRamp(std::uint8_t* table, std::int32_t x, std::int32_t y) {
  for (std::int32_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(MapLinear(i, 0, 255, x, y));
}

// The added frame keeps even a 1 ms fade from becoming a cut: 500 ms gives 12 + 1 = 13 frames at
// 25, 14 + 1 = 15 at 29.97. Negative times count as 0.
std::int32_t VantorAlphaLut::FadeFrames(std::int32_t ms, bool ntsc) {
  ms = Limit<std::int32_t>(ms, 0, 10000);
  if (ms == 0) return 0;
  const double rate = ntsc ? 29.97 : 25.0;
  return static_cast<std::int32_t>(rate * ms * 0.001) + 1;
}

void VantorAlphaLut::FillLut(std::int32_t a, std::int32_t b, std::int32_t fadeMs) {
  if (!open_) return;
  IVntFifo* fifo = fifo_.Get();
  fifo->SetState(VntFifoPause);
  fifo->WaitPaused();
  const std::int32_t n = FadeFrames(fadeMs, Board() && Board()->IsNtsc());
  // The levels move only once their tables are queued: a fill that finds no
  // room leaves the next fade starting where the board really is.
  const std::int32_t fromA = currentA_, fromB = currentB_;
  // Set before room is known, unlike frames_, which changes only once the tables are queued.
  fillFrames_ = n;
  fifo->SetState(VntFifoReset);
  fifo->SetState(VntFifoPause);

  // Two 256-byte tables a frame, plus the closing frame; at most 301 * 512 = 154112, for 10 s in
  // NTSC. The pointer returned only shows that there is room, as AddData brings the tables.
  const LONG bytes = (n + 1) * 512;
  BYTE* write = nullptr;
  fifo->Allocate(bytes, 0, nullptr, nullptr, &write, nullptr);
  if (!write) {
    AppMessageBox(IntText(bytes), "no mem", "", "");
    return;
  }
  std::uint8_t table[256];
  for (std::int32_t k = 1; k <= n; ++k) {
    for (std::int32_t field = 0; field < 2; ++field) {
      // Counts fields from 1 to 2n, so the first field already moves and the last lands on the
      // target. From 0 to 255 with n 13, the levels run 10, 20 and so on to 255.
      const std::int32_t p = 2 * k - 1 + field;
      const std::int32_t x = MapLinear(p, 0, 2 * n, fromA, a);
      const std::int32_t y = MapLinear(p, 0, 2 * n, fromB, b);
      BuildRamp(table, x, y);
      Check(fifo->AddData(k, field, VntKindAlphaLut, 256, table), "AddData");
    }
    Check(fifo->AddData(k, 0, VntKindEndOfFrame, 0, nullptr), "AddEndData");
  }
  // The closing frame repeats the target; with n 0 the loop is skipped and this frame alone makes
  // the cut.
  BuildRamp(table, a, b);
  for (std::int32_t field = 0; field < 2; ++field)
    Check(fifo->AddData(n + 1, field, VntKindAlphaLut, 256, table), "AddData");
  Check(fifo->AddData(n + 1, 0, VntKindEndOfFrame, 0, nullptr), "AddEndData");
  previousA_ = fromA;
  previousB_ = fromB;
  currentA_ = a;
  currentB_ = b;

  Check(fifo->SetState(VntFifoRun), "setStateRunning");
  LONG state = 0;
  fifo->GetState(&state);
  if (state != VntFifoRun) AppMessageBox("no running", "", "", "");
  frames_ = n;
}

// Switching on sets the mixer to 2, replacing what a recipe set before, so it must come after the
// recipe's own SetMixer. Switching off leaves the key mode alone while the mixer reads 3.
void VantorAlphaLut::SetLutKeying(bool on) {
  VantorInterface* board = Board();
  if (!board) return;
  if (on) {
    board->SetKeyMode(8);
    board->SetMixer(2);
  } else {
    board->ReadMixer();
    if (board->MixerMode() != 3) board->SetKeyMode(0);
  }
}

// ---- transition recipes ----------------------------------------------------------

void VantorAlphaLut::CutNone() {
  if (VantorInterface* board = Board()) {
    board->SetMixer(0);
    board->SetBlendFlag(false);
  }
  FillNone(0);
  SetLutKeying(true);
}

void VantorAlphaLut::CutKey() {
  if (VantorInterface* board = Board()) board->SetBlendFlag(false);
  FillKey(0);
  SetLutKeying(true);
}

void VantorAlphaLut::CutNoneBlend() {
  if (VantorInterface* board = Board()) {
    board->SetMixer(1);
    board->SetBlendFlag(true);
  }
  FillNone(0);
  SetLutKeying(true);
}

void VantorAlphaLut::CutKeyBlend() {
  if (VantorInterface* board = Board()) board->SetBlendFlag(true);
  FillKey(0);
  SetLutKeying(true);
}

void VantorAlphaLut::FadeFullToNoneBlend(std::int32_t ms) {
  if (ms == 0) return CutNoneBlend();
  if (VantorInterface* board = Board()) {
    board->SetMixer(0);
    board->SetBlendFlag(true);
    board->SetWindow4(false);
  }
  FillFull(0);
  SetLutKeying(true);
  FillNone(ms);
}

void VantorAlphaLut::FadeFullToNone(std::int32_t ms) {
  if (ms == 0) return CutNone();
  if (VantorInterface* board = Board()) {
    board->SetMixer(1);
    board->SetBlendFlag(false);
    board->SetWindow4(false);
  }
  FillFull(0);
  SetLutKeying(true);
  FillNone(ms);
}

void VantorAlphaLut::FadeNoneToKeyBlend(std::int32_t ms) {
  if (ms == 0) return CutKeyBlend();
  if (VantorInterface* board = Board()) {
    board->SetMixer(1);
    board->SetBlendFlag(true);
  }
  FillNone(0);
  SetLutKeying(true);
  FillKey(ms);
}

void VantorAlphaLut::FadeKeyToNoneBlend(std::int32_t ms) {
  if (ms == 0) return CutNoneBlend();
  if (VantorInterface* board = Board()) board->SetBlendFlag(true);
  FillKey(0);
  SetLutKeying(true);
  FillNone(ms);
}

void VantorAlphaLut::FadeNoneToKey(std::int32_t ms) {
  if (ms == 0) return CutKey();
  if (VantorInterface* board = Board()) {
    board->SetMixer(0);
    board->SetBlendFlag(false);
  }
  FillNone(0);
  SetLutKeying(true);
  FillKey(ms);
}

void VantorAlphaLut::FadeKeyToNone(std::int32_t ms) {
  if (ms == 0) return CutNone();
  if (VantorInterface* board = Board()) board->SetBlendFlag(false);
  FillKey(0);
  SetLutKeying(true);
  FillNone(ms);
}
