// Zumdex as the local server of VantorMixer, reached from other programs the
// way a stranger reaches it: the class from the registry, the marshalling from
// Zumproxy's registration, the interface declared from its definition.
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "emu/mixerdevice/mixer_device.h"
#include "mixer/model/mixer_model.h"
#include "mixer/tests/stranger_interface.h"
#include "platform/com/local_server.h"
#include "platform/gui/window.h"
#include "platform/mm/driver_callback.h"
#include "platform/ipc/ipc.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/mixer_values.h"
#include "vantor/testing/temp_root.h"

namespace {

LONG WaveLeft() { return vantor::testing::MixerValues(vantor::emu::kWaveVolume, 2)[0]; }
void SetWave(LONG value) { vantor::testing::SetMixerValues(vantor::emu::kWaveVolume, {value, value}); }

class ZumdexServerTest : public vantor::testing::TempRootTest {
 protected:
  ZumdexServerTest() : TempRootTest("zumdex-com") {}

  void SetUp() override {
    TempRootTest::SetUp();
    const auto run = vantor::testing::RunProgram(Program(), {"-RegServer"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // State 2 holds the wave volume 3000; the server saves volumes too.
    SetWave(3000);
    {
      vantor::mixer::CMixerModel model("Software\\Korvane\\Zumdex");
      model.MuteSelectOnly = 0;
      ASSERT_TRUE(model.SaveState(2, false));
    }
    SetWave(9000);
  }

  void TearDown() override {
    EndServers();
    TempRootTest::TearDown();
  }

  static std::string Program() { return vantor::testing::LibDir() + "/Zumdex"; }

  // Registers Zumproxy as its installer would: its own DllRegisterServer.
  static void RegisterProxy() {
    void* lib = dlopen((vantor::testing::LibDir() + "/Zumproxy.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }

  // The servers COM started for this test's machine, ended by their ids.
  void EndServers() {
    const std::string mark = "VANTOR_ROOT=" + Root();
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (dirent* e = readdir(proc)) {
      const long pid = std::atol(e->d_name);
      if (pid <= 0) continue;
      char exe[4096]{};
      const std::string base = std::string("/proc/") + e->d_name;
      if (readlink((base + "/exe").c_str(), exe, sizeof exe - 1) <= 0 || Program() != exe) continue;
      std::ifstream env(base + "/environ");
      std::string entry;
      bool mine = false;
      while (std::getline(env, entry, '\0')) mine |= entry == mark;
      if (mine) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(proc);
  }

  static std::optional<long> WaitHeld(long want) {
    std::optional<long> held;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // the bound only ends a hang
    while ((held = vantor::com::LocalObjectsHeld(stranger::kClsid)) != want && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return held;
  }
};

TEST_F(ZumdexServerTest, ClientsShareTheMixerAndItsStates) {
  RegisterProxy();
  HRESULT hr = S_OK;
  stranger::IVantorMixer* first = stranger::CreateMixer(&hr);
  ASSERT_NE(first, nullptr) << std::hex << hr;
  stranger::IVantorMixer* second = stranger::CreateMixer(&hr);
  ASSERT_NE(second, nullptr) << std::hex << hr;
  EXPECT_EQ(first->IsMixerReady(), S_OK);

  // A temporary state applied by one client is left by the other: one object.
  ASSERT_EQ(first->ApplyState(2), S_OK);
  EXPECT_EQ(WaveLeft(), 3000);
  ASSERT_EQ(second->RevertState(), S_OK);
  EXPECT_EQ(WaveLeft(), 9000);
  EXPECT_EQ(first->RevertState(), S_OK);  // no temporary level: nothing is restored
  EXPECT_EQ(WaveLeft(), 9000);

  // -3 applies state 2 for good: a revert does not undo it.
  ASSERT_EQ(second->ApplyState(-3), S_OK);
  EXPECT_EQ(WaveLeft(), 3000);
  EXPECT_EQ(first->RevertState(), S_OK);
  EXPECT_EQ(WaveLeft(), 3000);
  EXPECT_EQ(first->ApplyState(8), S_FALSE);
  EXPECT_EQ(first->ApplyState(-9), S_FALSE);

  // Hidden (started for a client): moving succeeds without showing it.
  EXPECT_EQ(first->MoveTo(40, 50), S_OK);
  EXPECT_EQ(first->SelectWaveDevice(0, 2), E_INVALIDARG);
  EXPECT_EQ(first->Hide(), S_OK);

  EXPECT_EQ(vantor::com::LocalObjectsHeld(stranger::kClsid), 2L);
  first->Release();
  second->Release();
  EXPECT_EQ(vantor::com::LocalObjectsHeld(stranger::kClsid), 0L);
}

std::vector<UINT> g_changes;
LRESULT CALLBACK WatcherProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == MM_MIXM_CONTROL_CHANGE) g_changes.push_back(static_cast<UINT>(lp));
  return DefWindowProcA(w, msg, wp, lp);
}

// Another program of the machine with the mixer open hears of the levels
// Zumdex changes: one machine, one mixer device.
TEST_F(ZumdexServerTest, OtherProgramsSeeAndHearTheLevelsZumdexSets) {
  RegisterProxy();
  WNDCLASSA wc{};
  wc.lpfnWndProc = WatcherProc;
  wc.lpszClassName = "ZumdexLevelWatcher";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND watcher = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  vantor::mm::SetWindowPoster(&PostMessageA);  // as a program with windows has it
  HMIXER mixer = nullptr;
  ASSERT_EQ(mixerOpen(&mixer, 0, reinterpret_cast<DWORD_PTR>(watcher), 0, CALLBACK_WINDOW), 0u);
  g_changes.clear();
  stranger::IVantorMixer* zumdex = stranger::CreateMixer();
  ASSERT_NE(zumdex, nullptr);
  ASSERT_EQ(zumdex->ApplyState(-3), S_OK);
  EXPECT_EQ(WaveLeft(), 3000);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // the bound only ends a hang
  MSG m;
  while (std::find(g_changes.begin(), g_changes.end(), vantor::emu::kWaveVolume) == g_changes.end() &&
         std::chrono::steady_clock::now() < until) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(std::find(g_changes.begin(), g_changes.end(), vantor::emu::kWaveVolume), g_changes.end());
  zumdex->Release();
  mixerClose(mixer);
  DestroyWindow(watcher);
  UnregisterClassA(wc.lpszClassName, nullptr);
}

TEST_F(ZumdexServerTest, KilledClientReleasesItsLock) {
  RegisterProxy();
  stranger::IVantorMixer* mine = stranger::CreateMixer();
  ASSERT_NE(mine, nullptr);
  const auto run = vantor::testing::RunProgram(vantor::testing::LibDir() + "/zumdex_stranger_client", {});
  EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.output;
  EXPECT_EQ(run.output, "ready 0\n");
  EXPECT_EQ(WaitHeld(1), 1L) << "the killed client's hold is gone, ours stays";
  mine->Release();
  EXPECT_EQ(WaitHeld(0), 0L);
}

TEST_F(ZumdexServerTest, WithoutZumproxyTheClassCannotBeReached) {
  HRESULT hr = S_OK;
  EXPECT_EQ(stranger::CreateMixer(&hr), nullptr);
  EXPECT_EQ(hr, E_NOINTERFACE);
}

TEST_F(ZumdexServerTest, PeerOfAnotherUserIsRefused) {
  RegisterProxy();
  stranger::IVantorMixer* mixer = stranger::CreateMixer();
  ASSERT_NE(mixer, nullptr);
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(::getuid()) + 1);
  const HRESULT refused = mixer->ApplyState(2);
  vantor::ipc::testing::SetTrustedUid(static_cast<long>(::getuid()));
  EXPECT_TRUE(refused == RPC_E_DISCONNECTED || refused == RPC_S_SERVER_UNAVAILABLE_HR) << std::hex << refused;
  EXPECT_EQ(WaveLeft(), 9000) << "the refused call changed nothing";
  mixer->Release();
}

}  // namespace
