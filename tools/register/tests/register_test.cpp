// vantor-register run on a folder of deliverables: COM servers, codecs and
// capture drivers end up registered in the given root, and are removed again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/com.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"
#include "platform/win/registry/registry.h"
#include "platform/win/registry/root.h"

namespace {

namespace fs = std::filesystem;

constexpr CLSID kCounter = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}");

class RegisterTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vantor-register-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    root_ = dir_ + "/root";
    mods_ = dir_ + "/modules";
    fs::create_directories(mods_);
    const std::string lib = std::getenv("VANTOR_LIBDIR") ? std::getenv("VANTOR_LIBDIR") : ".";
    // Deliverable-like names: the tool skips test modules by name.
    fs::copy_file(lib + "/vantor_test_comserver.so", mods_ + "/SampleServer.so");
    fs::copy_file(lib + "/vantor_test_codec.so", mods_ + "/samplecodec.so");
    fs::copy_file(lib + "/vantor_test_capture.so", mods_ + "/samplegrab.so");
    fs::copy_file(lib + "/vantor_test_codec.so", mods_ + "/libskipped.so");
    tool_ = lib + "/vantor-register";
    ::setenv("VANTOR_ROOT", root_.c_str(), 1);
    vantor::ForgetMachineRoot();
    vantor::ForgetRegistryCache();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the tool; returns its exit code and collects its output.
  int Run(const std::string& args, std::string& out) {
    const std::string cmd = "'" + tool_ + "' --root '" + root_ + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::array<char, 512> buf;
    out.clear();
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = ::pclose(p);
    vantor::ForgetRegistryCache();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_, root_, mods_, tool_;
};

TEST_F(RegisterTool, RegistersAndUnregistersEveryKindOfModule) {
  std::string out;
  ASSERT_EQ(Run("'" + mods_ + "'", out), 0) << out;
  const std::string server = fs::canonical(mods_ + "/SampleServer.so").string();
  const std::string codec = fs::canonical(mods_ + "/samplecodec.so").string();
  const std::string grab = fs::canonical(mods_ + "/samplegrab.so").string();
  EXPECT_NE(out.find("registered COM server " + server), std::string::npos) << out;
  EXPECT_NE(out.find("registered codec vidc.TEST " + codec), std::string::npos) << out;
  EXPECT_NE(out.find("registered capture driver msvideo " + grab), std::string::npos) << out;
  EXPECT_EQ(out.find("libskipped"), std::string::npos) << out;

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

  ASSERT_EQ(Run("'" + mods_ + "'", out), 0) << "registering twice is harmless: " << out;

  ASSERT_EQ(Run("--unregister '" + mods_ + "'", out), 0) << out;
  EXPECT_NE(out.find("unregistered codec vidc.TEST"), std::string::npos) << out;
  EXPECT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(ICOpen(ICTYPE_VIDEO, MAKEFOURCC('T', 'E', 'S', 'T'), ICMODE_DECOMPRESS), nullptr);
  EXPECT_EQ(videoOpen(&hv, 0, VIDEO_IN), DV_ERR_BADDEVICEID);
}

TEST_F(RegisterTool, BrokenModulesAndBadArgumentsFail) {
  std::ofstream(mods_ + "/broken.so") << "not a shared library";
  std::string out;
  EXPECT_EQ(Run("'" + mods_ + "'", out), 1);
  EXPECT_NE(out.find("cannot load"), std::string::npos) << out;
  EXPECT_NE(out.find("registered codec vidc.TEST"), std::string::npos) << "the good modules are still registered";
  EXPECT_EQ(Run("'" + dir_ + "/no-such-folder'", out), 1);
  EXPECT_EQ(Run("--bogus", out), 2);
}

TEST_F(RegisterTool, ADanglingLinkIsSkippedWithoutFailingItsFolder) {
  const std::string links = dir_ + "/links";
  fs::create_directories(links);
  fs::create_symlink(dir_ + "/gone.so", links + "/Gone.so");
  std::string out;
  EXPECT_EQ(Run("'" + links + "'", out), 0) << out;
  EXPECT_EQ(out.find("cannot read folder"), std::string::npos) << out;
}

}  // namespace
