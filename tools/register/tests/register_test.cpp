// vantor-register run on a folder of deliverables: COM servers, codecs and
// capture drivers end up registered in the given root, and are removed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

namespace fs = std::filesystem;

constexpr CLSID kCounter = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}");

// Each test gets a fresh fixture, so registrations made in one test's root don't carry over into
// the next, and tests may add files to the modules folder freely.
class RegisterTool : public vantor::testing::TempRootTest {
 protected:
  // The modules folder lies beside the root, not in it.
  RegisterTool() : TempRootTest("vantor-register", vantor::testing::TempRoot::Layout::kSubfolder) {}
  void SetUp() override {
    // A fatal failure in the base setup ends this function here, before any path is built or file
    // copied.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    mods_ = File("modules");
    fs::create_directories(mods_);
    const std::string lib = vantor::testing::LibDir(".");
    // Deliverable-like names: the tool skips test modules by name.
    fs::copy_file(lib + "/vantor_test_comserver.so", mods_ + "/SampleServer.so");
    fs::copy_file(lib + "/vantor_test_codec.so", mods_ + "/samplecodec.so");
    fs::copy_file(lib + "/vantor_test_capture.so", mods_ + "/samplegrab.so");
    // Same binary as samplecodec.so, so only the file name can account for the tool treating the
    // two differently.
    fs::copy_file(lib + "/vantor_test_codec.so", mods_ + "/libskipped.so");
    tool_ = lib + "/vantor-register";
  }
  // Runs the tool on the test's root; returns its exit code and collects its output.
  int Run(const std::vector<std::string>& args, std::string& out) {
    // The root always comes first: Run({"--unregister", mods_}) passes --root, the root,
    // --unregister, then the modules folder.
    std::vector<std::string> all{"--root", Root()};
    all.insert(all.end(), args.begin(), args.end());
    const vantor::testing::RunResult r = vantor::testing::RunProgram(tool_, all);
    out = r.output;
    // The tool changes the registry from its own process. Dropping this process's cache lets the
    // COM, codec and capture calls that follow a run see those changes.
    vantor::ForgetRegistryCache();
    return r.exitCode;
  }
  std::string mods_, tool_;
};

TEST_F(RegisterTool, RegistersAndUnregistersEveryKindOfModule) {
  std::string out;
  ASSERT_EQ(Run({mods_}, out), 0) << out;
  // The tool is expected to print resolved paths, so the expected text is canonical too;
  // canonical() throws if the file is missing.
  const std::string server = fs::canonical(mods_ + "/SampleServer.so").string();
  const std::string codec = fs::canonical(mods_ + "/samplecodec.so").string();
  const std::string grab = fs::canonical(mods_ + "/samplegrab.so").string();
  EXPECT_NE(out.find("registered COM server " + server), std::string::npos) << out;
  EXPECT_NE(out.find("registered codec vidc.TEST " + codec), std::string::npos) << out;
  EXPECT_NE(out.find("registered capture driver msvideo " + grab), std::string::npos) << out;
  EXPECT_EQ(out.find("libskipped"), std::string::npos) << out;

  // The printed lines only show what the tool reports. Opening one object of each kind through the
  // platform calls shows that the registry entries really work.
  IUnknown* unk = nullptr;
  ASSERT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            S_OK);
  unk->Release();
  HIC hic = ICOpen(ICTYPE_VIDEO, MAKEFOURCC('T', 'E', 'S', 'T'), ICMODE_DECOMPRESS);
  ASSERT_NE(hic, nullptr);
  ICClose(hic);
  HVIDEO hv = nullptr;
  ASSERT_EQ(videoOpen(&hv, 0, VIDEO_IN), DV_ERR_OK);
  videoClose(hv);

  ASSERT_EQ(Run({mods_}, out), 0) << "registering twice is harmless: " << out;

  ASSERT_EQ(Run({"--unregister", mods_}, out), 0) << out;
  // Run replaces the output each time, so this sees only the text of the unregister run.
  EXPECT_NE(out.find("unregistered codec vidc.TEST"), std::string::npos) << out;
  // The same three lookups that succeeded above must now fail, each with its own not-found result.
  EXPECT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MAKEFOURCC('T', 'E', 'S', 'T'), ICMODE_DECOMPRESS), nullptr);
  EXPECT_EQ(videoOpen(&hv, 0, VIDEO_IN), DV_ERR_BADDEVICEID);
}

TEST_F(RegisterTool, BrokenModulesAndBadArgumentsFail) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(mods_ + "/broken.so") << "not a shared library";
  std::string out;
  // One bad module makes the exit code 1 but doesn't stop the run; unusable arguments give 2
  // instead.
  EXPECT_EQ(Run({mods_}, out), 1);
  EXPECT_NE(out.find("cannot load"), std::string::npos) << out;
  EXPECT_NE(out.find("registered codec vidc.TEST"), std::string::npos) << "the good modules are still registered";
  EXPECT_EQ(Run({File("no-such-folder")}, out), 1);
  EXPECT_EQ(Run({"--bogus"}, out), 2);
}

TEST_F(RegisterTool, ADanglingLinkIsSkippedWithoutFailingItsFolder) {
  const std::string links = File("links");
  fs::create_directories(links);
  // The target is never created; a symlink can be made without one.
  fs::create_symlink(File("gone.so"), links + "/Gone.so");
  std::string out;
  EXPECT_EQ(Run({links}, out), 0) << out;
  EXPECT_EQ(out.find("cannot read folder"), std::string::npos) << out;
}

}  // namespace
