// Zumproxy.so as a stranger loads it: by path, through its exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vantor/testing/temp_root.h"

namespace {

class ZumproxyTest : public vantor::testing::TempRootTest {};

// Keeps two failures apart: "<no key>" when the key cannot be opened, "<no value>" when it opens
// but its default value cannot be read. The size passed is one less than the zeroed buffer, so the
// text stays terminated.
std::string Text(const char* key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[512]{};
  DWORD size = sizeof buf - 1, type = 0;
  const LONG r = RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

TEST_F(ZumproxyTest, RegistersAsTheInterfacesMarshallingAndListsItsMethods) {
  const std::string path = vantor::testing::LibDir() + "/Zumproxy.so";
  // RTLD_NOW resolves every symbol here, so a missing dependency fails this load and not a later
  // call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                           "GetProxyDllInfo"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  using Fn = std::int32_t (*)();
  ASSERT_EQ(reinterpret_cast<Fn>(dlsym(lib, "DllRegisterServer"))(), 0);
  EXPECT_EQ(Text("Interface\\{D8DD2363-5DE9-11D2-A529-0040F600D847}"), "IVantorMixer");
  EXPECT_EQ(Text("Interface\\{D8DD2363-5DE9-11D2-A529-0040F600D847}\\ProxyStubClsid32"),
            "{D8DD2363-5DE9-11D2-A529-0040F600D847}");
  EXPECT_EQ(Text("CLSID\\{D8DD2363-5DE9-11D2-A529-0040F600D847}\\InprocServer32"), path);

  // The methods after IUnknown and their 32-bit arguments, in slot order.
  struct Info {
    // Must match the library's own layout, since it is read through a raw pointer. With 8-byte
    // pointers the count ends at byte 20 and arguments starts at 24.
    std::uint8_t iid[16];
    std::uint32_t methods;
    const std::uint8_t* arguments;
    void* createProxy;
  };
  using InfoFn = std::int32_t (*)(const Info**, std::uint32_t*);
  const Info* list = nullptr;
  std::uint32_t count = 0;
  ASSERT_EQ(reinterpret_cast<InfoFn>(dlsym(lib, "GetProxyDllInfo"))(&list, &count), 0);
  ASSERT_EQ(count, 1u);
  // The first three GUID fields lie in little-endian order, so D8DD2363 becomes 63 23 DD D8; the
  // last eight bytes stand as written.
  const std::uint8_t iid[16] = {0x63, 0x23, 0xDD, 0xD8, 0xE9, 0x5D, 0xD2, 0x11,
                                0xA5, 0x29, 0x00, 0x40, 0xF6, 0x00, 0xD8, 0x47};
  EXPECT_EQ(std::memcmp(list[0].iid, iid, 16), 0);
  // Stops the test before the seven-byte comparison below could read past a shorter list.
  ASSERT_EQ(list[0].methods, 7u);
  const std::uint8_t want[] = {0, 2, 1, 0, 0, 2, 0};
  EXPECT_EQ(std::memcmp(list[0].arguments, want, 7), 0);
  EXPECT_NE(list[0].createProxy, nullptr);

  ASSERT_EQ(reinterpret_cast<Fn>(dlsym(lib, "DllUnregisterServer"))(), 0);
  EXPECT_EQ(Text("Interface\\{D8DD2363-5DE9-11D2-A529-0040F600D847}"), "<no key>");
  EXPECT_EQ(Text("CLSID\\{D8DD2363-5DE9-11D2-A529-0040F600D847}"), "<no key>");
}

}  // namespace
