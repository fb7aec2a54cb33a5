// Activation of an in-process server through the emulated registry.
#include <dlfcn.h>

#include "platform/com/class_keys.h"
#include "platform/com/com.h"
#include "vantor/testing/temp_root.h"
#include "test_server.h"

namespace {

// Test fixture that has the server library loaded and registered before each test body runs. The
// base SetUp comes first and the base TearDown last, so registration and dlclose both happen
// inside the base fixture's lifetime.
class ComActivation : public vantor::testing::TempRootTest {
 protected:
  ComActivation() : TempRootTest("vantor-com") {}
  void SetUp() override {
    TempRootTest::SetUp();
    path_ = vantor::testing::LibDir(".") + "/vantor_test_comserver.so";
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here
    // with a dlerror text and not in the middle of a test.
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may rely on the
    // keys being written.
    ASSERT_EQ(reg(), S_OK);
    canUnload_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle_, "DllCanUnloadNow"));
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when dlopen may have left handle_ null.
    if (handle_) ::dlclose(handle_);
    TempRootTest::TearDown();
  }
  std::string path_;
  void* handle_ = nullptr;
  // Points into the loaded library, so it may be called only until TearDown closes handle_.
  DllCanUnloadNowFn canUnload_ = nullptr;
};

TEST_F(ComActivation, RegistrationWritesClassKeys) {
  using vantor::com::detail::ReadClassText;
  const std::string key = "CLSID\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}";
  EXPECT_EQ(ReadClassText(key).value_or(""), "TestCounter Class");
  char resolved[PATH_MAX];
  // The server is expected to register its path with links and dot segments resolved, so path_ is
  // resolved the same way before the comparison.
  ASSERT_NE(::realpath(path_.c_str(), resolved), nullptr);
  EXPECT_EQ(ReadClassText(key + "\\InprocServer32").value_or(""), resolved);
  EXPECT_EQ(ReadClassText(key + "\\InprocServer32", "ThreadingModel").value_or(""), "Free");
  EXPECT_EQ(ReadClassText(key + "\\ProgID").value_or(""), "VantorTest.Counter.1");
  EXPECT_EQ(ReadClassText(key + "\\VersionIndependentProgID").value_or(""), "VantorTest.Counter");
  EXPECT_EQ(ReadClassText("VantorTest.Counter.1\\CLSID").value_or(""), "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}");
  // The version-independent name leads to the current versioned one through CurVer, while the
  // versioned name leads straight to the class through CLSID.
  EXPECT_EQ(ReadClassText("VantorTest.Counter\\CurVer").value_or(""), "VantorTest.Counter.1");
  EXPECT_EQ(ReadClassText("TypeLib\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B20}\\1.0").value_or(""),
            "VantorTest 1.0 Type Library");
  EXPECT_EQ(ReadClassText("Interface\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B11}").value_or(""), "ITestName");
  EXPECT_EQ(ReadClassText("Interface\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B11}\\TypeLib").value_or(""),
            "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B20}");
}

TEST_F(ComActivation, CreateByClsidAndProgIdThenReleaseToZero) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // The thread is already initialised, so S_FALSE is expected even though this call asks for
  // another threading mode. It still counts as an initialisation, which is why the test ends with
  // two CoUninitialize calls.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);

  ITestCounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             reinterpret_cast<void**>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  // A living Counter holds a ModuleLock on the server's module, so the server must refuse to be
  // unloaded until the last Release.
  EXPECT_EQ(canUnload_(), S_FALSE);
  counter->Add(5);
  counter->Add(-2);

  ITestName* name = nullptr;
  ASSERT_EQ(counter->QueryInterface(IID_ITestName, reinterpret_cast<void**>(&name)), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(name->Name(&text), S_OK);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"counter");
  SysFreeString(text);

  // Both interfaces are one object: IUnknown is the same pointer.
  IUnknown *u1 = nullptr, *u2 = nullptr;
  counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
  name->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
  // Counter inherits IUnknown twice, once through each interface, so plain casts could give two
  // addresses. COM clients compare IUnknown pointers to tell whether two interfaces belong to one
  // object, so both queries must give the same one.
  EXPECT_EQ(u1, u2);
  // Starts as a non-null value so that the check below proves the failed query cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(counter->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  u1->Release();
  u2->Release();
  name->Release();
  LONG v = 0;
  counter->Get(&v);
  // 0 + 5 - 2 = 3: the value lives in the object and outlasts the release of the other interface
  // pointers.
  EXPECT_EQ(v, 3);
  // The three Releases above gave back what the QueryInterface calls took, so counter holds the
  // last reference. Reaching 0 deletes the object and with it the module lock, which the next line
  // observes.
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(canUnload_(), S_OK);

  CLSID byProgId{};
  // The name without a version must lead to the same class as the versioned one.
  ASSERT_EQ(CLSIDFromProgID(u"VantorTest.Counter", &byProgId), S_OK);
  EXPECT_EQ(byProgId, CLSID_TestCounter);
  IUnknown* unk = nullptr;
  ASSERT_EQ(CoCreateInstance(byProgId, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
  // The reverse lookup gives the versioned name, in memory that the caller has to free with
  // CoTaskMemFree.
  EXPECT_EQ(std::u16string(progId), u"VantorTest.Counter.1");
  CoTaskMemFree(progId);

  // With unk released, no object keeps the server busy, which is the condition for dropping it
  // below. The fixture's own handle_ keeps the library mapped in any case, so canUnload_ remains
  // callable.
  EXPECT_EQ(canUnload_(), S_OK);
  // Unused servers go; the next creation loads the server again.
  CoFreeUnusedLibraries();
  ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            S_OK);
  unk->Release();
  CoUninitialize();
  CoUninitialize();
}

