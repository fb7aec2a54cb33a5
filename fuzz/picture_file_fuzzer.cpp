// The play server's own ".422" picture files (YCrCb, YCrCb with alpha,
// alpha), loaded as a title image the way a title script's picture is.
// Seeds are pictures behind headers the play server's own writer makes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/pictures/picture_files.h"
#include "fuzz/fuzz_support.h"

namespace pics = vnt::pictures;

namespace {

void WriteSeeds(const std::string& folder) {
  const int w = 8, h = 4;
  const struct {
    pics::NativeKind kind;
    int bytesPerPixel;
    const char* name;
  } kinds[] = {{pics::NativeKind::kYCrCb, 2, "ycrcb.422"},
               {pics::NativeKind::kYCrCbAlpha, 3, "ycrcba.422"},
               {pics::NativeKind::kAlpha, 1, "alpha.422"}};
  for (const auto& k : kinds) {
    std::vector<std::uint8_t> file = pics::NativeHeaderBytes(k.kind, w, h);
    for (int i = 0; i < w * h * k.bytesPerPixel; ++i) file.push_back(static_cast<std::uint8_t>(16 + i * 7));
    vantor::fuzz::WriteSeed(folder, k.name, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vantor::fuzz::WriteScratch(".422", data, size);
  IVntPlayTitleImage* image = nullptr;
  LONG w = 0, h = 0;
  if (SUCCEEDED(pics::LoadTitleImage(path.c_str(), &image, &w, &h)) && image) image->Release();
  return 0;
}
