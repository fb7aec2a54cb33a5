#include "VntPlayServer/timeline/movie_item.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/com/com.h"
#include "platform/win/error.h"

namespace vnt::timeline {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMergeGap = 262144;
constexpr std::uint64_t kDefaultReadLimit = 786432;
constexpr LONG kFillerKind = 5;
constexpr DWORD kErrorHandleEof = 38;

LONG Round(double x) { return static_cast<LONG>(x + 0.5); }
LONG BanksOf(LONG kinds) { return kinds == VntPlayJPEG ? 2 : kinds == VntPlayRLEAlpha ? 4 : 6; }
std::uint32_t Read32(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
BYTE* AlignDown(BYTE* p, std::uintptr_t to) {
  return reinterpret_cast<BYTE*>(reinterpret_cast<std::uintptr_t>(p) / to * to);
}

}  // namespace

MovieTimelineItem::MovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit)
    : TimelineItem(kinds, BanksOf(kinds), frames, kSourceMovie), pageLimit_(pageLimit) {}

MovieTimelineItem::~MovieTimelineItem() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT MovieTimelineItem::SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate,
                                 double itemRate, double start, double piece, double timelineRate) {
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return E_ACCESSDENIED;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return E_ACCESSDENIED;
  fileSize_ = static_cast<std::uint64_t>(end);
  if (frames < 1) return E_INVALIDARG;
  offsets_.assign(static_cast<std::size_t>(frames), 0);
  sizes_.assign(static_cast<std::size_t>(frames), 0);
  if (!(kinds & 0x137)) return S_OK;
  if (!data || !(movieRate > 0) || !(itemRate > 0)) return E_INVALIDARG;
  const double ratio = timelineRate / itemRate;
  const LONG n = Round(itemRate * piece);
  if (n < 1) return E_INVALIDARG;
  const LONG s0 = Round(itemRate * start);
  LONG filled = 0;
  for (LONG j = 0; j < n && filled < frames; ++j) {
    ULONG size = 0, low = 0;
    LONG high = 0;
    if (FAILED(data->GetVideoPosition((s0 + j) / movieRate, &size, &low, &high))) size = 0;
    const std::uint64_t offset = (static_cast<std::uint64_t>(static_cast<ULONG>(high)) << 32) | low;
    const LONG upTo = std::min(Round(j * ratio) + 1, frames);
    for (; filled < upTo; ++filled) {
      offsets_[filled] = offset;
      sizes_[filled] = size;
    }
  }
  // A frame that repeats the one before has nothing to write: the board keeps showing it.
  bool kept = false;
  std::uint64_t lastKept = 0;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    if (!sizes_[i]) continue;
    if (kept && offsets_[i] == lastKept) {
      sizes_[i] = 0;
    } else {
      kept = true;
      lastKept = offsets_[i];
    }
  }
  return S_OK;
}

HRESULT MovieTimelineItem::ReadRange(BYTE* into, std::uint64_t from, std::size_t length, std::size_t needed) {
  if (::lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0) return HRESULT_FROM_WIN32(kErrorHandleEof);
  const std::size_t call = pageLimit_ > 0 ? static_cast<std::size_t>(pageLimit_) * 4096 : length;
  std::size_t got = 0;
  while (got < length) {
    ++readCalls_;
    const std::size_t asked = std::min(call, length - got);
    const ssize_t r = ::read(fd_, into + got, asked);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
    if (static_cast<std::size_t>(r) < asked) break;  // the file's end inside the last sector
  }
  return got >= needed ? S_OK : HRESULT_FROM_WIN32(kErrorHandleEof);
}

