// Picture files at the edges of the machine: one that never ends is refused
// once it passes what a picture for the board holds, not read on to the
// largest picture the decoders take; a save that cannot be written whole
// keeps its one result code and says why in its error text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "VntPlayServer/pictures/picture_files.h"
#include "play_server_client.h"
#include "vantor/testing/files.h"

namespace vnt::pictures::test {
namespace {

// Bytes this process has read from files so far.
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

class PictureFileLimitsTest : public PlayServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayServerTest::SetUp());
    ASSERT_EQ(Make(CLSID_VntPlayYCrCbImage, IID_IVntPlayYCrCbImage, img_), S_OK);
  }
  void TearDown() override {
    img_.Reset();
    PlayServerTest::TearDown();
  }
  Ref<IVntPlayYCrCbImage> img_;
};

// A picture, logo or default picture linked to a file under /proc whose size
// reads 0 and that never ends: refused as too large after no more than a
// picture the board's size holds (the decoders' own limit is 257 MiB).
TEST_F(PictureFileLimitsTest, APictureThatNeverEndsIsRefusedOnceItPassesAPictureForTheBoard) {
  for (const char* name : {"endless.bmp", "endless.png", "endless"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::symlink("/proc/self/pagemap", File(name).c_str()), 0);
    const std::uint64_t before = BytesRead();
    EXPECT_EQ(img_->LoadFromFile(Bstr(File(name)), 0), E_FAIL);
    const std::uint64_t read = BytesRead() - before;
    EXPECT_EQ(TakeErrorText(), "the file is too large");
    EXPECT_LT(read, std::uint64_t{8} << 20) << "read " << read << " bytes";
  }
}

// A save stopped by a file-size limit (as by a full disk) gives the one
// result of a failed write, its reason in the error text; the old file stays.
TEST_F(PictureFileLimitsTest, ASaveThatCannotBeWrittenSaysWhy) {
  Ref<IVntPlayYCrCbImageData> data;
  ASSERT_EQ(img_->QueryInterface(IID_IVntPlayYCrCbImageData, data.outVoid()), S_OK);
  std::vector<std::uint8_t> pixels(720 * 576 * 2, 128);
  ASSERT_EQ(data->SetImageData(VntPlayYCrCb, 720, 576, pixels.data(), static_cast<LONG>(pixels.size())), S_OK);
  ASSERT_TRUE(vantor::testing::WriteText(File("saved.422"), "old"));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  SetErrorInfo(0, nullptr);
  const HRESULT hr = img_->SaveToFile(Bstr(File("saved.422")), 2, FALSE);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(hr, kWriteFault);
  EXPECT_EQ(TakeErrorText(), "The file size exceeds the limit allowed and cannot be saved");
  EXPECT_EQ(vantor::testing::ReadText(File("saved.422")), "old");
}

}  // namespace
}  // namespace vnt::pictures::test
