// The board driver server, as a client drives it through its published
// interface: the driver made by CoCreateInstance, its board, and every
// interface reached from there (input, output, mixer and interconnect
// values, FIFOs with their blocks, audio, timer and title region, the banks,
// the clock, the title window, the resources). The input is a run of calls,
// each an operation byte and its arguments; the data a call carries (FIFO
// blocks, bank fields, JPEG and key records, samples) is the input's bytes,
// in buffers of exactly the size the call is told. Frame steps run the
// board's clock and compose the program output, so the board decodes the
// blocks it was given. Calls that wait for the clock are not made (the clock
// only moves when the input steps it). Every input starts from a board at
// power-on with no FIFO. Seeds are call runs of a client's session, with
// blocks the system's board JPEG writer made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VntBoardSrv.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "formats/boardjpeg/frame.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/com.h"

namespace bj = vnt::boardjpeg;
using vantor::emu::Board;
using vantor::emu::BoardServer;

namespace {

// The operation byte is taken modulo kOps, so with 23 operations byte 31 means 8, kNewFifo. The
// order of these names is therefore the input format: a name put in the middle gives saved inputs
// another meaning, and even one added just before kOps changes what bytes of 23 and above select.
// A new operation also needs its case in Call.
enum Op : std::uint8_t {
  kInputSet, kInputGet, kOutputSet, kOutputGet, kMixerSet, kMixerGet, kInterconnect, kInputScale,
  kNewFifo, kFifoState, kFifoMode, kFifoBlock, kFifoWindow, kBankJpeg, kBankFields, kBankRle,
  kStep, kAudio, kRegion, kClock, kResources, kTitleBank, kAudioFormat, kOps
};

using vantor::fuzz::Reader;

// Gives null both for a null source and for an interface the object refuses, so callers test one
// thing. QueryInterface hands over a reference, which the caller must release. The cast from void*
// is right only when iid is the identifier of T, which the compiler cannot check.
template <class T>
T* Query(IUnknown* from, REFIID iid) {
  void* p = nullptr;
  return from && SUCCEEDED(from->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}
// Takes the pointer by reference so that it is null afterwards: a second Drop of the same variable
// does nothing.
template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The interface pointers are fetched once at start-up and serve every input; only the FIFO list
// belongs to a single input. Each entry in the list holds one reference.
struct Session {
  IVntBoard* board = nullptr;
  IVntBoardInput* input = nullptr;
  IVntBoardOutput* output = nullptr;
  IVntBoardMixer* mixer = nullptr;
  IVntBoardInterconnect* interconnect = nullptr;
  IVntPlay* play = nullptr;
  IVntBoardBank* bank = nullptr;
  IVntBoardClock* clock = nullptr;
  IVntBoardWindow* window = nullptr;
  IVntBoardAudio* audio = nullptr;
  std::vector<IVntFifo*> fifos;
};

Session g;

// The selector byte is read only when there is a FIFO to choose; with none, that byte stays in the
// input and is read as whatever comes next. With three FIFOs a selector of 7 picks entry 1. The
// pointer is borrowed from the list, so the caller must not release it.
IVntFifo* FifoOf(Reader& r) { return g.fifos.empty() ? nullptr : g.fifos[r.U8() % g.fifos.size()]; }

// Blocks and fields are capped at a frame's worth of 4:2:2 with alpha.
constexpr std::size_t kDataCap = 720 * 576 * 3;

// Decodes one operation and makes its calls at once. Identifiers and values go through as the
// input has them, even where no enumerator matches, and results are mostly ignored because a
// refusal is an ordinary outcome here.
void Call(Reader& r) {
  const Op op = static_cast<Op>(r.U8() % kOps);
  // Scratch space for arguments and for what the getters return. Nothing reads a value a getter
  // left here; a case that passes v as arguments fills it from the input first.
  LONG v[4];
  switch (op) {
    // The identifier is read in its own statement so that it comes before the value in the input:
    // C++ does not fix the order in which two arguments of one call are evaluated.
    case kInputSet: { const LONG id = r.I32(); g.input->SetValue(static_cast<VntInputValuesType>(id), r.I32()); break; }
    case kInputGet: {
      const LONG id = r.I32();
      g.input->GetValue(static_cast<VntInputValuesType>(id), &v[0]);
      g.input->GetValueRange(static_cast<VntInputValuesType>(id), &v[0], &v[1], &v[2]);
      break;
    }
    case kOutputSet: { const LONG id = r.I32(); g.output->SetValue(static_cast<VntOutputValuesType>(id), r.I32()); break; }
    case kOutputGet: {
      const LONG id = r.I32();
      g.output->GetValue(static_cast<VntOutputValuesType>(id), &v[0]);
      g.output->GetValueRange(static_cast<VntOutputValuesType>(id), &v[0], &v[1], &v[2]);
      break;
    }
    case kMixerSet: { const LONG id = r.I32(); g.mixer->SetValue(static_cast<VntMixerValuesType>(id), r.I32()); break; }
    case kMixerGet: {
      const LONG id = r.I32();
      g.mixer->GetValue(static_cast<VntMixerValuesType>(id), &v[0]);
      g.mixer->GetValueRange(static_cast<VntMixerValuesType>(id), &v[0], &v[1], &v[2]);
      break;
    }
    // Sets a value and reads the same identifier back, so one operation takes both paths.
    case kInterconnect: {
      const LONG id = r.I32(), value = r.I32();
      g.interconnect->SetValue(static_cast<VntInterconnectValuesType>(id), value);
      g.interconnect->GetValue(static_cast<VntInterconnectValuesType>(id), &v[0]);
      break;
    }
    case kInputScale:
      for (LONG& x : v) x = r.I32();
      g.input->SetScale(v[0], v[1], v[2], v[3]);
      g.input->GetScale(&v[0], &v[1], &v[2], &v[3]);
      break;
    case kNewFifo: {
      // Four FIFOs at most bound the memory one input can hold. The break comes before the two
      // sizes are read, so their eight bytes are then taken as further operations.
      if (g.fifos.size() >= 4) break;
      // Sizes past the board's limit stay as they are (refused); others a few MiB at most.
      LONG size = r.I32(), least = r.I32();
      // Only sizes from 1 byte to 128 MiB are reduced: 5 MiB becomes 1 MiB, and exactly 4 MiB
      // becomes 0. Zero and negative sizes pass unchanged.
      if (size > 0 && size <= (128 << 20)) size = size % (4 << 20);
      if (least > 0 && least <= (128 << 20)) least = least % (4 << 20);
      IVntFifo* fifo = nullptr;
      LONG actual = 0;
      // Only a FIFO that was really made joins the list, so FifoOf never returns a null entry from
      // it. The reference received here is dropped at the end of the input.
      if (SUCCEEDED(g.play->CreateFifo(size, least, &actual, &fifo)) && fifo) g.fifos.push_back(fifo);
      break;
    }
    case kFifoState:
      if (IVntFifo* f = FifoOf(r)) {
        f->SetState(r.I32());
        f->GetState(&v[0]);
      }
      break;
    case kFifoMode:
      if (IVntFifo* f = FifoOf(r)) {
        // The commas are operators here, not argument separators, so the four reads happen from
        // left to right.
        v[0] = r.I32(), v[1] = r.I32(), v[2] = r.I32(), v[3] = r.I32();
        f->SetMode(v[0], v[1]);
        f->SetSpeed(v[2], v[3]);
      }
      break;
    case kFifoBlock:
      // As a writer sends a block: room asked for, filled, added.
      if (IVntFifo* f = FifoOf(r)) {
        const LONG frame = r.I32(), field = r.I32(), kind = r.I32(), reserved = r.I32();
        const std::vector<BYTE> block = r.Bytes(kDataCap);
        LONG contiguous = 0, total = 0, used = 0;
        BYTE* write = nullptr;
        const LONG size = static_cast<LONG>(block.size());
        // The copy below writes the block in one run, so the contiguous room must hold all of it;
        // the total room is not enough to go by.
        if (SUCCEEDED(f->Allocate(size, reserved, &contiguous, &total, &write, &used)) && write && contiguous >= size) {
          // An empty vector may have a null data pointer, so the copy is skipped for size 0.
          // AddData is still called, with a length of zero.
          if (size) std::memcpy(write, block.data(), block.size());
          f->AddData(frame, field, kind, size, write);
        }
      }
      break;
    case kFifoWindow:
      if (IVntFifo* f = FifoOf(r)) {
        for (LONG& x : v) x = r.I32();
        f->SetWindow(v[0], v[1], v[2], v[3]);
      }
      break;
    case kBankJpeg: {
      for (LONG& x : v) x = r.I32();
      // The low bit decides whether two more runs of bytes follow the colour fields, so it must be
      // read before them.
      const bool alpha = r.U8() & 1;
      std::vector<BYTE> c1 = r.Bytes(kDataCap), c2 = r.Bytes(kDataCap);
      if (alpha) {
        std::vector<BYTE> a1 = r.Bytes(kDataCap), a2 = r.Bytes(kDataCap);
        g.bank->WriteJpegAlphaFields(v[0], v[1], v[2], v[3], c1.data(), static_cast<LONG>(c1.size()), c2.data(),
                                     static_cast<LONG>(c2.size()), a1.data(), static_cast<LONG>(a1.size()), a2.data(),
                                     static_cast<LONG>(a2.size()));
      } else {
        g.bank->WriteJpegFields(v[0], v[1], v[2], v[3], c1.data(), static_cast<LONG>(c1.size()), c2.data(),
                                static_cast<LONG>(c2.size()));
      }
      break;
    }
    case kBankFields: {
      // Two fields of the same length, the call told exactly that length.
      const std::uint8_t how = r.U8();
      std::vector<BYTE> f1 = r.Bytes(kDataCap);
      // The second field is the first one reversed: the lengths match without a second run in the
      // input, and the contents can still differ.
      std::vector<BYTE> f2(f1.rbegin(), f1.rend());
      // Read for all three variants, though the alpha call does not take it, so the layout of the
      // arguments does not depend on how.
      const LONG bytes = static_cast<LONG>(f1.size()), notA = r.I32();
      if (how % 3 == 0) g.bank->WriteFields(f1.data(), f2.data(), bytes, notA);
      else if (how % 3 == 1) g.bank->WriteAlphaFields(f1.data(), f2.data(), bytes);
      else g.bank->WritePackedFields(f1.data(), f2.data(), bytes, notA);
      break;
    }
    case kBankRle: {
      std::vector<BYTE> a1 = r.Bytes(kDataCap), a2 = r.Bytes(kDataCap);
      g.bank->WriteRleAlphaFields(a1.data(), static_cast<LONG>(a1.size()), a2.data(), static_cast<LONG>(a2.size()));
      break;
    }
    case kStep:
      // One to three frames: a byte of 5 gives 1 + 5 % 3 = 3. The frame is then asked for and its
      // result dropped.
      BoardServer::Instance().Step(1 + r.U8() % 3);
      (void)BoardServer::Instance().LastFrame();
      break;
    case kAudio:
      if (IVntFifo* f = FifoOf(r)) {
        // If the FIFO does not offer the audio interface, none of the arguments below are read.
        if (IVntFifoAudio* a = Query<IVntFifoAudio>(f, IID_IVntFifoAudio)) {
          LONG bytes = r.I32();
          // Positive sizes are kept below 1 MiB, with exactly 1 MiB becoming 0; zero and negative
          // ones go through as they are.
          if (bytes > 0) bytes %= (1 << 20);
          a->SetBufferSize(bytes);
          a->SetStartTime(static_cast<double>(r.I32()) / 1000.0);
          // Volumes are integers in 65536ths, so 65536 is 1.0 and 32768 is 0.5; times are in
          // thousandths, so 500 is 0.5.
          a->SetVolume(static_cast<double>(r.I32()) / 65536.0);
          a->Ramp(static_cast<double>(r.I32()) / 65536.0, static_cast<double>(r.I32()) / 1000.0);
          std::vector<BYTE> samples = r.Bytes(1 << 16);
          // The room reported is not looked at: the write is made even when it is more than the
          // FIFO has space for.
          a->GetRoom(static_cast<LONG>(samples.size()), 0, &v[0]);
          a->Write(static_cast<LONG>(samples.size()), samples.data());
          a->Release();
        }
      }
      break;
    case kRegion:
      if (IVntFifo* f = FifoOf(r)) {
        if (IVntFifoRegion* region = Query<IVntFifoRegion>(f, IID_IVntFifoRegion)) {
          LONG wanted = r.I32(), least = r.I32();
          if (wanted > 0 && wanted <= (128 << 20)) wanted %= (2 << 20);
          if (least > 0 && least <= (128 << 20)) least %= (2 << 20);
          // The result is not tested here, because GetMemory below tells whether there is memory
          // to fill.
          region->AllocMemory(wanted, least, &v[0]);
          BYTE* memory = nullptr;
          LONG size = 0;
          if (SUCCEEDED(region->GetMemory(&memory, &size)) && memory && size > 0) {
            // The cap is the size of the region itself, which keeps the copy inside it; a shorter
            // run fills only the beginning.
            const std::vector<BYTE> bytes = r.Bytes(static_cast<std::size_t>(size));
            if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
          }
          for (LONG& x : v) x = r.I32();
          if (r.U8() & 1) region->ShowWindow(v[0], v[1], v[2], v[3], nullptr);
          else region->HideWindow(nullptr);
          region->Release();
        }
      }
      break;
    case kClock: {
      // Zeroed so that entries no selector fills are null pointers.
      IUnknown* lists[4][4] = {};
      LONG counts[4];
      for (int k = 0; k < 4; ++k) {
        // Counts run from 0 to 4, and 4 fills a list completely. The same FIFO may stand in
        // several lists, or twice in one.
        counts[k] = r.U8() % 5;
        for (LONG i = 0; i < counts[k] && i < 4; ++i) lists[k][i] = g.fifos.empty() ? nullptr : g.fifos[r.U8() % g.fifos.size()];
        // Only a count of 4 reads this extra byte: an odd one keeps 4, an even one turns it into
        // -1 although the list is filled.
        if (counts[k] == 4 && !(r.U8() & 1)) counts[k] = -1;  // a count no list has
      }
      const double at = static_cast<double>(r.I32()) / 100.0;
      g.clock->ChangeStates(lists[0], counts[0], lists[1], counts[1], lists[2], counts[2], lists[3], counts[3], at);
      // The timer call chooses its own FIFO, which need not be one from the lists above.
      if (IVntFifo* f = FifoOf(r))
        if (IVntFifoTimer* t = Query<IVntFifoTimer>(f, IID_IVntFifoTimer)) {
          t->SetStateAtTime(r.I32(), static_cast<double>(r.I32()) / 100.0);
          t->GetCurrentFrame(&v[0]);
          t->Release();
        }
      break;
    }
    case kResources: {
      const LONG mask = r.I32();
      if (r.U8() & 1) g.board->LockResources(mask, &v[0], nullptr);
      else g.board->UnlockResources(mask, nullptr);
      break;
    }
    case kTitleBank:
      g.window->SetTitleBank(r.I32());
      g.window->GetTitleBank(&v[0]);
      break;
    case kAudioFormat:
      v[0] = r.I32(), v[1] = r.I32(), v[2] = r.I32();
      g.audio->SetFormat(v[0], v[1], v[2]);
      g.audio->GetFormat(&v[0], &v[1], &v[2]);
      break;
    // Never reached, as the modulo above gives at most kOps - 1; the case lets the switch name
    // every enumerator.
    case kOps:
      break;
  }
}

// The fuzzer's own encoding of calls, for the seeds.
struct Writer {
  std::string s;
  // The method has the same name as the enum and hides it inside this struct, hence the word enum
  // before the parameter type.
  Writer& Op(enum Op op) { s += static_cast<char>(op); return *this; }
  Writer& U8(std::uint8_t v) { s += static_cast<char>(v); return *this; }
  Writer& I32(LONG v) { s.append(reinterpret_cast<const char*>(&v), 4); return *this; }
  // The length goes first as four bytes, then the data, so an empty run is still four zero bytes
  // long.
  Writer& Bytes(const std::vector<std::uint8_t>& b) {
    I32(static_cast<LONG>(b.size()));
    s.append(b.begin(), b.end());
    return *this;
  }
};

// Arguments must be written in the order Call reads them, with a selector byte wherever FifoOf
// reads one. A change to a case in Call needs the same change here.
void WriteSeeds(const std::string& folder) {
  // A small picture as the board JPEG writer codes it (both fields, colour and key).
  const int w = 64, h = 32;
  std::vector<std::uint8_t> ycrcb(static_cast<std::size_t>(w) * h * 2), alpha(static_cast<std::size_t>(w) * h);
  // Stays within 16 to 235: the remainder is at most 219, and i = 17 gives 16 + 221 % 220 = 17.
  for (std::size_t i = 0; i < ycrcb.size(); ++i) ycrcb[i] = static_cast<std::uint8_t>(16 + (i * 13) % 220);
  // The 64 matches the width, so in each row the left half is 0 and the right half 255.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<std::uint8_t>(i % 64 < 32 ? 0 : 255);
  std::vector<std::uint8_t> frame;
  bj::PictureView picture{};
  picture.width = w;
  picture.height = h;
  picture.ycrcb = ycrcb.data();
  picture.alpha = alpha.data();
  if (!bj::EncodeFrame(picture, 800, frame)) std::abort();
  bj::BoardJpegFrame parsed;
  if (!bj::ParseFrame(frame.data(), frame.size(), parsed) || !parsed.colour[0] || !parsed.alpha[0]) std::abort();
  auto record = [](const bj::FrameRecord* r) { return std::vector<std::uint8_t>(r->data, r->data + r->size); };
  const auto c1 = record(parsed.colour[0]), c2 = record(parsed.colour[1]);
  const auto a1 = record(parsed.alpha[0]), a2 = record(parsed.alpha[1]);

  Writer s;
  // 1 MiB is below the 4 MiB modulus in Call, so the size arrives unchanged. This FIFO is the only
  // one, and each selector of 0 below picks it.
  s.Op(kNewFifo).I32(1 << 20).I32(1 << 20);
  s.Op(kFifoWindow).U8(0).I32(0).I32(0).I32(w).I32(h);
  s.Op(kFifoMode).U8(0).I32(0).I32(0).I32(1).I32(1);
  for (LONG field = 0; field < 2; ++field) s.Op(kFifoBlock).U8(0).I32(0).I32(field).I32(1).I32(0).Bytes(field ? c2 : c1);
  // Sends each alpha record without its first 1024 bytes, so a record must be at least that long.
  // The bank call further down gets the same records whole.
  for (LONG field = 0; field < 2; ++field)
    s.Op(kFifoBlock).U8(0).I32(0).I32(field).I32(10).I32(0).Bytes(
        std::vector<std::uint8_t>((field ? a2 : a1).begin() + 1024, (field ? a2 : a1).end()));
  // A block with no data, which takes the zero-length path of kFifoBlock.
  s.Op(kFifoBlock).U8(0).I32(0).I32(1).I32(4).I32(0).Bytes({});
  s.Op(kFifoState).U8(0).I32(2);
  s.Op(kMixerSet).I32(9).I32(2);
  s.Op(kStep).U8(1);
  s.Op(kBankJpeg).I32(0).I32(0).I32(w).I32(h).U8(1).Bytes(c1).Bytes(c2).Bytes(a1).Bytes(a2);
  s.Op(kBankRle).Bytes(a1).Bytes(a2);
  s.Op(kStep).U8(0);
  vantor::fuzz::WriteSeed(folder, "jpeg-session", s.s);

  Writer t;
  t.Op(kResources).I32(3).U8(1);
  t.Op(kInputSet).I32(2).I32(5).Op(kOutputSet).I32(0).I32(1).Op(kInputScale).I32(-24).I32(0).I32(768).I32(576);
  t.Op(kNewFifo).I32(1 << 16).I32(1 << 16);
  // The 7680 sample bytes lie under the 64 KiB cap in Call, so the whole run is used.
  t.Op(kAudio).U8(0).I32(48000).I32(0).I32(65536).I32(32768).I32(500).Bytes(std::vector<std::uint8_t>(1920 * 4, 7));
  // The 256 bytes are read as a run only if the region was granted; otherwise Call would take the
  // window's four numbers from them.
  t.Op(kRegion).U8(0).I32(65536).I32(4096).Bytes(std::vector<std::uint8_t>(256, 0x80)).I32(0).I32(0).I32(64).I32(32).U8(1);
  // The first and last lists each name FIFO 0, the two between are empty, and 4 stands for a time
  // of 0.04.
  t.Op(kClock).U8(1).U8(0).U8(0).U8(0).U8(1).U8(0).I32(4);
  t.Op(kTitleBank).I32(2).Op(kAudioFormat).I32(44100).I32(2).I32(16);
  t.Op(kBankFields).U8(0).Bytes(std::vector<std::uint8_t>(1440, 0x40)).I32(1);
  t.Op(kStep).U8(2).Op(kResources).I32(3).U8(0);
  vantor::fuzz::WriteSeed(folder, "values-session", t.s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Set before the first call into the board's code, and with overwrite on, so a value from the
  // caller's environment does not win.
  setenv("VANTOR_BOARD_CLOCK", "manual", 1);
  vantor::fuzz::StartTarget(WriteSeeds);
  IVntDriver* driver = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver,
                              reinterpret_cast<void**>(&driver))) ||
      FAILED(driver->GetBoard(0, &g.board)))
    std::abort();
  // The board came with its own reference, so the driver is no longer needed.
  driver->Release();
  g.input = Query<IVntBoardInput>(g.board, IID_IVntBoardInput);
  g.output = Query<IVntBoardOutput>(g.board, IID_IVntBoardOutput);
  g.mixer = Query<IVntBoardMixer>(g.board, IID_IVntBoardMixer);
  g.interconnect = Query<IVntBoardInterconnect>(g.board, IID_IVntBoardInterconnect);
  g.play = Query<IVntPlay>(g.board, IID_IVntPlay);
  g.bank = Query<IVntBoardBank>(g.board, IID_IVntBoardBank);
  g.clock = Query<IVntBoardClock>(g.board, IID_IVntBoardClock);
  g.window = Query<IVntBoardWindow>(g.board, IID_IVntBoardWindow);
  g.audio = Query<IVntBoardAudio>(g.board, IID_IVntBoardAudio);
  // Call uses these pointers without testing them, so a missing interface must stop the run here.
  if (!g.input || !g.output || !g.mixer || !g.interconnect || !g.play || !g.bank || !g.clock || !g.window || !g.audio)
    std::abort();
  return 0;
}

// Resets the state behind the interfaces but keeps the pointers in g, so every input reuses what
// start-up fetched. The stepped clock mode is set again each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Board::Instance().Reset();
  BoardServer::Instance().SetClockMode(vantor::emu::ClockMode::Stepped);
  BoardServer::Instance().Reset();
  // Each Call takes at least its operation byte, so the loop below comes to an end.
  Reader r{data, size};
  while (r.More()) Call(r);
  // FIFOs go before the next input resets the board, and the list is emptied so that FifoOf cannot
  // return one already released.
  for (IVntFifo*& f : g.fifos) Drop(f);
  g.fifos.clear();
  return 0;
}
