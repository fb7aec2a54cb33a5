#include "playout/engine/channel/prepare.h"

#include <limits>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "framework/app_services.h"
#include "framework/process_utils.h"
#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/frame.h"
#include "formats/fifo_data_kind.h"
#include "framework/translation.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/errorinfo.h"
#include "platform/win/message.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/thread.h"

namespace {

struct PrepareMessages {
  std::int32_t wrongSize = 0, wrongOpen = 0, error = 0;
  PrepareMessages() {
    RegisterMessage(wrongSize, "wrongsize", "Film size too big,\nimage size %1x%2, screen size %3x%4");
    RegisterMessage(wrongOpen, "wrongopen", "Cannot load");
    RegisterMessage(error, "Error", "");
  }
};

const PrepareMessages& PrepareTexts() {
  static const PrepareMessages m;
  return m;
}

// Replaces %1..%4 of a message by the numbers.
std::string Format(aStrd text, std::initializer_list<std::int32_t> values) {
  std::string out;
  const std::string t = text.Str();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] < '1' + static_cast<int>(values.size())) {
      out += std::to_string(values.begin()[t[i + 1] - '1']);
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

bool EndsWithTml(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".tml";
}

struct Bstr {
  BSTR p;
  explicit Bstr(const std::string& s) : p(vantor::com::BstrFromUtf8(s)) {}
  ~Bstr() { SysFreeString(p); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

bool IsNotFound(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Why `file` could not be loaded, when the failing object said nothing.
std::string FallbackReason(const std::string& file, HRESULT hr) {
  std::error_code ec;
  if (IsNotFound(hr) || !std::filesystem::exists(file, ec)) return "file not found";
  if (!std::filesystem::is_regular_file(file, ec)) return "not a file";
  return {};
}

std::string SizeText(std::int32_t w, std::int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// A warning names its file on its first line and says one thing a line
// after it. The log book shows it as one line, so every sentence but the
// last ends with a full stop: they must not run into each other.
void AddSentence(std::string& text, const std::string& file, const std::string& sentence) {
  text += text.empty() ? file + "\n" : std::string(".\n");
  text += sentence;
}

// A file read by position, through the platform's files (a FIFO or socket
// under the name is refused there, never waited on).
class PositionedFile {
 public:
  explicit PositionedFile(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {}
  ~PositionedFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  bool Read(std::uint64_t at, void* out, DWORD size) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD done = 0;
    return ReadFile(handle_, out, size, &done, &where) && done == size;
  }

 private:
  HANDLE handle_;
};

enum class FrameKey { kHeld, kNone, kDamaged };

// Whether a board JPEG frame of the movie holds a key: a run-length alpha
// record with data past its 1024 empty bytes, as the timeline sends keys to
// the board. Only the records' headers are read. A frame that cannot be
// walked (no magic, a record running past its end, cut short) is damaged,
// which is no word on its key.
FrameKey FrameHoldsKey(PositionedFile& file, std::uint64_t at, std::uint32_t size) {
  namespace bj = vnt::boardjpeg;
  std::uint8_t head[8];
  if (size < 12 || !file.Read(at, head, 4) || !bj::HasFrameMagic(head, 4)) return FrameKey::kDamaged;
  bj::RecordWalk walk(size);
  for (bj::FrameRecord r; walk.More();) {
    if (!file.Read(at + walk.At(), head, 8) || !walk.Take(head, r)) return FrameKey::kDamaged;
    if (r.Kind() == VntKindRleAlpha && r.size > bj::kAlphaLeadSize) return FrameKey::kHeld;
  }
  return FrameKey::kNone;
}

// A movie whose format promises a key ("vntt") may still be made of frames
// without one: the frames decide, the first keyed one ends the search. A
// damaged frame ends it too, with the format's word: the movie is not taken
// for one without a key, its damage is met where its frames are read and
// said there as any damaged frame is.
bool MovieFramesHoldKeys(IVntPlayMovie* movie, const std::string& path, double seconds, double rate) {
  vantor::com::ComPtr<IVntPlayMovieData> data;
  if (!movie || FAILED(movie->QueryInterface(IID_IVntPlayMovieData, data.OutVoid())) || !data || !(rate > 0))
    return true;  // nothing to look at: the format's word stands
  PositionedFile file(path);
  if (!file.IsOpen()) return true;
  const double count = seconds * rate + 0.5;
  if (!(count >= 1)) return true;
  std::uint64_t last = ~std::uint64_t{0};
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::min(count, 1e9)); ++i) {
    ULONG size = 0, low = 0;
    LONG high = 0;
    if (FAILED(data->GetVideoPosition(static_cast<double>(i) / rate, &size, &low, &high))) break;
    const std::uint64_t at = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low;
    if (at == last) continue;  // a repeated frame
    last = at;
    if (FrameHoldsKey(file, at, size) != FrameKey::kNone) return true;
  }
  return false;
}

template <class T>
HRESULT CreateByClass(REFCLSID clsid, REFIID iid, vantor::com::ComPtr<T>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.OutVoid());
}

}  // namespace

aVantorPrepare::aVantorPrepare() { PrepareTexts(); }

aVantorPrepare::~aVantorPrepare() {
  Close();
  if (worker_.joinable()) {
    PostThreadMessageA(workerId_.load(), WM_QUIT, 0, 0);
    worker_.join();
  }
}

std::int32_t aVantorPrepare::MemoryUnits(std::int32_t memoryMb) {
  const std::int32_t m = std::clamp(memoryMb, kLeastMemoryMb, kMostMemoryMb);
  return (m + 7) / 8;
}

bool aVantorPrepare::Open(std::int32_t memoryMb) {
  if (IsOpen()) return true;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { PrepareThreadProc(); });
    } catch (const std::system_error& e) {
      CheckApiResult(static_cast<DWORD>(e.code().value()), "Thread create error", "Vantor Server error");
      return false;
    }
    // The worker's queue exists before anything is posted to it.
    while (workerId_.load(std::memory_order_acquire) == 0) std::this_thread::yield();
  }
  if (!aVantorSwitcher::Open()) return false;
  const LONG u = MemoryUnits(memoryMb);
  const LONG mib = 1 << 20;
  if (!CheckResult(Server()->CreateAVTimeline(0, u * mib, 3 * u * mib, 2 * u * mib, VntPlayRealtimeFifo,
                                              timelineA_.Out()),
                   "CreateAVTimeline") ||
      !CheckResult(Server()->CreateAVTimeline(0, u * mib, 3 * u * mib, 2 * u * mib, VntPlayRealtimeFifo,
                                              timelineB_.Out()),
                   "CreateAVTimeline")) {
    Close();
    return false;
  }
  return true;
}