TEST_F(ComActivation, AggregationRefusedByPlainClass) {
  // Not the address of any object. The call must refuse aggregation without touching the outer
  // pointer, or the test would crash.
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x10);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ComActivation, FailuresAsWindowsReportsThem) {
  using vantor::com::detail::WriteClassText;
  // Non-null at first, to show that a failed creation clears the output.
  void* p = reinterpret_cast<void*>(1);
  const CLSID unknown = vantor::com::MakeGUID("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // Registered, but the server has no factory for it.
  EXPECT_EQ(CoCreateInstance(CLSID_TestHidden, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_CLASSNOTAVAILABLE);

  const std::string k1 = "CLSID\\{00000000-1111-2222-3333-000000000001}";
  // An absolute path to a file that was not created: the class is found but its library cannot be
  // loaded.
  ASSERT_TRUE(WriteClassText(k1 + "\\InprocServer32", nullptr, Root() + "/missing.so"));
  EXPECT_EQ(CoCreateInstance(vantor::com::MakeGUID("{00000000-1111-2222-3333-000000000001}"), nullptr,
                             CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_DLLNOTFOUND);

  // A loadable library that is no COM server.
  Dl_info info{};
  // Asks the loader which file holds CoCreateInstance. That file surely exists and loads, so the
  // failure can only come from what it does not export.
  ASSERT_TRUE(::dladdr(reinterpret_cast<void*>(&CoCreateInstance), &info));
  char resolved[PATH_MAX];
  // The loader may report a relative name, and a relative path would end in the CO_E_DLLNOTFOUND
  // case tested next instead of this one.
  ASSERT_NE(::realpath(info.dli_fname, resolved), nullptr);
  const std::string k2 = "CLSID\\{00000000-1111-2222-3333-000000000002}";
  ASSERT_TRUE(WriteClassText(k2 + "\\InprocServer32", nullptr, resolved));
  EXPECT_EQ(CoCreateInstance(vantor::com::MakeGUID("{00000000-1111-2222-3333-000000000002}"), nullptr,
                             CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_ERRORINDLL);

  // A relative path is never looked up in the current folder.
  const std::string k3 = "CLSID\\{00000000-1111-2222-3333-000000000003}";
  // The bare name of the real server library, so the refusal is due to the form of the path and
  // not to an unknown name.
  ASSERT_TRUE(WriteClassText(k3 + "\\InprocServer32", nullptr, "vantor_test_comserver.so"));
  EXPECT_EQ(CoCreateInstance(vantor::com::MakeGUID("{00000000-1111-2222-3333-000000000003}"), nullptr,
                             CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_DLLNOTFOUND);

  // Only a local server: not startable yet.
  const std::string k4 = "CLSID\\{00000000-1111-2222-3333-000000000004}";
  ASSERT_TRUE(WriteClassText(k4 + "\\LocalServer32", nullptr, "/usr/bin/true"));
  const CLSID local = vantor::com::MakeGUID("{00000000-1111-2222-3333-000000000004}");
  // /usr/bin/true ends without registering a class object, so the local server never becomes
  // available. Asked for in-process only, the same class counts as not registered, because its key
  // has no InprocServer32.
  EXPECT_EQ(CoCreateInstance(local, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(CoCreateInstance(local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);

  CLSID c;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &c), CO_E_CLASSSTRING);
}

TEST_F(ComActivation, UnregisterRemovesTheClass) {
  auto unreg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllUnregisterServer"));
  ASSERT_NE(unreg, nullptr);
  // DllUnregisterServer removes the type library and interface keys as well as the classes, so
  // both kinds are checked below.
  ASSERT_EQ(unreg(), S_OK);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID(u"VantorTest.Counter.1", &c), CO_E_CLASSSTRING);
  EXPECT_FALSE(vantor::com::detail::ClassKeyExists("TypeLib\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B20}"));
  EXPECT_FALSE(vantor::com::detail::ClassKeyExists("Interface\\{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B10}"));
}

TEST(ComGuid, ParsePrintRoundTrip) {
  const char* text = "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01}";
  GUID g{};
  ASSERT_TRUE(vantor::com::ParseGuid(text, g));
  EXPECT_EQ(g, CLSID_TestCounter);
  EXPECT_EQ(vantor::com::GuidToString(g), text);
  // Braces are optional and the case of the digits does not matter on input, while GuidToString
  // prints upper case with braces.
  EXPECT_TRUE(vantor::com::ParseGuid("6a1f3c10-2b7e-4d4a-9c11-0f5e2d7a8b01", g));
  EXPECT_EQ(g, CLSID_TestCounter);
  // Among the rejected forms are one digit too few, one too many, a plus sign in place of a
  // hyphen, a letter that is no hex digit and a missing closing brace.
  for (const char* bad : {"", "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B0}", "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B011}",
                          "{6A1F3C10+2B7E-4D4A-9C11-0F5E2D7A8B01}", "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B0G}",
                          "{6A1F3C10-2B7E-4D4A-9C11-0F5E2D7A8B01"}) {
    EXPECT_FALSE(vantor::com::ParseGuid(bad, g)) << bad;
  }
  OLECHAR buf[39];
  // The text takes 32 digits, 4 hyphens and 2 braces, 38 characters, plus the terminator. A buffer
  // of 38 is therefore one short and gives 0, while 39 fits and the returned count includes the
  // terminator.
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 38), 0);
  ASSERT_EQ(StringFromGUID2(IID_IDispatch, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{00020400-0000-0000-C000-000000000046}");
  CLSID c;
  EXPECT_EQ(CLSIDFromString(u"{00020400-0000-0000-C000-00000000004}", &c), CO_E_CLASSSTRING);
  ASSERT_EQ(CLSIDFromString(buf, &c), S_OK);
  EXPECT_TRUE(IsEqualIID(c, IID_IDispatch));
}

}  // namespace

#include <unistd.h>

#include "platform/com/server.h"

namespace {

// Linked into the test program and not into a loaded library, so its module path must be that of
// the executable.
vantor::com::ComModule gProgramModule;

TEST(ComServer, ModulePathOfAProgramIsTheProgram) {
  char exe[PATH_MAX];
  ASSERT_NE(::realpath("/proc/self/exe", exe), nullptr);
  EXPECT_EQ(gProgramModule.ModulePath(), exe);
}

}  // namespace

namespace {

// A class factory living in the program itself, as a local server has one.
class ProgramFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    static const vantor::com::QITableEntry table[] = {
        {&IID_IClassFactory, vantor::com::InterfaceOf<ProgramFactory, IClassFactory>}, {nullptr, nullptr}};
    return vantor::com::QITableQuery(this, table, riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs.Increment(); }
  // Does not delete at zero: the factory is a local variable of the test, which reads the count
  // afterwards.
  STDMETHODIMP_(ULONG) Release() override { return refs.Decrement(); }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    // Counts the requests, so the test can tell that both creations came through this factory.
    ++created;
    return QueryInterface(riid, ppv);  // stands in for the single object
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  vantor::com::RefCount refs;
  int created = 0;
};

class ComClassObjects : public vantor::testing::TempRootTest {
 protected:
  ComClassObjects() : TempRootTest("vantor-com") {}
};

TEST_F(ComClassObjects, RegisteredByTheProgramAreFoundBeforeTheRegistry) {
  const CLSID clsid = vantor::com::MakeGUID("{0BADF00D-0000-4000-8000-000000000001}");
  ProgramFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // The registration holds the only counted reference. As the factory lives on the stack, it has
  // to be revoked before the test returns.
  EXPECT_EQ(factory.refs.Value(), 1u);
  IUnknown* unk = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK)
      << "a multiple-use local server object also serves in-process";
  unk->Release();
  EXPECT_EQ(factory.created, 2);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs.Value(), 0u) << "revoking releases the registration's reference";
  // A cookie is good for one revocation. The class was never written to the registry, so after it
  // a creation finds nothing at all.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
