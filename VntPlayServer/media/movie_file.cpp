#include "VntPlayServer/media/movie_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "VntPlayServer/media/avi_index.h"
#include "VntPlayServer/media/avi_index_reader.h"
#include "VntPlayServer/media/byte_order.h"
#include "VntPlayServer/media/read_only_file.h"
#include "formats/boardjpeg/frame.h"
#include "platform/com/bstr.h"
#include "platform/mm/wave.h"
#include "platform/mm/wave_file.h"

namespace vps {
namespace {

constexpr std::uint64_t kWaveChunk = 262144;  // 256 KiB
constexpr std::uint64_t kSector = 512;
// The longest a movie's frames may last by its header's rate: a day.
constexpr double kMaxVideoSeconds = 86400.0;
// A format block larger than this is not a PCM format.
constexpr DWORD kMaxWaveFormat = vantor::mm::kMaxWaveFormatBytes;
constexpr char kShortAudioFormat[] = "its audio format is too short to be read";

FOURCC LowerFourCC(FOURCC code) {
  FOURCC out = 0;
  for (int i = 0; i < 4; ++i) {
    BYTE b = static_cast<BYTE>(code >> (8 * i));
    if (b >= 'A' && b <= 'Z') b = static_cast<BYTE>(b + 32);
    out |= static_cast<FOURCC>(b) << (8 * i);
  }
  return out;
}

// The sample rates the converter turns into the board's: far below or above
// them a clip would come out as silence or as a few stretched samples.
constexpr DWORD kMinSampleRate = 1000, kMaxSampleRate = 768000;

// PCM with 8 or 16 bits and 1 or 2 channels, at a rate the converter takes;
// a block is one sample of every channel, as the converter reads it (a
// block size that says otherwise would have it read past the data or
// between the samples).
bool IsPlayablePcm(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= kMinSampleRate &&
         f.nSamplesPerSec <= kMaxSampleRate && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Why a WAVE or AVI audio format is not played, in words; empty when it is.
std::string PcmProblem(const std::vector<BYTE>& block) {
  WAVEFORMATEX f{};
  std::memcpy(&f, block.data(), std::min(block.size(), sizeof f));
  // The extensible format (as writers tag anything past 16 bits or 2
  // channels) names its real format in its sub-format's first word.
  constexpr WORD kExtensible = 0xFFFE, kFloat = 0x0003;
  WORD tag = f.wFormatTag;
  if (tag == kExtensible && block.size() >= 26) {
    tag = static_cast<WORD>(Le16(block.data() + 24));
    if (tag == WAVE_FORMAT_PCM) {
      if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return std::to_string(f.wBitsPerSample) + "-bit PCM is not supported";
      if (f.nChannels != 1 && f.nChannels != 2) return std::to_string(f.nChannels) + "-channel PCM is not supported";
      return "PCM in the extensible WAVE format is not supported";
    }
  }
  if (tag == kFloat)
    return std::to_string(f.wBitsPerSample) + "-bit floating-point audio is not supported (only 8 or 16-bit PCM)";
  if (f.wFormatTag != WAVE_FORMAT_PCM) {
    char text[64];
    std::snprintf(text, sizeof text, "audio format 0x%04X is not PCM", tag);
    return text;
  }
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
    return std::to_string(f.wBitsPerSample) + "-bit PCM is not supported";
  if (f.nChannels != 1 && f.nChannels != 2) return std::to_string(f.nChannels) + "-channel PCM is not supported";
  if (f.nSamplesPerSec < kMinSampleRate || f.nSamplesPerSec > kMaxSampleRate)
    return "a sample rate of " + std::to_string(f.nSamplesPerSec) + " Hz is not supported (only " +
           std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
  const int sample = f.nChannels * f.wBitsPerSample / 8;
  auto bytes = [](int n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
  if (f.nBlockAlign != sample)
    return "a block size of " + bytes(f.nBlockAlign) + " does not fit " + std::to_string(f.nChannels) + "-channel " +
           std::to_string(f.wBitsPerSample) + "-bit PCM (" + bytes(sample) + ")";
  return {};
}

// A compression code as text, its unprintable bytes escaped.
std::string CodeText(FOURCC code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(code >> (8 * i));
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

// The board's own video codes, lower-cased.
bool IsBoardCode(FOURCC lower) {
  return lower == MAKEFOURCC('v', 'n', 't', 'd') || lower == MAKEFOURCC('v', 'n', 't', 't') ||
         lower == MAKEFOURCC('v', 'n', 't', 'u');
}

std::string NotBoardFormat(const std::string& code) { return "video \"" + code + "\" is not a board format"; }

WAVEFORMATEX FormatOf(const std::vector<BYTE>& block) {
  WAVEFORMATEX f{};
  std::memcpy(&f, block.data(), std::min(block.size(), sizeof f));
  return f;
}

// Releases a COM pointer at the end of a scope.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

bool DefaultIsDvFourCC(FOURCC code) { return LowerFourCC(code) == MAKEFOURCC('d', 'v', 's', 'd'); }

HRESULT MovieFile::OpenFile(const std::string& name, DvFourCCTest is_dv) {
  *this = MovieFile{};
  name_ = name;
  ReadOnlyFile file;
  if (FAILED(file.Open(name))) {
    std::error_code ec;
    reason_ = std::filesystem::exists(name, ec) ? "the file cannot be opened" : "file not found";
    return kMovieCannotOpen;
  }
  // The form's own size is not trusted here: a WAVE file written to a pipe
  // has none, and a file cut short claims more than it holds.
  BYTE head[12] = {};
  reason_ = "not an AVI or WAVE file";
  if (!file.ReadExact(0, head, sizeof head)) return kMovieBadFormat;
  const bool rf64 = Le32(head) == MAKEFOURCC('R', 'F', '6', '4');
  if (Le32(head) != MAKEFOURCC('R', 'I', 'F', 'F') && !rf64) return kMovieBadFormat;
  HRESULT hr = kMovieBadFormat;
  if (Le32(head + 8) == MAKEFOURCC('W', 'A', 'V', 'E')) {
    hr = OpenWave(file);
  } else if (Le32(head + 8) == MAKEFOURCC('A', 'V', 'I', ' ') && !rf64 && Le32(head + 4) == kUnknownRiffSize) {
    reason_ = kStreamedAviReason;
  } else if (Le32(head + 8) == MAKEFOURCC('A', 'V', 'I', ' ') && !rf64) {
    file.Close();
    reason_ = "its AVI index cannot be read";
    hr = OpenAvi(name, is_dv ? is_dv : DefaultIsDvFourCC);
  }
  if (SUCCEEDED(hr) && type_ == 0) {
    hr = kMovieBadFormat;
    reason_ = "it holds neither board video nor PCM audio";
  }
  if (FAILED(hr)) {
    std::string why = std::move(reason_);
    *this = MovieFile{};
    name_ = name;
    reason_ = std::move(why);
  } else {
    reason_.clear();
  }
  return hr;
}

HRESULT MovieFile::OpenWave(ReadOnlyFile& file) {
  vantor::mm::WaveLayout wave;
  std::string why;
  const auto read = [&file](std::uint64_t at, void* to, std::size_t n) { return file.ReadExact(at, to, n); };
  if (!vantor::mm::ReadWaveLayout(read, file.Size(), wave, why)) {
    reason_ = why;
    return kMovieBadFormat;
  }
  std::vector<BYTE> format = std::move(wave.format);
  if (!IsPlayablePcm(FormatOf(format))) {
    reason_ = PcmProblem(format);
    return kMovieBadFormat;
  }
  const std::uint64_t data_at = wave.dataAt, data_bytes = wave.dataBytes;
  const std::uint64_t block = FormatOf(format).nBlockAlign;

  // Chunks of at most 256 KiB that end on 512-byte file positions, so that
  // reads after the first are sector-aligned. They need not end on a sample
  // frame: the clip's converter joins a frame split between two of them.
  std::uint64_t o = data_at;
  std::uint64_t rest = data_bytes;
  const std::uint64_t count =
      rest == 0 ? 1 : (((o + rest + kSector - 1) & ~(kSector - 1)) - (o & ~(kSector - 1)) - 1) / kWaveChunk + 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t end = std::min(o + rest, (o + kWaveChunk) & ~(kSector - 1));
    const std::uint64_t size = end - o;
    chunk_size_.push_back(static_cast<ULONG>(size));
    chunk_low_.push_back(static_cast<ULONG>(o));
    chunk_high_.push_back(static_cast<LONG>(o >> 32));
    o += size;
    rest -= size;
  }
  audio_format_ = std::move(format);
  samples_ = static_cast<std::int64_t>(data_bytes / block);
  type_ = kMovieAudio;
  width_ = 0;
  height_ = 0;
  return S_OK;
}

HRESULT MovieFile::OpenAvi(const std::string& name, DvFourCCTest is_dv) {
  Released<IAviIndexReader> reader;
  if (HRESULT hr = CreateAviIndexReader(&reader.p); FAILED(hr)) return hr;
  BSTR wide = vantor::com::BstrFromUtf8(name);
  if (!wide) return E_OUTOFMEMORY;
  HRESULT hr = reader.p->Open(wide);
  SysFreeString(wide);
  if (hr == kAviCutShort) {
    AviIndex index;
    IndexAviFile(name, &index);
    reason_ = "it is cut short: the file ends at byte " + std::to_string(index.file_size) +
              ", before the end of its \"movi\" list at byte " + std::to_string(index.cut_movi_end);
  } else if (hr == kMovieShortRead) {
    reason_ = "it is cut short inside its AVI headers";
  }
  if (hr != S_OK) return hr;

  LONG streams = 0;
  if ((hr = reader.p->GetVideoStreamCount(&streams)) != S_OK) return hr;
  // A movie whose video is in no board format is refused: playing its sound
  // over black would hide the fault.
  std::string refused;  // why the first stream refused was, in words
  bool accepted = false;
  for (LONG s = 0; s < streams; ++s) {
    BYTE header[64] = {};
    LONG written = 0, format_size = 0, third = 0;
    if ((hr = reader.p->GetVideoStreamHeader(s, header, 64, &written, &format_size, &third)) != S_OK) return hr;
    if (written < 48) return E_FAIL;
    BYTE format[40] = {};
    if (format_size > 40) {
      LONG got = 0;
      if (refused.empty() && reader.p->GetVideoFormat(s, format, 40, &got) == S_OK && got >= 20) {
        const FOURCC code = Le32(format + 16);
        // A board code in a format of another size: its header is damaged or foreign.
        refused = IsBoardCode(LowerFourCC(code)) || is_dv(LowerFourCC(code))
                      ? "its \"" + CodeText(code) + "\" video format takes " + std::to_string(format_size) +
                            " bytes, where a board format's takes 40"
                      : NotBoardFormat(CodeText(code));
      }
      if (refused.empty()) refused = NotBoardFormat("?");
      continue;
    }
    if ((hr = reader.p->GetVideoFormat(s, format, 40, &written)) != S_OK) return hr;
    const FOURCC code = LowerFourCC(Le32(format + 16));
    if (!IsBoardCode(code) && !is_dv(code)) {
      if (refused.empty()) refused = NotBoardFormat(CodeText(Le32(format + 16)));
      continue;
    }
    accepted = true;

    const std::uint32_t scale = Le32(header + 20), rate = Le32(header + 24);
    // A stream without a rate cannot be timed.
    if (scale == 0 || rate == 0) {
      reason_ = "its video stream has no frame rate";
      return kMovieBadFormat;
    }
    frame_rate_ = static_cast<double>(rate) / scale;
    LONG frames = 0;
    if ((hr = reader.p->GetVideoFrameCount(s, &frames)) != S_OK) return hr;
    // The count is the index's; a rate that stretches those frames past a day
    // contradicts the file (a damaged or hostile header), and would make the
    // play-out wait years for the clip's end.
    if (frames > 0 && frames / frame_rate_ > kMaxVideoSeconds) {
      reason_ = "its video header's rate of " + std::to_string(rate) + "/" + std::to_string(scale) +
                " frames a second would make its " + std::to_string(frames) + " frames last longer than a day";
      return kMovieBadFormat;
    }
    if (frames > 0) {
      if (format_size < 40) return kMovieBadFormat;
      if (written != 40) return E_FAIL;
      width_ = static_cast<LONG>(Le32(format + 4));
      height_ = static_cast<LONG>(Le32(format + 8));
      try {
        frame_size_.resize(static_cast<std::size_t>(frames));
        frame_low_.resize(static_cast<std::size_t>(frames));
        frame_high_.resize(static_cast<std::size_t>(frames));
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      for (LONG f = 0; f < frames; ++f) {
        if ((hr = reader.p->GetVideoFramePosition(s, f, &frame_high_[f], &frame_low_[f], &frame_size_[f])) != S_OK)
          return hr;
      }
      type_ = code == MAKEFOURCC('v', 'n', 't', 'd')   ? kMovieJpeg
              : code == MAKEFOURCC('v', 'n', 't', 't') ? kMovieCompressed
              : code == MAKEFOURCC('v', 'n', 't', 'u') ? kMovieYCrCb
                                                       : kMovieDv;
    }
    break;
  }
  if (!accepted && !refused.empty()) {
    reason_ = refused;
    return kMovieBadFormat;
  }

  if ((hr = reader.p->GetAudioStreamCount(&streams)) != S_OK) return hr;
  std::string audioProblem;
  for (LONG s = 0; s < streams; ++s) {
    BYTE header[64] = {};
    LONG written = 0, format_size = 0;
    if ((hr = reader.p->GetAudioStreamHeader(s, header, 64, &written, &format_size)) != S_OK) return hr;
    // A format shorter than its first fields says nothing that could be played.
    if (format_size <= 13) {
      if (audioProblem.empty()) audioProblem = kShortAudioFormat;
      continue;
    }
    // The whole format, so that an extensible one names its real format as in a WAVE file.
    std::vector<BYTE> format(std::clamp<std::size_t>(static_cast<std::size_t>(format_size), sizeof(WAVEFORMATEX),
                                                     kMaxWaveFormat),
                             0);
    if ((hr = reader.p->GetAudioFormat(s, format.data(), static_cast<LONG>(format.size()), &written)) != S_OK)
      return hr;
    if (written <= 13) {
      if (audioProblem.empty()) audioProblem = kShortAudioFormat;
      continue;
    }
    if (written < 18) format[16] = format[17] = 0;  // a 16-byte format has no extra size
    if (!IsPlayablePcm(FormatOf(format))) {
      format.resize(static_cast<std::size_t>(written));
      if (audioProblem.empty()) audioProblem = PcmProblem(format);
      continue;
    }
    format.resize(sizeof(WAVEFORMATEX));
    audio_format_ = std::move(format);
    LONG chunks = 0;
    if ((hr = reader.p->GetAudioChunkCount(s, &chunks)) != S_OK) return hr;
    std::uint64_t bytes = 0;
    for (LONG c = 0; c < chunks; ++c) {
      LONG high = 0;
      ULONG low = 0, size = 0;
      if ((hr = reader.p->GetAudioChunkPosition(s, c, &high, &low, &size)) != S_OK) return hr;
      chunk_size_.push_back(size);
      chunk_low_.push_back(low);
      chunk_high_.push_back(high);
      bytes += size;
    }
    if (chunks > 0) {
      samples_ = static_cast<std::int64_t>(bytes / FormatOf(audio_format_).nBlockAlign);
      type_ |= kMovieAudio;
    }
    break;
  }
  // Nothing else plays: the file is refused for it. Else the video plays
  // without the sound, which the play-out says.
  if (!audio_format_.empty()) audioProblem.clear();
  if (type_ != 0) {
    sound_problem_ = audioProblem;
  } else if (!audioProblem.empty()) {
    reason_ = audioProblem;  // a sound-only file: its sound's fault is why it is refused
    return kMovieBadFormat;
  }
  return S_OK;
}

void MovieFile::SetDvFrame(LONG width, LONG height) {
  width_ = width;
  height_ = height;
}

void MovieFile::Refuse(std::string reason) {
  const std::string name = name_;
  *this = MovieFile{};
  name_ = name;
  reason_ = std::move(reason);
}

double MovieFile::AudioDuration() const {
  if (!(type_ & kMovieAudio) || audio_format_.empty()) return 0.0;
  return static_cast<double>(samples_) / FormatOf(audio_format_).nSamplesPerSec;
}

double MovieFile::AudioRate() const {
  if (!(type_ & kMovieAudio) || audio_format_.empty()) return 1.0;
  return FormatOf(audio_format_).nSamplesPerSec;
}

HRESULT MovieFile::LookUpFrame(double time, std::size_t* index) const {
  const double x = time * frame_rate_ + 0.5;
  // Compared as doubles first: a huge or undefined time must not reach an integer.
  if (!(x >= 0.0) || !(x < static_cast<double>(frame_size_.size()) + 1.0)) return E_INVALIDARG;
  std::size_t i = static_cast<std::size_t>(x);
  if (i >= frame_size_.size()) return E_INVALIDARG;
  while (frame_size_[i] == 0 && i > 0) --i;
  *index = i;
  return S_OK;
}

HRESULT MovieFile::GetVideoPosition(double time, ULONG* size, ULONG* low, LONG* high) const {
  if (type_ == 0) return E_UNEXPECTED;
  if (frame_size_.empty()) return E_ACCESSDENIED;
  std::size_t i = 0;
  if (HRESULT hr = LookUpFrame(time, &i); FAILED(hr)) return hr;
  if (size) *size = frame_size_[i];
  if (low) *low = frame_low_[i];
  if (high) *high = frame_high_[i];
  return S_OK;
}

HRESULT MovieFile::GetAudioPosition(double time, LONG* chunk, ULONG* offset) const {
  if (!HasAudioIndex()) return E_ACCESSDENIED;
  const WAVEFORMATEX f = FormatOf(audio_format_);
  const double frames = static_cast<double>(f.nSamplesPerSec) * time + 0.5;
  // Times before the start give the first byte; times past any file the end.
  std::uint64_t pos = 0;
  if (frames >= 1.0) pos = frames < 9.0e15 ? static_cast<std::uint64_t>(frames) * f.nBlockAlign : ~std::uint64_t{0};
  std::size_t i = 0;
  while (i < chunk_size_.size() && pos >= chunk_size_[i]) pos -= chunk_size_[i++];
  if (chunk) *chunk = static_cast<LONG>(i);
  if (offset) *offset = i < chunk_size_.size() ? static_cast<ULONG>(pos) : 0;
  return S_OK;
}

HRESULT MovieFile::GetAudioChunkPosition(LONG chunk, ULONG* size, ULONG* low, LONG* high) const {
  if (!HasAudioIndex()) return E_ACCESSDENIED;
  const std::size_t count = chunk_size_.size();
  if (chunk < 0 || static_cast<std::size_t>(chunk) > count) return E_INVALIDARG;
  if (static_cast<std::size_t>(chunk) == count) {
    const std::uint64_t end = (static_cast<std::uint64_t>(static_cast<ULONG>(chunk_high_.back())) << 32 |
                               chunk_low_.back()) + chunk_size_.back();
    if (size) *size = 0;
    if (low) *low = static_cast<ULONG>(end);
    if (high) *high = static_cast<LONG>(end >> 32);
    return S_OK;
  }
  if (size) *size = chunk_size_[chunk];
  if (low) *low = chunk_low_[chunk];
  if (high) *high = chunk_high_[chunk];
  return S_OK;
}

HRESULT MovieFile::GetAudioFormatSize(LONG* size) const {
  if (!size) return E_ACCESSDENIED;
  *size = static_cast<LONG>(audio_format_.size());
  return audio_format_.empty() ? S_FALSE : S_OK;
}

HRESULT MovieFile::GetAudioFormat(BYTE* buffer, LONG size) const {
  if (!buffer) return E_ACCESSDENIED;
  if (audio_format_.empty()) return E_UNEXPECTED;
  if (size < static_cast<LONG>(audio_format_.size())) return E_INVALIDARG;
  std::memcpy(buffer, audio_format_.data(), audio_format_.size());
  return S_OK;
}

HRESULT MovieFile::ReadFrame(double time, std::vector<BYTE>* frame) const {
  if (frame_size_.empty()) return E_ACCESSDENIED;
  std::size_t i = 0;
  if (HRESULT hr = LookUpFrame(time, &i); FAILED(hr)) return hr;
  try {
    frame->assign(frame_size_[i], 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ReadOnlyFile file;
  if (HRESULT hr = file.Open(name_, true); FAILED(hr)) return hr;
  const std::uint64_t at = static_cast<std::uint64_t>(static_cast<ULONG>(frame_high_[i])) << 32 | frame_low_[i];
  std::size_t got = 0;
  if (HRESULT hr = file.ReadAt(at, frame->data(), frame->size(), &got); FAILED(hr)) return hr;
  return got == frame->size() ? S_OK : kMovieShortRead;
}

HRESULT MovieFile::UncompressedFrameToPicture(const std::vector<BYTE>& frame, std::vector<BYTE>* picture) const {
  const std::uint64_t field = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
  if (width_ <= 0 || height_ <= 0 || field > (1u << 26)) return kMovieBadFrame;
  // Every byte of the frame belongs to a record; the last field record of each field counts.
  namespace bj = vnt::boardjpeg;
  if (!bj::HasFrameMagic(frame.data(), frame.size())) return kMovieBadFrame;
  bj::BoardJpegFrame parsed;
  bj::ParseFrame(frame.data(), frame.size(), parsed);
  if (parsed.walked != frame.size()) return kMovieBadFrame;
  const BYTE* fields[2] = {nullptr, nullptr};
  for (const bj::FrameRecord& r : parsed.records) {
    if (r.Kind() != VntKindField) continue;
    if (r.size != field) return kMovieBadFrame;
    fields[r.Field()] = r.data;
  }
  if (!fields[0] && !fields[1]) return kMovieBadFrame;
  if (!fields[0]) fields[0] = fields[1];
  if (!fields[1]) fields[1] = fields[0];
  try {
    picture->resize(2 * field);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(picture->data(), fields[0], field);
  std::memcpy(picture->data() + field, fields[1], field);
  return S_OK;
}

}  // namespace vps
