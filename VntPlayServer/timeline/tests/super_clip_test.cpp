// The super-clip: set-up checks, the kind filter, pictures and movies with
// their window and range rules, fragments of another super-clip, and the
// kinds a stretch of the list delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/timeline/super_clip.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"

namespace vnt::timeline {
namespace {

using vantor::com::ComPtr;

// A movie as the super-clip sees it: its information only.
class FakeMovie final : public vantor::com::DispatchWithoutTypeInfo<IVntPlayMovie> {
 public:
  FakeMovie(int type, LONG width, LONG height, double video, double rate, double audio)
      : type_(type), width_(width), height_(height), video_(video), rate_(rate), audio_(audio) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Nothing but IUnknown, IDispatch and IVntPlayMovie is answered. A movie handed in where a
    // picture or a super-clip is wanted therefore fails at this query, which the tests below use
    // to get their wrong-object errors.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IVntPlayMovie)) {
      *ppv = static_cast<IVntPlayMovie*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP OpenFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetMovieInfo(BSTR* name, VntPlayDataType* type, LONG* width, LONG* height, double* video,
                            double* rate, double* audio, double* audioRate) override {
    // The name and the audio rate may be left out by the caller; the other six outputs are written
    // without a check, so a caller must pass them.
    if (name) *name = nullptr;
    *type = static_cast<VntPlayDataType>(type_);
    *width = width_;
    *height = height_;
    *video = video_;
    *rate = rate_;
    *audio = audio_;
    if (audioRate) *audioRate = 48000;
    return S_OK;
  }
  STDMETHODIMP GetFrameInfo(double, ULONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP CopyToJPEGImage(IUnknown*, double) override { return E_NOTIMPL; }
  STDMETHODIMP CopyToYCrCbImage(IUnknown*, double) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> refs_{1};
  int type_;
  LONG width_, height_;
  double video_, rate_, audio_;
};

// Video and audio are lengths in seconds and rate is in frames per second. The defaults give a
// silent movie at 25 frames/s, where one frame lasts 0.04 s.
ComPtr<IVntPlayMovie> Movie(int type, LONG width, LONG height, double video, double rate = 25.0,
                            double audio = 0.0) {
  ComPtr<IVntPlayMovie> m;
  m.Attach(new FakeMovie(type, width, height, video, rate, audio));
  return m;
}

ComPtr<IVntPlaySuperClip> Clip(LONG kinds, LONG banks) {
  ComPtr<IVntPlaySuperClip> clip;
  EXPECT_EQ(CreateSuperClip(kinds, banks, clip.Out()), S_OK);
  return clip;
}

ComPtr<IVntPlayYCrCbImage> Picture(int type, LONG width, LONG height) {
  ComPtr<IVntPlayYCrCbImage> img;
  EXPECT_EQ(vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImage, img.OutVoid()), S_OK);
  ComPtr<IVntPlayYCrCbImageData> data;
  EXPECT_EQ(img.As(IID_IVntPlayYCrCbImageData, data), S_OK);
  // Two bytes a pixel when bit 1 of the type is set and one more for bit 16: with both, 720 by 576
  // gives 414720 * 3 = 1244160 bytes. Widening the width first makes the whole product a size_t.
  std::vector<BYTE> bytes(static_cast<std::size_t>(width) * height * ((type & 1 ? 2 : 0) + (type & 16 ? 1 : 0)), 128);
  EXPECT_EQ(data->SetImageData(static_cast<VntPlayDataType>(type), width, height, bytes.data(),
                               static_cast<LONG>(bytes.size())),
            S_OK);
  return img;
}

struct Item {
  double start, duration;
  LONG kinds;
};
// Walks the super-clip's own linked list from its head and copies the three values out, so the
// result stays usable after the list changes or the clip is gone. An empty super-clip gives an
// empty vector.
std::vector<Item> Items(IVntPlaySuperClip* clip) {
  ComPtr<IVntSuperClipSource> source;
  EXPECT_EQ(clip->QueryInterface(IID_IVntSuperClipSource, source.OutVoid()), S_OK);
  const SuperClipItem* first = nullptr;
  EXPECT_EQ(source->GetContent(&first, nullptr, nullptr, nullptr, nullptr), S_OK);
  std::vector<Item> items;
  for (; first; first = first->next) items.push_back({first->start, first->duration, first->kinds});
  return items;
}

TEST(SuperClipTest, SetUpRefusesBanksAAndBTogetherJpegWithoutBankBAndNoKinds) {
  struct Case {
    LONG kinds, banks;
    HRESULT expected;
  };
  // The first and fourth rows differ only in the bank, so the refusal of JPEG in bank A is down to
  // the bank and not to the kind. The last row shows that the alpha bank may join bank A.
  const Case cases[] = {
      {VntPlayJPEG, VntPlayShowA, E_INVALIDARG}, {VntPlayYCrCb, VntPlayShowAB, E_INVALIDARG},
      {0, VntPlayShowB, E_INVALIDARG},           {VntPlayJPEG, VntPlayShowB, S_OK},
      {VntPlayYCrCbAlpha, VntPlayShowA | VntPlayShowAlpha, S_OK},
  };
  for (const Case& c : cases) {
    ComPtr<IVntPlaySuperClip> clip;
    EXPECT_EQ(CreateSuperClip(c.kinds, c.banks, clip.Out()), c.expected) << c.kinds << " " << c.banks;
    // A refused creation must leave the out pointer empty, so that callers can tell the outcome
    // from the pointer as well as from the code.
    EXPECT_EQ(static_cast<bool>(clip), c.expected == S_OK);
  }
  auto clip = Clip(VntPlayYCrCb, VntPlayShowB);
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(clip.As(IID_ISupportErrorInfo, errors), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IVntPlaySuperClipOld), S_OK);
  BSTR filter = nullptr;
  ASSERT_EQ(clip->GetProjectFilter(&filter), S_OK);
  // Labels and patterns alternate, each closed by a bar, the last one included. The string belongs
  // to the caller, who frees it.
  EXPECT_EQ(vantor::com::Utf8FromBstr(filter),
            "Project files|*.tml;*.edl|Mirvale projects|*.tml|Mirvale scripts|*.edl|");
  SysFreeString(filter);
}

TEST(SuperClipTest, PicturesAreFilteredToTheBanksAndSetOrMatchTheWindow) {
  auto clip = Clip(VntPlayYCrCbAlpha | VntPlayAudio, VntPlayShowB);
  // The same call with 1.5 succeeds further down, once a picture is in the list.
  EXPECT_EQ(clip->AddEmpty(1.0), E_UNEXPECTED);  // no pause first
  EXPECT_EQ(clip->AddYCrCbImage(nullptr, 1.0), E_POINTER);
  auto movie = Movie(VntPlayYCrCb, 720, 576, 10.0);
  // The fake movie has no picture interface, so the object is refused for what it is; a bad
  // duration gives E_INVALIDARG instead.
  EXPECT_EQ(clip->AddYCrCbImage(movie.Get(), 1.0), E_UNEXPECTED);
  EXPECT_EQ(clip->AddJPEGImage(Picture(VntPlayYCrCb, 720, 576).Get(), 1.0), E_UNEXPECTED);
  auto picture = Picture(VntPlayYCrCbAlpha, 720, 576);
  EXPECT_EQ(clip->AddYCrCbImage(picture.Get(), 0.0), E_INVALIDARG);
  ASSERT_EQ(clip->AddYCrCbImage(picture.Get(), 4.0), S_OK);
  // The 720 by 576 picture accepted just before has fixed the window, and a later picture of
  // another size no longer fits it.
  EXPECT_EQ(clip->AddYCrCbImage(Picture(VntPlayYCrCb, 640, 480).Get(), 1.0), E_INVALIDARG);
  EXPECT_EQ(clip->AddEmpty(0.0), E_INVALIDARG);
  EXPECT_EQ(clip->AddEmpty(-2.0), E_INVALIDARG);
  ASSERT_EQ(clip->AddEmpty(1.5), S_OK);

  double duration = 0;
  ASSERT_EQ(clip->get_Duration(&duration), S_OK);
  // 4.0 s of picture plus 1.5 s of pause. The refused calls in between must not have added any
  // time.
  EXPECT_DOUBLE_EQ(duration, 5.5);
  VntPlayDataType kinds = VntPlayNone;
  LONG width = 0, height = 0;
  ASSERT_EQ(clip->GetFilledDataInfo(&kinds, &width, &height), S_OK);
  EXPECT_EQ(kinds, VntPlayYCrCb);  // no alpha bank: the key is dropped
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  EXPECT_EQ(clip->GetFilledDataInfo(nullptr, nullptr, nullptr), E_POINTER);
  // Two items, the picture and the pause: a refused call leaves no entry behind. A pause is an
  // item whose kinds are 0.
  const auto items = Items(clip.Get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].kinds, 0);

