// The play server as an outside client meets it: the library found by its
// path, registered through its export, classes made by ProgID, and the
// interfaces declared here from their published slots, with no header of the
// server's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "vantor/testing/temp_root.h"

// Outside the anonymous namespace: the compiler must not take these for types
// that nothing outside this file can implement.
namespace outside {

// Slots 0-6 (IUnknown, IDispatch) and the published methods after them.
struct IImage : IUnknown {
  // D3 to D6 fill the four IDispatch slots and are not called here. Virtual methods take their
  // slots in the order of declaration, so removing or moving one would send GetImageInfo to the
  // wrong function.
  virtual HRESULT D3() = 0;
  virtual HRESULT D4() = 0;
  virtual HRESULT D5() = 0;
  virtual HRESULT D6() = 0;
  virtual HRESULT GetImageInfo(int* type, LONG* width, LONG* height) = 0;  // 7
};
struct IImageData : IUnknown {
  // This interface has no IDispatch part: its own methods start right after the three of IUnknown,
  // so there are no fillers.
  virtual HRESULT GetImageData(BYTE* buffer, LONG size) = 0;                                  // 3
  virtual HRESULT GetYCrCbData(BYTE* buffer, LONG size) = 0;                                  // 4
  virtual HRESULT GetAlphaData(BYTE* buffer, LONG size) = 0;                                  // 5
  virtual HRESULT SetImageData(int type, LONG width, LONG height, BYTE* buffer, LONG size) = 0;  // 6
};
struct IJpeg : IUnknown {
  virtual HRESULT D3() = 0;
  virtual HRESULT D4() = 0;
  virtual HRESULT D5() = 0;
  virtual HRESULT D6() = 0;
  virtual HRESULT GetImageInfo(int* type, LONG* width, LONG* height, LONG* size) = 0;  // 7
  virtual HRESULT LoadFromFile(BSTR name) = 0;                                         // 8
  virtual HRESULT SaveToFile(BSTR name) = 0;                                           // 9
  virtual HRESULT CompressFromImage(IUnknown* image, LONG quality) = 0;                // 10
  virtual HRESULT DecompressToImage(IUnknown* image) = 0;                              // 11
};

struct IServer : IUnknown {
  virtual HRESULT D3() = 0;
  virtual HRESULT D4() = 0;
  virtual HRESULT D5() = 0;
  virtual HRESULT D6() = 0;
  virtual HRESULT get_Version(LONG* version) = 0;  // 7
  virtual HRESULT get_Status(LONG* status) = 0;    // 8
  virtual HRESULT get_BoardsNumber(LONG* n) = 0;   // 9
  // S10 to S18 keep nine places so that GetOutputFormat lands in slot 19. Their signatures do not
  // matter because they are not called.
  virtual HRESULT S10() = 0;
  virtual HRESULT S11() = 0;
  virtual HRESULT S12() = 0;
  virtual HRESULT S13() = 0;
  virtual HRESULT S14() = 0;
  virtual HRESULT S15() = 0;
  virtual HRESULT S16() = 0;
  virtual HRESULT S17() = 0;
  virtual HRESULT S18() = 0;
  virtual HRESULT GetOutputFormat(LONG board, LONG* width, LONG* height, double* rate) = 0;  // 19
};

}  // namespace outside

namespace {

using outside::IImage;
using outside::IImageData;
using outside::IJpeg;
using outside::IServer;

const IID kImage = vantor::com::MakeGUID("{A79A1165-2273-11D4-89DE-0000B492A2F6}");
const IID kImageData = vantor::com::MakeGUID("{12F77BB3-4FBC-11D3-9236-0000B492A2F6}");
const IID kJpeg = vantor::com::MakeGUID("{AA0344B9-5307-11D3-923D-0000B492A2F6}");
const IID kServer = vantor::com::MakeGUID("{04B860D2-EB6D-11D3-9403-0000B492A2F6}");

// Makes an object from its ProgID as a client would, with no CLSID known here. Null stands for any
// failure. On success the caller owns one reference and must release it, and `iid` must be the id
// of `T`, since the cast is not checked.
template <class T>
T* Create(const char* progId, const IID& iid) {
  // Widens byte by byte, which is right for ASCII names such as these ProgIDs.
  const std::u16string name(progId, progId + std::strlen(progId));
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(name.c_str()), &clsid))) return nullptr;
  void* p = nullptr;
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &p)) ? static_cast<T*>(p) : nullptr;
}

