/*
 * Turns compressed video frames and PCM audio blocks into an AVI file by driving a COM writer
 * object held in writer_. Open creates the object, starts the file under the given name and
 * declares the video stream, then the audio stream; WriteVideo and WriteAudio then pass chunks on
 * in the order they are called. The flag open_ ties these together: it is set once the writer has
 * accepted the file, the write methods refuse to run without it, and Close clears it. Failures
 * come back as false plus a text that Failed builds from the step's name and the HRESULT.
 */
#include "tools/demo/avi_output.h"

#include "platform/win/error.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/mm/wave.h"
#include "tools/demo/codec_session.h"

namespace vantor::demo {

namespace {

constexpr DWORD kAvifHasIndex = 0x10;
constexpr DWORD kAvifIsInterleaved = 0x100;

// The file's main header ("avih"), 56 bytes.
struct AviMainHeader {
  DWORD dwMicroSecPerFrame;
  DWORD dwMaxBytesPerSec;
  DWORD dwPaddingGranularity;
  DWORD dwFlags;
  DWORD dwTotalFrames;
  DWORD dwInitialFrames;
  DWORD dwStreams;
  DWORD dwSuggestedBufferSize;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwReserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);

// A stream header ("strh"): the stored 56-byte record, followed by room that
// the writer's video stream asks for (it takes at least 64 bytes).
struct AviStreamHeader {
  FOURCC fccType;
  FOURCC fccHandler;
  DWORD dwFlags;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwInitialFrames;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  std::int16_t rcLeft, rcTop, rcRight, rcBottom;
  DWORD dwSpare[2];
};
// The fields up to dwSampleSize take 48 bytes and the four 16-bit rectangle sides take 8, which
// gives the stored 56; dwSpare adds the last 8 to reach 64.
static_assert(sizeof(AviStreamHeader) == 64);

std::string Failed(const char* what, HRESULT hr) {
  // The system text often ends in a full stop or blanks; they are stripped so that the closing
  // bracket follows the words directly. With no text at all, only the code is shown.
  std::string text = vantor::win::Win32ErrorText(static_cast<DWORD>(hr));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return std::string(what) + " failed (" + Code(hr) + (text.empty() ? "" : ": " + text) + ")";
}

}  // namespace

AviOutput::~AviOutput() {
  if (writer_) writer_->Release();  // releasing closes an open file
}

bool AviOutput::Open(const std::string& path, const AviVideoFormat& video, const AviAudioFormat& audio,
                     std::string& error) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Avrix.WriteAVI.1", &clsid);
  if (FAILED(hr)) {
    error = "the class Avrix.WriteAVI.1 is not registered (" + Code(hr) + ")";
    return false;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWriteAVI2, reinterpret_cast<void**>(&writer_));
  // A null pointer counts as failure even with a success code, and writer_ is reset so that the
  // destructor has nothing to release.
  if (FAILED(hr) || writer_ == nullptr) {
    writer_ = nullptr;
    error = Failed("CoCreateInstance of WriteAVI", hr);
    return false;
  }

  // Bytes in one sample across all channels: 2 channels of 16 bits give 4, and at 48000 Hz that
  // makes 192000 bytes a second below.
  const int blockAlign = audio.channels * audio.bitsPerSample / 8;
  AviMainHeader main{};
  // Whole microseconds for a frame, so 25 frames a second give 40000. The rate must not be zero,
  // and one that does not divide evenly is rounded down here, while the stream header keeps it
  // exact.
  main.dwMicroSecPerFrame = static_cast<DWORD>(1000000 / video.rate);
  main.dwFlags = kAvifHasIndex | kAvifIsInterleaved;
  main.dwStreams = 2;
  main.dwWidth = static_cast<DWORD>(video.width);
  main.dwHeight = static_cast<DWORD>(video.height);
  BSTR name = com::BstrFromUtf8(path);
  hr = writer_->Init(name, reinterpret_cast<BYTE*>(&main), sizeof main);
  // Freed before the result is looked at, so the failure path does not leak the string.
  SysFreeString(name);
  if (FAILED(hr)) {
    error = Failed("Init", hr);
    return false;
  }
  // Set before the streams are declared, so that Close still reaches the writer if one of the
  // declarations below fails.
  open_ = true;

