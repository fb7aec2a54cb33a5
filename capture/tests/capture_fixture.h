// A fresh machine root with the driver's size list, a powered-on board whose
// shot clock the test steps, and the driver loaded with its state at load.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/driver/channels.h"
#include "capture/driver/config.h"
#include "capture/grab/grab_library.h"
#include "emu/board/board.h"
#include "emu/board/capture.h"
#include "platform/gui/headless.h"
#include "vantor/testing/temp_root.h"

namespace vantor::capture::testing {

inline std::string SourceFile(const std::string& relative) {
  const char* src = std::getenv("VANTOR_SOURCE_DIR");
  return std::string(src ? src : ".") + "/" + relative;
}

class CaptureFixture : public vantor::testing::TempRootTest {
 protected:
  CaptureFixture() : TempRootTest("vantor-capture") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    unsetenv("VANTOR_BOARD");
    std::filesystem::create_directories(Root() + "/system");
    std::filesystem::copy_file(SourceFile("capture/vntdgrab.res"), Root() + "/system/vntdgrab.res");
    board().Reset();
    board().SetManualClock(true);
    grabber().Reset();
    grabber().SetManualClock(true);
    ResetDriverState();
    vantor::gui::ClearMessageBoxLog();
    DriverMessage(0, nullptr, DRV_LOAD, 0, 0);
    DriverMessage(0, nullptr, DRV_ENABLE, 0, 0);
  }

  void TearDown() override {
    for (CHANNEL* c : open_) DriverMessage(reinterpret_cast<DWORD_PTR>(c), nullptr, DRV_CLOSE, 0, 0);
    open_.clear();
    DriverMessage(0, nullptr, DRV_DISABLE, 0, 0);
    DriverMessage(0, nullptr, DRV_FREE, 0, 0);
    ResetDriverState();
    SetTunerActions({}, {});
    board().Reset();
    grabber().Reset();
    TempRootTest::TearDown();
  }

  static vantor::emu::Board& board() { return vantor::emu::Board::Instance(); }
  static vantor::emu::BoardCapture& grabber() { return vantor::emu::BoardCapture::Instance(); }

  // Opens a channel of the given type; null with the driver's error in `error`.
  CHANNEL* Open(DWORD type, DWORD* error = nullptr) {
    VIDEO_OPEN_PARMS p{};
    p.dwSize = sizeof p;
    p.fccType = FOURCC_VCAP;
    p.dwVersion = VIDEOAPIVERSION;
    p.dwFlags = type;
    p.dwError = 0xDEAD;
    auto* c = reinterpret_cast<CHANNEL*>(DriverMessage(0, nullptr, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&p)));
    if (error) *error = p.dwError;
    if (c) open_.push_back(c);
    return c;
  }
  // Closes through DRV_CLOSE; the driver's answer (1 closed, 0 refused).
  LRESULT Close(CHANNEL* c) {
    const LRESULT r = DriverMessage(reinterpret_cast<DWORD_PTR>(c), nullptr, DRV_CLOSE, 0, 0);
    if (r == 1) std::erase(open_, c);
    return r;
  }
  DWORD Message(CHANNEL* c, UINT msg, LPARAM p1 = 0, LPARAM p2 = 0) {
    return static_cast<DWORD>(DriverMessage(reinterpret_cast<DWORD_PTR>(c), nullptr, msg, p1, p2));
  }
  DWORD Configure(CHANNEL* c, UINT msg, DWORD flags, void* data, DWORD size, DWORD* ret = nullptr) {
    VIDEOCONFIGPARMS p{ret, data, size, nullptr, 0};
    return Message(c, msg, static_cast<LPARAM>(flags), reinterpret_cast<LPARAM>(&p));
  }

  // Group-8 requests in the log, as {code, words after it}.
  std::vector<std::vector<LONG>> GrabRequests() const {
    std::vector<std::vector<LONG>> out;
    for (const auto& r : board().Log())
      if (!r.words.empty() && r.words[0] == VXD_GRAB) {
        std::vector<LONG> w;
        for (std::size_t i = 1; i < r.words.size(); ++i) w.push_back(vxd_word_value(r.words[i]));
        out.push_back(w);
      }
    return out;
  }
  // Codes of every request in the log as "group.code" ("2" and "3" alone).
  std::vector<std::string> RequestCodes() const {
    std::vector<std::string> out;
    for (const auto& r : board().Log()) {
      if (r.words.empty()) continue;
      const vxd_word g = r.words[0];
      out.push_back(vxd_group_has_code(g) && r.words.size() > 1 ? std::to_string(g) + "." + std::to_string(r.words[1])
                                                                 : std::to_string(g));
    }
    return out;
  }

  // Waits (bounded) until `done` holds.
  template <class F>
  static bool WaitFor(F done, int ms = 60000) {  // the bound only ends a hang on a slow machine
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<CHANNEL*> open_;
};

}  // namespace vantor::capture::testing