void aVantorPrepare::Close() {
  if (IsOpen()) {
    // A clip's preparation waits for its timeline's first reading, which may
    // wait without end (for the disk turns another program holds): the spare
    // timeline is stopped while the worker waits on it, which ends the wait,
    // and the worker starts no such wait once the close has begun.
    closing_.store(true);
    while (busy_.load(std::memory_order_acquire) != 0) {
      if (awaitingPrepared_.load()) timelineB_->put_State(VntPlaybackStopped);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    closing_.store(false);
    preparedPicture_.Reset();
    preparedAlphaPicture_.Reset();
    timelineA_.Reset();
    timelineB_.Reset();
    defaults_[0].Reset();
    defaults_[1].Reset();
    aVantorSwitcher::Close();
    cued_ = 0;
  }
  logoShown_ = 0;
  // The worker is ended and joined here, so nothing it uses is freed under it.
  if (worker_.joinable()) {
    PostThreadMessageA(workerId_.load(), WM_QUIT, 0, 0);
    worker_.join();
    workerId_.store(0);
  }
}

void aVantorPrepare::PrepareThreadProc() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  vantor::win::EnsureMessageQueue();
  workerId_.store(GetCurrentThreadId(), std::memory_order_release);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_USER) RunJob();
  }
  CoUninitialize();
}

