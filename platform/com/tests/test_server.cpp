// A small in-process COM server for the tests: one creatable class with two
// interfaces, and one class that is registered but has no factory.
#include "platform/com/bstr.h"
#include "platform/com/server.h"
#include "test_server.h"

namespace {

// The one module object behind the exported functions: each Counter locks it, and DllCanUnloadNow
// asks it.
vantor::com::ComModule gModule;

class Counter final : public ITestCounter, public ITestName {
 public:
  explicit Counter(vantor::com::ComModule& m) : lock_(m) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    static const vantor::com::QITableEntry table[] = {
        {&IID_ITestCounter, vantor::com::InterfaceOf<Counter, ITestCounter>},
        {&IID_ITestName, vantor::com::InterfaceOf<Counter, ITestName>},
        {nullptr, nullptr}};
    return vantor::com::QITableQuery(this, table, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Add(LONG delta) override {
    value_ += delta;
    return S_OK;
  }
  STDMETHODIMP Get(LONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  STDMETHODIMP Name(char16_t** name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"counter");
    // The source text is not null, so a null result can only mean that memory ran out.
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  vantor::com::RefCount refs_;
  // Held from construction to deletion, so DllCanUnloadNow answers S_FALSE while any Counter
  // lives.
  vantor::com::ModuleLock lock_;
  LONG value_ = 0;
};

// Passes outer on, so that a request for aggregation is refused instead of being silently ignored.
HRESULT CreateCounter(IUnknown* outer, REFIID riid, void** ppv) {
  return vantor::com::CreateObject<Counter>(gModule, outer, riid, ppv);
}

// TestHidden has no creation function: it gets its registry keys, but asking for its factory gives
// CLASS_E_CLASSNOTAVAILABLE. It also has no version-independent name.
const vantor::com::ClassEntry gClasses[] = {
    {&CLSID_TestCounter, "TestCounter Class", "VantorTest.Counter.1", "VantorTest.Counter", "Free", &CreateCounter},
    {&CLSID_TestHidden, "TestHidden Class", "VantorTest.Hidden.1", nullptr, "Both", nullptr},
};

constexpr GUID kLibId = vantor::com::MakeGUID("{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B20}");
const vantor::com::TypeLibEntry gLib{&kLibId, "1.0", "VantorTest 1.0 Type Library"};
const vantor::com::InterfaceEntry gInterfaces[] = {{&IID_ITestCounter, "ITestCounter"}, {&IID_ITestName, "ITestName"}};

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))
EXPORT HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** p) { return gModule.GetClassObject(gClasses, c, i, p); }
EXPORT HRESULT DllCanUnloadNow() { return gModule.CanUnloadNow(); }
EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = gModule.RegisterServer(gClasses);
  // The type library is registered only once the classes are.
  return SUCCEEDED(hr) ? gModule.RegisterTypeLibrary(gLib, gInterfaces) : hr;
}
EXPORT HRESULT DllUnregisterServer() {
  // Both removals run even if the first fails, so as little as possible stays behind; the first
  // failure is the one reported.
  HRESULT hr = gModule.UnregisterServer(gClasses);
  HRESULT hr2 = gModule.UnregisterTypeLibrary(gLib, gInterfaces);
  return FAILED(hr) ? hr : hr2;
}
