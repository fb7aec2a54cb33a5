// The board driver server's board: frame clock, FIFO consumption and hold,
// timed state changes and the audio mix. The compositor and the recorder
// live in compositor.cpp and recorder.cpp.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "emu/board/server/server_model.h"
#include "platform/win/debug.h"

namespace vantor::emu {

using server::Block;
using server::Fifo;

namespace {

constexpr std::size_t kConsumedLimit = 65536;
// How long the unthrottled clock waits for a producing writer before it
// reports a hang.
constexpr int kStallGuardMs = 60000;

ClockMode ModeFromEnvironment() {
  const char* v = std::getenv("VANTOR_BOARD_CLOCK");
  const std::string s = v ? v : "";
  if (s == "manual") return ClockMode::Stepped;
  if (s == "fast") return ClockMode::Unthrottled;
  return ClockMode::RealTime;
}

// Stops the clock thread at process exit while the board still exists.
struct ServerClockStopper {
  BoardServer::Impl* impl = nullptr;
  ~ServerClockStopper() {
    if (!impl) return;
    {
      std::lock_guard lk(impl->mu);
      impl->exiting = true;
      impl->recorder.Stop();
      impl->cv.notify_all();
      impl->room.notify_all();
    }
    if (impl->clock.joinable()) impl->clock.join();
  }
} g_serverClockStopper;

}  // namespace

server::Fifo::~Fifo() {
  if (ring) munmap(ring, size);
  if (region) munmap(region, regionSize);
}

std::size_t server::Fifo::Contiguous() const {
  if (used >= size) return 0;
  if (writePos >= readPos) return size - writePos;
  return readPos - writePos;
}

BoardServer::Impl::Impl() {
  mode = ModeFromEnvironment();
  PowerOnLocked();
}

void BoardServer::Impl::PowerOnLocked() {
  boardFrame = 0;
  timed.clear();
  for (auto& b : banks) b = {};
  alphaBank = {};
  for (auto& t : lut)
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  titleBank = 2;
  interconnect = {0, 0, 1, 0};
  audioRate = 48000, audioChannels = 2, audioBits = 16;
  last = {};
  lastInput.reset();
  consumed.clear();
}

bool BoardServer::Impl::Ntsc() const {
  LONG code = 25;
  Board::Instance().ReadRegister(Board::Registers::Output, 11, code);
  return code >= 27;
}
double BoardServer::Impl::Rate() const { return Ntsc() ? 30000.0 / 1001.0 : 25.0; }
int BoardServer::Impl::Height() const { return Ntsc() ? 480 : 576; }

std::int64_t BoardServer::Impl::FrameAt(double boardTime) const {
  if (boardTime == 0) return boardFrame;
  const double t = boardTime > 0 ? boardTime : static_cast<double>(boardFrame) / Rate() - boardTime;
  return static_cast<std::int64_t>(std::ceil(t * Rate() - 1e-6));
}

void BoardServer::Impl::EnsureClockLocked() {
  if (exiting || clock.joinable()) return;
  g_serverClockStopper.impl = this;
  clock = std::thread([this] { ClockLoop(); });
}

std::int64_t BoardServer::Impl::FirstSample(std::int64_t frame) const {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(frame) * audioRate / Rate() + 1e-6));
}

bool BoardServer::Impl::RunsNextLocked(const Fifo& f) const {
  if (f.state == server::kRunning) return true;
  for (const auto& t : timed)
    if (t.fifo.get() == &f && t.boardFrame <= boardFrame) return t.state == 2;
  return false;
}

