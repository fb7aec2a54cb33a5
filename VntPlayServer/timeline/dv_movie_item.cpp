#include "VntPlayServer/timeline/dv_movie_item.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VntPlayServer/timeline/movie_item.h"
#include "codecs/DVCPRO50/engine/dv_decoder.h"
#include "platform/com/com.h"
#include "platform/vfw/bitmap.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace vnt::timeline {

namespace {

constexpr std::size_t kBufferBytes = 786432;
// A range of the read limit widened to whole sectors reaches up to a sector
// on each side.
constexpr std::size_t kBufferSlack = 2 * kSector;
constexpr int kBuffers = 2;
constexpr DWORD kFreePollMs = 25;
constexpr DWORD kDonePollMs = 50;
constexpr LONG kFieldKind = 0;
constexpr std::uint32_t kBlackPair = 0x00800080;  // a black pixel pair: Cb and Cr 128, Y 0

struct Buffer {
  BYTE* data = nullptr;
  bool ready = false;  // read, waiting for the decode thread
  bool end = false;    // no data: the fill's end
  ReadRange range;
};

}  // namespace

struct DvMovieTimelineItem::Impl {
  DWORD pageLimit = 0;
  LONG width = 0, height = 0;
  MovieLayout layout;
  kvdv::DVDecoder decoder;
  Buffer buffers[kBuffers];

  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  std::atomic<bool> quit{false};
  // The fill the decode thread serves (set by the reading side before its first buffer).
  FifoPlayer* player = nullptr;
  LONG first = 0, frames = 0;
  double rate = 25.0;
  bool fillOpen = false;  // the decode side has opened the fill's audio
  bool busy = false;      // the decode thread works on a buffer
  int decodeNext = 0;     // the buffer the decode thread takes next
  bool done = false;      // the decode side finished the fill (result in `result`)
  HRESULT result = S_OK;
  std::string failure;        // what ended the decode side, in words (with `result`)
  std::string decodeFailure;  // the decode thread's own, until it files it under the lock
  LONG kinds = 0;

  ~Impl() {
    for (Buffer& b : buffers) std::free(b.data);
  }

  void DecodeThread();
  HRESULT Decode(FifoPlayer& fifo, const Buffer& buffer);
  HRESULT DecodeFrame(FifoPlayer& fifo, const BYTE* frame, std::uint32_t size, LONG number);
};

DvMovieTimelineItem::DvMovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit, LONG width, LONG height)
    : TimelineItem(kinds, kinds == VntPlayJPEG ? 2 : kinds == VntPlayRLEAlpha ? 4 : 6, frames, kSourceMovie),
      impl_(std::make_unique<Impl>()) {
  impl_->pageLimit = pageLimit;
  impl_->width = width;
  impl_->height = height;
  impl_->kinds = kinds;
}

DvMovieTimelineItem::~DvMovieTimelineItem() {
  // The thread goes before the buffers and the decoder it uses.
  {
    std::lock_guard guard(impl_->lock);
    impl_->quit = true;
  }
  impl_->changed.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->decoder.Close();
}

