// Registration of VntPlayServer.so: the class keys, ProgIDs, type library
// keys, the class factories it hands out and its unload answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/com.h"
#include "platform/com/errorinfo.h"
#include "platform/win/registry/registry.h"
#include "vantor/testing/temp_root.h"

namespace vnt::playserver {
namespace {

// Checks how the built module registers itself and hands out its classes, by loading it as a
// shared library and calling its exported entry points. Registration is verified by reading the
// class keys back through this helper, which returns a marker text for an absent value so that a
// failed comparison shows what was wrong. The other tests create objects, either straight from the
// exported class factory call or through the registry. The latter must call the register entry
// point first, and references are released before the unload answer is checked or the library is
// closed.
std::string ClassText(const std::string& key, const char* value = nullptr) {
  char buf[1024] = {};
  DWORD size = sizeof buf;
  // A null value name reads the key's default value. The flag admits strings alone, so a value of
  // another type or one longer than the buffer is reported as missing too.
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return buf;
}

// Loads the module for a test on top of the temporary root of the base fixture, and closes it
// again before that root is torn down.
class RegistrationTest : public vantor::testing::TempRootTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    path_ = vantor::testing::LibDir(".") + "/VntPlayServer.so";
    // RTLD_NOW resolves the symbols while loading, so an undefined one fails here with a message
    // and not in the middle of a test.
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // TearDown runs even after a fatal failure in SetUp, when the handle may still be null.
    // Objects of the module have to be released by now, since their code goes away with it.
    if (handle_) ::dlclose(handle_);
    TempRootTest::TearDown();
  }
  template <class Fn>
  Fn Export(const char* name) {
    // The cast checks nothing: Fn has to match the exported function exactly, and the name has to
    // be its unmangled C name.
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }

  std::string path_;
  void* handle_ = nullptr;
};

TEST_F(RegistrationTest, WritesClassKeysAndRemovesThem) {
  ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
  const std::string clsid = "CLSID\\{5255D0A0-3355-11D3-91CE-0000B492A2F6}";
  EXPECT_EQ(ClassText(clsid), "VntPlayYCrCbImage Class");
  // The registered path is compared in canonical form, because the path used for loading may
  // contain dots or symbolic links.
  EXPECT_EQ(ClassText(clsid + "\\InprocServer32"), std::filesystem::canonical(path_).string());
  EXPECT_EQ(ClassText(clsid + "\\InprocServer32", "ThreadingModel"), "Free");
  // The ProgID ending in .1 names this version of the class. The one without a number leads to it
  // through its CurVer key.
  EXPECT_EQ(ClassText(clsid + "\\ProgID"), "VntPlayServer.VntPlayYCrCbImage.1");
  EXPECT_EQ(ClassText(clsid + "\\VersionIndependentProgID"), "VntPlayServer.VntPlayYCrCbImage");
  EXPECT_EQ(ClassText(clsid + "\\TypeLib"), "{5255D08F-3355-11D3-91CE-0000B492A2F6}");
  EXPECT_EQ(ClassText("VntPlayServer.VntPlayJPEGImage.1"), "VntPlayJPEGImage Class");
  EXPECT_EQ(ClassText("VntPlayServer.VntPlayTitleImageReference\\CurVer"),
            "VntPlayServer.VntPlayTitleImageReference.1");
  EXPECT_EQ(ClassText("Interface\\{A79A1165-2273-11D4-89DE-0000B492A2F6}"), "IVntPlayYCrCbImage");
  // Made only by other objects, registered all the same.
  EXPECT_EQ(ClassText("VntPlayServer.VntPlaySuperClip.1\\CLSID"), "{FB890E8C-5915-11D3-924D-0000B492A2F6}");
  EXPECT_EQ(ClassText("Interface\\{1E928A8F-0524-11D4-8995-0000B492A2F6}"), "IVntPlaySuperClip");
  // All twelve classes, the made-only ones too.
  for (const char* name : {"VntPlayYCrCbImage", "VntPlayJPEGImage", "VntPlayMovie", "VntPlayServer", "VntPlaySuperClip",
                           "VntPlayTimeline", "VntPlaySuperClipPlayer", "VntPlayTitleImage",
                           "VntPlayTitleImageReference", "VntPlayTitleMove", "VntPlaySlideShow",
                           "VntPlaySimpleTitlePlayer"}) {
    const std::string progId = std::string("VntPlayServer.") + name;
    const std::string id = ClassText(progId + ".1\\CLSID");
    EXPECT_NE(id, "<missing>") << name;
    EXPECT_EQ(ClassText("CLSID\\" + id + "\\InprocServer32", "ThreadingModel"), "Free") << name;
    EXPECT_EQ(ClassText(progId + "\\CurVer"), progId + ".1");
  }
  EXPECT_EQ(ClassText("VntPlayServer.VntPlayTimeline\\CLSID"), "{CB052B08-594D-11D3-924D-0000B492A2F6}");
  EXPECT_EQ(ClassText("Interface\\{04B860D2-EB6D-11D3-9403-0000B492A2F6}"), "IVntPlayServer");
  EXPECT_NE(ClassText("TypeLib\\{5255D08F-3355-11D3-91CE-0000B492A2F6}\\1.1"), "<missing>");
  // Opened directly because the key's existence is what counts: the text helper would call a key
  // without a default string missing.
  HKEY programmable = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (clsid + "\\Programmable").c_str(), 0, KEY_READ, &programmable),
            ERROR_SUCCESS);
  if (programmable) RegCloseKey(programmable);

  // Samples one key of each kind after removal: a class, a ProgID and the type library.
  ASSERT_EQ(Export<HRESULT (*)()>("DllUnregisterServer")(), S_OK);
  EXPECT_EQ(ClassText(clsid), "<missing>");
  EXPECT_EQ(ClassText("VntPlayServer.VntPlayJPEGImage.1"), "<missing>");
  EXPECT_EQ(ClassText("TypeLib\\{5255D08F-3355-11D3-91CE-0000B492A2F6}\\1.1"), "<missing>");
}

