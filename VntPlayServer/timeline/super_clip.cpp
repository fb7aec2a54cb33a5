/*
 * Builds the ordered item list behind a super-clip and lends it in place to whoever plays it.
 * Pictures, movies, fragments of other super-clips and the clips of an editor project are reduced
 * to the data kinds that the super-clip's own kinds and banks allow, checked against one common
 * picture size, and appended with a reference to their source object. The movie adds, a project's
 * included, meet in AddMovieItem, and what is accepted ends in Append, which alone links the list
 * and updates the filled kinds. Init must come before the first add, as kinds and banks of 0 would
 * filter everything out.
 */
#include "VntPlayServer/timeline/super_clip.h"

#include <string>

#include "VntPlayServer/media/timeline_project.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/module/object_root.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"

namespace vnt::timeline {

namespace {

using vantor::com::ComPtr;

// A failure HRESULT of the Win32 facility with code 110 (0x6E), ERROR_OPEN_FAILED.
constexpr HRESULT kCannotOpen = static_cast<HRESULT>(0x8007006E);
// Pairs of description and pattern split by bars, in the form of a Windows file dialog filter; the
// first pair offers both extensions at once.
constexpr char kProjectFilter[] = "Project files|*.tml;*.edl|Mirvale projects|*.tml|Mirvale scripts|*.edl|";

class CVntPlaySuperClip final : public vnt::playserver::ObjectRoot,
                        public vantor::com::DispatchWithoutTypeInfo<IVntPlaySuperClip>,
                        public IVntSuperClipSource,
                        public vnt::playserver::SupportErrorInfoFor<&IID_IVntPlaySuperClip, &IID_IVntPlaySuperClipOld> {
 public:
  CVntPlaySuperClip(IUnknown* outer) : ObjectRoot(outer) {}
  ~CVntPlaySuperClip() override {
    // The list owns its nodes and one reference per source object. The head moves on before the
    // node is deleted, so `next` is never read from freed memory.
    while (SuperClipItem* item = first_) {
      first_ = item->next;
      if (item->object) item->object->Release();
      delete item;
    }
  }
  VNT_DELEGATING_UNKNOWN

  void Init(LONG kinds, LONG banks) {
    kinds_ = kinds;
    banks_ = banks;
  }

  STDMETHODIMP GetSuperClipInfo(VntPlayDataType* kinds, VntPlayShowType* banks) override {
    // Reports what the super-clip was made for; GetFilledDataInfo tells what its items really
    // hold. Either pointer may be null.
    if (kinds) *kinds = static_cast<VntPlayDataType>(kinds_);
    if (banks) *banks = static_cast<VntPlayShowType>(banks_);
    return S_OK;
  }
  STDMETHODIMP get_Duration(double* duration) override {
    if (!duration) return E_POINTER;
    *duration = Total();
    return S_OK;
  }
  STDMETHODIMP AddEmpty(double duration) override {
    if (!first_) return E_UNEXPECTED;  // a super-clip does not begin with a pause
    if (!(duration > 0)) return E_INVALIDARG;  // a pause of no or negative length would shorten the clip
    // A pause keeps the item defaults: no kinds, no object, and a frame rate of 25, which the
    // piece walks still use for their half-frame limits.
    return Append(SuperClipItem{.duration = duration});
  }
  STDMETHODIMP AddYCrCbImage(IUnknown* image, double duration) override { return AddPicture(image, duration, false); }
  STDMETHODIMP AddJPEGImage(IUnknown* image, double duration) override { return AddPicture(image, duration, true); }
  STDMETHODIMP AddMovieFragment(IUnknown* movie, double start, double duration) override {
    // A frame rate of 0 stands for the movie's own. Volume 1.0 keeps the sound in, since
    // AddMovieItem drops the audio kind at 0 or below.
    return AddMovieItem(movie, 0.0, start, duration, 1.0, 0.0, 0.0, DeclickNone);
  }
  STDMETHODIMP AddMovie(IUnknown* movie) override {
    return AddMovieItem(movie, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, DeclickNone);
  }
  STDMETHODIMP AddMovieFragmentWithFrameRate(IUnknown* movie, double frameRate, double start, double duration) override {
    return AddMovieItem(movie, frameRate, start, duration, 1.0, 0.0, 0.0, DeclickNone);
  }
  STDMETHODIMP AddMovieWithAudio(IUnknown* movie, double volume, double fadeIn, double fadeOut,
                                 DeclickType declick) override {
    return AddMovieItem(movie, 0.0, 0.0, 0.0, volume, fadeIn, fadeOut, declick);
  }
  STDMETHODIMP AddMovieFragmentWithAudio(IUnknown* movie, double start, double duration, double volume,
                                         double fadeIn, double fadeOut, DeclickType declick) override {
    return AddMovieItem(movie, 0.0, start, duration, volume, fadeIn, fadeOut, declick);
  }
  STDMETHODIMP AddMovieFragmentWithFrameRateAndAudio(IUnknown* movie, double frameRate, double start,
                                                     double duration, double volume, double fadeIn, double fadeOut,
                                                     DeclickType declick) override {
    return AddMovieItem(movie, frameRate, start, duration, volume, fadeIn, fadeOut, declick);
  }
  STDMETHODIMP GetProjectFilter(BSTR* filter) override {
    if (!filter) return E_POINTER;
    *filter = vantor::com::BstrFromUtf8(kProjectFilter);
    return *filter ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP AddProject(BSTR fileName) override;
  STDMETHODIMP GetWindowSize(LONG* width, LONG* height) override {
    if (width) *width = width_;
    if (height) *height = height_;
    return S_OK;
  }
  STDMETHODIMP AddSuperClipFragment(IUnknown* other, double start, double duration) override;
  STDMETHODIMP GetFilledDataInfo(VntPlayDataType* kinds, LONG* width, LONG* height) override {
    if (!kinds && !width && !height) return E_POINTER;
    if (kinds) *kinds = static_cast<VntPlayDataType>(filled_);
    return GetWindowSize(width, height);
  }
  // Collects the kinds found in a stretch of the clip. With items of 4 s and 6 s at 25 frames/s,
  // start 5 and duration 2 skip the first item and leave start at 1; the second adds its kinds,
  // the rest becomes 2 - (6 - 1) = -3, and the walk ends. Pauses add no bits, so a stretch of
  // nothing but pauses gives 0.
  STDMETHODIMP GetFilledDataType(double start, double duration, VntPlayDataType* kinds) override {
    if (!kinds) return E_POINTER;
    const SuperClipItem* item = first_;
    while (item && item->duration <= start) {
      start -= item->duration;
      item = item->next;
    }
    LONG found = 0;
    // A rest shorter than half a frame of the item does not count, so rounding in the caller's
    // times does not pull in the kinds of the next item.
    for (; item && duration * item->frameRate >= 0.5; item = item->next) {
      found |= item->kinds;
      duration -= item->duration - start;
      // Only the first item met can be entered part-way; the later ones count from their
      // beginning.
      start = 0.0;
    }
    *kinds = static_cast<VntPlayDataType>(found);
    return S_OK;
  }

  // Lends the list itself: the nodes and their objects gain no reference, so a caller must hold
  // this super-clip while it walks them. Appending adds behind the tail and leaves the nodes
  // already lent where they are.
  STDMETHODIMP GetContent(const SuperClipItem** first, LONG* filledKinds, LONG* banks, LONG* width,
                          LONG* height) override {
    if (first) *first = first_;
    if (filledKinds) *filledKinds = filled_;
    if (banks) *banks = banks_;
    return GetWindowSize(width, height);
  }

  // The movie rule all movie adds share (0: the movie's frame rate, its whole duration).
  HRESULT AddMovieItem(IUnknown* movie, double frameRate, double start, double duration, double volume, double fadeIn,
                       double fadeOut, LONG declick);

 private:
  IUnknown* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IVntPlaySuperClip) || IsEqualIID(riid, IID_IVntPlaySuperClipOld) ||
        IsEqualIID(riid, IID_IDispatch))
      return static_cast<IVntPlaySuperClip*>(this);
    if (IsEqualIID(riid, IID_IVntSuperClipSource)) return static_cast<IVntSuperClipSource*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
  }

