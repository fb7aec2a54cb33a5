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

// A ".422" picture file of w x h (no alpha: every pixel opaque) of one luma.
inline void WritePicture(const std::string& path, int w, int h, std::uint8_t y = 180) {
  std::vector<std::uint8_t> bytes = vnt::pictures::NativeHeaderBytes(vnt::pictures::NativeKind::kYCrCb, w, h);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    bytes.push_back(i % 2 ? y : 128);
    bytes.push_back(i % 2 ? 128 : y);
  }
  ASSERT_TRUE(vantor::testing::WriteBytes(path, bytes));
}

// A BSTR for the length of a statement.
class Bstr {
 public:
  explicit Bstr(const std::string& s) : b_(vantor::com::BstrFromUtf8(s)) {}
  ~Bstr() { SysFreeString(b_); }
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

}  // namespace vnt::titles::testing
