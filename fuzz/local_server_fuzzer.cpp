// The local COM server, as another program reaches it: a run of requests
// (create an object of an interface, call a method slot of one, release one)
// sent over the ipc layer to a class published for CLSCTX_LOCAL_SERVER, and
// served on the publishing thread as a server program serves them between
// its window messages. The class hands out objects of the mixer's interface,
// marshalled by the mixer's own proxy library (Zumproxy). Every object an
// input made is released at its end, so each input starts from none.
// Seeds are the requests a client's proxy sends (through CoCreateInstance,
// each method, the release), caught by an endpoint of the class's name.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mixer/app/registration.h"
#include "mixer/proxy/ivantormixer.h"
#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/com/local_server.h"
#include "platform/ipc/ipc.h"

namespace ipc = vantor::ipc;

namespace {

// The requests the server reads.
enum : std::uint32_t { kCreate = 1, kCall = 2, kRelease = 3 };

std::string ClassEndpoint() {
  std::string name = "com-";
  for (char c : vantor::com::GuidToString(CLSID_VantorMixer))
    if (c != '{' && c != '}') name += c;
  return name;
}

// An object of the mixer's interface that answers from its arguments.
class Mixer final : public IVantorMixer, public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IClassFactory)) *ppv = static_cast<IClassFactory*>(this);
    else if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVantorMixer)) *ppv = static_cast<IVantorMixer*>(this);
    else return E_NOINTERFACE;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return static_cast<IVantorMixer*>(this)->QueryInterface(iid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  STDMETHODIMP Show() override { return S_OK; }
  STDMETHODIMP MoveTo(LONG x, LONG y) override { return x == y ? S_OK : S_FALSE; }
  STDMETHODIMP ApplyState(LONG state) override { return state >= 0 ? S_OK : S_FALSE; }
  STDMETHODIMP RevertState() override { return S_OK; }
  STDMETHODIMP Hide() override { return S_OK; }
  STDMETHODIMP SelectWaveDevice(LONG device, LONG direction) override {
    return direction == 0 || direction == 1 ? (device >= 0 ? S_OK : E_INVALIDARG) : E_INVALIDARG;
  }
  STDMETHODIMP IsMixerReady() override { return S_FALSE; }
};

// The fuzzer's framing of one request: msg, text length, wparam and lparam
// (8 bytes each), the text.
std::string Frame(const ipc::Message& m) {
  std::string f{static_cast<char>(m.msg), static_cast<char>(std::min<std::size_t>(m.text.size(), 255))};
  f.append(reinterpret_cast<const char*>(&m.wparam), 8);
  f.append(reinterpret_cast<const char*>(&m.lparam), 8);
  return f + m.text.substr(0, 255);
}

bool RegisterProxy() {
  void* proxy = dlopen(VANTOR_ZUMPROXY, RTLD_NOW);
  auto reg = proxy ? reinterpret_cast<HRESULT (*)()>(dlsym(proxy, "DllRegisterServer")) : nullptr;
  // The class's program is never started: the class is found published.
  return reg && SUCCEEDED(reg()) && vantor::mixer::RegisterMixerServer("/nonexistent/Zumdex");
}

void WriteSeeds(const std::string& folder) {
  if (!RegisterProxy()) std::abort();
  std::mutex lock;
  std::string caught;
  auto endpoint = ipc::Endpoint::Open(ClassEndpoint(), [&](const ipc::Message& m) -> std::int64_t {
    std::lock_guard lk(lock);
    caught += Frame(m);
    return m.msg == kCreate ? 1 : S_OK;
  });
  IVantorMixer* mixer = nullptr;
  if (FAILED(CoCreateInstance(CLSID_VantorMixer, nullptr, CLSCTX_LOCAL_SERVER, IID_IVantorMixer,
                              reinterpret_cast<void**>(&mixer))))
    std::abort();
  mixer->Show();
  mixer->MoveTo(100, -20);
  mixer->ApplyState(-2);
  mixer->RevertState();
  mixer->SelectWaveDevice(0, 1);
  mixer->IsMixerReady();
  mixer->Hide();
  mixer->Release();
  std::lock_guard lk(lock);
  vantor::fuzz::WriteSeed(folder, "session", caught);
}

Mixer g_mixer;
ipc::EndpointId g_server = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::StartTarget(WriteSeeds);
  DWORD cookie = 0;
  if (!RegisterProxy() ||
      FAILED(CoRegisterClassObject(CLSID_VantorMixer, static_cast<IClassFactory*>(&g_mixer), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    std::abort();
  const auto live = ipc::FindEndpoints(ClassEndpoint());
  if (live.empty()) std::abort();
  g_server = live.front();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ipc::Message> requests;
  for (std::size_t at = 0; at + 18 <= size;) {
    ipc::Message m;
    m.msg = data[at];
    const std::size_t length = data[at + 1];
    std::memcpy(&m.wparam, data + at + 2, 8);
    std::memcpy(&m.lparam, data + at + 10, 8);
    at += 18;
    m.text.assign(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
    at += m.text.size();
    requests.push_back(std::move(m));
  }
  // A client program sends; this thread serves, as the server's own does.
  std::atomic<bool> done{false};
  std::thread client([&] {
    std::set<std::int64_t> made;
    for (const ipc::Message& m : requests) {
      const ipc::CallResult answer = ipc::Send(g_server, m, {.timeoutMs = 20000});
      if (m.msg == kCreate && answer.ValueOr(0) > 0) made.insert(answer.value);
    }
    for (std::int64_t id : made) {
      ipc::Message release;
      release.msg = kRelease;
      release.wparam = static_cast<std::uint64_t>(id);
      ipc::Send(g_server, release, {.timeoutMs = 20000});
    }
    done = true;
  });
  while (!done) vantor::com::ServeLocalCalls(5);
  client.join();
  return 0;
}