  // An alpha-only super-clip takes only the key of a picture with one.
  auto keys = Clip(VntPlayAlpha, VntPlayShowAlpha);
  // With the mask set to alpha, a picture that has no key leaves no kind at all, and that is an
  // error rather than a pause.
  EXPECT_EQ(keys->AddYCrCbImage(Picture(VntPlayYCrCb, 720, 576).Get(), 1.0), E_INVALIDARG);
  ASSERT_EQ(keys->AddYCrCbImage(picture.Get(), 1.0), S_OK);
  EXPECT_EQ(Items(keys.Get())[0].kinds, VntPlayAlpha);
}

TEST(SuperClipTest, MoviesKeepWithinTheirLengthAndTheWindow) {
  auto clip = Clip(VntPlayYCrCb | VntPlayAudio, VntPlayShowB);
  // Ten seconds at 25 frames/s, with audio of the same length; the limits tried below are measured
  // against this end.
  auto movie = Movie(VntPlayYCrCb | VntPlayAudio, 720, 576, 10.0, 25.0, 10.0);
  EXPECT_EQ(clip->AddMovie(nullptr), E_POINTER);
  EXPECT_EQ(clip->AddMovie(Picture(VntPlayYCrCb, 720, 576).Get()), E_UNEXPECTED);
  // Within half a frame (0.02 s) of the end, not beyond it.
  EXPECT_EQ(clip->AddMovieFragment(movie.Get(), 5.0, 5.01), S_OK);
  EXPECT_EQ(clip->AddMovieFragment(movie.Get(), 5.0, 5.03), E_INVALIDARG);
  EXPECT_EQ(clip->AddMovieFragment(movie.Get(), -0.1, 1.0), E_INVALIDARG);
  // Whole movie, volume 0: no audio kind.
  ASSERT_EQ(clip->AddMovieWithAudio(movie.Get(), 0.0, 0.0, 0.0, DeclickNone), S_OK);
  ASSERT_EQ(clip->AddMovieFragmentWithFrameRateAndAudio(movie.Get(), 12.5, 1.0, 2.0, 0.5, 0.25, 0.5, DeclickBoth),
            S_OK);
  // The earlier items set a window 720 wide, so a movie 768 wide is refused although its height
  // matches.
  EXPECT_EQ(clip->AddMovie(Movie(VntPlayYCrCb, 768, 576, 10.0).Get()), E_INVALIDARG);

  ComPtr<IVntSuperClipSource> source;
  ASSERT_EQ(clip.As(IID_IVntSuperClipSource, source), S_OK);
  const SuperClipItem* first = nullptr;
  ASSERT_EQ(source->GetContent(&first, nullptr, nullptr, nullptr, nullptr), S_OK);
  // A fatal check, because the lines below follow these pointers; the list holds the three
  // accepted movies in the order they were added.
  ASSERT_TRUE(first && first->next && first->next->next);
  EXPECT_EQ(first->kinds, VntPlayYCrCb | VntPlayAudio);
  EXPECT_DOUBLE_EQ(first->start, 5.0);
  EXPECT_EQ(first->next->kinds, VntPlayYCrCb);
  // Added without a range, the movie counts with its full 10 s.
  EXPECT_DOUBLE_EQ(first->next->duration, 10.0);
  const SuperClipItem& third = *first->next->next;
  EXPECT_DOUBLE_EQ(third.frameRate, 12.5);
  EXPECT_DOUBLE_EQ(third.volume, 0.5);
  EXPECT_DOUBLE_EQ(third.fadeIn, 0.25);
  EXPECT_EQ(third.declick, DeclickBoth);
  // The item refers to the very movie that was passed in. The pointers can be compared because the
  // fake answers IUnknown with its IVntPlayMovie pointer.
  EXPECT_EQ(third.object, static_cast<IUnknown*>(movie.Get()));

  // Audio only: volume 0 leaves nothing; an audio movie first leaves the window unset.
  auto sound = Clip(VntPlayAudio, VntPlayShowB);
  // The mask removes the colour and volume 0 removes the audio, so no kind is left and the movie
  // is refused. In the clip above the colour remained, and the same arguments were accepted.
  EXPECT_EQ(sound->AddMovieWithAudio(movie.Get(), 0.0, 0.0, 0.0, DeclickNone), E_INVALIDARG);
  ASSERT_EQ(sound->AddMovie(Movie(VntPlayAudio, 0, 0, 0.0, 25.0, 3.0).Get()), S_OK);
  // Starting from -1 shows that the zeros are really written by the call.
  LONG width = -1, height = -1;
  ASSERT_EQ(sound->GetWindowSize(&width, &height), S_OK);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  double duration = 0;
  ASSERT_EQ(sound->get_Duration(&duration), S_OK);
  EXPECT_DOUBLE_EQ(duration, 3.0);  // the audio's length when there is no video
}

