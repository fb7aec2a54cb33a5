// Title tests on the emulated board: pictures made from a pixel function and
// a look at the composed output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/pictures/picture_classes.h"
#include "VntPlayServer/pictures/picture_files.h"
#include "platform/com/bstr.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/bstr.h"

namespace vnt::titles::testing {

struct Px {
  std::uint8_t cb, y, cr, a;
};

// A title image of w x h whose pixel (x, y) (y = 0 the top line) is f(x, y).
inline vantor::com::ComPtr<IVntPlayTitleImage> MakeImage(int w, int h, const std::function<Px(int, int)>& f) {
  vantor::com::ComPtr<IVntPlayTitleImage> image;
  EXPECT_EQ(vnt::pictures::CreateTitleImage(nullptr, IID_IVntPlayTitleImage, image.OutVoid()), S_OK);
  vantor::com::ComPtr<IVntPlayTitleImageData> data;
  EXPECT_EQ(image.As(IID_IVntPlayTitleImageData, data), S_OK);
  std::vector<BYTE> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Px p = f(x, y);
      BYTE* o = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      o[0] = p.cb, o[1] = p.y, o[2] = p.cr, o[3] = p.a;
    }
  EXPECT_EQ(data->SetImageData(w, h, px.data(), static_cast<LONG>(px.size())), S_OK);
  return image;
}

class TitleBoardTest : public vantor::emu::testing::BoardServerTest {
 protected:
  static vantor::emu::BoardServer& Server() { return server(); }
  // Kind-16 blocks the board took.
  static int TitleLineBlocks() {
    int n = 0;
    for (const auto& b : server().Consumed()) n += b.kind == VntKindTitleLines;
    return n;
  }
};

}  // namespace vnt::titles::testing

namespace vnt::titles::testing {

// A ".422" picture file with alpha of w x h (w even): pixel (x, y) is f(x, y),
// each pair taking the Cb and Cr of its first pixel.
inline void WritePicture(const std::string& path, int w, int h, const std::function<Px(int, int)>& f) {
  std::vector<std::uint8_t> bytes = vnt::pictures::NativeHeaderBytes(vnt::pictures::NativeKind::kYCrCbAlpha, w, h);
  for (int field = 0; field < 2; ++field)
    for (int y = field; y < h; y += 2)
      for (int x = 0; x < w; x += 2) {
        const Px a = f(x, y), b = f(x + 1, y);
        bytes.insert(bytes.end(), {a.cb, a.y, a.cr, b.y});
      }
  for (int field = 0; field < 2; ++field)
    for (int y = field; y < h; y += 2)
      for (int x = 0; x < w; ++x) bytes.push_back(f(x, y).a);
  ASSERT_TRUE(vantor::testing::WriteBytes(path, bytes));
}

// The same, every pixel opaque with one luma.
inline void WritePicture(const std::string& path, int w, int h, std::uint8_t y = 180) {
  WritePicture(path, w, h, [y](int, int) { return Px{128, y, 128, 255}; });
}

using vantor::testing::Bstr;

}  // namespace vnt::titles::testing
