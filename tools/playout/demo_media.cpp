#include "tools/playout/demo_media.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "playout/engine/channel/play_server_link.h"
#include "playout/engine/items/item_line.h"
#include "tools/demo/avi_output.h"
#include "tools/demo/codec_session.h"
#include "tools/demo/test_pattern.h"
#include "tools/playout/program_settings.h"

namespace {

namespace fs = std::filesystem;
using vantor::com::ComPtr;

constexpr int kW = 720, kH = 576;
constexpr int kClipFrames = 75;  // 3 s
constexpr FOURCC kDvsd = MAKEFOURCC('d', 'v', 's', 'd');

// One picture of kW x kH in the board's layout (field 1 lines, then field 2;
// Cb Y Cr Y), and optionally its alpha plane after it.
std::vector<BYTE> Picture(int seed, bool alpha) {
  const std::size_t plane = static_cast<std::size_t>(kW) * kH * 2;
  std::vector<BYTE> bytes(plane + (alpha ? static_cast<std::size_t>(kW) * kH : 0));
  for (int line = 0; line < kH; ++line) {
    const int stored = (line % 2 == 0) ? line / 2 : kH / 2 + line / 2;
    BYTE* row = bytes.data() + static_cast<std::size_t>(stored) * kW * 2;
    for (int x = 0; x < kW; x += 2) {
      const int band = (x * 8 / kW + seed) % 8;
      static const BYTE ys[8] = {235, 210, 170, 145, 106, 81, 41, 16};
      static const BYTE cbs[8] = {128, 16, 166, 54, 202, 90, 240, 128};
      static const BYTE crs[8] = {128, 146, 16, 34, 222, 240, 110, 128};
      BYTE* p = row + x * 2;
      p[0] = cbs[band], p[1] = ys[band], p[2] = crs[band], p[3] = ys[band];
    }
    if (alpha) {
      BYTE* a = bytes.data() + plane + static_cast<std::size_t>(stored) * kW;
      for (int x = 0; x < kW; ++x) a[x] = (x >= 560 && x < 680 && line >= 40 && line < 120) ? 255 : 0;
    }
  }
  return bytes;
}

std::string PartName(const std::string& path) { return path + ".part"; }

// The system's text for a Win32 error or HRESULT, with its code.
std::string Reason(DWORD error, long long code) {
  std::string text = vantor::win::Win32ErrorText(error);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text.empty() ? vantor::demo::Code(code) : text + " (" + vantor::demo::Code(code) + ")";
}

bool Publish(const std::string& part, const std::string& path, std::string& error) {
  std::error_code ec;
  fs::rename(part, path, ec);
  if (!ec) return true;
  error = "cannot rename " + part + " to " + path + ": " + ec.message();
  return false;
}

bool SavePicture(const std::string& path, int seed, bool alpha, std::string& error) {
  ComPtr<IVntPlayYCrCbImage> image;
  HRESULT hr = CoCreateInstance(CLSID_VntPlayYCrCbImage, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage,
                                image.OutVoid());
  ComPtr<IVntPlayYCrCbImageData> data;
  if (hr == S_OK) hr = image.As(IID_IVntPlayYCrCbImageData, data);
  if (hr != S_OK) {
    error = "the play server's picture class cannot be created (is VntPlayServer registered?)";
    return false;
  }
  std::vector<BYTE> bytes = Picture(seed, alpha);
  hr = data->SetImageData(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, kW, kH, bytes.data(),
                          static_cast<LONG>(bytes.size()));
  // Saved aside and renamed: a picture that could not be saved whole never
  // stands under its name.
  const std::string part = PartName(path);
  BSTR name = vantor::com::BstrFromUtf8(part);
  if (hr == S_OK) hr = image->SaveToFile(name, 2, FALSE);  // 2: the board's own ".422"
  SysFreeString(name);
  if (hr != S_OK) {
    error = "cannot save " + path + ": " + Reason(static_cast<DWORD>(hr), hr);
    return false;
  }
  return Publish(part, path, error);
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

}  // namespace

bool WriteDemoClip(const std::string& path, int frames, std::string& error, bool* noCodec) {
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
  // The writer finishes the file under the part name; only a whole clip is
  // renamed to its own name.
  const std::string part = PartName(path);
  if (!avi.Open(part, video, vantor::demo::AviAudioFormat{}, error)) {
    missing = error.find("not registered") != std::string::npos;
    if (!missing) error = "cannot write " + path + ": " + error;
    return false;
  }
  std::vector<std::uint8_t> frame;
  for (int f = 0; f < frames; ++f) {
    bool key = true;
    if (!dv.Compress(vantor::demo::BarsFrameBgr(f).data(), f, frame, key, error)) return false;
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

bool MakeDemoMedia(const std::string& dir, DemoMedia& media, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string base = fs::absolute(dir, ec).string() + "/";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!SavePicture(base + "bars.422", 0, false, error) || !SavePicture(base + "shifted.422", 3, false, error) ||
      !SavePicture(base + "default1.422", 5, false, error) || !SavePicture(base + "default2.422", 6, false, error) ||
      !SavePicture(base + "logo.422", 1, true, error) || !WriteWav(base + "tone.wav", 50, error)) {
    return false;
  }
  std::string clipError;
  bool noCodec = false;
  bool clip = WriteDemoClip(base + "clip.avi", kClipFrames, clipError, &noCodec);
  if (!clip && !noCodec) {
    error = clipError;  // the disk, not the system, failed: the demo cannot be made
    return false;
  }
  if (!clip) std::fprintf(stderr, "demo: no DV clip (%s)\n", clipError.c_str());
  std::string why;
  if (clip && !CanPlayClip(base + "clip.avi", false, why)) {
    std::printf("Demo: the DV clip is left out of the list: %s\n", why.c_str());
    clip = false;
  }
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
  {
    ChnItem wait;
    wait.Init(ikWaitTime, 0);
    wait.start = 10 * 3600000 + 21000;
    Add(text, wait, base);
  }
  item(ikDefault, 1, "", 1000, 0);
  item(ikWaitFollow, 0, "", 0, -1);
  item(ikPause, 0, "", 1000, -1);
  item(ikPicture, 0, base + "bars.422", 1000, 0);
  media.expectedSeconds = 24.0;
  media.list = base + "demo.ryn";
  if (!vantor::win::WriteFileAtomically(media.list, text)) {
    const DWORD code = GetLastError();
    error = "cannot write " + media.list + ": " + Reason(code, code);
    return false;
  }
  return true;
}
