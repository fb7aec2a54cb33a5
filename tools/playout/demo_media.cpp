#include "tools/playout/demo_media.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/com/errorinfo.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "playout/engine/channel/play_server_link.h"
#include "playout/engine/items/item_line.h"
#include "tools/demo/avi_output.h"
#include "tools/demo/codec_session.h"
#include "tools/demo/test_pattern.h"
#include "tools/playout/demo_pictures.h"
#include "tools/playout/program_settings.h"

namespace {

namespace fs = std::filesystem;
using vantor::com::ComPtr;

constexpr int kW = 720, kH = 576;
constexpr int kClipFrames = 75;  // 3 s
constexpr FOURCC kDvsd = MAKEFOURCC('d', 'v', 's', 'd');
constexpr FOURCC kVntt = MAKEFOURCC('V', 'N', 'T', 'T');
constexpr int kLogoFrames = 50;  // 2 s
// The list waits until this second of its clock (10:00:00 at the start)
// before its last items, so it lasts as long whatever its takes before took.
constexpr int kWaitUntilSeconds = 36;

using demo_pictures::Canvas;

// The still logo: a badge named "LOGO" in the top-right corner, the rest keyed out.
Canvas StillLogo() {
  Canvas c(kW, kH, 0);
  demo_pictures::Caption(c, 560, 40, 120, 80, "LOGO", 5, 0xFFA02020u);
  return c;
}

// The AVI writer finishes a file it is released with, whole or not: the demo
// has it write under a part name of the demo's own and gives the file its
// name only once it was made whole.
std::string PartName(const std::string& path) { return path + ".part"; }

// The finished part file takes its name: the file itself, found under the
// part name when the writer was done with it and renamed through what was
// opened, never a link or another file that took the part name.
bool Publish(const std::string& part, const std::string& path, std::string& error) {
  if (vantor::win::NameFinishedFile(part, path) != vantor::win::FixedNameFile::Finished::kFailed) return true;
  error = "cannot rename " + part + " to " + path + ": " +
          (errno == ELOOP    ? std::string("it is a link, not the file made")
           : errno == EMLINK ? std::string("it is a hard link, not the file made")
                             : std::strerror(errno));
  return false;
}

// The system's text for a Win32 error or HRESULT, with its code.
std::string Reason(DWORD error, long long code) {
  std::string text = vantor::win::Win32ErrorText(error);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text.empty() ? vantor::demo::Code(code) : text + " (" + vantor::demo::Code(code) + ")";
}

bool SavePicture(const std::string& path, const Canvas& picture, bool alpha, std::string& error) {
  ComPtr<IVntPlayYCrCbImage> image;
  HRESULT hr = CoCreateInstance(CLSID_VntPlayYCrCbImage, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage,
                                image.OutVoid());
  ComPtr<IVntPlayYCrCbImageData> data;
  if (hr == S_OK) hr = image.As(IID_IVntPlayYCrCbImageData, data);
  if (hr != S_OK) {
    error = "the play server's picture class cannot be created (is VntPlayServer registered?)";
    return false;
  }
  std::vector<BYTE> bytes = demo_pictures::BoardPicture(picture, alpha);
  hr = data->SetImageData(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, picture.width(), picture.height(), bytes.data(),
                          static_cast<LONG>(bytes.size()));
  // The picture class saves aside and renames: a picture that could not be
  // saved whole never stands under its name.
  BSTR name = vantor::com::BstrFromUtf8(path);
  if (hr == S_OK) hr = image->SaveToFile(name, 2, FALSE);  // 2: the board's own ".422"
  SysFreeString(name);
  if (hr != S_OK) {
    // The picture class gives a failed write one code; its error text says why.
    const std::string why = vantor::com::TakeErrorDescription();
    error = "cannot save " + path + ": " +
            (why.empty() ? Reason(static_cast<DWORD>(hr), hr) : why + " (" + vantor::demo::Code(hr) + ")");
    return false;
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  if (vantor::win::WriteFileAtomically(path, text)) return true;
  const DWORD code = GetLastError();
  error = "cannot write " + path + ": " + Reason(code, code);
  return false;
}

bool WriteWav(const std::string& path, int frames, std::string& error) {
  std::vector<std::int16_t> samples;
  for (int f = 0; f < frames; ++f) {
    const auto chunk = vantor::demo::ToneChunk(f);
    samples.insert(samples.end(), chunk.begin(), chunk.end());
  }
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + bytes);
  auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out.append("RIFF", 4);
  u32(36 + bytes);
  out.append("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  out.append("data", 4);
  u32(bytes);
  out.append(reinterpret_cast<const char*>(samples.data()), bytes);
  if (vantor::win::WriteFileAtomically(path, out)) return true;
  const DWORD code = GetLastError();
  error = "cannot write " + path + ": " + Reason(code, code);
  return false;
}

// A frame of the DV clip: the moving box over the bars, named with its frame.
std::vector<std::uint8_t> ClipFrame(int f) {
  Canvas c(kW, kH, 0xFF000000u);
  demo_pictures::PutBottomUpBgr(c, vantor::demo::BarsFrameBgr(f).data());
  demo_pictures::Caption(c, 200, 60, 320, 80, "DV CLIP " + std::to_string(f), 5, 0xFF000000u);
  return demo_pictures::BottomUpFrame(c, 3);
}

// Whether the making of a movie stops before its next frame: the program
// was asked to end. What was written of it goes (it would stand as a part
// file for nothing), and the caller gives up with no error. Each frame may
// be made no sooner than VANTOR_DEMO_FRAME_MS after the one before (a slow
// machine, for tests).
bool StopsBeforeFrame(const std::function<bool()>& ended, vantor::demo::AviOutput& avi, const std::string& part) {
  static const int slowestMs = [] {
    const char* text = std::getenv("VANTOR_DEMO_FRAME_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return static_cast<int>(std::clamp(ms, 0L, 600000L));
  }();
  const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(slowestMs);
  for (;;) {
    if (ended && ended()) {
      std::string ignored;
      avi.Close(ignored);
      std::error_code ec;
      fs::remove(part, ec);
      return true;
    }
    if (std::chrono::steady_clock::now() >= next) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// The animated logo: a movie with a key in the board's own format (VNTT with
// its alpha records) made by the codec vntd, silent.
bool WriteAlphaMovie(const std::string& path, int frames, std::string& error, bool* noCodec,
                     const std::function<bool()>& ended) {
  bool unused = false;
  bool& missing = noCodec ? *noCodec : unused;
  missing = false;
  vantor::demo::FrameCompressor vntt;
  if (!vntt.Open(kVntt, kW, kH, -1, error, 32)) {
    missing = true;
    return false;
  }
  vantor::demo::AviOutput avi;
  vantor::demo::AviVideoFormat video;
  video.handler = vntt.Compression();
  video.format = vntt.Format();
  video.width = kW;
  video.height = kH;
  const std::string part = PartName(path);
  if (!avi.Open(part, video, vantor::demo::AviAudioFormat{}, error)) {
    missing = error.find("not registered") != std::string::npos;
    if (!missing) error = "cannot write " + path + ": " + error;
    return false;
  }
  std::vector<std::uint8_t> frame;
  const std::vector<std::int16_t> silence(static_cast<std::size_t>(vantor::demo::kSamplesPerFrame) * 2, 0);
  for (int f = 0; f < frames; ++f) {
    if (StopsBeforeFrame(ended, avi, part)) return false;
    bool key = true;
    const auto bgra = demo_pictures::BottomUpFrame(demo_pictures::AnimatedLogoFrame(kW, kH, f), 4);
    if (!vntt.Compress(bgra.data(), f, frame, key, error)) return false;
    if (!avi.WriteVideo(frame, key, error) || !avi.WriteAudio(silence.data(), silence.size() * 2, error)) {
      error = "cannot write " + path + ": " + error;
      return false;
    }
  }
  if (!avi.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return Publish(part, path, error);
}

bool WriteDemoClip(const std::string& path, int frames, std::string& error, bool* noCodec,
                   const std::function<bool()>& ended) {
  bool unused = false;
  bool& missing = noCodec ? *noCodec : unused;
  missing = false;
  vantor::demo::FrameCompressor dv;
  if (!dv.Open(kDvsd, kW, kH, -1, error)) {
    missing = true;
    return false;
  }
  vantor::demo::AviOutput avi;
  vantor::demo::AviVideoFormat video;
  // Tagged "dvsd", the DV code the play server knows by default.
  video.handler = kDvsd;
  video.format = dv.Format();
  if (video.format.size() >= 20) std::memcpy(video.format.data() + 16, &video.handler, 4);  // biCompression
  video.width = kW;
  video.height = kH;
  // The writer makes the file under its part name; only a whole clip takes
  // its own name.
  const std::string part = PartName(path);
  if (!avi.Open(part, video, vantor::demo::AviAudioFormat{}, error)) {
    missing = error.find("not registered") != std::string::npos;
    if (!missing) error = "cannot write " + path + ": " + error;
    return false;
  }
  std::vector<std::uint8_t> frame;
  for (int f = 0; f < frames; ++f) {
    if (StopsBeforeFrame(ended, avi, part)) return false;
    bool key = true;
    if (!dv.Compress(ClipFrame(f).data(), f, frame, key, error)) return false;
    const auto tone = vantor::demo::ToneChunk(f);
    if (!avi.WriteVideo(frame, key, error) || !avi.WriteAudio(tone.data(), tone.size() * 2, error)) {
      error = "cannot write " + path + ": " + error;
      return false;
    }
  }
  if (!avi.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return Publish(part, path, error);
}

namespace {

// Whether the play server can put a clip of this file on a timeline (the
// kinds of source it has built); the demo leaves out what it cannot play.
bool CanPlayClip(const std::string& file, bool sound, std::string& why) {
  auto server = MakeComPlayServer();
  if (!server) {
    why = "no play server";
    return false;
  }
  ComPtr<IVntPlayTimeline> timeline;
  ComPtr<IVntPlaySuperClip> clip;
  ComPtr<IVntPlayMovie> movie;
  HRESULT hr = server->CreateAVTimeline(0, 1 << 20, 3 << 20, 2 << 20, VntPlayRealtimeFifo, timeline.Out());
  if (hr == S_OK) hr = server->SuperClip(sound ? kPlayAudio : kPlayAnyMovie, sound ? kPlayShowNone : VntPlayShowB, clip.Out());
  if (hr == S_OK)
    hr = CoCreateInstance(CLSID_VntPlayMovie, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayMovie, movie.OutVoid());
  BSTR name = vantor::com::BstrFromUtf8(file);
  if (hr == S_OK) hr = movie->OpenFile(name);
  SysFreeString(name);
  if (hr == S_OK) hr = clip->AddMovie(movie.Get());
  if (hr == S_OK) hr = timeline->AddSuperClip(clip.Get());
  if (timeline) timeline->Reset(VntPlayRealtimeFifo);
  if (hr != S_OK) why = "the play server answers " + vantor::demo::Code(hr);
  return hr == S_OK;
}

void Add(std::string& text, ChnItem& item, const std::string& base) {
  text += FormatItemLine(item, aStrd(base.c_str())).Strd().Str();
  text += "\r\n";
}

}  // namespace

bool MakeDemoMedia(const std::string& dir, DemoMedia& media, std::string& error,
                   const std::function<bool()>& ended) {
  error.clear();
  auto stopped = [&ended] { return ended && ended(); };
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string base = fs::absolute(dir, ec).string() + "/";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  using demo_pictures::NamedBars;
  // The pictures, the titles' pictures (a crawl's strip, a roll's page) among them.
  const struct {
    const char* file;
    std::function<Canvas()> picture;
    bool alpha;
  } pictures[] = {
      {"bars.422", [] { return NamedBars(kW, kH, 0, "BARS"); }, false},
      {"shifted.422", [] { return NamedBars(kW, kH, 3, "SHIFTED BARS"); }, false},
      {"default1.422", [] { return NamedBars(kW, kH, 5, "DEFAULT PICTURE 1"); }, false},
      {"default2.422", [] { return NamedBars(kW, kH, 6, "DEFAULT PICTURE 2"); }, false},
      {"titles.422", [] { return NamedBars(kW, kH, 2, "TITLES"); }, false},
      {"logo.422", [] { return StillLogo(); }, true},
      {"crawl.422", [] { return demo_pictures::CrawlStrip("CRAWL TITLE - THIS LINE MOVES LEFT"); }, true},
      {"roll.422", [] { return demo_pictures::RollPage({"ROLL TITLE", "THESE LINES", "MOVE UP"}); }, true},
  };
  for (const auto& p : pictures)
    if (stopped() || !SavePicture(base + p.file, p.picture(), p.alpha, error)) return false;
  if (stopped() || !WriteWav(base + "tone.wav", 50, error)) return false;
  // A crawl near the bottom at 8 pixels a field, entering half-way across;
  // a roll centred across, 6 pixels a field, entering half-way up. Both keep
  // the default FIFO depth, whose title memory holds less than their strip:
  // the memory is reused while they play.
  if (stopped() ||
      !WriteText(base + "crawl.spt", "type 1\r\nspeed 8\r\noff 90\r\npos 360\r\ntarga crawl.422\r\n", error) ||
      !WriteText(base + "roll.spt", "type 0\r\nspeed 6\r\noff 50\r\npos 288\r\ntarga roll.422\r\n", error)) {
    return false;
  }
  std::string movieError;
  bool noVntd = false;
  bool animLogo = WriteAlphaMovie(base + "animlogo.avi", kLogoFrames, movieError, &noVntd, ended);
  if (!animLogo && !noVntd) {
    error = movieError;
    return false;
  }
  if (!animLogo) std::fprintf(stderr, "demo: no animated logo (%s)\n", movieError.c_str());
  std::string clipError;
  bool noCodec = false;
  bool clip = WriteDemoClip(base + "clip.avi", kClipFrames, clipError, &noCodec, ended);
  if (!clip && !noCodec) {
    error = clipError;  // the disk, not the system, failed: the demo cannot be made
    return false;
  }
  if (!clip) std::fprintf(stderr, "demo: no DV clip (%s)\n", clipError.c_str());
  std::string why;
  if (stopped()) return false;
  if (clip && !CanPlayClip(base + "clip.avi", false, why)) {
    std::printf("Demo: the DV clip is left out of the list: %s\n", why.c_str());
    clip = false;
  }
  if (stopped()) return false;
  const bool sound = CanPlayClip(base + "tone.wav", true, why);
  if (!sound) std::printf("Demo: the sound is left out of the list: %s\n", why.c_str());
  media.default1 = base + "default1.422";
  media.default2 = base + "default2.422";
  // The list's default-picture items need these: kept in the program's
  // settings, the list replays the same with the plain command.
  if (!WriteProgramSetting("DefaultPicture1", media.default1) ||
      !WriteProgramSetting("DefaultPicture2", media.default2)) {
    error = "cannot keep the default pictures in the program's settings";
    return false;
  }

  std::string text;
  auto item = [&](std::int32_t kind, std::int32_t argument, const std::string& file, std::int32_t duration,
                  std::int32_t fade) {
    ChnItem i;
    i.Init(kind, argument, aStrd(file.c_str()));
    if (fade >= 0) i.SetFade(fade);
    if (duration != 0) i.SetDuration(duration < 0 ? -duration : duration);
    if (i.HasMediaDuration()) i.durationCounted = duration < 0;
    Add(text, i, base);
  };
  // About 14 s of stills, inputs and commands, the clip (3 s) and the sound
  // under a pause that waits for it (2 s); then a wait until 21 s, so the
  // list lasts 24 s however long the takes before it took.
  item(ikWaitOperator, 0, "", 0, -1);
  item(ikPicture, 0, base + "bars.422", 2000, 0);
  item(ikLogo, 0, base + "logo.422", 1000, 200);
  item(ikPicture, 0, base + "shifted.422", 2000, 500);
  item(ikLogoOff, 0, "", 1000, 200);
  item(ikVideo, 1, "", 1000, 0);
  item(ikDefault, 2, "", 1000, 400);
  item(ikShout, 0, "gpi3", 0, -1);
  item(ikShout, 0, "Demo list is halfway", 0, -1);
  item(ikWaitShout, 0, "Demo list is halfway", 0, -1);
  item(ikAuxOn, 0, "", 0, -1);
  item(ikAuxOff, 0, "", 0, -1);
  // The clip and the sound hold the list for their length (duration counted).
  if (clip) item(ikMovie, 0, base + "clip.avi", -kClipFrames * 40, 0);
  if (sound) {
    item(ikSound, 0, base + "tone.wav", -2000, -1);
    item(ikPauseAllFinish, 0, "", 0, -1);
    item(ikSoundOff, 0, "", 0, -1);
  }
  item(ikLogoOn, 0, "", 1000, 0);
  item(ikTitleOff, 0, "", 0, -1);
  // Titles over a picture that names them, then the animated logo over it.
  item(ikPicture, 0, base + "titles.422", 1000, 0);
  // Each title holds the list for its length (the title server tells it).
  item(ikTitle, 0, base + "crawl.spt", -1000, -1);
  item(ikTitle, 0, base + "roll.spt", -1000, -1);
  if (animLogo) item(ikAnimLogo, 0, base + "animlogo.avi", -kLogoFrames * 40, 0);
  item(ikPicture, 0, base + "shifted.422", 1000, 0);
  item(ikTitleOff, 0, "", 0, -1);
  {
    ChnItem wait;
    wait.Init(ikWaitTime, 0);
    wait.start = 10 * 3600000 + kWaitUntilSeconds * 1000;
    Add(text, wait, base);
  }
  item(ikDefault, 1, "", 1000, 0);
  item(ikWaitFollow, 0, "", 0, -1);
  item(ikPause, 0, "", 1000, -1);
  item(ikPicture, 0, base + "bars.422", 1000, 0);
  media.expectedSeconds = kWaitUntilSeconds + 3.0;
  media.list = base + "demo.ryn";
  if (!vantor::win::WriteFileAtomically(media.list, text)) {
    const DWORD code = GetLastError();
    error = "cannot write " + media.list + ": " + Reason(code, code);
    return false;
  }
  return true;
}