  // Summed afresh on each call, so no stored total has to be kept in step with Append. An empty
  // list gives 0.
  double Total() const {
    double total = 0.0;
    for (const SuperClipItem* item = first_; item; item = item->next) total += item->duration;
    return total;
  }
  // A copy of `item` at the tail; its object gains a reference.
  HRESULT Append(const SuperClipItem& item) {
    auto* copy = new (std::nothrow) SuperClipItem(item);
    if (!copy) return E_OUTOFMEMORY;
    // The item may be a copy of another list's node, as in AddSuperClipFragment, and would
    // otherwise still point into that list.
    copy->next = nullptr;
    // This reference is the one the destructor gives back. It makes the item independent of the
    // caller and of the super-clip it may have been copied from.
    if (copy->object) copy->object->AddRef();
    (first_ ? last_->next : first_) = copy;
    last_ = copy;
    filled_ |= copy->kinds;
    return S_OK;
  }
  // The window rule of movies and other super-clips: a sized source sets the
  // window when none is set yet, else must match; audio alone is not checked.
  bool WindowFits(LONG width, LONG height) {
    // A source without a picture passes and leaves the window as it is, so a sized source added
    // later can still set it.
    if (width <= 0 && height <= 0) return true;
    if (width > 0 && height > 0 && width_ == 0 && height_ == 0) {
      width_ = width;
      height_ = height;
      return true;
    }
    return width == width_ && height == height_;
  }
  HRESULT AddPicture(IUnknown* image, double duration, bool jpeg);

