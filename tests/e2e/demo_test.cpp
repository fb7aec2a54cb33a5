// vantor-demo end to end: registration into a fresh root, then the demo as
// `make run` starts it; what it prints, the AVI file it leaves and the
// settings it stores.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/registry/registry.h"
#include "tests/e2e/avi_reader.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo/test_pattern.h"

namespace e2e {
namespace {

// Each test gets its own fresh root, so hives and AVI files do not carry over between tests. Runs
// inside one test share that root, which the second-run test relies on.
class DemoE2e : public FreshRoot {
 protected:
  // Stays void because the ASSERT macros return without a value.
  void RegisterAll() {
    const RunResult r = Register();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_NE(r.output.find("registered codec vidc.KVIF"), std::string::npos) << r.output;
    ASSERT_NE(r.output.find("Avrix.so"), std::string::npos) << r.output;
  }
  // A stored setting below the demo's key, read from the hive file.
  std::string Stored(const std::string& subkey, const char* value) {
    // The demo writes its settings from another process, so a copy cached here by an earlier call
    // could be out of date.
    vantor::ForgetRegistryCache();
    std::string path = "Software\\Velmora\\Vantor\\Demo" + (subkey.empty() ? "" : "\\" + subkey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char data[512] = {};
    // One byte less than the buffer: at most 511 bytes are filled, and the zero left at the end
    // terminates the text even if the stored value has no terminator.
    DWORD size = sizeof data - 1, type = 0;
    const LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // A value of another type, or one too long for the buffer, also comes back as "<no value>", so
    // a failing comparison prints the marker instead of stray bytes.
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : "<no value>";
  }
  // Looks at the folder's direct entries, not below them. With the error code passed, a folder
  // that cannot be opened gives an empty walk and true instead of an exception.
  bool NoPartFiles(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().filename().string().find(".part") != std::string::npos) return false;
    return true;
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DemoE2e, EveryStepWorksAndTheFileHoldsWhatWasSent) {
  RegisterAll();
  const int frames = 6;
  const RunResult r = Demo({"--frames", std::to_string(frames)});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The comma in "1 RIFF segment," matters: it keeps the plural "RIFF segments" from matching.
  for (const char* line : {"[1/4] Board", "driver interface version: 1073", "identity: ", "status: 0 (usable)",
                           "[2/4] Codec KVIF", "compressed 6 of 6 frames", "key frames: 6 of 6",
                           "frame 0 decompressed again: PSNR", "[3/4] AVI", "1 RIFF segment,", "[4/4] Settings",
                           "HKEY_CURRENT_USER\\Software\\Velmora\\Vantor\\Demo",
                           "Demo finished: every step worked."})
    EXPECT_TRUE(Has(r.output, line)) << "missing \"" << line << "\" in\n" << r.output;
  EXPECT_FALSE(Has(r.output, "FAILED")) << r.output;

  const AviContents avi = ReadAvi(ReadBytes(File("demo.avi")));
  ASSERT_TRUE(avi.problem.empty()) << avi.problem;
  ASSERT_EQ(avi.segments, std::vector<std::string>{"AVI "});
  ASSERT_EQ(avi.strh.size(), 2u);
  ASSERT_EQ(avi.strf.size(), 2u);
  // The stream header starts with two four-character codes, type then handler, so eight bytes
  // check both.
  EXPECT_EQ(std::string(avi.strh[0].begin(), avi.strh[0].begin() + 8), "vidsKVIF");
  EXPECT_EQ(Le32At(avi.strh[0], 32), static_cast<std::uint32_t>(frames));  // dwLength
  EXPECT_EQ(Le32At(avi.strf[0], 4), 720u);
  EXPECT_EQ(Le32At(avi.strf[0], 8), 576u);
  EXPECT_EQ(Le32At(avi.strf[0], 16), Le32At(avi.strh[0], 4));  // biCompression is the handler
  EXPECT_EQ(std::string(avi.strh[1].begin(), avi.strh[1].begin() + 4), "auds");
  EXPECT_EQ(Le16At(avi.strf[1], 0), 1);           // PCM
  EXPECT_EQ(Le16At(avi.strf[1], 2), 2);           // stereo
  EXPECT_EQ(Le32At(avi.strf[1], 4), 48000u);
  EXPECT_EQ(Le16At(avi.strf[1], 14), 16);
  // One index entry for each chunk: 6 video and 6 audio chunks make 12.
  EXPECT_EQ(avi.idx1Entries, 2u * frames);

  // Video and audio alternate, and the audio is the tone, byte for byte.
  ASSERT_EQ(avi.chunks.size(), 2u * frames);
  // Frame i has its picture at chunk 2i and its sound at 2i + 1, so frame 5 uses chunks 10 and 11,
  // the last of the 12.
  for (int i = 0; i < frames; ++i) {
    const AviChunk& v = avi.chunks[2 * i];
    const AviChunk& a = avi.chunks[2 * i + 1];
    EXPECT_EQ(v.id, "00dc");
    EXPECT_GT(v.data.size(), 1000u);
    ASSERT_EQ(a.id, "01wb");
    const std::vector<std::int16_t> tone = vantor::demo::ToneChunk(i);
    // Two bytes per 16-bit sample. This must stop the test before memcmp, which reads
    // a.data.size() bytes from both buffers.
    ASSERT_EQ(a.data.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(a.data.data(), tone.data(), a.data.size()), 0) << "audio chunk " << i;
  }

  // Frame 0 as the codec gave it back, beside the file.
  const std::vector<std::uint8_t> bmp = ReadBytes(File("demo-frame0.bmp"));
  const std::size_t pixels = static_cast<std::size_t>(vantor::demo::kWidth) * vantor::demo::kHeight;
  // 54 is the 14-byte file header plus the 40-byte info header. A row of 720 pixels takes 2160
  // bytes, already a multiple of four, so no padding is added: 54 + 1244160 = 1244214 bytes.
  ASSERT_EQ(bmp.size(), 54 + pixels * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(Le32At(bmp, 10), 54u);
  EXPECT_EQ(Le32At(bmp, 22), 576u);  // positive: bottom-up
  // The pattern is bottom-up like the bitmap, so the two compare without turning either over. The
  // codec is lossy, hence a PSNR limit instead of equality.
  const std::vector<std::uint8_t> frame0 = vantor::demo::BarsFrameBgr(0);
  EXPECT_GT(vantor::demo::LumaPsnrBgr(frame0.data(), bmp.data() + 54, pixels), 40.0);

  EXPECT_EQ(Stored("", "Frames"), "6");
  // No quality was given on the command line, so this is the default.
  EXPECT_EQ(Stored("", "Quality"), "8000");
  EXPECT_EQ(Stored("", "Output"), File("demo.avi"));
  EXPECT_EQ(Stored("LastRun", "Result"), "ok");
  EXPECT_EQ(Stored("LastRun", "Segments"), "1");
  EXPECT_TRUE(NoPartFiles(Root()));
}

// `make run` runs scripts/run, which registers into the root and execs the demo.
// The run script's main job is the headless play-out of the demo list.
TEST_F(DemoE2e, TheRunScriptRegistersAndPlaysTheDemoList) {
  const char* source = std::getenv("VANTOR_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The script takes the build folder relative to its working folder.
  const std::filesystem::path build = std::filesystem::path(BinDir()).parent_path();
  // Started in "/", where the build path without its leading slash still leads to the same folder:
  // /work/build is passed as work/build.
  const RunResult r =
      RunProgram("/bin/bash", {std::string(source) + "/scripts/run", build.relative_path().string(), Root()}, {}, "/");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "registered codec vidc.KVIF")) << r.output;
  EXPECT_TRUE(Has(r.output, "0 errors")) << r.output;
  EXPECT_TRUE(Has(r.output, "the list played to its end")) << r.output;
  // 600 frames of 720 x 576 4:2:2 behind the Y4M headers.
  EXPECT_GT(std::filesystem::file_size(File("demo/program.y4m")), 600u * 720 * 576 * 2);
}

TEST_F(DemoE2e, ASecondRunShowsTheFirstAndReplacesItsFile) {
  RegisterAll();
  // Both values differ from those of the next run, so its "previous run" line can come only from
  // what this run stored.
  ASSERT_EQ(Demo({"--frames", "2", "--quality", "5000"}).exitCode, 0);
  const RunResult r = Demo({"--frames=3"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "previous run: 2 frames, quality 5000, result ok")) << r.output;
  const AviContents avi = ReadAvi(ReadBytes(File("demo.avi")));
  // Three frames give 6 chunks; a file left from the first run would have 4, an appended one 10.
  EXPECT_EQ(avi.chunks.size(), 6u);
  EXPECT_EQ(Stored("", "Frames"), "3");
  // The earlier 5000 is shown but not taken over: a run without the option goes back to the
  // default.
  EXPECT_EQ(Stored("", "Quality"), "8000");
}

TEST_F(DemoE2e, WithoutTheBoardTheOtherStepsStillWork) {
  RegisterAll();
  // A missing board is reported in the output but does not count as a failed step, so the exit
  // code stays 0.
  const RunResult r = Demo({"--frames", "2"}, {{"VANTOR_BOARD", "none"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Device driver not connected")) << r.output;
  EXPECT_FALSE(Has(r.output, "driver interface version")) << r.output;
  EXPECT_TRUE(Has(r.output, "Demo finished: every step worked.")) << r.output;
}

TEST_F(DemoE2e, WithoutFfprobeOnlyTheOutsideCheckIsLeftOut) {
  RegisterAll();
  // The search path holds just the test root, where there is no ffprobe. The demo itself still
  // starts, because it is run by its full path.
  const RunResult r = Demo({"--frames", "1"}, {{"PATH", Root()}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "ffprobe: ffprobe is not installed")) << r.output;
  EXPECT_TRUE(std::filesystem::exists(File("demo.avi")));
}

TEST_F(DemoE2e, AColdBoardIsStartedByItsConsoleProgram) {
  RegisterAll();
  const RunResult r = Demo({"--frames", "1"}, {{"VANTOR_BOARD", "cold"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "driver interface version: 1073")) << r.output;
}

// The order matters: the first run needs a root without a registered codec, and registration
// cannot be undone within the test. Exit code 1 means a step failed, unlike 2 for a refused
// command line.
TEST_F(DemoE2e, FailedStepsAreNamedAndLeaveNoFilesBehind) {
  // Nothing registered: the codec cannot be found, so there is nothing to write.
  RunResult r = Demo({"--frames", "2"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "FAILED: no codec for KVIF")) << r.output;
  EXPECT_TRUE(Has(r.output, "FAILED: nothing to write")) << r.output;
  // A failed run still stores its result.
  EXPECT_EQ(Stored("LastRun", "Result"), "failed");

  RegisterAll();
  const std::string missing = File("no-such-folder/out.avi");
  r = Demo({"--frames", "2", "--out", missing});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(Has(r.output, "FAILED: cannot write " + missing)) << r.output;
  EXPECT_TRUE(Has(r.output, "0x80070003")) << r.output;  // path not found
  // The demo reports the missing folder and does not create it.
  EXPECT_FALSE(std::filesystem::exists(File("no-such-folder")));
  EXPECT_TRUE(NoPartFiles(Root()));
}

TEST_F(DemoE2e, BadCommandLinesAreRefusedBeforeAnythingRuns) {
  // Numbers just outside the accepted ranges, trailing letters, an empty number, an output option
  // without a path in both spellings, an unknown option and a stray word.
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "0"},  {"--frames", "100001"}, {"--frames", "5x"}, {"--frames", ""},
      {"--quality", "-1"}, {"--quality", "10001"}, {"--out"},          {"--out="},
      {"--verbose"},       {"extra"},
  };
  for (const auto& args : cases) {
    const RunResult r = Demo(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "usage: vantor-demo")) << r.output;
  }
  // Checked after all the refused runs, which share one root: had one of them stored a setting,
  // the user hive would exist.
  EXPECT_FALSE(std::filesystem::exists(File("registry/HKCU")));
  const RunResult help = Demo({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Has(help.output, "--frames N")) << help.output;
}

}  // namespace
}  // namespace e2e
