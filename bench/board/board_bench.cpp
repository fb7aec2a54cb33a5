// The board's program output at 720 x 576: two FIFOs feeding banks A and B
// and a third feeding a fade's alpha tables, the clock unthrottled, every
// frame composed and recorded (Y4M and WAV). Reports frames per second and
// the board's own memory beyond the FIFO sizes asked for, which must stay
// under 64 MiB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VntBoardSrv.h"
#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "platform/com/com.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::emu::BoardServer;
using vantor::emu::ClockMode;

// One field is 288 lines of 720 pixels at two bytes each, 414720 bytes, so an 8 MiB FIFO holds
// about 20 fields.
constexpr LONG kFieldBytes = 720 * 576;
constexpr LONG kFifoBytes = 8 << 20;
constexpr LONG kLutFifoBytes = 1 << 20;

double RssMiB() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == "VmRSS:") {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
  return 0;
}

// Feeds a FIFO frame after frame as a play server's writer would: waits for
// room, pads the bytes before the wrap, declares the blocks.
void Feed(IVntFifo* fifo, LONG kind, const std::vector<BYTE>& field, std::atomic<bool>& stop) {
  for (LONG frame = 0; !stop; ++frame) {
    // f moves on only once a block is declared, so a pass that finds no room tries the same field
    // again.
    for (LONG f = 0; f < 2 && !stop;) {
      const LONG size = kind == VntKindAlphaLut ? 256 : kFieldBytes;
      LONG contiguous = 0;
      BYTE* write = nullptr;
      fifo->Allocate(size, 0, &contiguous, nullptr, &write, nullptr);
      if (!write) {
        // A null pointer with contiguous above zero means the space before the wrap is too short
        // for the block; the filler uses it up so that the next Allocate can start past it.
        // Otherwise the FIFO is full for now.
        if (contiguous > 0)
          fifo->AddData(frame, 0, VntKindFiller, contiguous, nullptr);
        else
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      std::vector<BYTE> level;
      // One level fills the whole table and rises by 8 a frame; the cast wraps it, so frame 31
      // gives 248 and frame 32 starts again at 0.
      if (kind == VntKindAlphaLut) level.assign(256, static_cast<BYTE>(frame * 8));
      std::memcpy(write, kind == VntKindAlphaLut ? level.data() : field.data(), static_cast<std::size_t>(size));
      fifo->AddData(frame, f, kind, size, nullptr);
      ++f;
    }
    fifo->AddData(frame, 0, VntKindEndOfFrame, 0, nullptr);
  }
}

void BM_ComposeAndRecordUnthrottled(benchmark::State& state) {
  static vantor::testing::TempRoot root("board-bench");
  setenv("VANTOR_ROOT", root.Root().c_str(), 1);
  BoardServer& server = BoardServer::Instance();
  server.SetClockMode(ClockMode::Stepped);
  server.Reset();
  // Taken before the FIFOs exist, so the later difference includes them and their size can be
  // subtracted.
  const double before = RssMiB();

  IVntDriver* driver = nullptr;
  IVntBoard* board = nullptr;
  IVntPlay* play = nullptr;
  IVntBoardMixer* mixer = nullptr;
  if (CoCreateInstance(CLSID_VntDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IVntDriver,
                       reinterpret_cast<void**>(&driver)) != S_OK ||
      driver->GetBoard(0, &board) != S_OK ||
      board->QueryInterface(IID_IVntPlay, reinterpret_cast<void**>(&play)) != S_OK ||
      board->QueryInterface(IID_IVntBoardMixer, reinterpret_cast<void**>(&mixer)) != S_OK) {
    state.SkipWithError("no board driver server");
    return;
  }
  mixer->SetValue(vdc_mixer_blender, 2);
  IVntFifo* fifos[3] = {};
  const LONG sizes[3] = {kFifoBytes, kFifoBytes, kLutFifoBytes};
  LONG asked = 0;
  for (int i = 0; i < 3; ++i) {
    LONG actual = 0;
    play->CreateFifo(sizes[i], sizes[i], &actual, &fifos[i]);
    fifos[i]->SetWindow(0, 0, 720, 576);
    // Sums the sizes CreateFifo reports, which may differ from those requested.
    asked += actual;
  }
  server.StartRecording(root.File("program.y4m"));

  std::vector<BYTE> a(static_cast<std::size_t>(kFieldBytes)), b(a.size());
  for (std::size_t i = 0; i < a.size(); i += 4) {
    a[i] = 90, a[i + 1] = static_cast<BYTE>(i / 1440), a[i + 2] = 200, a[i + 3] = 100;
    b[i] = 160, b[i + 1] = 180, b[i + 2] = 60, b[i + 3] = static_cast<BYTE>(i / 2880);
  }
  std::atomic<bool> stop{false};
  // The threads refer to a, b and stop, which must therefore outlive the joins. The alpha feeder
  // receives a but sends tables from its own level instead.
  std::thread feeders[3] = {std::thread(Feed, fifos[0], VntKindFieldBankA, std::cref(a), std::ref(stop)),
                            std::thread(Feed, fifos[1], VntKindField, std::cref(b), std::ref(stop)),
                            std::thread(Feed, fifos[2], VntKindAlphaLut, std::cref(a), std::ref(stop))};
  for (IVntFifo* f : fifos) f->SetState(VntFifoRun);
  server.SetClockMode(ClockMode::Unthrottled);

  std::int64_t frames = 0;
  for (auto _ : state) {
    const std::int64_t start = server.BoardFrame();
    while (server.BoardFrame() < start + 25) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Polling can overshoot, so the frames that really passed are counted, not a fixed 25.
    frames += server.BoardFrame() - start;
  }
  server.SetClockMode(ClockMode::Stepped);
  // Read while the FIFOs are still allocated; after their release, subtracting asked would make
  // the result too low.
  const double after = RssMiB();
  stop = true;
  // The feeders use the FIFO pointers, so they must have ended before those are released.
  for (auto& t : feeders) t.join();
  server.StopRecording();
  for (IVntFifo* f : fifos) f->Release();
  mixer->Release();
  play->Release();
  board->Release();
  driver->Release();
  std::remove(root.File("program.y4m").c_str());
  std::remove(root.File("program.wav").c_str());

  // With 40 MiB before, 90 after and 17 of FIFOs, own is 33. It includes the bench's two pictures,
  // allocated since the first reading.
  const double own = after - before - asked / 1048576.0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["own_MiB"] = own;
  if (own >= 64) state.SkipWithError("the board's own memory is 64 MiB or more beyond the FIFOs");
}
// Real time, because the frames are made on other threads while this one mostly sleeps.
BENCHMARK(BM_ComposeAndRecordUnthrottled)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
