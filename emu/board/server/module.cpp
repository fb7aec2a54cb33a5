// The board driver server's module: the driver, the file reader and the
// resource owner classes, the class table and the server's exports.
#include <atomic>
#include <new>

#include "emu/board/server/disk_turns.h"
#include "emu/board/server/com_support.h"

namespace vantor::emu::server {
namespace {

// ---- VntResourceOwner --------------------------------------------------------

class ResourceOwner final : public IVntResourceCallBack, Object<ResourceOwner> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntResourceCallBack, vantor::com::InterfaceOf<ResourceOwner, IVntResourceCallBack>}, {nullptr, nullptr}};
  VANTOR_UNKNOWN(ResourceOwner, kTable)
  STDMETHODIMP ResourcesRequested(LONG) override { return S_OK; }
  STDMETHODIMP ResourcesFreed(LONG) override { return S_OK; }
};

// ---- VntFileReader --------------------------------------------------------------

// Disk turns shared by every reader of the machine (disk_turns.h).
class FileReader final : public IVntFileReader, Object<FileReader> {
 public:
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntFileReader, vantor::com::InterfaceOf<FileReader, IVntFileReader>}, {nullptr, nullptr}};
  VANTOR_UNKNOWN(FileReader, kTable)
  ~FileReader() override { server::ReturnDiskTurn(id_, -1); }

  // With take 1 this asks for a turn, with 0 it gives one back. S_OK does not mean the turn was
  // granted: the caller has to look at granted, which may be null and is always 1 after giving
  // back.
  STDMETHODIMP ReadTurn(LONG weight, LONG take, LONG* granted) override {
    // Bad arguments are refused before any turn is touched, and granted is then left unwritten.
    if (weight < 1 || weight > server::kDiskCapacity || (take != 0 && take != 1)) return E_INVALIDARG;
    LONG answer = 1;
    if (take)
      answer = server::TakeDiskTurn(id_, weight);
    else
      server::ReturnDiskTurn(id_, weight);
    if (granted) *granted = answer;
    return S_OK;
  }

 private:
  // The counter is atomic, so readers created on different threads get different ids. The first id
  // is 1, because the increment comes before the return.
  static std::uint64_t NextId() {
    static std::atomic<std::uint64_t> ids{0};
    return ++ids;
  }
  const std::uint64_t id_ = NextId();
};

// ---- driver -------------------------------------------------------------------------

class Driver final : public vantor::com::DispatchWithoutTypeInfo<IVntDriver>, Object<Driver> {
 public:
  // IDispatch is answered through the IVntDriver interface, so both ids lead to the same interface
  // of the object.
  static constexpr vantor::com::QITableEntry kTable[] = {
      {&IID_IVntDriver, vantor::com::InterfaceOf<Driver, IVntDriver>},
      {&IID_IDispatch, vantor::com::InterfaceOf<Driver, IVntDriver>},
      {nullptr, nullptr}};
  VANTOR_UNKNOWN(Driver, kTable)

  STDMETHODIMP get_Version(LONG* version) override { return Out(version, VDC_INTERFACE_VERSION); }
  STDMETHODIMP get_Status(VntStatusType* status) override {
    // A missing board is reported ahead of one that has not been started.
    return Out(status, !Board::Present() ? VDE_NOBOARD : Board::Started() ? VDE_OK : VDE_NOTINITIALIZED);
  }
  STDMETHODIMP get_Description(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = vantor::com::BstrFromUtf8("Vantor board driver (emulated)");
    // A failed allocation shows up as a null string and is turned into an error code here.
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get_BoardCount(LONG* count) override { return Out(count, Board::Present() ? 1 : 0); }
  // The result is set to null before the index is checked, so a refused call never leaves a stale
  // pointer with the caller. Index 0 is the only valid one, in keeping with get_BoardCount.
  STDMETHODIMP GetBoard(LONG index, IVntBoard** board) override {
    if (!board) return E_POINTER;
    *board = nullptr;
    if (index != 0 || !Board::Present()) return E_INVALIDARG;
    {
      // The inner braces release the model's mutex before NewBoardObject is called.
      std::lock_guard lk(Model().mu);
      Model().EnsureClockLocked();  // board time runs from the board's first use
    }
    return NewBoardObject(board);
  }
};

// ---- module -------------------------------------------------------------------------

template <class T>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused before the board is brought up, so such a call has no side effect
  // beyond clearing the result.
  if (outer) return CLASS_E_NOAGGREGATION;
  BoardServer::Instance();  // the board (and its recorder) comes up with its first object
  // The nothrow form returns null when memory runs out, which becomes an HRESULT; an exception
  // must not cross the COM boundary.
  T* object = new (std::nothrow) T;
  if (!object) return E_OUTOFMEMORY;
  // This temporary reference keeps the object alive during QueryInterface. On success the caller
  // holds the reference QueryInterface added; on failure the Release below gives up the one taken
  // here.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

vantor::com::ComModule gModule;
// Class lookup, registration and unregistration all read this one table, so a class added here
// takes part in all three.
const vantor::com::ClassEntry gClasses[] = {
    {&CLSID_VntDriver, "VntDriver Class", "VntBoardSrv.VntDriver.1", "VntBoardSrv.VntDriver", "Both", &Create<Driver>,
     false, &LIBID_VNTBOARDSRVLib, false},
    {&CLSID_VntFileReader, "VntFileReader Class", "VntBoardSrv.VntFileReader.1", "VntBoardSrv.VntFileReader", "Both",
     &Create<FileReader>, false, &LIBID_VNTBOARDSRVLib, false},
    {&CLSID_VntResourceOwner, "VntResourceOwner Class", "VntBoardSrv.VntResourceOwner.1",
     "VntBoardSrv.VntResourceOwner", "Both", &Create<ResourceOwner>, false, &LIBID_VNTBOARDSRVLib, false},
};

}  // namespace
}  // namespace vantor::emu::server

// C linkage keeps the exported names unmangled, so that a loader can find them by name, and
// default visibility exports them even in a build that hides symbols.
#define VANTOR_EXPORT extern "C" __attribute__((visibility("default")))

// The module and table sit in an unnamed namespace, so these exports must stay in the same source
// file to reach them.
VANTOR_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return vantor::emu::server::gModule.GetClassObject(vantor::emu::server::gClasses, clsid, riid, ppv);
}
// The board lives as long as the process: the server is never unloaded.
VANTOR_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
VANTOR_EXPORT HRESULT DllRegisterServer() { return vantor::emu::server::gModule.RegisterServer(vantor::emu::server::gClasses); }
VANTOR_EXPORT HRESULT DllUnregisterServer() { return vantor::emu::server::gModule.UnregisterServer(vantor::emu::server::gClasses); }