  AviStreamHeader vh{};
  vh.fccType = MAKEFOURCC('v', 'i', 'd', 's');
  vh.fccHandler = video.handler;
  // Rate divided by scale is frames a second; a scale of 1 lets dwRate hold the frame rate itself.
  vh.dwScale = 1;
  vh.dwRate = static_cast<DWORD>(video.rate);
  // A quality of -1 turns into 0xFFFFFFFF, the value the audio header uses for the default
  // quality.
  vh.dwQuality = static_cast<DWORD>(video.quality);
  vh.rcRight = static_cast<std::int16_t>(video.width);
  vh.rcBottom = static_cast<std::int16_t>(video.height);
  // The writer takes a non-const pointer, so it is given a copy rather than the caller's format
  // block.
  std::vector<std::uint8_t> format = video.format;
  hr = writer_->CreateVideoStream(reinterpret_cast<BYTE*>(&vh), sizeof vh, format.data(),
                                  static_cast<UINT>(format.size()), nullptr, 0);
  if (FAILED(hr)) {
    error = Failed("CreateVideoStream", hr);
    return false;
  }

  AviStreamHeader ah{};
  ah.fccType = MAKEFOURCC('a', 'u', 'd', 's');
  ah.dwScale = 1;
  ah.dwRate = static_cast<DWORD>(audio.sampleRate);
  ah.dwQuality = 0xFFFFFFFFu;
  // A non-zero sample size marks samples of constant size, so that rate over scale counts samples
  // a second and not chunks.
  ah.dwSampleSize = static_cast<DWORD>(blockAlign);
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = static_cast<WORD>(audio.channels);
  wf.nSamplesPerSec = static_cast<DWORD>(audio.sampleRate);
  wf.nAvgBytesPerSec = static_cast<DWORD>(audio.sampleRate * blockAlign);
  wf.nBlockAlign = static_cast<WORD>(blockAlign);
  wf.wBitsPerSample = static_cast<WORD>(audio.bitsPerSample);
  // The stored audio header is the 56-byte record.
  hr = writer_->CreateAudioStream(reinterpret_cast<BYTE*>(&ah), 56, reinterpret_cast<BYTE*>(&wf), sizeof wf);
  if (FAILED(hr)) {
    error = Failed("CreateAudioStream", hr);
    return false;
  }
  return true;
}

bool AviOutput::WriteVideo(const std::vector<std::uint8_t>& frame, bool key, std::string& error) {
  if (!open_) {
    error = "no file open";
    return false;
  }
  // The last argument is the reverse of `key`: 0 for a key frame and 1 for a frame that is not
  // one.
  const HRESULT hr =
      writer_->WriteVideoChunk2(const_cast<BYTE*>(frame.data()), static_cast<UINT>(frame.size()), key ? 0 : 1);
  if (FAILED(hr)) error = Failed("WriteVideoChunk2", hr);
  return SUCCEEDED(hr);
}

bool AviOutput::WriteAudio(const void* data, std::size_t size, std::string& error) {
  if (!open_) {
    error = "no file open";
    return false;
  }
  const HRESULT hr = writer_->WriteAudioChunk(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<UINT>(size));
  if (FAILED(hr)) error = Failed("WriteAudioChunk", hr);
  return SUCCEEDED(hr);
}

bool AviOutput::Close(std::string& error) {
  if (!open_) return true;
  // Cleared before the call, so a failed close is not tried twice and later writes are refused. A
  // second Close returns true.
  open_ = false;
  const HRESULT hr = writer_->Close();
  if (FAILED(hr)) error = Failed("Close", hr);
  return SUCCEEDED(hr);
}

}  // namespace vantor::demo