  LONG kinds_ = 0, banks_ = 0, filled_ = 0;
  SuperClipItem* first_ = nullptr;
  SuperClipItem* last_ = nullptr;
  LONG width_ = 0, height_ = 0;
};

// Keeps the kinds that the image, the super-clip and its banks have in common, and refuses the
// picture when none is left or the duration is not positive. The first item sets the window size;
// a picture added later must match it exactly.
HRESULT CVntPlaySuperClip::AddPicture(IUnknown* image, double duration, bool jpeg) {
  if (!image) return E_POINTER;
  VntPlayDataType type = VntPlayNone;
  LONG width = 0, height = 0, kinds = 0;
  if (jpeg) {
    ComPtr<IVntPlayJPEGImage> picture;
    if (FAILED(image->QueryInterface(IID_IVntPlayJPEGImage, picture.OutVoid()))) return E_UNEXPECTED;
    if (HRESULT hr = picture->GetImageInfo(&type, &width, &height, nullptr); FAILED(hr)) return hr;
    // 0x22 takes one picture bit (0x02) and one alpha bit (0x20); the other branch takes the pair
    // 0x01 and 0x10. The bank tests then drop whichever of the two has no bank to go to.
    kinds = kinds_ & type & 0x22;
    if (!(banks_ & VntPlayShowB)) kinds &= ~VntPlayJPEG;
  } else {
    ComPtr<IVntPlayYCrCbImage> picture;
    if (FAILED(image->QueryInterface(IID_IVntPlayYCrCbImage, picture.OutVoid()))) return E_UNEXPECTED;
    if (HRESULT hr = picture->GetImageInfo(&type, &width, &height); FAILED(hr)) return hr;
    kinds = kinds_ & type & 0x11;
    if (!(banks_ & VntPlayShowAB)) kinds &= ~VntPlayYCrCb;
  }
  if (!(banks_ & VntPlayShowAlpha)) kinds &= ~0x30;
  if (!kinds || duration <= 0) return E_INVALIDARG;
  if (!first_) {
    width_ = width;
    height_ = height;
  } else if (width != width_ || height != height_) {
    return E_INVALIDARG;
  }
  return Append(SuperClipItem{.duration = duration, .kinds = kinds, .object = image});
}

