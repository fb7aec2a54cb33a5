// A movie for the time-line sources' tests: 720 x 576 pictures at 25
// frames/s whose frame i lies at frames[i] of a file of "VNT1" frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

namespace vnt::timeline::testing {

// Lives as long as the test (its references are not counted).
class FakeMovieData final : public vantor::com::DispatchWithoutTypeInfo<IVntPlayMovie>, public IVntPlayMovieData {
 public:
  // The index is the frame number, and GetVideoPosition answers from this list alone, without
  // reading the file. Each size counts the 12 header bytes as well as the field data.
  std::vector<std::pair<ULONG, ULONG>> frames;  // offset, size
  std::string path;

  // Writes the file: at each offset "VNT1" and one uncompressed field record
  // of size - 12 bytes (field 0), the rest zero. Returns `file`.
  std::string Write(const std::string& file, const std::vector<std::pair<ULONG, ULONG>>& at) {
    std::vector<BYTE> bytes;
    for (const auto& [offset, size] : at) {
      // Growing only when needed lets the offsets come in any order. Gaps between frames stay
      // zero, and where two entries overlap the later one overwrites the earlier.
      if (bytes.size() < offset + size) bytes.resize(offset + size, 0);
      BYTE* f = bytes.data() + offset;
      std::memcpy(f, "VNT1", 4);
      // A size of 100 gives a length of 88, filling bytes 12 to 99 of the frame. Sizes must be at
      // least 12, since the subtraction is unsigned and would wrap round.
      const std::uint32_t tag = 0, length = size - 12;
      std::memcpy(f + 4, &tag, 4);
      std::memcpy(f + 8, &length, 4);
      std::memset(f + 12, 0x5A, length);
    }
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a caller can open it by the returned name.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    frames = at;
    path = file;
    return file;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IVntPlayMovieData)) *ppv = static_cast<IVntPlayMovieData*>(this);
    // Both bases derive from IUnknown, so identity requests go through the IVntPlayMovie side,
    // giving callers the same pointer each time.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVntPlayMovie) || IsEqualIID(riid, IID_IDispatch))
      *ppv = static_cast<IVntPlayMovie*>(this);
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The fixed counts never reach zero, so a ComPtr letting go does not delete the object; the test
  // must keep it alive longer than its users.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OpenFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetMovieInfo(BSTR* name, VntPlayDataType* type, LONG* width, LONG* height, double* video,
                            double* rate, double* audio, double* audioRate) override {
    // Each output may be null. The name is a new BSTR that the caller frees.
    if (name) *name = vantor::com::BstrFromUtf8(path);
    if (type) *type = VntPlayYCrCb;
    if (width) *width = 720;
    if (height) *height = 576;
    // Ten frames last 0.4 s.
    if (video) *video = static_cast<double>(frames.size()) / 25.0;
    if (rate) *rate = 25.0;
    if (audio) *audio = 0;
    if (audioRate) *audioRate = 0;
    return S_OK;
  }
  STDMETHODIMP GetFrameInfo(double, ULONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP CopyToJPEGImage(IUnknown*, double) override { return E_NOTIMPL; }
  STDMETHODIMP CopyToYCrCbImage(IUnknown*, double) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioFormatSize(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioFormat(BYTE*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioPosition(double, LONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioChunkPosition(LONG, ULONG*, ULONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPosition(double time, ULONG* size, ULONG* low, LONG* high) override {
    // Rounds to the nearest frame, so a time just under a frame boundary is not cut down to the
    // frame before: 0.19 s gives 5.25, hence frame 5.
    const auto i = static_cast<std::size_t>(time * 25 + 0.5);
    // The end time itself is already outside: with ten frames, 0.4 s gives index 10. The outputs
    // are then left untouched.
    if (i >= frames.size()) return E_INVALIDARG;
    *low = frames[i].first;
    *size = frames[i].second;
    *high = 0;
    return S_OK;
  }
};

}  // namespace vnt::timeline::testing
