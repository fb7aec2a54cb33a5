// Sustained frames per second of one timeline feeding the emulated board on
// its unthrottled clock (a frame as soon as the timeline's writer has
// delivered it): a clip of uncompressed board frames, one of board JPEG frames
// and a DV clip (made by ffmpeg when it is there), each played from a prepared
// timeline to its end, and the DV clip again with the program output recorded
// (Y4M and WAV). realtime_x is the rate over the output's 25 frames/s; the
// target is above 10.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VntBoardSrv.h"
#include "VntPlayServer/media/vnt_play_movie.h"
#include "VntPlayServer/module/module_settings.h"
#include "VntPlayServer/module/play_server.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "emu/board/board_server.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

using vantor::com::ComPtr;
using vantor::emu::BoardServer;
using vantor::emu::ClockMode;

// Shared by the clip writers and the rate sum. PlayClip adds this number per pass without counting
// what was played, so every clip must hold exactly this many frames.
constexpr int kClipFrames = 100;

// The first call creates the directory, points VANTOR_ROOT at it and only then loads the settings.
// Each clip maker calls this before PlayClip creates a play server, so the server starts with
// those settings loaded.
vantor::testing::TempRoot& Root() {
  static vantor::testing::TempRoot root("timeline-bench");
  static bool set = (setenv("VANTOR_ROOT", root.Root().c_str(), 1), vnt::playserver::LoadModuleSettings(), true);
  (void)set;
  return root;
}

// A 4:2:2 picture with a moving bar so that frames differ.
std::vector<BYTE> Picture(int k) {
  std::vector<BYTE> p(720 * 576 * 2);
  for (std::size_t i = 0; i < p.size(); i += 4) {
    // Each step of four bytes covers two pixels, and a line is 1440 bytes. For example, i = 1444
    // gives x = 2, line = 1.
    const int x = static_cast<int>(i / 2 % 720), line = static_cast<int>(i / 1440);
    // Stripes are 40 pixels wide and move 8 pixels left per k: at x = 32, k = 0 gives 32 / 40 = 0
    // (the ramp) and k = 1 gives 40 / 40 = 1 (180). The ramp ends at 60 + 575 / 4 = 203, so it
    // fits a byte.
    const BYTE y = static_cast<BYTE>(((x + 8 * k) / 40 % 2) ? 180 : 60 + line / 4);
    p[i] = 128, p[i + 1] = y, p[i + 2] = 128, p[i + 3] = y;
  }
  return p;
}

// Writes kClipFrames frames by cycling through the given ones, which must not be empty because
// their count is the divisor. With four pictures, frame 5 repeats picture 1.
std::string WriteAvi(const std::string& name, FOURCC compression, const std::vector<std::vector<BYTE>>& frames) {
  const std::string path = Root().File(name);
  avrix::CAviWriter w;
  const auto mh = avrix::test::MainHeader(720, 576);
  w.Open(path, mh.data(), 56);
  const auto vh = avrix::test::VideoHeader(compression);
  const auto bi = avrix::test::BitmapInfo(compression, 720, 576);
  w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
  for (int k = 0; k < kClipFrames; ++k) {
    const auto& f = frames[static_cast<std::size_t>(k) % frames.size()];
    w.WriteVideo(f.data(), static_cast<UINT>(f.size()), avrix::kKeyFrameFlag);
  }
  w.Close();
  return path;
}

// "VNT1" with the two fields of a picture as uncompressed records.
std::string UncompressedClip() {
  std::vector<std::vector<BYTE>> frames;
  for (int k = 0; k < 4; ++k) {
    const std::vector<BYTE> p = Picture(k);
    std::vector<BYTE> f{'V', 'N', 'T', '1'};
    for (std::uint32_t field = 0; field < 2; ++field) {
      // The field number sits in the tag's top bit: 0 for field 0, 0x80000000 for field 1. The
      // size, 414720, excludes these eight bytes, so a whole frame is 4 + 2 * (8 + 414720) =
      // 829460 bytes.
      const std::uint32_t tag = field << 31, size = 720 * 288 * 2;
      f.resize(f.size() + 8);
      std::memcpy(f.data() + f.size() - 8, &tag, 4);
      std::memcpy(f.data() + f.size() - 4, &size, 4);
      for (int line = static_cast<int>(field); line < 576; line += 2)
        f.insert(f.end(), p.begin() + line * 1440, p.begin() + (line + 1) * 1440);
    }
    frames.push_back(std::move(f));
  }
  return WriteAvi("vntu.avi", MAKEFOURCC('v', 'n', 't', 'u'), frames);
}

// Board JPEG frames made by the JPEG image class.
std::string JpegClip() {
  std::vector<std::vector<BYTE>> frames;
  for (int k = 0; k < 4; ++k) {
    ComPtr<IVntPlayYCrCbImageData> image;
    ComPtr<IVntPlayJPEGImage> jpeg;
    ComPtr<IVntPlayJPEGImageData> data;
    vnt::pictures::CreateYCrCbImage(nullptr, IID_IVntPlayYCrCbImageData, image.OutVoid());
    // Declared outside the call so that the samples stay valid until the compression below is
    // done.
    std::vector<BYTE> p = Picture(k);
    image->SetImageData(VntPlayYCrCb, 720, 576, p.data(), static_cast<LONG>(p.size()));
    vnt::pictures::CreateJPEGImage(nullptr, IID_IVntPlayJPEGImage, jpeg.OutVoid());
    jpeg->CompressFromImage(image.Get(), 80);
    jpeg.As(IID_IVntPlayJPEGImageData, data);
    LONG size = 0;
    // Only the size is asked for; it must be known before the buffer for the compressed data can
    // be made.
    jpeg->GetImageInfo(nullptr, nullptr, nullptr, &size);
    std::vector<BYTE> f(static_cast<std::size_t>(size));
    data->GetCompressedData(f.data(), size);
    frames.push_back(std::move(f));
  }
  return WriteAvi("vntd.avi", MAKEFOURCC('V', 'N', 'T', 'D'), frames);
}

