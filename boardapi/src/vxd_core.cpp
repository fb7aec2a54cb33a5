// VntInter's device access: the main and second handles, the senders, the
// attach handshake with the board console program.
#include "boardapi/src/vxd_core.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "boardapi/VntInter.h"
#include "boardapi/src/launch.h"
#include "platform/win/device.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"
#include "platform/win/sync.h"
#include "platform/win/system.h"

namespace vntinter {

namespace {

// Handles are read by every thread that sends and changed by open/close.
std::atomic<HANDLE> hVxD{nullptr};
// May stay null while hVxD is open: OpenDevice accepts a failed second open, and sends on
// Channel::Second then fail with ERROR_DEVICE_NOT_CONNECTED.
std::atomic<HANDLE> hVxD2{nullptr};
std::atomic<bool> dll_ready{false};

// Handshake phase: 0 pending, 1 running, 2 done.
std::atomic<int> g_phase{0};
std::mutex g_phaseLock;
std::condition_variable g_phaseDone;
// Marks the thread inside RunHandshake. Its own calls to the exports come back to EnsureHandshake,
// where phase 1 would otherwise make it wait for itself.
thread_local bool t_inHandshake = false;

std::mutex g_seamLock;
Launcher g_launcher;
Sleeper g_sleeper;

constexpr int kReadyChecks = 20;
constexpr DWORD kReadyCheckPause = 1000;

bool IsOpen(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A failed version query counts as not being of the family, so OpenOne then takes the "vantor"
// name with GENERIC_READ.
bool IsWindows95Family() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

HANDLE OpenOne() {
  if (IsWindows95Family())
    return CreateFileA("\\\\.\\vantor.vxd", 0, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return CreateFileA("\\\\.\\vantor", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool Launch(const std::string& program, const std::vector<std::string>& argv) {
  Launcher l;
  {
    // Copied under the lock and called outside it, so a launcher may take its time or replace the
    // seams without a deadlock.
    std::lock_guard lk(g_seamLock);
    l = g_launcher;
  }
  return l ? l(program, argv) : StartDetached(program, argv);
}

void Pause(DWORD ms) {
  Sleeper s;
  {
    std::lock_guard lk(g_seamLock);
    s = g_sleeper;
  }
  if (s)
    s(ms);
  else
    Sleep(ms);
}

// The attach steps: open, version, ready bit, status, console program, and up
// to twenty checks of the ready bit a second apart.
void RunHandshake() {
  dll_ready = false;
  if (!open_vxd()) return;
  if (vdc_get_version() != VDC_INTERFACE_VERSION) return;
  if (static_cast<DWORD>(vdc_get_user_bits()) & VDC_USER_BIT_READY) {
    dll_ready = true;
    return;
  }
  if (vdc_get_status() != 0) return;
  if (!Launch(ConsoleProgramPath(), {"VNTCON.EXE", "/HIDE"})) return;
  // Each check comes before its pause: a bit raised during the 19th pause is seen by the 20th
  // check, while a bit that stays clear costs all twenty pauses, about twenty seconds.
  for (int check = 0; check < kReadyChecks; ++check) {
    if (static_cast<DWORD>(vdc_get_user_bits()) & VDC_USER_BIT_READY) {
      dll_ready = true;
      return;
    }
    Pause(kReadyCheckPause);
  }
}

}  // namespace

void SetLauncher(Launcher launcher) {
  std::lock_guard lk(g_seamLock);
  g_launcher = std::move(launcher);
}

void SetSleeper(Sleeper sleeper) {
  std::lock_guard lk(g_seamLock);
  g_sleeper = std::move(sleeper);
}

void ProcessAttach() {
  std::lock_guard lk(g_phaseLock);
  dll_ready = false;
  g_phase = 0;
}

void ProcessDetach() {
  CloseDevice();
  std::lock_guard lk(g_phaseLock);
  dll_ready = false;
  g_phase = 0;
}

void EnsureHandshake() {
  if (t_inHandshake || g_phase.load(std::memory_order_acquire) == 2) return;
  std::unique_lock lk(g_phaseLock);
  if (g_phase == 1) {
    g_phaseDone.wait(lk, [] { return g_phase != 1; });
    return;
  }
  if (g_phase == 2) return;
  g_phase = 1;
  // Phase 1 keeps other callers waiting, so the lock need not be held through the launch and the
  // pauses.
  lk.unlock();
  t_inHandshake = true;
  RunHandshake();
  t_inHandshake = false;
  lk.lock();
  // Set after a failed handshake as well: it is not tried again until an attach or detach puts the
  // phase back to 0. The release pairs with the acquire load at the top.
  g_phase.store(2, std::memory_order_release);
  g_phaseDone.notify_all();
}

bool Ready() { return dll_ready; }

std::string ConsoleProgramPath() {
  Dl_info info{};
  std::string folder;
  // Looks up the file that holds this very function: /opt/board/libx.so gives /opt/board.
  if (dladdr(reinterpret_cast<void*>(&ConsoleProgramPath), &info) && info.dli_fname) {
    folder = info.dli_fname;
    const auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  }
  // Linked into a program rather than loaded, the code's file is the program.
  if (folder.empty() || folder[0] != '/') folder = vantor::win::ExecutableFolder();
  // Only an absolute folder is trusted: never a search or the current folder.
  if (folder.empty() || folder[0] != '/') return {};
  return folder + "/VNTCON";
}

LONG OpenDevice() {
  if (IsOpen(hVxD)) return 1;
  HANDLE first = OpenOne();
  HANDLE second = OpenOne();
  if (!IsOpen(first)) {
    if (IsOpen(second)) CloseHandle(second);
    return 0;
  }
  // Stored before hVxD, so a thread that sees the main handle open finds the second already
  // settled.
  hVxD2 = IsOpen(second) ? second : nullptr;
  hVxD = first;
  return 1;
}

LONG CloseDevice() {
  // The exchange hands the handle to one caller, so two closes at once cannot both close it; the
  // later one gets 0.
  HANDLE main = hVxD.exchange(nullptr);
  if (!IsOpen(main)) return 0;
  HANDLE second = hVxD2.exchange(nullptr);
  // The second handle's result replaces this one when both were open.
  BOOL last = CloseHandle(main);
  if (IsOpen(second)) last = CloseHandle(second);
  return last;
}

bool SendBytes(Channel channel, const void* record, LONG length) {
  HANDLE h = channel == Channel::Main ? hVxD.load() : hVxD2.load();
  if (!IsOpen(h)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  // Tested after the handle, so with the device closed a bad record still reports
  // ERROR_DEVICE_NOT_CONNECTED.
  if (record == nullptr || length <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD scratch = 0;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, IOCTL_VXD_REQUEST, const_cast<void*>(record), static_cast<DWORD>(length),
                                  &scratch, sizeof scratch, &returned, nullptr);
  // Replaces whatever error the call left, so callers see one code for every refusal.
  SetLastError(ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE);
  return ok != FALSE;
}

bool Send(Channel channel, const vxd_word* words, std::size_t count) {
  return SendBytes(channel, words, static_cast<LONG>(count * sizeof(vxd_word)));
}

}  // namespace vntinter
