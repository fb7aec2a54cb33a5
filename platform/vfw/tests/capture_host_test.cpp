// The capture-driver host with the test capture driver: channels, streaming
// with function and event callbacks, and refusals.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vfw/capture.h"
#include "platform/win/registry/registry.h"
#include "platform/win/handle.h"
#include "platform/win/sync.h"
#include "vantor/testing/temp_root.h"

namespace {

class VfwCaptureHost : public vantor::testing::TempRootTest {
 protected:
  VfwCaptureHost() : TempRootTest("vantor-vfw") {}
  void SetUp() override {
    TempRootTest::SetUp();
    char resolved[PATH_MAX];
    // Resolving the path checks that the library exists and makes the path absolute; ModuleForPath
    // turns down one that does not start with '/'.
    ASSERT_NE(::realpath((vantor::testing::LibDir(".") + "/vantor_test_capture.so").c_str(), resolved), nullptr);
    path_ = resolved;
  }
  std::string path_;
};

struct Received {
  // Guards the three lists, because callbacks may arrive on another thread while the test polls
  // them.
  std::mutex lock;
  std::vector<UINT> messages;
  std::vector<VIDEOHDR*> done;
  std::vector<HDRVR> devices;
};

void OnVideo(HDRVR device, UINT msg, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR) {
  // The user value is the address of the test's Received object, so that object has to outlive the
  // stream. The first parameter is read as a header for MM_DRVM_DATA alone.
  auto* r = reinterpret_cast<Received*>(user);
  std::lock_guard lock(r->lock);
  r->messages.push_back(msg);
  r->devices.push_back(device);
  if (msg == MM_DRVM_DATA) r->done.push_back(reinterpret_cast<VIDEOHDR*>(p1));
}

TEST_F(VfwCaptureHost, StreamsFramesIntoQueuedBuffersWithCallbacks) {
  HVIDEO in = nullptr, ext = nullptr, second = nullptr;
  ASSERT_EQ(videoOpenDriver(path_.c_str(), VIDEO_IN, &in), DV_ERR_OK);
  ASSERT_EQ(videoOpenDriver(path_.c_str(), VIDEO_EXTERNALIN, &ext), DV_ERR_OK);
  // The input channel is already taken, and a refused open must leave the handle null.
  EXPECT_EQ(videoOpenDriver(path_.c_str(), VIDEO_IN, &second), DV_ERR_ALLOCATED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(videoOpenDriver(path_.c_str(), VIDEO_EXTERNALOUT, &second), DV_ERR_ALLOCATED);

  DWORD version = 0;
  EXPECT_EQ(videoGetDriverAPIVersion(in, &version), DV_ERR_OK);
  EXPECT_EQ(version, VIDEOAPIVERSION);
  CHANNEL_CAPS caps{};
  EXPECT_EQ(videoGetChannelCaps(in, &caps, sizeof caps), DV_ERR_OK);
  EXPECT_EQ(caps.dwSrcRectXMod, 4u);

  Received r;
  // The period is in microseconds: 40000 for each frame is 25 frames a second.
  ASSERT_EQ(videoStreamInit(in, 40000, reinterpret_cast<DWORD_PTR>(&OnVideo), reinterpret_cast<DWORD_PTR>(&r),
                            CALLBACK_FUNCTION),
            DV_ERR_OK);
  std::vector<std::vector<BYTE>> data(3, std::vector<BYTE>(64));
  // Sized once and not resized afterwards: the driver holds the addresses of queued headers, and
  // the checks below compare those addresses.
  std::vector<VIDEOHDR> hdrs(3);
  VIDEOHDR unprepared{};
  unprepared.lpData = data[0].data();
  unprepared.dwBufferLength = 64;
  // This header skipped videoStreamPrepareHeader, so the queue must not take it.
  EXPECT_EQ(videoStreamAddBuffer(in, &unprepared, sizeof unprepared), DV_ERR_UNPREPARED);
  for (int i = 0; i < 3; ++i) {
    hdrs[i] = VIDEOHDR{};
    hdrs[i].lpData = data[i].data();
    hdrs[i].dwBufferLength = 64;
    ASSERT_EQ(videoStreamPrepareHeader(in, &hdrs[i], sizeof(VIDEOHDR)), DV_ERR_OK);
    EXPECT_TRUE(hdrs[i].dwFlags & VHDR_PREPARED);
    ASSERT_EQ(videoStreamAddBuffer(in, &hdrs[i], sizeof(VIDEOHDR)), DV_ERR_OK);
  }
  // A header still in the queue belongs to the driver and cannot be released yet.
  EXPECT_EQ(videoStreamUnprepareHeader(in, &hdrs[0], sizeof(VIDEOHDR)), DV_ERR_STILLPLAYING);
  ASSERT_EQ(videoStreamStart(in), DV_ERR_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // the bound only ends a hang
  for (;;) {
    {
      // The inner block gives up the lock before the sleep; holding it would keep OnVideo from
      // recording the buffers being waited for.
      std::lock_guard lock(r.lock);
      if (r.done.size() >= 3) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(videoClose(in), DV_ERR_STILLPLAYING) << "the driver refuses while a stream is open";
  ASSERT_EQ(videoStreamStop(in), DV_ERR_OK);
  ASSERT_EQ(videoStreamReset(in), DV_ERR_OK);
  DWORD err = 99, skipped = 99;
  EXPECT_EQ(videoStreamGetError(in, &err, &skipped), DV_ERR_OK);
  ASSERT_EQ(videoStreamFini(in), DV_ERR_OK);

  {
    std::lock_guard lock(r.lock);
    // One open, three data messages and one close make five; the lower bound leaves room for other
    // messages, while the finished buffers must number exactly three.
    ASSERT_GE(r.messages.size(), 5u);
    EXPECT_EQ(r.messages.front(), MM_DRVM_OPEN);
    EXPECT_EQ(r.messages.back(), MM_DRVM_CLOSE);
    ASSERT_EQ(r.done.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.done[i], &hdrs[i]) << "buffers come back in queue order";
      EXPECT_TRUE(hdrs[i].dwFlags & VHDR_DONE);
      EXPECT_FALSE(hdrs[i].dwFlags & VHDR_INQUEUE);
      EXPECT_EQ(hdrs[i].dwBytesUsed, 64u);
      // Equal first and last bytes fit a frame filled with a single value, and the next frame's
      // value is one higher. The cast to BYTE lets that step wrap from 255 to 0.
      EXPECT_EQ(data[i][0], data[i][63]);
    }
    EXPECT_EQ(data[1][0], static_cast<BYTE>(data[0][0] + 1));
    for (HDRVR d : r.devices) EXPECT_EQ(d, reinterpret_cast<HDRVR>(in)) << "callbacks name the channel";
  }
  for (auto& h : hdrs) EXPECT_EQ(videoStreamUnprepareHeader(in, &h, sizeof h), DV_ERR_OK);

  EXPECT_EQ(videoClose(in), DV_ERR_OK);
  EXPECT_EQ(videoClose(ext), DV_ERR_OK);
  EXPECT_EQ(videoClose(in), DV_ERR_INVALHANDLE);
  EXPECT_EQ(videoStreamStart(in), DV_ERR_INVALHANDLE);

  // RTLD_NOLOAD finds the library only if it is already in the process, which shows that the host
  // kept it loaded after the last close.
  void* h = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto log = reinterpret_cast<const char* (*)()>(::dlsym(h, "TestCaptureLog"));
  // Matches just the end, since earlier tests in the same process may have logged before it. Two
  // channels share one load, and the refused opens leave no entry.
  EXPECT_TRUE(std::string(log()).ends_with("load enable open open close close disable free ")) << log();
  ::dlclose(h);
}

TEST_F(VfwCaptureHost, EventCallbackAndSkippedFrames) {
  HVIDEO in = nullptr;
  ASSERT_EQ(videoOpenDriver(path_.c_str(), VIDEO_IN, &in), DV_ERR_OK);
  // An auto-reset event, initially unsignalled: each successful wait uses up the signal, so the
  // wait after the start needs a fresh one.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(videoStreamInit(in, 40000, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), DV_ERR_OK);
  ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0) << "open is signalled";
  ASSERT_EQ(videoStreamStart(in), DV_ERR_OK);
  // No buffers queued: every due frame is skipped and signalled.
  ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  ASSERT_EQ(videoStreamStop(in), DV_ERR_OK);
  DWORD err = 0, skipped = 0;
  ASSERT_EQ(videoStreamGetError(in, &err, &skipped), DV_ERR_OK);
  EXPECT_EQ(err, DV_ERR_NO_BUFFERS);
  EXPECT_GE(skipped, 1u);
  // Reading the error also clears it; with the stream stopped, no new skips can arrive between the
  // two reads.
  ASSERT_EQ(videoStreamGetError(in, &err, &skipped), DV_ERR_OK);
  EXPECT_EQ(err, DV_ERR_OK);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(videoStreamFini(in), DV_ERR_OK);
  EXPECT_EQ(videoClose(in), DV_ERR_OK);
  CloseHandle(event);
}

TEST_F(VfwCaptureHost, DevicesFoundThroughTheRegistry) {
  HVIDEO h = nullptr;
  // No driver is registered yet, so index 0 names no device; the "msvideo" value written below
  // supplies it.
  EXPECT_EQ(videoOpen(&h, 0, VIDEO_IN), DV_ERR_BADDEVICEID);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "msvideo", 0, REG_SZ, reinterpret_cast<const BYTE*>(path_.c_str()),
                           static_cast<DWORD>(path_.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(videoOpen(&h, 0, VIDEO_IN), DV_ERR_OK);
  EXPECT_EQ(videoClose(h), DV_ERR_OK);
  // A device node is no regular file, so it is refused before any attempt to load it.
  EXPECT_EQ(videoOpenDriver("/dev/null", VIDEO_IN, &h), DV_ERR_BADINSTALL);
}

}  // namespace
