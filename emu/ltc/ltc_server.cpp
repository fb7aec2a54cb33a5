// The emulated LTC timecode server: an in-process COM server whose one class
// answers IVntLTCSvr from the test-driven time source.
#include <mutex>
#include <string>

#include "emu/ltc/include/VntLTCServer.h"
#include "emu/ltc/ltc_source.h"
#include "platform/com/server.h"
#include "platform/win/module.h"
#include "platform/win/time.h"

#define LTC_EXPORT extern "C" __attribute__((visibility("default")))

namespace vantor::emu::ltc {
namespace {

enum class Mode { Clock, Fixed, NoSignal };

// The one state shared by every LtcServer object and the control functions further down; lock
// guards the other fields. The mutex is not recursive, so code that holds it must not call Read or
// another function that locks it. A device of -1 means stopped.
struct Source {
  std::mutex lock;
  Mode mode = Mode::Clock;
  Reading fixed;
  std::int32_t device = -1;
  std::int32_t level = 50;
};

Source& TheSource() {
  static Source s;
  return s;
}

Reading Read() {
  Source& s = TheSource();
  std::lock_guard lk(s.lock);
  // Being stopped outranks the mode: even a fixed reading is not given out until StartDevice has
  // been called.
  if (s.device < 0 || s.mode == Mode::NoSignal) return {};
  if (s.mode == Mode::Fixed) return s.fixed;
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // 40 ms a frame is 25 frames a second, so 999 ms gives frame 24.
  Reading r{t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 40, GetTickCount()};
  // GetTickCount wraps to 0 about every 49.7 days, and a stamp of 0 would tell clients that there
  // is no valid reading.
  if (r.stamp == 0) r.stamp = 1;
  return r;
}

vantor::com::ComModule gModule;

// Serves IVntLTCSvr from the shared source. The object holds no timecode state of its own, so a
// device started or stopped through one object is started or stopped for all.
class LtcServer final : public vantor::com::DispatchWithoutTypeInfo<IVntLTCSvr> {
 public:
  explicit LtcServer(vantor::com::ComModule& m) : lock_(m) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVntLTCSvr) {
      *ppv = static_cast<IVntLTCSvr*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in n because refs_ is gone after the delete.
    const ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP GetTime(LONG* h, LONG* m, LONG* s, LONG* f, LONG* stamp) override {
    if (!h || !m || !s || !f || !stamp) return E_POINTER;
    // S_OK also comes back when stopped or without a signal; the stamp, not the result code, tells
    // a client whether the time counts.
    const Reading r = Read();
    *h = r.hours;
    *m = r.minutes;
    *s = r.seconds;
    *f = r.frames;
    *stamp = static_cast<LONG>(r.stamp);
    return S_OK;
  }
  STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
  STDMETHODIMP StartDevice(LONG device) override {
    // Only the sign is checked; the number is otherwise just stored, for GetStatus and Device to
    // report.
    if (device < 0) return E_INVALIDARG;
    std::lock_guard lk(TheSource().lock);
    TheSource().device = device;
    return S_OK;
  }
  STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override {
    std::lock_guard lk(TheSource().lock);
    TheSource().device = -1;
    return S_OK;
  }
  STDMETHODIMP GetStatus(BSTR* text) override {
    if (!text) return E_POINTER;
    std::string status;
    {
      // The lock covers only the reading of the source and is released before the BSTR is made.
      Source& src = TheSource();
      std::lock_guard lk(src.lock);
      if (src.device < 0)
        status = "Stopped";
      else if (src.mode == Mode::NoSignal)
        status = "Device " + std::to_string(src.device) + ": no LTC";
      else
        status = "Device " + std::to_string(src.device) + ": LTC locked";
    }
    *text = vantor::com::BstrFromUtf8(status);
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
  STDMETHODIMP SetLevel(LONG percent) override {
    if (percent < 0 || percent > 100) return E_INVALIDARG;
    std::lock_guard lk(TheSource().lock);
    // Kept for Level() to report; Read takes no account of it.
    TheSource().level = percent;
    return S_OK;
  }

 private:
  vantor::com::ModuleLock lock_;
  vantor::com::RefCount refs_;
};

HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  return vantor::com::CreateObject<LtcServer>(gModule, outer, riid, ppv);
}

const vantor::com::ClassEntry gClasses[] = {
    {&CLSID_VntLTCServer, "VntLTCServer Class", "VntLTCServer.VntLTCSvr.1", "VntLTCServer.VntLTCSvr", "Both",
     &Create, false, &LIBID_VNTLTCSERVERLib, true},
};

BOOL LtcDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gModule.SetInstance(module);
  return TRUE;
}

}  // namespace

void UseLocalClock() {
  std::lock_guard lk(TheSource().lock);
  TheSource().mode = Mode::Clock;
}
void SetReading(const Reading& reading) {
  // Mode and reading change under one lock, so Read cannot see Fixed with an earlier reading.
  std::lock_guard lk(TheSource().lock);
  TheSource().mode = Mode::Fixed;
  TheSource().fixed = reading;
}
void SetNoSignal() {
  std::lock_guard lk(TheSource().lock);
  TheSource().mode = Mode::NoSignal;
}
std::int32_t Device() {
  std::lock_guard lk(TheSource().lock);
  return TheSource().device;
}
std::int32_t Level() {
  std::lock_guard lk(TheSource().lock);
  return TheSource().level;
}

}  // namespace vantor::emu::ltc

VANTOR_DLL_MAIN(vantor::emu::ltc::LtcDllMain)

LTC_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // The same table serves creation, registration and removal, so a class added to gClasses needs
  // no change in these exports.
  return vantor::emu::ltc::gModule.GetClassObject(vantor::emu::ltc::gClasses, clsid, riid, ppv);
}
LTC_EXPORT HRESULT DllCanUnloadNow() { return vantor::emu::ltc::gModule.CanUnloadNow(); }
LTC_EXPORT HRESULT DllRegisterServer() { return vantor::emu::ltc::gModule.RegisterServer(vantor::emu::ltc::gClasses); }
LTC_EXPORT HRESULT DllUnregisterServer() {
  return vantor::emu::ltc::gModule.UnregisterServer(vantor::emu::ltc::gClasses);
}
