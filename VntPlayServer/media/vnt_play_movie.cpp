/*
 * Serves one MovieFile as an aggregatable COM object that reports a movie's properties and index
 * positions and copies single frames into picture objects. OpenFile fills movie_ and the other
 * methods answer from it, so it belongs before them. A frame copy is steered by the movie's type:
 * JPEG frames are handed over still compressed, DV and uncompressed frames are first turned into a
 * picture of two bytes per pixel, and a JPEG frame wanted as a picture goes through a temporary
 * JPEG image object.
 */
#include "VntPlayServer/media/vnt_play_movie.h"

#include <new>
#include <string>
#include <vector>

#include "VntPlayServer/media/movie_file.h"
#include "VntPlayServer/media/play_problem.h"
#include "VntPlayServer/module/module_settings.h"
#include "VntPlayServer/module/object_root.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/vfw/bitmap.h"
#if VPS_HAVE_DV_DECODER
#include "codecs/DVCPRO50/engine/dv_decoder.h"
#include "codecs/DVCPRO50/engine/dv_frame_profile.h"
#include "codecs/common/codec_heap.h"
#endif

namespace vps {
namespace {

// Releases a COM pointer at the end of a scope.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  // Overwrites p without releasing what it held, so use one Held for one successful call. Pass p
  // on rather than a copy of the struct, whose destructor would release the same reference again.
  void** Out() { return reinterpret_cast<void**>(&p); }
};

// Handed to OpenFile as its DV test. The answer comes from the module's FourCC list, so that list
// must be loaded before a movie is opened.
bool IsDv(FOURCC code) { return vnt::playserver::IsDvFourCC(code); }

class CVntPlayMovie final : public vnt::playserver::ObjectRoot,
                            public vantor::com::DispatchWithoutTypeInfo<IVntPlayMovie>,
                            public IVntPlayMovieData,
                            public IVntPlayProblem,
                            public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlayMovie> {
 public:
  explicit CVntPlayMovie(IUnknown* outer) : ObjectRoot(outer) {}
  VNT_DELEGATING_UNKNOWN

  STDMETHODIMP OpenFile(BSTR fileName) override {
    // A null name is passed on as an empty one.
    HRESULT hr = movie_.OpenFile(fileName ? vantor::com::Utf8FromBstr(fileName) : std::string(), IsDv);
    // The audio flag is masked out so that DV with sound is recognised too: with the header's
    // values, 65537 + 4096 = 69633 goes back to 65537.
    if (SUCCEEDED(hr) && (movie_.Type() & ~kMovieAudio) == kMovieDv) hr = ReadDvProfile();
    // Failures of both steps above arrive here; one without a reason text returns its bare code.
    if (FAILED(hr) && !movie_.Reason().empty())
      return vantor::com::ReportError(IID_IVntPlayMovie, "VntPlayServer.VntPlayMovie", movie_.Reason(), hr);
    return hr;
  }

  STDMETHODIMP GetMovieInfo(BSTR* fileName, VntPlayDataType* type, LONG* width, LONG* height, double* videoDuration,
                            double* frameRate, double* audioDuration, double* audioRate) override {
    // The name is the one output that can fail, so it comes first: on E_OUTOFMEMORY no other
    // output has been written. Null pointers are skipped, and the caller frees the string.
    if (fileName) {
      *fileName = vantor::com::BstrFromUtf8(movie_.FileName());
      if (!*fileName) return E_OUTOFMEMORY;
    }
    if (type) *type = static_cast<VntPlayDataType>(movie_.Type());
    if (width) *width = movie_.Width();
    if (height) *height = movie_.Height();
    if (videoDuration) *videoDuration = movie_.VideoDuration();
    if (frameRate) *frameRate = movie_.FrameRate();
    if (audioDuration) *audioDuration = movie_.AudioDuration();
    if (audioRate) *audioRate = movie_.AudioRate();
    return S_OK;
  }

  STDMETHODIMP GetFrameInfo(double frameTime, ULONG* frameSize, ULONG* filePosition) override {
    // The null argument drops the high part of the file position; GetVideoPosition returns both
    // parts.
    return movie_.GetVideoPosition(frameTime, frameSize, filePosition, nullptr);
  }

  STDMETHODIMP CopyToJPEGImage(IUnknown* image, double frameTime) override {
    if (!image) return E_POINTER;
    Held<IVntPlayJPEGImageData> data;
    if (FAILED(image->QueryInterface(IID_IVntPlayJPEGImageData, data.Out()))) return E_INVALIDARG;
    if (!(movie_.Type() & VntPlayJPEG)) return E_UNEXPECTED;
    if (!movie_.HasVideoIndex()) return E_ACCESSDENIED;
    std::vector<BYTE> frame;
    if (HRESULT hr = movie_.ReadFrame(frameTime, &frame); FAILED(hr)) return hr;
    // The bytes belong to the local vector, so the pointer is good only until this call returns.
    return data.p->SetCompressedData(movie_.Width(), movie_.Height(), frame.data(), static_cast<LONG>(frame.size()));
  }

  STDMETHODIMP CopyToYCrCbImage(IUnknown* image, double frameTime) override {
    if (!image) return E_POINTER;
    Held<IVntPlayYCrCbImageData> data;
    if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImageData, data.Out()))) return E_INVALIDARG;
    // The video kind alone decides: a movie with audio copies like one without.
    const LONG video = movie_.Type() & ~kMovieAudio;
    if (video == kMovieDv || video == kMovieYCrCb) {
      const std::uint64_t w = static_cast<std::uint64_t>(movie_.Width()), h = static_cast<std::uint64_t>(movie_.Height());
      // The picture takes 2 * w * h bytes and its size is later passed as a LONG, so larger
      // products are refused. In 64 bits, 720 x 576 gives 829440 and passes, while 32768 x 32768
      // gives 2147483648, one too many.
      if (w == 0 || h == 0 || 2 * w * h > 0x7FFFFFFF) return E_UNEXPECTED;
      std::vector<BYTE> frame, picture;
      if (HRESULT hr = movie_.ReadFrame(frameTime, &frame); FAILED(hr)) return hr;
      if (video == kMovieDv) {
        if (HRESULT hr = DecodeDv(frame, &picture); FAILED(hr)) return hr;
      } else {
        if (HRESULT hr = movie_.UncompressedFrameToPicture(frame, &picture); FAILED(hr)) return hr;
      }
      return data.p->SetImageData(VntPlayYCrCb, movie_.Width(), movie_.Height(), picture.data(),
                                  static_cast<LONG>(picture.size()));
    }
    if (video & VntPlayJPEG) {
      Held<IUnknown> jpeg;
      if (HRESULT hr = vnt::pictures::CreateJPEGImage(nullptr, IID_IUnknown, jpeg.Out()); FAILED(hr)) return hr;
      // Reuses the JPEG copy with all its checks, so a movie without a video index returns
      // E_ACCESSDENIED here as well.
      if (HRESULT hr = CopyToJPEGImage(jpeg.p, frameTime); FAILED(hr)) return hr;
      Held<IVntPlayJPEGImage> face;
      if (HRESULT hr = jpeg.p->QueryInterface(IID_IVntPlayJPEGImage, face.Out()); FAILED(hr)) return hr;
      return face.p->DecompressToImage(image);
    }
    return E_UNEXPECTED;
  }

  STDMETHODIMP GetAudioFormatSize(LONG* size) override { return movie_.GetAudioFormatSize(size); }
  STDMETHODIMP GetAudioFormat(BYTE* buffer, LONG size) override { return movie_.GetAudioFormat(buffer, size); }
  STDMETHODIMP GetAudioPosition(double sampleTime, LONG* chunk, ULONG* offset) override {
    return movie_.GetAudioPosition(sampleTime, chunk, offset);
  }
  STDMETHODIMP GetAudioChunkPosition(LONG chunk, ULONG* size, ULONG* low, LONG* high) override {
    return movie_.GetAudioChunkPosition(chunk, size, low, high);
  }
  STDMETHODIMP GetVideoPosition(double frameTime, ULONG* size, ULONG* low, LONG* high) override {
    return movie_.GetVideoPosition(frameTime, size, low, high);
  }

  // The sound the movie does not play while its video plays.
  STDMETHODIMP GetProblem(BSTR* file, BSTR* why) override {
    return AnswerProblem(movie_.FileName(), movie_.SoundProblem(), file, why);
  }
  // Its sound is missing throughout, from no frame in particular.
  STDMETHODIMP GetProblemTime(double* seconds) override {
    if (!seconds) return E_POINTER;
    *seconds = -1;
    return S_FALSE;
  }

 private:
  // Returns a pointer without a reference of its own; InnerUnknown::QueryInterface adds it. The
  // casts pick one base each, since the class inherits IUnknown several times and a plain
  // conversion would be ambiguous.
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlayMovie) || IsEqualIID(riid, IID_IDispatch)) return static_cast<IVntPlayMovie*>(this);
    if (IsEqualIID(riid, IID_IVntPlayMovieData)) return static_cast<IVntPlayMovieData*>(this);
    if (IsEqualIID(riid, IID_IVntPlayProblem)) return static_cast<IVntPlayProblem*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  // A DV stream's picture size is what its frames' headers say (the first
  // frame's), whatever its format header claims.
  HRESULT ReadDvProfile() {
#if VPS_HAVE_DV_DECODER
    std::vector<BYTE> frame;
    if (HRESULT hr = movie_.ReadFrame(0.0, &frame); FAILED(hr)) {
      movie_.Refuse("its first DV frame cannot be read");
      return hr;
    }
    kvdv::DvFrameProfile profile;
    std::string why;
    if (!kvdv::ReadDvFrameProfile(frame.data(), frame.size(), profile, why)) {
      // A damaged frame gets a lead-in before the reader's text; any other refusal uses that text
      // alone.
      movie_.Refuse(profile.damaged ? "its first frame cannot be decoded: " + why : why);
      return kMovieBadFormat;
    }
    // Only the line count comes from the frame; the width is fixed at 720.
    movie_.SetDvFrame(720, profile.lines);
    return S_OK;
#else
    movie_.Refuse("this build has no DV decoder");
    return E_FAIL;
#endif
  }

  HRESULT DecodeDv(const std::vector<BYTE>& frame, std::vector<BYTE>* picture) const {
    const LONG w = movie_.Width(), h = movie_.Height();
    try {
      // Two bytes per pixel, zeroed: 720 x 480 takes 691200 bytes. Running out of memory becomes a
      // result code, so that this exception does not cross the COM boundary.
      picture->assign(2 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
#if VPS_HAVE_DV_DECODER
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = w;
    format.biHeight = h;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biSizeImage = static_cast<DWORD>(picture->size());
    // The decoder's parts come from the codec's private heap, which in this
    // library nobody else makes.
    static const bool heap = CodecHeapCreate(1 << 20);
    // The static is set once, by the first DV frame decoded, so a failure to make the heap is
    // remembered and refuses later DV frames too.
    if (!heap) return E_OUTOFMEMORY;
    kvdv::DVDecoder decoder;
    if (!decoder.Open(&format)) return E_FAIL;
    // Each frame by its own header; one that is no frame of the movie's system is refused.
    const bool ok = decoder.DecodeFrame(frame.data(), frame.size(), picture->data(), nullptr);
    // Closed before the result is looked at, so a refused frame takes the same way out as a good
    // one.
    decoder.Close();
    return ok ? S_OK : kMovieBadFrame;
#else
    (void)frame;
    return E_FAIL;  // no DV decoder in this build
#endif
  }

  MovieFile movie_;
};

}  // namespace

HRESULT CreateVntPlayMovie(IUnknown* outer, REFIID riid, void** ppv) {
  return vnt::playserver::ObjectRoot::Create<CVntPlayMovie>(outer, riid, ppv);
}

}  // namespace vps