HRESULT DvMovieTimelineItem::SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate,
                                   double audioRatio, double itemRate, double start, double piece, double timelineRate,
                                   double volume, double fadeIn, double fadeOut, LONG declick) {
  Impl& m = *impl_;
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = m.width;
  format.biHeight = m.height;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biSizeImage = static_cast<DWORD>(m.width * m.height * 2);
  if (!m.decoder.Open(&format)) return E_OUTOFMEMORY;
  for (Buffer& b : m.buffers) {
    b.data = static_cast<BYTE*>(std::aligned_alloc(kSector, kBufferBytes + kBufferSlack));
    if (!b.data) return E_OUTOFMEMORY;
  }
  try {
    m.thread = std::thread([&m] { m.DecodeThread(); });
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = m.layout.SetUp(fileName, data, kinds, frames, movieRate, itemRate, start, piece, timelineRate);
  if (SUCCEEDED(hr))
    hr = m.layout.SetUpAudio(data, kinds, movieRate, audioRatio, itemRate, start, piece, volume, fadeIn, fadeOut,
                             declick);
  return hr;
}

HRESULT DvMovieTimelineItem::Fill(FifoPlayer& player, LONG first, double frameRate) {
  Impl& m = *impl_;
  vantor::com::ComPtr<IVntFileReader> reader;
  CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader, reader.OutVoid());
  {
    std::lock_guard guard(m.lock);
    m.player = &player;
    m.first = first;
    m.frames = frames;
    m.rate = frameRate;
    m.fillOpen = false;
    m.decodeNext = 0;
    m.done = false;
    m.result = S_OK;
    m.failure.clear();
  }
  // The decode side opens the audio; the planner needs to know now whether chunks are read.
  const bool withAudio = m.layout.audio.Found() && player.AudioBufferSize() > 0;
  ReadPlanner planner(m.layout, withAudio, m.pageLimit, frameRate);

  HRESULT result = S_OK;
  int next = 0;
  // The next buffer in the ring once the decode thread has freed it; S_FALSE when deactivated.
  auto freeBuffer = [&](Buffer** out) {
    std::unique_lock guard(m.lock);
    while (m.buffers[next].ready) {
      if (m.done) return FAILED(m.result) ? m.result : E_FAIL;  // the decode side stopped on a fault
      if (!player.Active()) return S_FALSE;
      m.changed.wait_for(guard, std::chrono::milliseconds(kFreePollMs));
    }
    if (m.done) return FAILED(m.result) ? m.result : E_FAIL;
    *out = &m.buffers[next];
    next = (next + 1) % kBuffers;
    return S_OK;
  };
  auto hand = [&](Buffer* b) {
    {
      std::lock_guard guard(m.lock);
      b->ready = true;
    }
    m.changed.notify_all();
  };

  for (ReadRange range; result == S_OK && planner.Next(&range);) {
    Buffer* b = nullptr;
    if ((result = freeBuffer(&b)) != S_OK) break;
    const std::size_t length = static_cast<std::size_t>(range.sectorTo - range.sectorFrom);
    if (length > kBufferBytes + kBufferSlack) {
      result = E_UNEXPECTED;  // a single frame larger than a buffer
      failure = "its " + std::string(range.pieces.front().audio ? "sound chunk " : "frame ") +
                std::to_string(range.pieces.front().index) + " has " + std::to_string(range.to - range.from) +
                " bytes, more than a DV frame's reading buffer holds";
      break;
    }
    LONG weight = 0;
    if ((result = player.TakeReadTurn(reader.Get(), &weight)) != S_OK) break;
    int error = 0;
    result = ReadFileRange(m.layout.fd, b->data, range.sectorFrom, length,
                           static_cast<std::size_t>(range.to - range.sectorFrom),
                           static_cast<std::size_t>(m.pageLimit) * 4096, nullptr, &error);
    player.ReturnReadTurn(reader.Get(), weight);
    if (FAILED(result)) {
      failure = ReadFailure(m.layout, range, error);
      break;
    }
    b->range = range;
    b->end = false;
    hand(b);
  }
  if (result == S_OK) {
    Buffer* b = nullptr;
    result = freeBuffer(&b);
    if (result == S_OK) {
      b->range = ReadRange{};
      b->end = true;
      hand(b);
    }
  }
  // Wait for the decode side to finish, or to give up once the player is deactivated.
  std::unique_lock guard(m.lock);
  while (result == S_OK && !m.done && player.Active())
    m.changed.wait_for(guard, std::chrono::milliseconds(kDonePollMs));
  if (result == S_OK) result = m.done ? m.result : S_FALSE;
  // The player is the caller's again only once the decode thread left it.
  while (m.busy) m.changed.wait_for(guard, std::chrono::milliseconds(kDonePollMs));
  for (Buffer& b : m.buffers) b.ready = false;
  m.player = nullptr;
  if (FAILED(result)) {
    if (failure.empty()) failure = m.failure;
    failedFile = m.layout.fileName;
  }
  return result;
}