bool BoardServer::Impl::ReadyLocked(std::string* waiting) const {
  for (const auto& fp : fifos) {
    const Fifo& f = *fp;
    if (!f.attached || !f.producing || !RunsNextLocked(f)) continue;
    // The FIFO frame the coming board frame shows: in real-time mode the
    // current one (every frame up to it is taken), else the next in turn.
    LONG frame = f.current;
    bool fields = false;
    if (f.realTime) {
      fields = (f.endMarks > 0 && f.lastEnd >= f.current) || f.skipTo > f.current;
    } else {
      fields = f.endMarks > 0;
      if (fields) frame = std::max(f.current, f.blocks.front().frame + 1) - 1;
    }
    bool samples = true;
    if (fields && f.audioOpen && f.audio && !f.audio->ring.empty()) {
      const server::AudioPart& a = *f.audio;
      const auto bytesPerSample = static_cast<std::size_t>(audioChannels * (audioBits / 8));
      const std::int64_t end = a.headSample + static_cast<std::int64_t>(a.used / bytesPerSample);
      samples = end >= FirstSample(frame) + (FirstSample(boardFrame + 1) - FirstSample(boardFrame));
    }
    if (fields && samples) continue;
    if (waiting)
      *waiting = "FIFO " + std::to_string(f.id) + " waits for the " + (fields ? "samples" : "fields") +
                 " of its frame " + std::to_string(frame) + " at board frame " + std::to_string(boardFrame) + " (" +
                 std::to_string(f.blocks.size()) + " blocks, " + std::to_string(f.used) + " of " +
                 std::to_string(f.size) + " bytes queued, " + std::to_string(f.endMarks) + " frames up to " +
                 std::to_string(f.lastEnd) + (f.blocks.empty() ? std::string() : ", first of frame " +
                 std::to_string(f.blocks.front().frame) + " kind " + std::to_string(f.blocks.front().kind)) + ")";
    return false;
  }
  return true;
}

bool BoardServer::Impl::FedLocked() const {
  for (const auto& f : fifos)
    if (!f->attached && f->state == server::kRunning && f->endMarks == 0) return false;
  return true;
}

void BoardServer::Impl::ClockLoop() {
  using namespace std::chrono;
  std::unique_lock lk(mu);
  auto next = steady_clock::now();
  while (!exiting) {
    if (mode == ClockMode::Stepped) {
      cv.wait(lk, [&] { return exiting || mode != ClockMode::Stepped; });
      next = steady_clock::now();
      continue;
    }
    if (mode == ClockMode::RealTime) {
      next += Ntsc() ? microseconds(33367) : microseconds(40000);
      const ClockMode was = mode;
      cv.wait_until(lk, next, [&] { return exiting || mode != was; });
      if (exiting || mode != was) {
        next = steady_clock::now();
        continue;
      }
      // After a long stall (a stopped process) the clock goes on from now
      // rather than catching up in a burst.
      if (steady_clock::now() - next > seconds(1)) next = steady_clock::now();
      StepLocked();
      continue;
    }
    // Unthrottled: a frame as soon as every producing writer has delivered
    // it or said it has nothing for it; no time limit decides that, only a
    // long guard against a writer that hangs, which is reported. A FIFO whose
    // writer takes no part in the handshake gets 20 ms for its next frame (an
    // all-images one then holds). With nothing running the clock keeps real
    // time unless a timed change waits.
    const bool running = std::any_of(fifos.begin(), fifos.end(), [&](auto& f) { return RunsNextLocked(*f); });
    if (running) {
      const bool ready = cv.wait_for(lk, milliseconds(kStallGuardMs),
                                     [&] { return exiting || mode != ClockMode::Unthrottled || ReadyLocked(); });
      if (!ready) {
        std::string waiting;
        ReadyLocked(&waiting);
        std::fprintf(stderr, "vantor board: the unthrottled clock waited %d s: %s; it goes on\n",
                     kStallGuardMs / 1000, waiting.c_str());
      }
      cv.wait_for(lk, milliseconds(20), [&] { return exiting || mode != ClockMode::Unthrottled || FedLocked(); });
    } else if (timed.empty()) {
      cv.wait_for(lk, milliseconds(40), [&] { return exiting || mode != ClockMode::Unthrottled || !timed.empty(); });
    }
    if (exiting || mode != ClockMode::Unthrottled) continue;
    StepLocked();
    // The waits above return at once when all is ready: let writers and
    // readers of the board in between frames.
    lk.unlock();
    std::this_thread::yield();
    lk.lock();
  }
}