// Follows the module's count of live objects through its unload answer: S_OK when nothing is
// alive, S_FALSE while a factory or an object is.
TEST_F(RegistrationTest, FactoriesAndUnloading) {
  auto getClass = Export<HRESULT (*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
  auto canUnload = Export<HRESULT (*)()>("DllCanUnloadNow");
  void* p = nullptr;
  // A timeline needs a board and buffer sizes, which a class factory cannot pass on, so clients
  // get it from the server object. The class is registered but has no factory.
  EXPECT_EQ(getClass(CLSID_VntPlayTimeline, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClass(CLSID_VntPlaySuperClip, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  for (const CLSID* made : {&CLSID_VntPlaySuperClipPlayer, &CLSID_VntPlayTitleMove, &CLSID_VntPlaySlideShow,
                            &CLSID_VntPlaySimpleTitlePlayer})
    EXPECT_EQ(getClass(*made, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  // The refused requests above must not have left anything counted.
  EXPECT_EQ(canUnload(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(CLSID_VntPlayJPEGImage, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  IVntPlayJPEGImage* jpeg = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVntPlayJPEGImage, reinterpret_cast<void**>(&jpeg)), S_OK);
  factory->Release();
  // The factory is gone, so the picture alone now keeps the module loaded.
  EXPECT_EQ(canUnload(), S_FALSE);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(jpeg->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayJPEGImage), S_OK);
  // Rich error information is promised for the public interface but not for the data interface of
  // the same object.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayJPEGImageData), S_FALSE);
  support->Release();
  jpeg->Release();
  // The error info pointer and the picture pointer each held a reference, and the module is free
  // once both are given back.
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(RegistrationTest, YCrCbImageAnswersItsOldInterfaceWithTheSameObject) {
  // CoCreateInstance finds the module through the registry, so the keys must exist before it is
  // called.
  ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
  IVntPlayYCrCbImage* img = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_VntPlayYCrCbImage, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayYCrCbImage,
                             reinterpret_cast<void**>(&img)),
            S_OK);
  IVntPlayYCrCbImageOld* old = nullptr;
  ASSERT_EQ(img->QueryInterface(IID_IVntPlayYCrCbImageOld, reinterpret_cast<void**>(&old)), S_OK);
  // Starts at -1 so that the 0 expected from a picture without content must have been written by
  // the call. The nulls around it show that the other outputs may be left out.
  LONG w = -1;
  EXPECT_EQ(old->GetImageInfo(nullptr, &w, nullptr), S_OK);
  EXPECT_EQ(w, 0);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(img->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayYCrCbImageOld), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayYCrCbImageData), S_FALSE);
  support->Release();
  old->Release();
  img->Release();
}

TEST_F(RegistrationTest, ServerIsCreatedThroughTheRegistryAndAnswersItsOldInterface) {
  ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
  // An invalid outer object on purpose: the request has to be refused because the pointer is not
  // null, without calling through it.
  IUnknown* outer = reinterpret_cast<IUnknown*>(1);
  IUnknown* aggregated = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_VntPlayServer, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
  IVntPlayServer* server = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_VntPlayServer, nullptr, CLSCTX_INPROC_SERVER, IID_IVntPlayServer,
                             reinterpret_cast<void**>(&server)),
            S_OK);
  IVntPlayServerOld* old = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_IVntPlayServerOld, reinterpret_cast<void**>(&old)), S_OK);
  // The old interface is a base of the new one, and both must be the same pointer: clients of the
  // old interface run on the same object and method table.
  EXPECT_EQ(static_cast<IVntPlayServerOld*>(server), old);
  LONG boards = 0;
  EXPECT_EQ(old->get_BoardsNumber(&boards), S_OK);
  EXPECT_GE(boards, 1);
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(server->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayServerOld), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVntPlayServerData), S_FALSE);
  support->Release();
  old->Release();
  server->Release();
  // Checked after the last release, so a reference leaked by the refused aggregation or by a query
  // above would show up as S_FALSE.
  EXPECT_EQ(Export<HRESULT (*)()>("DllCanUnloadNow")(), S_OK);
}

}  // namespace
}  // namespace vnt::playserver
