/*
 * Turns a piece of a movie or sound file into reads, and the bytes read into FIFO data. Set-up
 * opens the file and builds the layout: which source frame starts at which timeline frame, and
 * which audio chunks belong to the piece. In a movie fill the planner walks both in playing order
 * and joins neighbours into sector-aligned ranges, which are read straight into FIFO memory; their
 * audio is converted first, then their frames are declared in place. The sound item reads through
 * a buffer of its own. Set-up must come before Fill.
 */
#include "VntPlayServer/timeline/movie_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "VntPlayServer/timeline/frame_round.h"
#include "formats/boardjpeg/frame.h"
#include "formats/capture/board_capture_frame.h"
#include "platform/com/com.h"
#include "platform/win/error.h"

namespace vnt::timeline {

namespace {

constexpr DWORD kErrorHandleEof = 38;

// The kinds are compared whole, not bit by bit: JPEG together with another kind gives 6, not 2.
LONG BanksOf(LONG kinds) { return kinds == VntPlayJPEG ? 2 : kinds == VntPlayRLEAlpha ? 4 : 6; }
// The result is at or below p, so data moved there goes towards lower addresses: 5003 aligned to 4
// gives 5000.
BYTE* AlignDown(BYTE* p, std::uintptr_t to) {
  return reinterpret_cast<BYTE*>(reinterpret_cast<std::uintptr_t>(p) / to * to);
}

}  // namespace

MovieTimelineItem::MovieTimelineItem(LONG kinds, LONG frames, DWORD pageLimit, LONG width, LONG height)
    : TimelineItem(kinds, BanksOf(kinds), frames, kSourceMovie), pageLimit_(pageLimit), check_((kinds & VntPlayJPEG) != 0, (kinds & VntPlayRLEAlpha) != 0, width, height) {}

// The layout owns the descriptor that SetUp opened and the fills read from; a negative one means
// there is nothing to close.
MovieLayout::~MovieLayout() {
  if (fd >= 0) ::close(fd);
}

HRESULT MovieLayout::SetUp(const std::string& fileName, IVntPlayMovieData* data, LONG kinds, LONG frames,
                           double movieRate, double itemRate, double start, double piece, double timelineRate) {
  this->fileName = fileName;
  // Not blocking: should a FIFO have taken the movie's place, its open must
  // not wait for a writer (its seek then fails).
  fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return E_ACCESSDENIED;
  // The size at opening is kept so that ReadFailure can later tell a file that was cut short from
  // one that was too short all along.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return E_ACCESSDENIED;
  fileSize = static_cast<std::uint64_t>(end);
  if (frames < 1) return E_INVALIDARG;
  entries.clear();
  // Without a picture kind the layout ends here, with the file open and measured. The rates are
  // not looked at yet, which lets the sound item pass a timeline rate of 0.
  if (!(kinds & 0x137)) return S_OK;
  if (!data || !(movieRate > 0) || !(itemRate > 0)) return E_INVALIDARG;
  const double ratio = timelineRate / itemRate;
  const LONG n = RoundSaturated(itemRate * piece);
  if (n < 1) return E_INVALIDARG;
  // Item frame j is movie frame s0 + j, looked up by its time at the movie's own rate. At item
  // rate 50 a start of 2 s gives s0 = 100, which a 25 fps movie has at 4 s.
  const LONG s0 = RoundSaturated(itemRate * start);
  LONG filled = 0;
  // A frame that repeats the one kept before has nothing to write: the board keeps showing it.
  bool kept = false;
  std::uint64_t lastKept = 0;
  try {
    for (LONG j = 0; j < n && filled < frames; ++j) {
      ULONG size = 0, low = 0;
      LONG high = 0;
      // Past the movie's last frame every lookup fails: the frames left have nothing to write.
      if (FAILED(data->GetVideoPosition((static_cast<double>(s0) + j) / movieRate, &size, &low, &high))) break;
      const std::uint64_t offset = (static_cast<std::uint64_t>(static_cast<ULONG>(high)) << 32) | low;
      // Item frame j covers the timeline up to and including frame round(j * ratio). With a ratio
      // of 2, frames 0, 1 and 2 start at 0, 1 and 3; with 0.5, frames 0, 1, 3 and 5 are used and
      // those between are dropped. The sum is done in 64 bits because a saturated count plus 1
      // would overflow a LONG.
      const LONG upTo = static_cast<LONG>(std::min<std::int64_t>(std::int64_t{RoundSaturated(j * ratio)} + 1, frames));
      // The kept flag is needed because offset 0 would otherwise look like a repeat before
      // anything was kept. An entry takes the first timeline frame not yet covered, so indexes
      // rise strictly and stay below the frame count.
      if (filled < upTo && size && !(kept && offset == lastKept)) {
        entries.push_back({filled, offset, size});
        kept = true;
        lastKept = offset;
      }
      // Moves on for empty and repeated frames too, so the frames after them keep their places.
      filled = std::max(filled, upTo);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MovieLayout::SetUpAudio(IVntPlayMovieData* data, LONG kinds, double movieRate, double audioRatio,
                                double itemRate, double start, double piece, double volume, double fadeIn,
                                double fadeOut, LONG declick) {
  // A volume of 0 counts as no audio: nothing is looked up and the result is still S_OK.
  if (!(kinds & VntPlayAudio) || !(audioRatio > 0) || !(volume > 0)) return S_OK;
  return audio.SetUp(data, movieRate, itemRate, start, piece, volume, fadeIn, fadeOut, declick);
}

// A page limit outside 1 to 192 falls back to the default read limit; 192 pages allow 786432
// bytes. The planner keeps a pointer to the layout's chunks, so the layout must outlive it and
// stay unchanged.
ReadPlanner::ReadPlanner(const MovieLayout& layout, bool withAudio, DWORD pageLimit, double frameRate)
    : layout_(layout),
      chunks_(withAudio ? &layout.audio.Chunks() : nullptr),
      limit_(pageLimit >= 1 && pageLimit <= 192 ? pageLimit * 4096ull : kDefaultReadLimit),
      frameRate_(frameRate) {}

// Chooses the piece to play next without taking it: apart from passing empty chunks the cursors
// stay put, so Next can look at a piece and still leave it for the following range.
bool ReadPlanner::Peek(FilePiece* piece) {
  const std::size_t count = layout_.entries.size(), chunks = chunks_ ? chunks_->size() : 0;
  while (a_ < chunks && !(*chunks_)[a_].size) ++a_;
  const bool haveV = v_ < count, haveA = a_ < chunks;
  if (!haveV && !haveA) return false;
  bool video = haveV;
  if (haveV && haveA) {
    const FrameEntry& frame = layout_.entries[v_];
    const AudioChunk& chunk = (*chunks_)[a_];
    // The chunk's time counted in timeline frames. For a chunk due at 25.0, frame 24 goes first by
    // time, frame 25 is decided by file offset, and frame 26 comes after the chunk.
    const double due = chunk.at * frameRate_;
    // Within a frame of each other the file's order decides, as the file interleaves them.
    video = std::abs(frame.index - due) < 1.0 ? frame.offset <= chunk.offset : frame.index < due;
  }
  if (video) {
    const FrameEntry& frame = layout_.entries[v_];
    *piece = {false, static_cast<std::size_t>(frame.index), frame.offset, frame.size};
  } else {
    *piece = {true, a_, (*chunks_)[a_].offset, (*chunks_)[a_].size};
  }
  return true;
}

// The first piece is taken whatever its size, so one larger than the limit still gets a range of
// its own and planning cannot get stuck.
bool ReadPlanner::Next(ReadRange* range) {
  FilePiece piece{};
  if (!Peek(&piece)) return false;
  range->pieces.assign(1, piece);
  ++(piece.audio ? a_ : v_);
  range->from = piece.offset;
  range->to = piece.offset + piece.size;
  // Merge the pieces that lie close behind, within the read limit.
  for (FilePiece next{}; Peek(&next);) {
    // The order test comes first: for a piece that starts before the range's end, the unsigned
    // subtraction after it would wrap to a huge gap. Such a piece starts a new range, as playing
    // order may not be given up to save a read.
    if (next.offset < range->to || next.offset - range->to > kMergeGap ||
        next.offset + next.size - range->from > limit_)
      break;
    range->pieces.push_back(next);
    ++(next.audio ? a_ : v_);
    range->to = next.offset + next.size;
  }
  // Widened outwards to whole sectors after the limit was checked, so the bytes read can exceed it
  // by a little under two sectors.
  range->sectorFrom = range->from / kSector * kSector;
  range->sectorTo = (range->to + kSector - 1) / kSector * kSector;
  return true;
}

// Reads in calls of at most `call` bytes, or in one when it is 0. Success depends on `needed`, not
// `length`: the last sector may reach past the file's end, so a short read is fine once the wanted
// bytes are in. On a plain end of file the error stays 0, which ReadFailure words differently from
// a system error.
HRESULT ReadFileRange(int fd, BYTE* into, std::uint64_t from, std::size_t length, std::size_t needed,
                      std::size_t call, int* calls, int* error) {
  if (error) *error = 0;
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    if (error) *error = errno;
    return HRESULT_FROM_WIN32(kErrorHandleEof);
  }
  if (call == 0) call = length;
  std::size_t got = 0;
  while (got < length) {
    if (calls) ++*calls;
    const std::size_t asked = std::min(call, length - got);
    const ssize_t r = ::read(fd, into + got, asked);
    // An interrupted read has moved nothing and is simply repeated; it still adds to the call
    // count.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && error) *error = errno;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
    if (static_cast<std::size_t>(r) < asked) break;  // the file's end inside the last sector
  }
  return got >= needed ? S_OK : HRESULT_FROM_WIN32(kErrorHandleEof);
}

std::string ReadFailure(const MovieLayout& layout, const ReadRange& range, int error) {
  auto bytes = [](std::uint64_t from, std::uint64_t to) {
    return "bytes " + std::to_string(from) + " to " + std::to_string(to);
  };
  struct stat st {};
  // The size is asked again now, as the file may have shrunk since it was opened. When it ends
  // inside the range, the message names the first piece that reaches past the end; otherwise it
  // gives the byte range and the system's error.
  if (::fstat(layout.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < range.to) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    for (const FilePiece& p : range.pieces) {
      if (p.offset + p.size <= size) continue;
      std::string text = "the file ends at byte " + std::to_string(size) + ", before the end of " +
                         (p.audio ? "its sound chunk " : "its frame ") + std::to_string(p.index) + " (" +
                         bytes(p.offset, p.offset + p.size) + ")";
      if (size < layout.fileSize)
        text += ": it was cut short after it was opened (it had " + std::to_string(layout.fileSize) + " bytes)";
      return text;
    }
  }
  return "reading " + bytes(range.from, range.to) + " failed" +
         (error ? std::string(": ") + std::strerror(error) : std::string(": the file ended"));
}

HRESULT MovieTimelineItem::SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate,
                                 double itemRate, double start, double piece, double timelineRate) {
  return layout_.SetUp(fileName, data, kinds, frames, movieRate, itemRate, start, piece, timelineRate);
}

// Timeline frames without an entry, whether repeated, empty or past the movie's end, keep the size
// 0.
std::vector<std::uint32_t> MovieTimelineItem::FrameSizes() const {
  std::vector<std::uint32_t> sizes(static_cast<std::size_t>(std::max<LONG>(frames, 0)), 0);
  for (const FrameEntry& e : layout_.entries) sizes[static_cast<std::size_t>(e.index)] = e.size;
  return sizes;
}

HRESULT MovieTimelineItem::NotDecoded(std::string why) {
  failure = std::move(why);
  failedFile = layout_.fileName;
  return kFrameNotDecoded;
}

// Declares one frame's wanted blocks where they lie in FIFO memory. `declared` is the end of what
// has been declared so far and passes from frame to frame within a range, so the bytes between two
// blocks are covered by filler: with 1000 declared and a block at 1200, 200 filler bytes go first.
HRESULT MovieTimelineItem::Declare(FifoPlayer& player, BYTE* frame, std::uint32_t size, LONG index, LONG number,
                                   BYTE*& declared) {
  auto block = [&](BYTE* at, LONG field, LONG kind, std::uint32_t length) {
    HRESULT hr = S_OK;
    if (at > declared) hr = player.AddData(number, 0, kFillerKind, static_cast<LONG>(at - declared));
    if (hr == S_OK) hr = player.AddData(number, field, kind, static_cast<LONG>(length));
    declared = at + length;
    return hr;
  };
  // A damaged frame ends the fill before anything of it is declared, named
  // with its frame: the board keeps the picture before it, as for a DV frame
  // the decoder cannot read.
  if (std::string why = check_.Fault(frame, size); !why.empty())
    return NotDecoded("its frame " + std::to_string(index) + " cannot be decoded: " + why);
  namespace bj = vnt::boardjpeg;
  vntd::BoardCaptureFields fields;
  if (bj::HasFrameMagic(frame, size)) {
    bj::BoardJpegFrame parsed;
    bj::ParseFrame(frame, size, parsed);  // a frame of other records than colour and key is one too
    // Checked before the first block, so a frame whose records run past its end leaves nothing
    // half declared.
    if (parsed.RecordRunsPast()) return E_UNEXPECTED;
    for (const bj::FrameRecord& r : parsed.records) {
      const LONG kind = static_cast<LONG>(r.Kind()), field = r.Field();
      // A kind 10 record must be longer than 1024 bytes because its first 1024 are dropped below;
      // a shorter one would make the byte count wrap.
      const bool wanted = (kind == 0 && (kinds & VntPlayYCrCb)) || (kind == 1 && (kinds & VntPlayJPEG)) ||
                          (kind == 2 && (kinds & VntPlayAlpha)) ||
                          (kind == 10 && (kinds & VntPlayRLEAlpha) && r.size > 1024);
      if (!wanted) continue;
      BYTE* data = frame + (r.data - frame);
      std::uint32_t bytes = r.size;
      BYTE* at = AlignDown(data, 4);
      if (kind == 10) {
        data += 1024;
        bytes -= 1024;
        // The move down is at most 1023 bytes and so lands in the 1024 just skipped: a record at
        // address 5000 has its data at 6024, which moves to 5120.
        at = AlignDown(data, 1024);
      }
      // Source and target can overlap, which memmove allows and memcpy does not.
      if (at != data) std::memmove(at, data, bytes);
      if (HRESULT hr = block(at, field, kind, bytes); hr != S_OK) return hr;
    }
  } else if ((kinds & VntPlayJPEG) && vntd::ReadBoardCaptureFrame(frame, size, fields)) {
    // The capture holds the top line's field first and the other field after
    // it: each goes back to the field it was captured from.
    for (LONG f = 0; f < 2; ++f)
      if (HRESULT hr = block(frame + (fields.data[f] - frame), f, 1, fields.size[f]); hr != S_OK) return hr;
  } else {
    return E_UNEXPECTED;
  }
  return player.EndFrame(number);
}

HRESULT MovieTimelineItem::SetUpAudio(IVntPlayMovieData* data, double movieRate, double audioRatio, double itemRate,
                                      double start, double piece, double volume, double fadeIn, double fadeOut,
                                      LONG declick) {
  return layout_.SetUpAudio(data, kinds, movieRate, audioRatio, itemRate, start, piece, volume, fadeIn, fadeOut,
                            declick);
}

HRESULT MovieTimelineItem::Fill(FifoPlayer& player, LONG first, double frameRate) {
  vantor::com::ComPtr<IVntFileReader> reader;
  CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader, reader.OutVoid());
  const bool video = kinds & 0x137;
  if (video && !layout_.entries.empty())
    if (std::string why = check_.SizeFault(); !why.empty()) return NotDecoded(std::move(why));
  MovieAudio& audio = layout_.audio;
  // S_FALSE passes: without an audio part the fill goes on, and the planner below is given no
  // chunks.
  if (HRESULT hr = audio.Open(player, first, frames, frameRate); FAILED(hr)) return hr;
  ReadPlanner planner(layout_, audio.Writing(), pageLimit_, frameRate);
  for (ReadRange range; planner.Next(&range);) {
    const std::size_t length = static_cast<std::size_t>(range.sectorTo - range.sectorFrom);
    BYTE* at = nullptr;
    // Room for the worst case of alignment: a write position one byte past a page boundary needs
    // 4095 bytes of padding before the read can start.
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
    int error = 0;
    hr = ReadFileRange(layout_.fd, at, range.sectorFrom, length, static_cast<std::size_t>(range.to - range.sectorFrom),
                       static_cast<std::size_t>(pageLimit_) * 4096, &readCalls_, &error);
    // Given back before the result is looked at, so a failed read does not keep the turn.
    player.ReturnReadTurn(reader.Get(), weight);
    if (FAILED(hr)) {
      failure = ReadFailure(layout_, range, error);
      failedFile = layout_.fileName;
      return hr;
    }
    // The audio first: the frames' moves below may overwrite bytes of chunks between them.
    for (const FilePiece& p : range.pieces) {
      if (!p.audio) continue;
      hr = audio.Write(player, at + (p.offset - range.sectorFrom), static_cast<std::uint32_t>(p.size));
      if (hr != S_OK) return hr;
    }
    if (!video) {
      // With no pictures to end the frames, the audio written so far decides how far they advance,
      // capped at the piece's end.
      hr = AdvanceFrames(player, std::min(first + audio.FramesWritten(frameRate), first + frames));
      if (hr != S_OK) return hr;
      continue;
    }
    // Starts at the read's first byte, so the part of the sector before the first frame becomes
    // filler.
    BYTE* declared = at;
    for (const FilePiece& p : range.pieces) {
      const LONG number = first + static_cast<LONG>(p.index);
      // Frames the player has already passed are not declared again: with `first` 100 and the next
      // frame 110, entries below index 10 are skipped.
      if (p.audio || number < player.NextFrame()) continue;
      hr = Declare(player, at + (p.offset - range.sectorFrom), static_cast<std::uint32_t>(p.size),
                   static_cast<LONG>(p.index), number, declared);
      if (hr != S_OK) return hr;
    }
  }
  // Does nothing when the last chunk's Write has already flushed.
  if (HRESULT hr = audio.Flush(player); hr != S_OK) return hr;
  return EndMarksUpTo(player, first + frames);  // the frames not sent
}

AudioTimelineItem::AudioTimelineItem(LONG frames) : TimelineItem(VntPlayAudio, 6, frames, kSourceAudio) {}

HRESULT AudioTimelineItem::SetUp(const std::string& fileName, IVntPlayMovieData* data, double movieRate,
                                 double itemRate, double start, double piece, double volume, double fadeIn,
                                 double fadeOut, LONG declick) {
  // No video kind: the layout opens the file and leaves the frame tables empty.
  if (HRESULT hr = layout_.SetUp(fileName, data, kinds, frames, movieRate, itemRate, start, piece, 0.0); FAILED(hr))
    return hr;
  // Found() stays false here, and Fill answers that with E_UNEXPECTED.
  if (!(volume > 0)) return S_OK;
  return layout_.audio.SetUp(data, movieRate, itemRate, start, piece, volume, fadeIn, fadeOut, declick);
}

// Reads the chunks in file parts of up to 524288 bytes, so a chunk of 1200000 takes three, the
// last of 151424. If the FIFO has no audio part, Write does nothing and the final AdvanceFrames
// moves the frames to the end.
HRESULT AudioTimelineItem::Fill(FifoPlayer& player, LONG first, double frameRate) {
  constexpr std::size_t kPiece = 524288, kBuffer = 526336;
  if (!layout_.audio.Found()) return E_UNEXPECTED;
  vantor::com::ComPtr<IVntFileReader> reader;
  CoCreateInstance(CLSID_VntFileReader, nullptr, CLSCTX_INPROC_SERVER, IID_IVntFileReader, reader.OutVoid());
  if (HRESULT hr = layout_.audio.Open(player, first, frames, frameRate); FAILED(hr)) return hr;
  // The 2048 bytes beyond a part leave space for rounding out to sectors at both ends. Memory from
  // aligned_alloc must go back through free, hence the deleter.
  std::unique_ptr<BYTE, decltype(&std::free)> buffer(static_cast<BYTE*>(std::aligned_alloc(kSector, kBuffer)),
                                                     &std::free);
  if (!buffer) return E_OUTOFMEMORY;
  const LONG end = first + frames;
  for (const AudioChunk& chunk : layout_.audio.Chunks()) {
    for (std::uint64_t done = 0; done < chunk.size;) {
      const std::uint64_t from = chunk.offset + done;
      const std::uint64_t size = std::min<std::uint64_t>(kPiece, chunk.size - done);
      const std::uint64_t sectorFrom = from / kSector * kSector;
      const std::uint64_t sectorTo = (from + size + kSector - 1) / kSector * kSector;
      LONG weight = 0;
      HRESULT hr = player.TakeReadTurn(reader.Get(), &weight);
      if (hr != S_OK) return hr;
      int error = 0;
      hr = ReadFileRange(layout_.fd, buffer.get(), sectorFrom, static_cast<std::size_t>(sectorTo - sectorFrom),
                         static_cast<std::size_t>(from + size - sectorFrom), 0, nullptr, &error);
      player.ReturnReadTurn(reader.Get(), weight);
      if (FAILED(hr)) {
        ReadRange range;
        // The chunk's index comes from its address in the vector, so the loop must go on taking
        // chunks by reference.
        range.pieces.push_back({true, static_cast<std::size_t>(&chunk - layout_.audio.Chunks().data()), from, size});
        range.from = from;
        range.to = from + size;
        failure = ReadFailure(layout_, range, error);
        failedFile = layout_.fileName;
        return hr;
      }
      if (hr = layout_.audio.Write(player, buffer.get() + (from - sectorFrom), static_cast<std::uint32_t>(size)); hr != S_OK)
        return hr;
      if (hr = AdvanceFrames(player, std::min(first + layout_.audio.FramesWritten(frameRate), end)); hr != S_OK) return hr;
      done += size;
    }
  }
  if (HRESULT hr = layout_.audio.Flush(player); hr != S_OK) return hr;
  // Brings the frames to the piece's end even when the sound is shorter than the piece.
  return AdvanceFrames(player, end);
}

}  // namespace vnt::timeline
