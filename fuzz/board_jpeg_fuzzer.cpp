// Board JPEG picture files, loaded as the play server loads them
// (VntPlayJPEGImage's LoadFromFile), then what a client asks of a loaded
// picture: its sizes and the decode into a YCrCb image. Seeds are pictures
// the play server's own compressor made and saved (colour, colour with key).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/bstr.h"

namespace pics = vnt::pictures;

namespace {

template <class T>
T* Make(HRESULT (*create)(IUnknown*, REFIID, void**), REFIID iid) {
  void* p = nullptr;
  return SUCCEEDED(create(nullptr, iid, &p)) ? static_cast<T*>(p) : nullptr;
}

void WriteSeeds(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const int w = 32, h = 32;
  for (const bool alpha : {false, true}) {
    for (const LONG quality : {500L, 3000L}) {
      IVntPlayYCrCbImage* image = Make<IVntPlayYCrCbImage>(pics::CreateYCrCbImage, IID_IVntPlayYCrCbImage);
      IVntPlayYCrCbImageData* data = nullptr;
      image->QueryInterface(IID_IVntPlayYCrCbImageData, reinterpret_cast<void**>(&data));
      std::vector<BYTE> pixels(static_cast<std::size_t>(w) * h * (alpha ? 3 : 2));
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(16 + (i * 37 + i / 64 * 11) % 220);
      data->SetImageData(alpha ? VntPlayYCrCbAlpha : VntPlayYCrCb, w, h, pixels.data(), static_cast<LONG>(pixels.size()));
      IVntPlayJPEGImage* jpeg = Make<IVntPlayJPEGImage>(pics::CreateJPEGImage, IID_IVntPlayJPEGImage);
      const std::string name = folder + "/" + (alpha ? "key-" : "colour-") + std::to_string(quality) + ".bmp";
      BSTR file = vantor::com::BstrFromUtf8(name);
      if (FAILED(jpeg->CompressFromImage(image, quality)) || FAILED(jpeg->SaveToFile(file))) std::abort();
      SysFreeString(file);
      jpeg->Release();
      data->Release();
      image->Release();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vantor::fuzz::WriteScratch(".bmp", data, size);
  IVntPlayJPEGImage* jpeg = Make<IVntPlayJPEGImage>(pics::CreateJPEGImage, IID_IVntPlayJPEGImage);
  BSTR file = vantor::com::BstrFromUtf8(path);
  if (SUCCEEDED(jpeg->LoadFromFile(file))) {
    VntPlayDataType type{};
    LONG w = 0, h = 0, bytes = 0;
    jpeg->GetImageInfo(&type, &w, &h, &bytes);
    IVntPlayJPEGImageData* jdata = nullptr;
    if (SUCCEEDED(jpeg->QueryInterface(IID_IVntPlayJPEGImageData, reinterpret_cast<void**>(&jdata)))) {
      for (VntPlayDataType need : {VntPlayJPEG, VntPlayRLEAlpha, VntPlayCompressed}) jdata->GetBufferSize(need, &bytes);
      jdata->Release();
    }
    // The decode is whole-picture work: pictures of a size the board shows.
    if (std::int64_t{w} * h <= 1024 * 1024) {
      IVntPlayYCrCbImage* image = Make<IVntPlayYCrCbImage>(pics::CreateYCrCbImage, IID_IVntPlayYCrCbImage);
      jpeg->DecompressToImage(image);
      image->Release();
    }
  }
  SysFreeString(file);
  jpeg->Release();
  return 0;
}