HRESULT MovieTimelineItem::Declare(FifoPlayer& player, BYTE* frame, std::uint32_t size, LONG number,
                                   BYTE*& declared) {
  auto block = [&](BYTE* at, LONG field, LONG kind, std::uint32_t length) {
    HRESULT hr = S_OK;
    if (at > declared) hr = player.AddData(number, 0, kFillerKind, static_cast<LONG>(at - declared));
    if (hr == S_OK) hr = player.AddData(number, field, kind, static_cast<LONG>(length));
    declared = at + length;
    return hr;
  };
  if (size >= 4 && std::memcmp(frame, "VNT1", 4) == 0) {
    BYTE* p = frame + 4;
    BYTE* const end = frame + size;
    while (end - p >= 8) {
      const std::uint32_t tag = Read32(p), length = Read32(p + 4);
      BYTE* data = p + 8;
      if (length > static_cast<std::uint64_t>(end - data)) return E_UNEXPECTED;
      p = data + length;
      const LONG kind = static_cast<LONG>(tag & 0x07FFFFFF), field = static_cast<LONG>(tag >> 31);
      const bool wanted = (kind == 0 && (kinds & VntPlayYCrCb)) || (kind == 1 && (kinds & VntPlayJPEG)) ||
                          (kind == 2 && (kinds & VntPlayAlpha)) ||
                          (kind == 10 && (kinds & VntPlayRLEAlpha) && length > 1024);
      if (!wanted) continue;
      std::uint32_t bytes = length;
      BYTE* at = AlignDown(data, 4);
      if (kind == 10) {
        data += 1024;
        bytes -= 1024;
        at = AlignDown(data, 1024);
      }
      if (at != data) std::memmove(at, data, bytes);
      if (HRESULT hr = block(at, field, kind, bytes); hr != S_OK) return hr;
    }
  } else if (size >= 28 && std::memcmp(frame, "VNTD", 4) == 0 && (kinds & VntPlayJPEG)) {
    const std::uint32_t first = Read32(frame + 16), second = Read32(frame + 20);
    if (28ull + first + second > size) return E_UNEXPECTED;
    if (HRESULT hr = block(frame + 28, 0, 1, first); hr != S_OK) return hr;
    if (HRESULT hr = block(frame + 28 + first, 0, 1, second); hr != S_OK) return hr;
  } else {
    return E_UNEXPECTED;
  }
  return player.EndFrame(number);
}

HRESULT MovieTimelineItem::Fill(FifoPlayer& player, LONG first, double) {
  vantor::com::ComPtr<IVntFileReader> reader;
  CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader, reader.OutVoid());
  const std::uint64_t limit = pageLimit_ >= 1 && pageLimit_ <= 192 ? pageLimit_ * 4096ull : kDefaultReadLimit;
  const std::size_t count = sizes_.size();
  auto nextFrame = [&](std::size_t i) {
    while (i < count && !sizes_[i]) ++i;
    return i;
  };
  for (std::size_t i = nextFrame(0); i < count;) {
    // Merge the following frames that lie close behind, within the read limit.
    const std::uint64_t from = offsets_[i];
    std::uint64_t to = from + sizes_[i];
    std::size_t last = i;
    for (std::size_t j = nextFrame(i + 1); j < count; j = nextFrame(j + 1)) {
      if (offsets_[j] < to || offsets_[j] - to > kMergeGap || offsets_[j] + sizes_[j] - from > limit) break;
      to = offsets_[j] + sizes_[j];
      last = j;
    }
    const std::uint64_t sectorFrom = from / kSector * kSector;
    const std::uint64_t sectorTo = (to + kSector - 1) / kSector * kSector;
    const std::size_t length = static_cast<std::size_t>(sectorTo - sectorFrom);
    BYTE* at = nullptr;
    HRESULT hr = player.WaitRoom(static_cast<LONG>(length + 4095), &at);
    if (hr != S_OK) return hr;
    if (const auto misalign = reinterpret_cast<std::uintptr_t>(at) % 4096) {
      hr = player.AddData(player.NextFrame(), 0, kFillerKind, static_cast<LONG>(4096 - misalign));
      if (hr != S_OK) return hr;
      at += 4096 - misalign;
    }
    LONG weight = 0;
    hr = player.TakeReadTurn(reader.Get(), &weight);
    if (hr != S_OK) return hr;
    hr = ReadRange(at, sectorFrom, length, static_cast<std::size_t>(to - sectorFrom));
    player.ReturnReadTurn(reader.Get(), weight);
    if (FAILED(hr)) return hr;
    BYTE* declared = at;
    for (std::size_t k = i; k <= last; k = nextFrame(k + 1)) {
      const LONG number = first + static_cast<LONG>(k);
      if (number < player.NextFrame()) continue;
      hr = Declare(player, at + (offsets_[k] - sectorFrom), sizes_[k], number, declared);
      if (hr != S_OK) return hr;
    }
    i = nextFrame(last + 1);
  }
  return EndMarksUpTo(player, first + frames);  // the frames not sent
}

}  // namespace vnt::timeline