void BoardServer::Impl::SetStateLocked(Fifo& f, LONG state) {
  switch (state) {
    case 0:
      f.blocks.clear();
      f.used = f.writePos = f.readPos = 0;
      f.endMarks = 0;
      f.skipTo = 0;
      f.speedCredit = 0;
      if (f.audio) {
        f.audio->head = f.audio->used = 0;
        f.audio->headSample = 0;
      }
      f.state = server::kPaused;
      break;
    case 1:
      f.state = server::kPaused;
      break;
    case 2:
      f.state = server::kRunning;
      EnsureClockLocked();
      break;
    case 3:
      f.state = server::kHeld;
      break;
    default:
      return;
  }
  cv.notify_all();
  room.notify_all();
}

void BoardServer::Impl::TakeOneFrameLocked(Fifo& f) {
  while (!f.blocks.empty()) {
    const Block b = f.blocks.front();
    f.blocks.pop_front();
    f.used -= b.bytes;
    f.readPos = (b.offset + b.bytes) % f.size;
    ApplyBlockLocked(f, b);
    if (consumed.size() >= kConsumedLimit) consumed.erase(consumed.begin(), consumed.begin() + kConsumedLimit / 2);
    consumed.push_back({f.id, boardFrame, b.frame, b.field, b.kind, static_cast<LONG>(b.bytes)});
    if (b.kind == VntKindEndOfFrame) {
      --f.endMarks;
      return;
    }
  }
}

void BoardServer::Impl::TakeFrameLocked(Fifo& f) {
  if (f.speedNum > 0 && f.speedDen > 0) {
    f.speedCredit += static_cast<double>(f.speedNum) / f.speedDen;
    if (f.speedCredit < 1.0) return;  // the frame stays one more frame time
    f.speedCredit -= 1.0;
  }
  if (f.realTime) {
    // Its frame count follows the board's time: the frames whose time has
    // come are shown (late ones at once), a frame not sent leaves the last
    // picture up. It never holds by itself: title movers send no frames
    // while a title stands still, and a clip's end is seen by its rest time
    // while it still runs.
    while (f.endMarks > 0 && f.blocks.front().frame <= f.current) TakeOneFrameLocked(f);
    ++f.current;
    return;
  }
  // Every frame in turn, however late; without a complete frame the FIFO
  // has run dry and holds, keeping its last picture.
  if (f.endMarks == 0) {
    f.state = server::kHeld;
    return;
  }
  const LONG frame = f.blocks.front().frame;
  TakeOneFrameLocked(f);
  f.current = std::max(f.current, frame + 1);
}

void BoardServer::Impl::ApplyBlockLocked(Fifo& f, const Block& b) {
  const std::uint8_t* data = f.ring + b.offset;
  const auto field = static_cast<int>(b.field);
  const std::size_t W = static_cast<std::size_t>(f.window.w), H = static_cast<std::size_t>(f.window.h);
  // A block the size of the FIFO's window is placed there; any other is the
  // whole output's (or the input window's, when the bank is windowed).
  auto place = [&](std::size_t perField) -> std::optional<server::Rect> {
    if (W && H && b.bytes == perField) return f.window;
    return std::nullopt;
  };
  switch (b.kind) {
    case VntKindField:
      WritePlainField(banks[1], field, data, b.bytes, place(W * H));
      break;
    case VntKindFieldBankA:
      WritePlainField(banks[0], field, data, b.bytes, place(W * H));
      break;
    case VntKindKeyField:
      WritePlainField(alphaBank, field, data, b.bytes, place(W * H / 2));
      break;
    case VntKindPackedBankA:
    case VntKindPacked:
      WritePackedField(b.kind == VntKindPackedBankA ? 0 : 1, field, data, b.bytes, b.offset);
      break;
    case VntKindJpegField:
      WriteJpegField(field, data, b.bytes, f.window);
      break;
    case VntKindRleAlpha:
      WriteRleAlphaField(field, data, b.bytes, false, f.window);
      break;
    case VntKindCompactKey:
      WriteCompactKeyField(field, data, b.bytes, f.window);
      break;
    case VntKindAlphaLut:
      std::memcpy(lut[static_cast<std::size_t>(field)].data(), data, 256);
      break;
    case VntKindSlidePage:
    case VntKindTitleLines:
      WriteRegionField(f, b.kind, field, data, b.bytes, b.offset);
      break;
    default:  // end of frame, filler, empty frame: nothing to show
      break;
  }
}

