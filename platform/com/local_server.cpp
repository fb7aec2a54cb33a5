/*
 * Carries COM calls between processes as ipc messages. A server publishes a class object on an
 * endpoint named after its CLSID; a client finds that endpoint, or starts the program and waits
 * for it, and gets a class factory that stands in for the remote one. Creating an object stores it
 * in the server's stub table and returns its number, which the client's proxy sends with each
 * later call and with its release. gServerLock guards the published classes, while the stub table
 * has no lock and belongs to the publishing thread, which must keep calling ServeLocalCalls.
 */
#include "platform/com/local_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/com/class_keys.h"
#include "platform/ipc/ipc.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/registry/root.h"
#include "platform/win/thread.h"

namespace vantor::com {
namespace {

using detail::ReadClassText;

// kCreate carries the client's process number in wparam and the IID as text; kCall the stub
// number, the slot in lparam and the raw argument bytes; kRelease the stub number alone.
enum Request : std::uint32_t { kCreate = 1, kCall = 2, kRelease = 3 };
constexpr std::uint32_t kMaxMethods = 16;
// Sizes the argument buffer in Serve and equals the largest case of CallSlot; a higher limit needs
// new cases there too.
constexpr std::uint32_t kMaxArguments = 4;
// The starting client holds the start lock for up to this long, so others asking for the same
// class can wait as long.
constexpr int kStartTimeoutMs = 10000;

// Server and client must build the same name, which also names the start lock. IID_IUnknown's
// value, for example, would give "com-00000000-0000-0000-C000-000000000046".
std::string ClassEndpoint(REFCLSID clsid) {
  std::string name = "com-";
  for (char c : GuidToString(clsid))
    if (c != '{' && c != '}') name += c;
  return name;
}

// ---- proxy libraries --------------------------------------------------------

// The marshalling of an interface, from the proxy library its
// ProxyStubClsid32 names; null when there is none.
const ProxyInterfaceInfo* FindMarshalling(REFIID iid) {
  const auto ps = ReadClassText("Interface\\" + GuidToString(iid) + "\\ProxyStubClsid32");
  if (!ps) return nullptr;
  const auto path = ReadClassText("CLSID\\" + *ps + "\\InprocServer32");
  if (!path || path->empty() || (*path)[0] != '/') return nullptr;
  // The returned record points into the library's own list, and stubs keep that pointer, so
  // unloading would leave them dangling.
  HMODULE lib = LoadLibraryA(path->c_str());  // proxy libraries stay loaded
  if (!lib) return nullptr;
  auto info = reinterpret_cast<GetProxyDllInfoFn>(GetProcAddress(lib, "GetProxyDllInfo"));
  const ProxyInterfaceInfo* list = nullptr;
  ULONG count = 0;
  if (!info || FAILED(info(&list, &count)) || !list) return nullptr;
  // A record that fails this test is passed over, but a matching one with a method of more than
  // four arguments refuses the interface outright. Serve relies on both limits.
  for (ULONG i = 0; i < count; ++i)
    if (IsEqualIID(list[i].iid, iid) && list[i].methodCount <= kMaxMethods && list[i].createProxy) {
      for (std::uint32_t m = 0; m < list[i].methodCount; ++m)
        if (list[i].argumentCounts[m] > kMaxArguments) return nullptr;
      return &list[i];
    }
  return nullptr;
}

// For a send that got no answer: a living endpoint means the server is there but did not reply, a
// missing one that it went away.
HRESULT TransportFailure(ipc::EndpointId to) {
  return ipc::EndpointAlive(to) ? RPC_S_SERVER_UNAVAILABLE_HR : RPC_E_DISCONNECTED;
}

// ---- the server side --------------------------------------------------------

struct Stub {
  // The reference CreateInstance returned, owned by the table until kRelease or the end of the
  // client.
  IUnknown* object;
  const ProxyInterfaceInfo* info;
  // Holds no reference; it is compared in CountHeld to tell which class the object counts for.
  IUnknown* classObject;
  // The client process that holds it: its objects go when it dies.
  long ownerPid;
  std::string ownerStart;
};

// A process's start time (field 22 of /proc/<pid>/stat), so that a reused
// process number is not taken for the client; empty when it is gone.
std::string ProcessStart(long pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The command name in field 2 stands in parentheses and may itself contain spaces or ')', so the
  // fields are counted from the last one.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // The first word read is field 3: in "412 (my app) S 1 ..." that is "S". Twenty reads leave
  // field 22 in `field`.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return field;
}

// The class object is kept without a reference of its own, so the publisher must keep it alive
// until WithdrawLocalClass. `thread` selects which thread's ServeLocalCalls pumps the endpoint.
struct Published {
  CLSID clsid;
  IUnknown* classObject;
  DWORD thread;
  std::unique_ptr<ipc::Endpoint> endpoint;
};

std::mutex gServerLock;
std::map<DWORD, Published>& PublishedClasses() {
  static auto* m = new std::map<DWORD, Published>;
  return *m;
}
// Objects handed to clients: used on the publishing thread only.
std::map<std::uint32_t, Stub>& Stubs() {
  static auto* m = new std::map<std::uint32_t, Stub>;
  return *m;
}
// The last number given out. 0 is never used, because a client takes only a positive answer to
// kCreate as an object.
std::uint32_t gNextStub = 0;

// The number of objects clients hold, as the class's endpoint's user data
// (peers read it without a call).
void CountHeld(IUnknown* classObject) {
  // Counts afresh from the table, so callers change Stubs() first. They must not hold gServerLock,
  // which is taken below and is not recursive.
  std::int64_t held = 0;
  for (const auto& [id, stub] : Stubs()) held += stub.classObject == classObject;
  std::lock_guard lk(gServerLock);
  for (auto& [cookie, p] : PublishedClasses())
    if (p.classObject == classObject && p.endpoint) p.endpoint->SetUserData(held);
}

// Releases the objects of client processes that ended (at most every 100 ms).
void ReleaseObjectsOfEndedClients() {
  static auto last = std::chrono::steady_clock::time_point{};
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(100)) return;
  last = now;
  // Entries leave the table first and are released after the walk, because Release runs the
  // object's own code and should not meet a half-finished iteration.
  std::vector<std::pair<IUnknown*, IUnknown*>> gone;
  for (auto it = Stubs().begin(); it != Stubs().end();) {
    // An ended process reads as empty and a reused number as another start time; either differs
    // from a recorded start time.
    if (it->second.ownerPid > 0 && ProcessStart(it->second.ownerPid) != it->second.ownerStart) {
      gone.emplace_back(it->second.object, it->second.classObject);
      it = Stubs().erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [object, classObject] : gone) {
    object->Release();
    CountHeld(classObject);
  }
}

// Calls a method by its vtable position, with the object as the hidden first argument. The caller
// must have checked slot and n against the interface's record: the function type chosen here has
// to match the method's real argument count.
HRESULT CallSlot(IUnknown* object, std::uint32_t slot, const LONG* a, std::uint32_t n) {
  void** vtable = *reinterpret_cast<void***>(object);
  void* fn = vtable[slot];
  switch (n) {
    case 0: return reinterpret_cast<HRESULT (*)(IUnknown*)>(fn)(object);
    case 1: return reinterpret_cast<HRESULT (*)(IUnknown*, LONG)>(fn)(object, a[0]);
    case 2: return reinterpret_cast<HRESULT (*)(IUnknown*, LONG, LONG)>(fn)(object, a[0], a[1]);
    case 3: return reinterpret_cast<HRESULT (*)(IUnknown*, LONG, LONG, LONG)>(fn)(object, a[0], a[1], a[2]);
    default: return reinterpret_cast<HRESULT (*)(IUnknown*, LONG, LONG, LONG, LONG)>(fn)(object, a[0], a[1], a[2], a[3]);
  }
}

// The 64-bit result lets kCreate answer with either kind of value: a stub number stays positive
// even above 2^31, while a failing HRESULT is negative, such as E_NOINTERFACE (0x80004002) as
// -2147467262.
std::int64_t Serve(IUnknown* classObject, const ipc::Message& m) {
  switch (m.msg) {
    case kCreate: {
      IID iid;
      if (!ParseGuid(m.text.c_str(), iid)) return E_INVALIDARG;
      const ProxyInterfaceInfo* info = FindMarshalling(iid);
      if (!info) return E_NOINTERFACE;
      IClassFactory* factory = nullptr;
      HRESULT hr = classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return hr;
      IUnknown* object = nullptr;
      hr = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
      factory->Release();
      if (FAILED(hr)) return hr;
      if (!object) return E_UNEXPECTED;
      // After 4294967295 the counter wraps to 0, which is skipped, as are numbers still held by a
      // client.
      do {
        ++gNextStub;
      } while (gNextStub == 0 || Stubs().count(gNextStub));
      const long pid = static_cast<long>(m.wparam);
      Stubs()[gNextStub] = {object, info, classObject, pid, ProcessStart(pid)};
      CountHeld(classObject);
      return gNextStub;
    }
    case kCall: {
      auto it = Stubs().find(static_cast<std::uint32_t>(m.wparam));
      if (it == Stubs().end()) return RPC_E_DISCONNECTED;
      const std::uint32_t slot = static_cast<std::uint32_t>(m.lparam);
      const ProxyInterfaceInfo& info = *it->second.info;
      // With methodCount 2, slots 3 and 4 pass. Slots 0 to 2 are IUnknown's and do not travel,
      // since the proxy answers them and counts its own references.
      if (slot < 3 || slot >= 3 + info.methodCount) return RPC_S_SERVER_UNAVAILABLE_HR;
      const std::uint32_t n = info.argumentCounts[slot - 3];
      // Two arguments need exactly 8 bytes; the check also keeps the copy below within args.
      if (m.text.size() != n * sizeof(LONG)) return E_INVALIDARG;
      LONG args[kMaxArguments] = {};
      std::memcpy(args, m.text.data(), m.text.size());
      return CallSlot(it->second.object, slot, args, n);
    }
    case kRelease: {
      auto it = Stubs().find(static_cast<std::uint32_t>(m.wparam));
      if (it == Stubs().end()) return S_FALSE;
      IUnknown* object = it->second.object;
      // Erased before the release, so the table never names an object that may already be gone.
      Stubs().erase(it);
      object->Release();
      CountHeld(classObject);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

// ---- the client side --------------------------------------------------------

// The client's end of one object in the server.
struct Channel : ProxyChannel {
  ipc::EndpointId to;
  std::uint32_t id;

  // Sends n values as raw bytes; the extra 0 that ProxyBase::Call puts at the end of its array is
  // not counted in n and stays behind.
  static HRESULT Call(ProxyChannel* self, std::uint32_t slot, const LONG* args, std::uint32_t n) {
    auto* c = static_cast<Channel*>(self);
    ipc::Message m;
    m.msg = kCall;
    m.wparam = c->id;
    m.lparam = slot;
    m.text.assign(reinterpret_cast<const char*>(args), n * sizeof(LONG));
    const ipc::CallResult answer = ipc::Send(c->to, m);
    return answer.Answered() ? static_cast<HRESULT>(answer.value) : TransportFailure(c->to);
  }
  static void Release(ProxyChannel* self) {
    auto* c = static_cast<Channel*>(self);
    ipc::Message m;
    m.msg = kRelease;
    m.wparam = c->id;
    // The answer is not looked at, because the proxy is going away and the channel must be freed
    // either way.
    ipc::Send(c->to, m);
    delete c;
  }
};

// The class object of a server in another program: it creates objects there.
class RemoteClassFactory final : public IClassFactory {
 public:
  // The count starts at 1, and ActivateLocalServer passes that first reference to its caller
  // without an AddRef.
  explicit RemoteClassFactory(ipc::EndpointId to) : to_(to) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Looked up before anything is sent, so the server makes no object that this process could not
    // wrap in a proxy.
    const ProxyInterfaceInfo* info = FindMarshalling(iid);
    if (!info) return E_NOINTERFACE;
    ipc::Message m;
    m.msg = kCreate;
    m.wparam = static_cast<std::uint64_t>(::getpid());
    m.text = GuidToString(iid);
    const ipc::CallResult answer = ipc::Send(to_, m);
    if (!answer.Answered()) return TransportFailure(to_);
    if (answer.value <= 0) return static_cast<HRESULT>(answer.value);
    auto* channel = new Channel;
    channel->call = &Channel::Call;
    channel->release = &Channel::Release;
    channel->to = to_;
    channel->id = static_cast<std::uint32_t>(answer.value);
    IUnknown* proxy = info->createProxy(channel);
    // No proxy took the channel, so it is released here, which also makes the server drop the
    // object just created.
    if (!proxy) {
      Channel::Release(channel);
      return E_OUTOFMEMORY;
    }
    *ppv = proxy;
    return S_OK;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  ipc::EndpointId to_;
};

// The registered program by its absolute path (quotes allowed), nothing else.
std::string ProgramOf(const std::string& command) {
  // "\"/opt/app/srv\"" becomes /opt/app/srv and a bare "srv" becomes empty. Arguments are not
  // split off: they would count as part of the path.
  std::string path = command;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return !path.empty() && path[0] == '/' ? path : std::string();
}

// Finds the server or starts it; one start for every client of the machine
// that asks at the same time.
std::optional<ipc::EndpointId> FindOrStart(REFCLSID clsid, const std::string& program) {
  const std::string name = ClassEndpoint(clsid);
  auto live = ipc::FindEndpoints(name);
  if (!live.empty()) return live.front();
  // Without a usable path only a server that is already running can be found.
  if (program.empty()) return std::nullopt;
  // The start's lock is the machine's, in its root: the endpoints' folder
  // holds endpoints alone (it goes with the last of them).
  const std::string root = vantor::MachineRoot();
  if (root.empty() || (::mkdir((root + "/run").c_str(), 0700) != 0 && errno != EEXIST)) return std::nullopt;
  const int fd = vantor::win::OpenLockFile(root + "/run/" + name + ".start");
  if (fd < 0) return std::nullopt;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::optional<ipc::EndpointId> found;
  // Another client may have started the server while this one waited for the lock; without a
  // second look it would be started twice.
  live = ipc::FindEndpoints(name);
  if (!live.empty()) {
    found = live.front();
  } else {
    std::string line = "\"" + program + "\" -Embedding";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
      // The lock stays held until the endpoint appears, so waiting clients then find it. The 20 ms
      // wait on the process doubles as the pause between looks and ends early if the program
      // exits.
      while (std::chrono::steady_clock::now() < until) {
        live = ipc::FindEndpoints(name);
        if (!live.empty()) {
          found = live.front();
          break;
        }
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;  // ended without registering
      }
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

int ServeLocalCalls(int timeoutMs) {
  // Pointers are copied under the lock and pumped after it is dropped, because Serve reaches
  // CountHeld, which takes the same lock.
  std::vector<ipc::Endpoint*> mine;
  {
    std::lock_guard lk(gServerLock);
    for (auto& [cookie, p] : PublishedClasses())
      if (p.thread == GetCurrentThreadId()) mine.push_back(p.endpoint.get());
  }
  int served = 0;
  // Only the first endpoint may wait: with a timeout of 50 and three classes, the others are
  // pumped with 0.
  for (std::size_t i = 0; i < mine.size(); ++i) served += mine[i]->Pump(i == 0 ? timeoutMs : 0);
  if (!mine.empty()) ReleaseObjectsOfEndedClients();
  return served;
}

// Reads the number CountHeld stored on the endpoint. An empty result means no server or no answer,
// which is different from 0 objects held.
std::optional<long> LocalObjectsHeld(REFCLSID clsid) {
  const auto live = ipc::FindEndpoints(ClassEndpoint(clsid));
  if (live.empty()) return std::nullopt;
  const ipc::CallResult held = ipc::ReadUserData(live.front());
  if (!held.Answered()) return std::nullopt;
  return static_cast<long>(held.value);
}

namespace detail {

HRESULT ActivateLocalServer(REFCLSID clsid, const std::string& command, REFIID riid, LPVOID* ppv) {
  *ppv = nullptr;
  // Checked before FindOrStart, so a request the factory could not answer starts no program.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  const auto server = FindOrStart(clsid, ProgramOf(command));
  if (!server) return CO_E_SERVER_EXEC_FAILURE;
  *ppv = static_cast<IClassFactory*>(new RemoteClassFactory(*server));
  return S_OK;
}

void PublishLocalClass(DWORD cookie, REFCLSID clsid, IUnknown* classObject) {
  // Queued delivery leaves messages waiting for Pump, so Serve runs on the publishing thread,
  // where Stubs() may be used.
  auto endpoint = ipc::Endpoint::Open(
      ClassEndpoint(clsid), [classObject](const ipc::Message& m) { return Serve(classObject, m); },
      ipc::Endpoint::Delivery::Queued);
  if (!endpoint) return;
  std::lock_guard lk(gServerLock);
  PublishedClasses()[cookie] = {clsid, classObject, GetCurrentThreadId(), std::move(endpoint)};
}

void WithdrawLocalClass(DWORD cookie) {
  // Declared before the lock guard and so destroyed after it: the endpoint closes with gServerLock
  // already free.
  std::unique_ptr<ipc::Endpoint> gone;
  std::lock_guard lk(gServerLock);
  auto it = PublishedClasses().find(cookie);
  if (it == PublishedClasses().end()) return;
  gone = std::move(it->second.endpoint);
  PublishedClasses().erase(it);
}

}  // namespace detail
}  // namespace vantor::com