void aVantorPrepare::Prepare(const std::string& file, PrepareKind kind) {
  if (!IsOpen() || busy_.load(std::memory_order_acquire) != 0) return;
  // A clip cued on timeline B but never taken is still the switcher's
  // current timeline: the worker prepares into the other one instead of
  // resetting it under the output.
  if (timelineB_ && CurrentTimeline() == timelineB_.Get()) std::swap(timelineA_, timelineB_);
  prepared_.store(0, std::memory_order_relaxed);
  failed_.store(0, std::memory_order_relaxed);
  cued_ = 0;
  file_ = file;
  kind_ = kind;
  project_ = EndsWithTml(file) ? 1 : 0;
  busy_.store(1, std::memory_order_release);
  if (!PostThreadMessageA(workerId_.load(std::memory_order_acquire), WM_USER, 0, 0)) {
    // Nobody will run the job: report it as a failed step.
    failingStep_ = "PostThreadMessage";
    failingResult_ = HRESULT_FROM_WIN32(GetLastError());
    if (failingResult_ == S_OK) failingResult_ = E_FAIL;
    failed_.store(1, std::memory_order_release);
    busy_.store(0, std::memory_order_release);
  }
}

// A clip may claim any length (a stream header's huge time scale): longer
// than 32 bits of milliseconds reads as the longest, never as an overflow.
std::int32_t aVantorPrepare::PreparedDurationMs() const {
  const double ms = duration_ * 1000 + 0.5;
  if (!(ms >= 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(ms);
}

bool aVantorPrepare::SetStep(const char* step, HRESULT result) {
  failingStep_ = step;
  failingResult_ = result;
  if (result != S_OK) NoteReason(result);
  return result == S_OK;
}

void aVantorPrepare::NoteReason(HRESULT result) {
  reason_ = vantor::com::TakeErrorDescription();
  if (reason_.empty()) reason_ = FallbackReason(file_, result);
}

std::string aVantorPrepare::TakeWarning() { return std::move(warning_); }

std::string aVantorPrepare::PictureWarning(const std::string& file, int type, std::int32_t width,
                                           std::int32_t height, bool alpha) const {
  std::string text;
  // A logo's transparent part is its alpha: without alpha it covers nothing.
  if (alpha && type != VntPlayYCrCbAlpha) AddSentence(text, file, "The picture has no alpha: the logo is not seen");
  if (width > OutputWidth() || height > OutputHeight())
    AddSentence(text, file,
                "The picture is " + SizeText(width, height) + ", larger than the " +
                    SizeText(OutputWidth(), OutputHeight()) + " output: only its middle is seen");
  return text;
}

void aVantorPrepare::RunJob() {
  failingStep_ = nullptr;
  failingResult_ = S_OK;
  width_ = height_ = 0;
  reason_.clear();
  warning_.clear();
  misfit_ = false;
  soundProblem_.clear();
  foundProblem_.reset();
  keyless_ = kKeyed;
  SetErrorInfo(0, nullptr);  // nothing an earlier call left is taken for this job's reason
  const bool ok = (kind_ == kPicture || kind_ == kPictureAlpha) ? RunPictureJob() : RunClipJob();
  // A movie whose picture plays without its sound says why.
  if (ok && !soundProblem_.empty())
    AddSentence(warning_, file_, "It plays without sound: " + soundProblem_);
  if (ok) prepared_.store(1, std::memory_order_release);
  else failed_.store(1, std::memory_order_release);
  busy_.store(0, std::memory_order_release);  // the last write of the job
}

bool aVantorPrepare::RunPictureJob() {
  duration_ = 0;
  const bool alpha = kind_ == kPictureAlpha;
  ImagePtr& picture = alpha ? preparedAlphaPicture_ : preparedPicture_;
  picture.Reset();
  if (!SetStep("CreatePicture", CreateByClass(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, picture))) return false;
  failingStep_ = nullptr;
  Bstr name(file_);
  const HRESULT loaded = picture->LoadFromFile(name.p, 0);
  VntPlayDataType type = VntPlayNone;
  LONG w = 0, h = 0;
  picture->GetImageInfo(&type, &w, &h);
  width_ = w;
  height_ = h;
  if (w == 0 || h == 0) {
    NoteReason(loaded);
    if (reason_.empty()) reason_ = "it cannot be read as a picture";
    return false;
  }
  warning_ = PictureWarning(file_, type, w, h, alpha);
  CenterImage(picture.Get(), w, h, alpha);
  return true;
}

bool aVantorPrepare::RunClipJob() {
  const int kinds = kind_ == kSoundClip ? kPlayAudio : kPlayAnyMovie;
  const int banks = kind_ == kSoundClip ? kPlayShowNone : kind_ == kMovieClip ? VntPlayShowB : kPlayShowAlphaB;
  vantor::com::ComPtr<IVntPlaySuperClip> clip;
  if (!SetStep("GetFilmSuperClip", Server()->SuperClip(kinds, banks, clip.Out()))) return false;
  Bstr name(file_);
  vantor::com::ComPtr<IVntPlayMovie> movie;
  VntPlayDataType holds = VntPlayNone;  // what the movie or project has to play
  if (project_) {
    if (!SetStep("ClipAddProject", clip->AddProject(name.p))) return false;
    clip->get_Duration(&duration_);
    LONG w = 0, h = 0;
    clip->GetWindowSize(&w, &h);
    clip->GetFilledDataInfo(&holds, nullptr, nullptr);
    width_ = w;
    height_ = h;
  } else {
    if (!SetStep("CreateMovie", CreateByClass(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie))) return false;
    if (!SetStep("MovieOpenFile", movie->OpenFile(name.p))) return false;
    BSTR movieName = nullptr;
    LONG w = 0, h = 0;
    double video = 0, rate = 0, audio = 0, audioRate = 0;
    movie->GetMovieInfo(&movieName, &holds, &w, &h, &video, &rate, &audio, &audioRate);
    SysFreeString(movieName);
    width_ = w;
    height_ = h;
    duration_ = kind_ == kSoundClip ? audio : video;
    if (kind_ == kAlphaMovieClip && (holds & VntPlayRLEAlpha) && !MovieFramesHoldKeys(movie.Get(), file_, video, rate))
      holds = static_cast<VntPlayDataType>(holds & ~(VntPlayAlpha | VntPlayRLEAlpha));
    soundProblem_ = PlayProblem(movie.Get()).second;
    // A sound item plays the file's sound alone: without one it has nothing to play.
    if (kind_ == kSoundClip && !(holds & kPlayAudio)) {
      failingStep_ = nullptr;
      misfit_ = true;
      reason_ = soundProblem_.empty() ? "it holds no sound" : "its sound cannot be played: " + soundProblem_;
      soundProblem_.clear();
      return false;
    }
  }
  failingStep_ = nullptr;
  // An animated logo is seen through its own key. One without a key (DV,
  // "vntd", "vntu", or "vntt" frames that hold none) would show through
  // whatever key the board still holds, so only its sound plays, for the
  // logo's time.
  if (kind_ == kAlphaMovieClip && !(holds & (VntPlayAlpha | VntPlayRLEAlpha))) {
    AddSentence(warning_, file_, "The movie has no alpha: the logo is not seen");
    if (!(holds & kPlayAudio)) {
      keyless_ = kKeylessSilent;  // nothing of it to play: it only takes its time
      return true;
    }
    keyless_ = kKeylessSound;
    clip.Reset();
    if (!SetStep("GetFilmSuperClip", Server()->SuperClip(kPlayAudio, kPlayShowNone, clip.Out()))) return false;
    if (project_ && !SetStep("ClipAddProject", clip->AddProject(name.p))) return false;
  }
  // DV frames are decoded straight into output frames: they must be of the
  // output's system, not merely no larger.
  if (movie && !keyless_ && kind_ != kSoundClip && (holds & ~kPlayAudio) == kPlayDvMovie && width_ > 0 &&
      (height_ != OutputHeight() || width_ > OutputWidth())) {
    misfit_ = true;
    reason_ = SizeText(width_, height_) + " does not fit the " + SizeText(OutputWidth(), OutputHeight()) + " output";
    return false;
  }
  if (kind_ != kSoundClip && !keyless_ && (width_ > 768 || height_ > OutputHeight())) return false;
  if (movie) {
    if (!SetStep("ClipAddMovie", clip->AddMovie(movie.Get()))) return false;
    movie.Reset();
  }
  if (!SetStep("TLineReset", timelineB_->Reset(VntPlayRealtimeFifo))) return false;
  if (!SetStep("TLineAddSuperClip", timelineB_->AddSuperClip(clip.Get()))) return false;
  awaitingPrepared_.store(true);
  const HRESULT preparing = closing_.load() ? E_ABORT : timelineB_->put_State(VntPlaybackPrepared);
  awaitingPrepared_.store(false);
  if (!SetStep("TLineSetStatePrepared", preparing)) {
    // What stopped the timeline's reading (a file cut short, a frame that cannot be decoded).
    const auto problem = ReadClipProblem(timelineB_.Get());
    // Past the clip's first frame, what the reading meets is the same
    // whenever it meets it, however far ahead the timeline reads: the frames
    // before it play, and it is said when it is due on air.
    if (problem && problem->at > 0) {
      failingStep_ = nullptr;
      reason_.clear();
      foundProblem_ = problem;
      return true;
    }
    if (const auto [file, why] = PlayProblem(timelineB_.Get()); !why.empty())
      reason_ = file.empty() || file == file_ ? why : file + ": " + why;
    return false;
  }
  failingStep_ = nullptr;
  return true;
}

std::string aVantorPrepare::ErrorText() {
  failed_.store(0, std::memory_order_release);
  const PrepareMessages& m = PrepareTexts();
  std::string text;
  if (failingStep_) {
    // With the play server's own reason, the code goes by its number: the
    // system's text for it (for a bad format, "An attempt was made to load a
    // program ...") would describe something else.
    const DWORD code = static_cast<DWORD>(failingResult_);
    text = std::string("VntPlayServer error\n") + failingStep_ + "\nReturn code:\n" +
           (reason_.empty() ? ApiErrorText(code).Str() : "API error " + std::to_string(code));
  } else if (misfit_ || width_ == 0 || height_ == 0) {
    text = MessageText(m.wrongOpen).Str();
  } else {
    // The size message names the file and both sizes already.
    return file_ + "\n" + Format(MessageText(m.wrongSize), {width_, height_, OutputWidth(), OutputHeight()});
  }
  // Every failure says which file and why.
  text += "\n" + file_;
  if (!reason_.empty()) text += ": " + reason_;
  return text;
}

void aVantorPrepare::CenterImage(IVntPlayYCrCbImage* picture, std::int32_t width, std::int32_t height, bool alpha) {
  if (!picture || (width == OutputWidth() && height == OutputHeight())) return;
  picture->ChangeDataType(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb);
  const std::int32_t dy = ((OutputHeight() - height) / 2) & ~1;
  const std::int32_t dx = ((OutputWidth() - width) / 2) & ~1;
  picture->ExpandByColor(dx, OutputWidth() - width - dx, dy, OutputHeight() - height - dy, 0);
}

void aVantorPrepare::Cue(std::int32_t fade) {
  if (cued_ || !IsPrepared()) return;
  switch (kind_) {
    case kPicture:
      SetBackgroundImage(preparedPicture_.Get());
      ShowPicture(fade);
      break;
    case kPictureAlpha:
      SetLogoImage(preparedAlphaPicture_.Get());
      SwitchLogo(true, fade);
      logoShown_ = 0;
      break;
    case kSoundClip: SetCurrentTimeline(timelineB_.Get(), kSound, 0, 0, foundProblem_); break;
    case kMovieClip:
      SetCurrentTimeline(timelineB_.Get(), kMovie, width_, height_, foundProblem_);
      TLineSetStatePaused(fade);
      break;
    case kAlphaMovieClip:
      if (keyless_ == kKeylessSilent) break;
      if (keyless_ == kKeylessSound) {
        SetCurrentTimeline(timelineB_.Get(), kSound, 0, 0, foundProblem_);
        break;
      }
      SetCurrentTimeline(timelineB_.Get(), kAlphaMovie, width_, height_, foundProblem_);
      TLineSetStatePaused(fade);
      break;
  }
  cued_ = 1;
}

void aVantorPrepare::PlayPrepared(std::int32_t fade, std::int32_t volume) {
  if (!IsPrepared()) return;
  if (!cued_) Cue(fade);
  if ((kind_ == kSoundClip || kind_ == kMovieClip || kind_ == kAlphaMovieClip) && keyless_ != kKeylessSilent) {
    TLineSetStatePlaying(fade, volume);
    // Only a clip that really started takes timeline A's place; otherwise it
    // stays the current one, which the next request steps around.
    if (TimelineState() == kTimelinePlaying && CurrentTimeline() == timelineB_.Get()) {
      timelineB_ = timelineA_;
      timelineA_ = vantor::com::ComPtr<IVntPlayTimeline>(CurrentTimeline());
    }
  }
  cued_ = 0;
}

bool aVantorPrepare::LoadPicture(ImagePtr& picture, const std::string& file, bool alpha) {
  if (!IsOpen() || file.empty()) return false;
  auto notice = [this](const std::string& text) {
    const std::string caption = MessageText(PrepareTexts().error).Str();
    if (OnNotice) OnNotice(caption, text);
    else AppMessageBox(aStrd(text.c_str()), aStrd(caption.c_str()), "", "");
  };
  ImagePtr p;
  std::string reason;
  if (CreateByClass(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, p) == S_OK && p) {
    Bstr name(file);
    SetErrorInfo(0, nullptr);
    const HRESULT loaded = p->LoadFromFile(name.p, 0);
    VntPlayDataType type = VntPlayNone;
    LONG w = 0, h = 0;
    p->GetImageInfo(&type, &w, &h);
    if (w != 0 && h != 0) {
      if (const std::string warning = PictureWarning(file, type, w, h, alpha); !warning.empty()) notice(warning);
      CenterImage(p.Get(), w, h, alpha);
      picture = p;
      return true;
    }
    reason = vantor::com::TakeErrorDescription();
    if (reason.empty()) reason = FallbackReason(file, loaded);
  }
  const PrepareMessages& m = PrepareTexts();
  std::string text = file + "\n" + MessageText(m.wrongOpen).Str();
  if (!reason.empty()) text += "\n" + reason;
  notice(text);
  return false;
}

std::string aVantorPrepare::MovieRefusal(const std::string& file) {
  vantor::com::ComPtr<IVntPlayMovie> movie;
  if (CreateByClass(CLSID_VntPlayMovie, IID_IVntPlayMovie, movie) != S_OK || !movie) return {};
  SetErrorInfo(0, nullptr);
  Bstr name(file);
  return FAILED(movie->OpenFile(name.p)) ? vantor::com::TakeErrorDescription() : std::string();
}

void aVantorPrepare::LoadDefaultPicture(std::int32_t n, const std::string& file) {
  if (n != 1 && n != 2) return;
  ImagePtr p;
  if (LoadPicture(p, file, false)) defaults_[n - 1] = p;
}

void aVantorPrepare::ShowDefaultPicture(std::int32_t n, std::int32_t fade) {
  if ((n != 1 && n != 2) || !defaults_[n - 1]) return;
  SetBackgroundImage(defaults_[n - 1].Get());
  if (cued_ && kind_ == kPicture) cued_ = 0;
  ShowPicture(fade);
}

void aVantorPrepare::LoadLogoPicture(const std::string& file) {
  ImagePtr p;
  if (LoadPicture(p, file, true)) {
    logoPicture_ = p;
    logoShown_ = 0;
  }
}

void aVantorPrepare::ShowLogoPicture() {
  if (logoShown_) return;
  SetLogoImage(logoPicture_.Get());
  if (cued_ && kind_ == kPictureAlpha) cued_ = 0;
  logoShown_ = 1;
}