HRESULT CVntPlaySuperClip::AddMovieItem(IUnknown* movie, double frameRate, double start, double duration, double volume,
                                double fadeIn, double fadeOut, LONG declick) {
  if (!movie) return E_POINTER;
  ComPtr<IVntPlayMovie> info;
  if (FAILED(movie->QueryInterface(IID_IVntPlayMovie, info.OutVoid()))) return E_UNEXPECTED;
  VntPlayDataType type = VntPlayNone;
  LONG width = 0, height = 0;
  double video = 0, movieRate = 0, audio = 0, audioRate = 0;
  if (HRESULT hr = info->GetMovieInfo(nullptr, &type, &width, &height, &video, &movieRate, &audio, &audioRate);
      FAILED(hr))
    return hr;
  // The defaults are filled in before the checks, so these also catch a movie that reports no
  // usable rate or length. The length of the picture goes before that of the sound.
  if (frameRate <= 0) frameRate = movieRate;
  if (duration <= 0) duration = video > 0 ? video : audio;
  LONG kinds = FilterKindsForBanks(kinds_ & type, banks_);
  // A silent add carries no audio kind at all. A movie with sound only is therefore refused at
  // volume 0, because no kind remains.
  if (volume <= 0) kinds &= ~VntPlayAudio;
  // The end may pass the longer of picture and sound by half a frame, to allow for rounded times.
  // For a 10 s movie at 25 frames/s that is 0.02 s: start 4 with duration 6.01 is accepted, 6.03
  // is refused. `!(frameRate > 0)` also refuses a NaN.
  if (!kinds || duration <= 0 || start < 0 || !(frameRate > 0) ||
      start + duration > std::max(video, audio) + 0.5 / frameRate)
    return E_INVALIDARG;
  if (!WindowFits(width, height)) return E_INVALIDARG;
  return Append(SuperClipItem{.frameRate = frameRate,
                              .duration = duration,
                              .start = start,
                              .kinds = kinds,
                              .volume = volume,
                              .fadeIn = fadeIn,
                              .fadeOut = fadeOut,
                              .declick = declick,
                              .object = movie});
}

// Copies the items of a stretch of another super-clip, cut to that stretch and filtered to what
// this one can show. With items of 4 s and 6 s, start 3 and duration 5 give 1 s of the first from
// its second 3 on, then 4 s of the second from its beginning. An empty source, or one holding no
// kinds, adds nothing and gives S_FALSE.
HRESULT CVntPlaySuperClip::AddSuperClipFragment(IUnknown* other, double start, double duration) {
  if (!other) return E_POINTER;
  ComPtr<IVntSuperClipSource> source;
  if (FAILED(other->QueryInterface(IID_IVntSuperClipSource, source.OutVoid())) || !source) return E_FAIL;
  const SuperClipItem* first = nullptr;
  LONG filled = 0, width = 0, height = 0;
  source->GetContent(&first, &filled, nullptr, &width, &height);
  if (!first || !filled) return S_FALSE;
  const LONG mask = FilterKindsForBanks(kinds_ & filled, banks_);
  if (!mask) return E_INVALIDARG;
  double total = 0.0;
  for (const SuperClipItem* item = first; item; item = item->next) total += item->duration;
  if (duration <= 0 || start < 0 || start + duration > total + 0.5 / first->frameRate) return E_INVALIDARG;
  if (!WindowFits(width, height)) return E_INVALIDARG;
  HRESULT result = S_OK;
  ForEachPiece(first, start, duration, [&](const SuperClipItem& item, double from, double length) {
    SuperClipItem copy = item;
    // `from` counts within the item, which may itself begin inside its source, so the two offsets
    // add up: an item starting at 10 s and entered at 3 s starts at 13 s.
    copy.start = item.start + from;
    copy.duration = length;
    copy.kinds = item.kinds & mask;
    // The pause keeps the length of what was filtered out, so the pieces after it stay at their
    // times.
    if (!copy.kinds) copy = SuperClipItem{.duration = length};  // nothing of it left to show: a pause
    result = Append(copy);
    // Ends the walk at the first item that cannot be appended; `result` carries the reason out of
    // the lambda.
    return SUCCEEDED(result);
  });
  return result;
}