TEST(SuperClipTest, FragmentsOfAnotherSuperClipCopyItsPiecesUnderTheMask) {
  // Six seconds in two pieces: 0 to 4 s with colour and audio, 4 to 6 s with audio only. The
  // stretches below are chosen around the border at 4 s.
  auto source = Clip(VntPlayYCrCb | VntPlayAudio, VntPlayShowB);
  ASSERT_EQ(source->AddMovie(Movie(VntPlayYCrCb | VntPlayAudio, 720, 576, 4.0, 25.0, 4.0).Get()), S_OK);
  ASSERT_EQ(source->AddMovie(Movie(VntPlayAudio, 0, 0, 0.0, 25.0, 2.0).Get()), S_OK);

  VntPlayDataType kinds = VntPlayNone;
  ASSERT_EQ(source->GetFilledDataType(0.0, 4.0, &kinds), S_OK);
  EXPECT_EQ(kinds, VntPlayYCrCb | VntPlayAudio);
  // The stretch begins exactly where the first piece ends, so that piece's colour must not be
  // counted.
  ASSERT_EQ(source->GetFilledDataType(4.0, 2.0, &kinds), S_OK);
  EXPECT_EQ(kinds, VntPlayAudio);
  EXPECT_EQ(source->GetFilledDataType(0.0, 1.0, nullptr), E_POINTER);

  auto pictures = Clip(VntPlayYCrCb, VntPlayShowB);
  EXPECT_EQ(pictures->AddSuperClipFragment(nullptr, 0.0, 1.0), E_POINTER);
  EXPECT_EQ(pictures->AddSuperClipFragment(Movie(VntPlayYCrCb, 720, 576, 1.0).Get(), 0.0, 1.0), E_FAIL);
  // An empty source is no failure but S_FALSE, and nothing is added: the list read below holds
  // just the two pieces of the later call.
  EXPECT_EQ(pictures->AddSuperClipFragment(Clip(VntPlayYCrCb, VntPlayShowB).Get(), 0.0, 1.0), S_FALSE);
  EXPECT_EQ(pictures->AddSuperClipFragment(source.Get(), 3.0, 3.03), E_INVALIDARG);  // past the end
  // 3.0 to 5.0 s crosses the border at 4 s, giving one second from each piece. The first starts at
  // 3.0 within its movie.
  ASSERT_EQ(pictures->AddSuperClipFragment(source.Get(), 3.0, 2.0), S_OK);
  auto items = Items(pictures.Get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_DOUBLE_EQ(items[0].start, 3.0);
  EXPECT_DOUBLE_EQ(items[0].duration, 1.0);
  EXPECT_EQ(items[0].kinds, VntPlayYCrCb);
  EXPECT_EQ(items[1].kinds, 0);  // audio only, not wanted here: a pause
  EXPECT_DOUBLE_EQ(items[1].duration, 1.0);

  // A rest of 0.03 s at 25 frames/s (below 0.9 of a frame) takes nothing of the next item.
  auto sound = Clip(VntPlayAudio, VntPlayShowB);
  // 4.03 s takes the first piece whole and leaves 0.03 s, below the limit of 0.9 * 0.04 = 0.036 s,
  // so the second piece is left out instead of adding a sliver.
  ASSERT_EQ(sound->AddSuperClipFragment(source.Get(), 0.0, 4.03), S_OK);
  items = Items(sound.Get());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kinds, VntPlayAudio);
  // The source holds colour and audio, neither of which a JPEG-only super-clip takes.
  EXPECT_EQ(Clip(VntPlayJPEG, VntPlayShowB)->AddSuperClipFragment(source.Get(), 0.0, 1.0), E_INVALIDARG);
}

}  // namespace
}  // namespace vnt::timeline