void BoardServer::Impl::MixAudioLocked(std::vector<std::int32_t>& mix, std::int64_t samples) {
  const auto channels = static_cast<std::size_t>(audioChannels);
  const std::size_t bytesPerSample = channels * static_cast<std::size_t>(audioBits / 8);
  for (auto& fp : fifos) {
    Fifo& f = *fp;
    if (f.state != server::kRunning || !f.audio || f.audio->ring.empty()) continue;
    server::AudioPart& a = *f.audio;
    // The samples of the FIFO frame shown now.
    const std::int64_t first = FirstSample(f.current - 1);
    // Samples older than this frame are late: dropped.
    while (a.used >= bytesPerSample && a.headSample < first) {
      a.head = (a.head + bytesPerSample) % a.ring.size();
      a.used -= bytesPerSample;
      ++a.headSample;
    }
    for (std::int64_t i = 0; i < samples; ++i) {
      if (first + i < a.headSample) continue;
      if (a.used < bytesPerSample) break;
      for (std::size_t c = 0; c < channels; ++c) {
        std::int32_t v = 0;
        const std::size_t at = (a.head + c * (bytesPerSample / channels)) % a.ring.size();
        if (audioBits == 16)
          v = static_cast<std::int16_t>(a.ring[at] | (a.ring[(at + 1) % a.ring.size()] << 8));
        else
          v = (static_cast<std::int32_t>(a.ring[at]) - 128) << 8;
        mix[static_cast<std::size_t>(i) * channels + c] += static_cast<std::int32_t>(std::lround(v * a.volume));
      }
      a.head = (a.head + bytesPerSample) % a.ring.size();
      a.used -= bytesPerSample;
      ++a.headSample;
      if (a.rampLeft > 0) {
        a.volume += a.rampStep;
        if (--a.rampLeft == 0) a.volume = a.rampTarget;
      }
    }
  }
}

void BoardServer::Impl::StepLocked() {
  // State changes due at this board time come first, so that they happen on
  // this frame.
  for (auto it = timed.begin(); it != timed.end();) {
    if (it->boardFrame <= boardFrame) {
      SetStateLocked(*it->fifo, it->state);
      it = timed.erase(it);
    } else {
      ++it;
    }
  }
  // What the device face's FIFO showed (the codecs drawing on the board)
  // lands in bank B first; the server's FIFOs of this frame write over it.
  for (auto& shown : Board::Instance().TakeShownFields()) {
    std::optional<server::Rect> place;
    if (shown.width > 0 && shown.height > 0)
      place = server::Rect{(Width() - shown.width) / 2, (Height() - shown.height) / 2, shown.width, shown.height};
    const int field = static_cast<int>(shown.field);
    const server::Rect decoded = place.value_or(server::Rect{0, 0, Width(), Height()});
    if (shown.kind == VntKindJpegField)
      WriteJpegField(field, shown.data.data(), shown.data.size(), decoded);
    else if (shown.kind == VntKindRleAlpha)
      WriteRleAlphaField(field, shown.data.data(), shown.data.size(), false, decoded);
    else
      WritePlainField(banks[1], field, shown.data.data(), shown.data.size(), place);
  }
  for (auto& f : fifos)
    if (f->state == server::kRunning) TakeFrameLocked(*f);

  const std::int64_t s0 = FirstSample(boardFrame), s1 = FirstSample(boardFrame + 1);
  std::vector<std::int32_t> mix(static_cast<std::size_t>((s1 - s0) * audioChannels), 0);
  MixAudioLocked(mix, s1 - s0);
  if (interconnect[vdc_ic_audio_output] == 0) std::fill(mix.begin(), mix.end(), 0);

  ++boardFrame;
  recorder.Follow(Width(), Height(), Ntsc(), audioRate, audioChannels, audioBits);
  // Composing costs: the recorder's writer does it, from the picture state
  // taken here; without a recorder it waits until a test asks.
  if (recorder.Recording()) {
    auto picture = std::make_shared<server::ComposeInput>();
    TakeComposeInputLocked(*picture);
    lastInput = picture;
    recorder.Frame(std::move(picture), std::move(mix));
  }
  cv.notify_all();
  room.notify_all();
}

// ---- BoardServer ------------------------------------------------------------