void DvMovieTimelineItem::Impl::DecodeThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock guard(lock);
  for (;;) {
    changed.wait_for(guard, std::chrono::milliseconds(kDonePollMs),
                     [&] { return quit.load() || buffers[decodeNext].ready; });
    if (quit) break;
    if (!buffers[decodeNext].ready || !player) continue;
    Buffer& b = buffers[decodeNext];
    FifoPlayer& fifo = *player;
    const bool skip = done;  // after a failure the rest of the fill's buffers are only given back
    busy = true;
    guard.unlock();
    SetThreadPriority(GetCurrentThread(), fifo.State() == kPlaying ? THREAD_PRIORITY_HIGHEST
                                                                    : THREAD_PRIORITY_BELOW_NORMAL);
    const HRESULT hr = skip ? S_OK : Decode(fifo, b);
    guard.lock();
    busy = false;
    b.ready = false;
    decodeNext = (decodeNext + 1) % kBuffers;
    if (hr != S_OK || b.end) {
      if (!done) {
        done = true;
        result = hr;
        failure = std::move(decodeFailure);
      }
    }
    decodeFailure.clear();
    changed.notify_all();
  }
  CoUninitialize();
}

HRESULT DvMovieTimelineItem::Impl::Decode(FifoPlayer& fifo, const Buffer& buffer) {
  MovieAudio& audio = layout.audio;
  if (!fillOpen) {
    fillOpen = true;
    if (HRESULT hr = audio.Open(fifo, first, frames, rate); FAILED(hr)) return hr;
  }
  if (buffer.end) {
    if (HRESULT hr = audio.Flush(fifo); hr != S_OK) return hr;
    return EndMarksUpTo(fifo, first + frames);
  }
  const ReadRange& range = buffer.range;
  for (const FilePiece& p : range.pieces) {
    if (!p.audio) continue;
    HRESULT hr = audio.Write(fifo, buffer.data + (p.offset - range.sectorFrom), static_cast<std::uint32_t>(p.size));
    if (hr != S_OK) return hr;
  }
  if (!(kinds & 0x137)) return AdvanceFrames(fifo, std::min(first + audio.FramesWritten(rate), first + frames));
  for (const FilePiece& p : range.pieces) {
    const LONG number = first + static_cast<LONG>(p.index);
    if (p.audio || number < fifo.NextFrame()) continue;
    HRESULT hr = DecodeFrame(fifo, buffer.data + (p.offset - range.sectorFrom), static_cast<std::uint32_t>(p.size),
                             number);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT DvMovieTimelineItem::Impl::DecodeFrame(FifoPlayer& fifo, const BYTE* frame, std::uint32_t size,
                                               LONG number) {
  const LONG frameBytes = width * height * 2, line = width * 2, half = frameBytes / 2;
  BYTE* at = nullptr;
  if (HRESULT hr = fifo.WaitRoom(frameBytes + line, &at); hr != S_OK) return hr;
  // Each frame is decoded by what its own header says; one that is no frame
  // the decoder reads, or is of another system than the output, ends the fill.
  std::string why;
  if (!decoder.DecodeFrame(frame, size, at, &why)) {
    decodeFailure = "its frame " + std::to_string(number - first) + " cannot be decoded: " + why;
    return kFrameNotDecoded;
  }
  for (LONG i = 0; i < line; i += 4) std::memcpy(at + frameBytes + i, &kBlackPair, 4);
  // Field 1 goes out from its second line on and ends in the black line: one line higher.
  HRESULT hr = fifo.AddData(number, 0, kFieldKind, half);
  if (hr == S_OK) hr = fifo.AddData(number, 0, kFillerKind, line);
  if (hr == S_OK) hr = fifo.AddData(number, 1, kFieldKind, half);
  if (hr == S_OK) hr = fifo.EndFrame(number);
  return hr;
}

}  // namespace vnt::timeline