// The clips of an editor project, each through a movie object of its own.
class ProjectToSuperClip final : public vps::ProjectSink {
 public:
  explicit ProjectToSuperClip(CVntPlaySuperClip& clip) : clip_(clip) {}
  HRESULT OpenMovie(const std::string& fileName) override {
    // The previous movie is let go first, so after a failed open AddMovie answers E_UNEXPECTED
    // instead of adding the wrong file. Items already appended hold their own references and are
    // not affected.
    movie_.Reset();
    ComPtr<IVntPlayMovie> movie;
    if (HRESULT hr = vps::CreateVntPlayMovie(nullptr, IID_IVntPlayMovie, movie.OutVoid()); FAILED(hr)) return hr;
    BSTR name = vantor::com::BstrFromUtf8(fileName);
    if (!name) return E_OUTOFMEMORY;
    const HRESULT hr = movie->OpenFile(name);
    SysFreeString(name);
    if (SUCCEEDED(hr)) movie_ = movie;
    return hr;
  }
  HRESULT AddEmpty(double seconds) override { return clip_.AddEmpty(seconds); }
  HRESULT AddMovie(double start, double duration, double frameRate, double volume, double fadeIn, double fadeOut,
                   LONG declick) override {
    if (!movie_) return E_UNEXPECTED;
    return clip_.AddMovieItem(movie_.Get(), frameRate, start, duration, volume, fadeIn, fadeOut, declick);
  }

 private:
  CVntPlaySuperClip& clip_;
  ComPtr<IVntPlayMovie> movie_;
};

HRESULT CVntPlaySuperClip::AddProject(BSTR fileName) {
  const std::string path = vantor::com::Utf8FromBstr(fileName);
  // Opened through the platform, which refuses a FIFO rather than wait in
  // its open for a writer.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The handle only proves that the file can be opened and is closed at once; the project reader
  // gets the path and opens the file itself.
  if (file == INVALID_HANDLE_VALUE) return kCannotOpen;
  CloseHandle(file);
  vps::TimeLineProject project;
  if (HRESULT hr = project.Read(path, kinds_); FAILED(hr)) return hr;
  ProjectToSuperClip sink(*this);
  return project.AppendTo(sink);
}

}  // namespace

HRESULT CreateSuperClip(LONG kinds, LONG banks, IVntPlaySuperClip** superClip) {
  if (!superClip) return E_POINTER;
  *superClip = nullptr;
  // Banks A and B exclude each other, and JPEG needs bank B. Pictures or alpha without a bank pass
  // here and are filtered out when items are added.
  if ((banks & VntPlayShowAB) == VntPlayShowAB || ((kinds & VntPlayJPEG) && !(banks & VntPlayShowB)) || !kinds)
    return E_INVALIDARG;
  IVntPlaySuperClip* made = nullptr;
  if (HRESULT hr = vnt::playserver::ObjectRoot::Create<CVntPlaySuperClip>(nullptr, IID_IVntPlaySuperClip,
                                                                  reinterpret_cast<void**>(&made));
      FAILED(hr))
    return hr;
  // The interface pointer came from this class's own FindInterface, so the cast back is exact. The
  // reference that Create gave passes on to the caller.
  static_cast<CVntPlaySuperClip*>(made)->Init(kinds, banks);
  *superClip = made;
  return S_OK;
}

}  // namespace vnt::timeline