BoardServer& BoardServer::Instance() {
  // Never destroyed: clients may release objects from their static destructors.
  static BoardServer* server = [] {
    auto* s = new BoardServer;
    if (const char* out = std::getenv("VANTOR_BOARD_OUTPUT"); out && *out) {
      // No program watches this recording: its failures go to stderr.
      s->impl().recorder.reportOnStderr = true;
      if (!s->StartRecording(out))
        vantor::win::SayMachineNotice("vantor board: no recording: " + s->RecordingError());
      else  // a program that ends normally ends its recording whole, under its final names
        std::atexit([] { BoardServer::Instance().StopRecording(); });
    }
    return s;
  }();
  return *server;
}

BoardServer::BoardServer() : impl_(new Impl) {}
BoardServer::~BoardServer() { delete impl_; }

void BoardServer::SetClockMode(ClockMode mode) {
  std::lock_guard lk(impl_->mu);
  impl_->mode = mode;
  if (mode != ClockMode::Stepped) impl_->EnsureClockLocked();
  impl_->cv.notify_all();
}

ClockMode BoardServer::Mode() const {
  std::lock_guard lk(impl_->mu);
  return impl_->mode;
}

void BoardServer::Step(int frames) {
  std::lock_guard lk(impl_->mu);
  for (int i = 0; i < frames; ++i) impl_->StepLocked();
}

std::int64_t BoardServer::BoardFrame() const {
  std::lock_guard lk(impl_->mu);
  return impl_->boardFrame;
}

bool BoardServer::WaitReady(int guardMs, std::string* waiting, const std::function<bool()>& ended) const {
  // Nothing tells the board of the end request: it is looked at this often.
  constexpr auto kLook = std::chrono::milliseconds(10);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  std::unique_lock lk(impl_->mu);
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (impl_->cv.wait_for(lk, ended ? std::min<std::chrono::steady_clock::duration>(left, kLook) : left,
                           [&] { return impl_->ReadyLocked(); }))
      return true;
    if (std::chrono::steady_clock::now() >= until) break;
    lk.unlock();
    const bool end = ended && ended();
    lk.lock();
    if (end) return false;
  }
  impl_->ReadyLocked(waiting);
  return false;
}

double BoardServer::FrameRate() const { return impl_->Rate(); }

ComposedFrame BoardServer::LastFrame() const {
  std::lock_guard lk(impl_->mu);
  if (impl_->boardFrame > 0 && impl_->last.boardFrame != impl_->boardFrame - 1) impl_->ComposeLocked();
  return impl_->last;
}

std::vector<ConsumedBlock> BoardServer::Consumed() const {
  std::lock_guard lk(impl_->mu);
  return {impl_->consumed.begin(), impl_->consumed.end()};
}

void BoardServer::ClearConsumed() {
  std::lock_guard lk(impl_->mu);
  impl_->consumed.clear();
}

bool BoardServer::StartRecording(const std::string& path) {
  std::lock_guard lk(impl_->mu);
  impl_->recorder.Stop();
  const bool ok = impl_->recorder.Start(path, impl_->Width(), impl_->Height(), impl_->Ntsc(), impl_->audioRate,
                                        impl_->audioChannels, impl_->audioBits);
  if (ok) impl_->EnsureClockLocked();
  return ok;
}

std::string BoardServer::RecordingError() const {
  std::lock_guard lk(impl_->mu);
  return impl_->recorder.Error();
}

std::string BoardServer::RecordingNote() const {
  std::lock_guard lk(impl_->mu);
  return impl_->recorder.Note();
}

void BoardServer::FlushRecording() {
  std::lock_guard lk(impl_->mu);
  impl_->recorder.Flush();
}

void BoardServer::StopRecording() {
  std::lock_guard lk(impl_->mu);
  impl_->recorder.Stop();
}

void BoardServer::Reset() {
  std::lock_guard lk(impl_->mu);
  impl_->recorder.Stop();
  for (auto& f : impl_->fifos) {
    impl_->SetStateLocked(*f, 0);
    f->regionShown = false;
    f->regionShow = {};
    f->window = {};
  }
  impl_->PowerOnLocked();
}

}  // namespace vantor::emu