// The library by its path, registered through its export; null when either fails.
void* LoadAndRegister() {
  // RTLD_NOW resolves all functions at load, so an undefined one fails here with a message instead
  // of in the middle of a test.
  void* lib = ::dlopen((vantor::testing::LibDir(".") + "/VntPlayServer.so").c_str(), RTLD_NOW);
  EXPECT_NE(lib, nullptr) << ::dlerror();
  auto reg = lib ? reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) {
    ADD_FAILURE() << "not registered";
    return nullptr;
  }
  return lib;
}

TEST(OutsideClient, RegistersAndCompressesAPicture) {
  vantor::testing::TempRoot root("vnt-outside");
  void* lib = LoadAndRegister();
  ASSERT_NE(lib, nullptr);

  IImage* image = Create<IImage>("VntPlayServer.VntPlayYCrCbImage.1", kImage);
  ASSERT_NE(image, nullptr);
  // A second interface on the same object: pixels set through `data` belong to the picture that
  // `image` passes to the JPEG object.
  IImageData* data = nullptr;
  ASSERT_EQ(image->QueryInterface(kImageData, reinterpret_cast<void**>(&data)), S_OK);
  // Three bytes for each of the 64 x 32 pixels, 6144 in all, each 128.
  std::vector<BYTE> pixels(3 * 64 * 32, 128);
  ASSERT_EQ(data->SetImageData(17, 64, 32, pixels.data(), static_cast<LONG>(pixels.size())), S_OK);

  IJpeg* jpeg = Create<IJpeg>("VntPlayServer.VntPlayJPEGImage", kJpeg);  // by the version-independent name
  ASSERT_NE(jpeg, nullptr);
  ASSERT_EQ(jpeg->CompressFromImage(image, 1000), S_OK);
  int type = 0;
  LONG w = 0, h = 0, size = 0;
  ASSERT_EQ(jpeg->GetImageInfo(&type, &w, &h, &size), S_OK);
  EXPECT_EQ(type, 34);
  EXPECT_EQ(w, 64);
  EXPECT_GT(size, 4);
  // Decompresses into the picture it came from, so the reads through `image` and `data` below see
  // the decoded result.
  ASSERT_EQ(jpeg->DecompressToImage(image), S_OK);
  ASSERT_EQ(image->GetImageInfo(&type, &w, &h), S_OK);
  EXPECT_EQ(type, 17);
  std::vector<BYTE> back(pixels.size());
  ASSERT_EQ(data->GetImageData(back.data(), static_cast<LONG>(back.size())), S_OK);
  EXPECT_EQ(back, pixels);  // flat grey and an opaque key come back exactly

  // Released before dlclose, because the code of Release lies in the library and may be gone once
  // it is closed.
  jpeg->Release();
  data->Release();
  image->Release();
  ::dlclose(lib);
}

TEST(OutsideClient, MakesTheServerAndReadsTheBoard) {
  vantor::testing::TempRoot root("vnt-outside");
  void* lib = LoadAndRegister();
  ASSERT_NE(lib, nullptr);
  IServer* server = Create<IServer>("VntPlayServer.VntPlayServer", kServer);
  ASSERT_NE(server, nullptr);
  // `status` starts at -1 so that the 0 expected below proves the call wrote it.
  LONG version = 0, boards = 0, status = -1, width = 0, height = 0;
  double rate = 0;
  EXPECT_EQ(server->get_Version(&version), S_OK);
  EXPECT_EQ(version, 256);
  EXPECT_EQ(server->get_Status(&status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server->get_BoardsNumber(&boards), S_OK);
  // At least one board is needed, as the next call asks for board 0.
  EXPECT_GE(boards, 1);
  ASSERT_EQ(server->GetOutputFormat(0, &width, &height, &rate), S_OK);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  // An exact comparison works here because the server returns the constant 25.0 and does no
  // arithmetic on it.
  EXPECT_EQ(rate, 25.0);
  server->Release();
  ::dlclose(lib);
}

}  // namespace