// Returns an empty path when ffmpeg fails, which PlayClip turns into a skipped benchmark. The
// length passed is 100 / 25.0 = 4 seconds, hence kClipFrames frames. Two benchmarks call this for
// the same file name, so -y is needed to let the second call overwrite the first one's clip.
std::string DvClip() {
  const std::string path = Root().File("dv.avi");
  const auto made = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t",
                          std::to_string(kClipFrames / 25.0), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-vtag", "dvsd",
                          path});
  return made.exitCode == 0 ? path : std::string();
}

void PlayClip(benchmark::State& state, const std::string& path, VntPlayDataType kinds, bool record = false) {
  if (path.empty()) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  BoardServer& board = BoardServer::Instance();
  board.SetClockMode(ClockMode::Stepped);
  // The board is one instance shared by all the benchmarks, so each starts by clearing what the
  // previous one left.
  board.Reset();
  ComPtr<IVntPlayServer> server;
  ComPtr<IVntPlayMovie> movie;
  ComPtr<IVntPlaySuperClip> clip;
  ComPtr<IVntPlayTimeline> timeline;
  BSTR name = vantor::com::BstrFromUtf8(path);
  // The chain stops at the first failure, and its order matters: the clip comes from the server,
  // and the movie must be open before it is added.
  if (vnt::playserver::CreatePlayServer(nullptr, IID_IVntPlayServer, server.OutVoid()) != S_OK ||
      vps::CreateVntPlayMovie(nullptr, IID_IVntPlayMovie, movie.OutVoid()) != S_OK || movie->OpenFile(name) != S_OK ||
      server->get_SuperClip(kinds, VntPlayShowB, clip.Out()) != S_OK || clip->AddMovie(movie.Get()) != S_OK ||
      server->CreateTimeline(0, 16 << 20, 8 << 20, VntPlayRealtimeFifo, timeline.Out()) != S_OK) {
    SysFreeString(name);
    state.SkipWithError("the clip does not play");
    return;
  }
  SysFreeString(name);
  server->put_MixerValue(0, vdc_mixer_blender, 1);
  double frames = 0, seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The timeline is emptied and refilled on each pass, so every pass plays the clip from its
    // start.
    timeline->Reset(VntPlayRealtimeFifo);
    timeline->AddSuperClip(clip.Get());
    timeline->put_State(VntPlaybackPrepared);
    if (record) board.StartRecording(Root().File("bench.y4m"));
    // Released last, so that preparing the timeline and opening the recording stay outside the
    // measured time.
    board.SetClockMode(ClockMode::Unthrottled);
    state.ResumeTiming();
    // A separate clock feeds the two counters; it covers only the span from the start of playback
    // to the end of polling.
    const auto start = std::chrono::steady_clock::now();
    timeline->put_State(VntPlaybackPlaying);
    // Starting at 1 makes the loop poll at least once.
    for (double rest = 1; rest > 0.01;) {
      // Polling can notice the end about half a millisecond late, which is little against the 400
      // ms that 100 frames take at ten times real time.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      VntPlaybackState s = VntPlaybackPlaying;
      timeline->get_State(&s);
      if (s == VntPlaybackStopOnError) {
        state.SkipWithError("the playback failed");
        break;
      }
      timeline->get_RestTime(&rest);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += kClipFrames;
    state.PauseTiming();
    // Puts the clock back as it was before the next pass prepares its timeline. The recording is
    // stopped on every pass, whether or not one was started.
    board.SetClockMode(ClockMode::Stepped);
    board.StopRecording();
    timeline->put_State(VntPlaybackStopped);
    state.ResumeTiming();
  }
  // Totals over all passes: five passes are 500 frames, so 2 seconds of playing would give 250
  // frames/s and a realtime_x of 10.
  state.counters["frames_per_s"] = frames / seconds;
  state.counters["realtime_x"] = frames / seconds / 25.0;
}

void BM_TimelineUncompressed(benchmark::State& state) {
  // Static, so the clip is built once per process and before the timed loop, even if the library
  // calls this function again.
  static const std::string path = UncompressedClip();
  PlayClip(state, path, VntPlayYCrCb);
}
void BM_TimelineBoardJpeg(benchmark::State& state) {
  static const std::string path = JpegClip();
  PlayClip(state, path, VntPlayJPEG);
}
void BM_TimelineDv(benchmark::State& state) {
  static const std::string path = DvClip();
  PlayClip(state, path, VntPlayYCrCb);
}
void BM_TimelineDvRecorded(benchmark::State& state) {
  static const std::string path = DvClip();
  PlayClip(state, path, VntPlayYCrCb, true);
}
// Wall time is used because the calling thread mostly sleeps between polls, so its own processor
// time would say little about the playback.
BENCHMARK(BM_TimelineUncompressed)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineBoardJpeg)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineDv)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineDvRecorded)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
