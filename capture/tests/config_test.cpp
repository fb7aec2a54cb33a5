// The capture configuration: the size list, the settings in "system.ini", the
// destination format and palette, and the tuner rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "capture_fixture.h"
#include "formats/capture/board_capture_frame.h"
#include "platform/win/registry/profile.h"

namespace vantor::capture::testing {
namespace {

using namespace vantor::grab;
using vantor::emu::Board;

// Drives the capture driver through its own messages, as a client would, and then compares the
// driver's globals, the board's registers and "system.ini" with what the message should have left
// there. Opening the input channel loads the settings and closing it writes them back, so a test
// prepares the size list, the ini keys and the board's capabilities before Open. Format changes go
// through DVM_FORMAT and show up in biDest, gwDestFormat and gwWidthBytesDest. The parsing helpers
// and the tuner rule are called directly.
constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kVNTD = MAKEFOURCC('V', 'N', 'T', 'D');

// The default is an empty string, so a missing key and an empty value look the same to the caller.
std::string Ini(const char* key) {
  char v[64];
  GetPrivateProfileStringA("vntdgrab.drv", key, "", v, sizeof v, "system.ini");
  return v;
}
// Settings read at opening must be written before Open. "TunerProgram" is the exception: the last
// test changes it on an open channel and the next tuner start follows it.
void SetIni(const char* key, const char* value) { WritePrivateProfileStringA("vntdgrab.drv", key, value, "system.ini"); }

// The image size stays 0, so the driver has to work it out from width, height and depth.
BITMAPINFOHEADER Bih(LONG w, LONG h, WORD bits, DWORD compression = BI_RGB) {
  BITMAPINFOHEADER b{};
  b.biSize = 40, b.biWidth = w, b.biHeight = h, b.biPlanes = 1, b.biBitCount = bits, b.biCompression = compression;
  return b;
}

class Configuration : public CaptureFixture {
 protected:
  // Replaces the list that SetUp copied. The temporary stream closes at the end of the statement,
  // so the text is on disk before the driver reads it.
  void WriteSizes(const std::string& text) {
    std::ofstream(Root() + "/system/vntdgrab.res") << text;
  }
  // The size travels apart from the header, which lets a test announce fewer or more bytes than
  // the 40 it really passes. The header is a copy, so the caller's one stays as it was.
  DWORD SetFormat(CHANNEL* in, BITMAPINFOHEADER h, DWORD size = 40) {
    return Configure(in, DVM_FORMAT, VIDEO_CONFIGURE_SET, &h, size);
  }
};

TEST_F(Configuration, SizeListLines) {
  // Announces 60 records, more than the table holds, and puts blanks around the numbers of line00
  // to show that the parser skips them.
  std::string text = "[PAL_SECAM_CCIR]\nRecordsNumber=60\nline00=320, 240 ,2\nline01=720,576,1\n";
  for (int i = 2; i < 60; ++i) text += "line" + std::to_string(i) + "=1,1,0\n";  // keys are line%02d: 02.. differ
  WriteSizes(text);
  int count = 0;
  tag_combobox_entry table[kMaxSizes];
  // 60 announced records stop at 50, which keeps the reader inside the table.
  EXPECT_EQ(GetSizesInfo(table, &count, "PAL_SECAM_CCIR"), 50) << "at most 50 lines";
  EXPECT_EQ(table[0].value[0], 320);
  EXPECT_EQ(table[0].value[1], 240);
  EXPECT_EQ(table[0].value[2], 2);
  EXPECT_STREQ(table[0].text, "320 x 240");
  EXPECT_EQ(table[1].value[2], 1);
  EXPECT_EQ(table[2].value[0], 48) << "line02 is missing (written as line2): the default";
  EXPECT_EQ(table[2].value[1], 32);
  // Numbers are padded to three places, so 48 and 32 each get one blank in front while 320 and 240
  // get none.
  EXPECT_STREQ(table[2].text, " 48 x  32");
  EXPECT_EQ(table[10].value[0], 1) << "line10 exists";
  EXPECT_EQ(GetSizesInfo(table, &count, "NTSC_CCIR"), 0) << "a missing section is empty";
  // Starts at 7 so that the 0 below proves the value is written even when no digit is found.
  LONG v = 7;
  EXPECT_STREQ(GetNextUValue(", ,x", &v), "x");
  EXPECT_EQ(v, 0) << "no digits";
  // The returned pointer stands on the comma, not past it; the next call skips it as a separator.
  EXPECT_STREQ(GetNextUValue(" 99999999999999,2", &v), ",2");
  EXPECT_EQ(v, 0x7FFFFFFF) << "a number past a word stops at the largest";
}

TEST_F(Configuration, FirstAvailableChoices) {
  // The wanted bit wins when the mask has it, otherwise the lowest set bit does: 0x18F has bits 0
  // to 3, 7 and 8, so 6 falls back to 0, and 0x180 gives 7. An empty mask answers 0. Wanted values
  // of 40 and -1 lie outside the mask and must fall back too.
  const struct {
    LONG mask, wanted;
    int result;
  } cases[] = {{0x3FF, 6, 6}, {0x18F, 6, 0}, {0x180, 6, 7}, {0x0, 3, 0}, {0x8, 40, 3}, {0x8, -1, 3}};
  for (const auto& c : cases) EXPECT_EQ(TestGetFirstAvalable(c.mask, c.wanted), c.result) << c.mask << " " << c.wanted;
}

TEST_F(Configuration, SettingsLoadClampedAndSaveBack) {
  // The masks stand in the order general, standards, types, formats. Clearing bit 6 leaves 0x3BF,
  // so the saved "VideoFormat" of 6 below cannot be honoured.
  const LONG caps[4] = {1, 7, 3, 0x3FF & ~(1 << 6)};  // no grey format
  board().SetInputCaps(caps);
  SetIni("Hue", "-20");
  SetIni("Saturation", "200");
  SetIni("Brightness", "7");
  SetIni("VideoStandard", "2");
  SetIni("VideoFormat", "6");
  SetIni("UYVY_VFlip", "5");
  SetIni("Gain", "3");
  SetIni("SizeIndex", "5");  // the NTSC list has 5 sizes
  SetIni("BothFields", "1");
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  LONG value = 0;
  board().ReadRegister(Board::Registers::Input, 5, value);
  EXPECT_EQ(value, -20);
  board().ReadRegister(Board::Registers::Input, 6, value);
  EXPECT_EQ(value, 127) << "clamped to the board's maximum";
  board().ReadRegister(Board::Registers::Input, 0, value);
  EXPECT_EQ(value, 2);
  // Standard 2 turns gfEurope off, and that selects the NTSC size list against which the size
  // index is then limited.
  EXPECT_FALSE(gfEurope);
  EXPECT_EQ(pSizeOptions, gwSizeOptions_NTSC);
  EXPECT_EQ(gwDestFormat, 0) << "grey is not offered: the lowest format the board has";
  EXPECT_EQ(N_FORMATOPTIONS, 6);
  // The stored 5, like the 3 for the gain, ends as 1: these settings are flags.
  EXPECT_EQ(gwUYVY_VFlip, 1);
  EXPECT_EQ(gwGain, 1);
  EXPECT_EQ(gwSizeIndex, 4) << "the last index";
  EXPECT_EQ(gwBoth_fields, 0) << "not loaded";
  // Changes the brightness on the board itself, past the driver. The 99 expected in the file shows
  // that closing saves what the board holds, not the 7 that was loaded.
  ASSERT_TRUE(board().WriteRegister(Board::Registers::Input, 7, 99));
  // This flag was not loaded from the file, yet it is saved, so it needs a value that differs from
  // its state after opening.
  gwBoth_fields = 1;
  ASSERT_EQ(Close(in), 1);
  const std::pair<const char*, const char*> saved[] = {
      {"Hue", "-20"},         {"Saturation", "127"},     {"Brightness", "99"}, {"Contrast", "64"},
      {"VideoStandard", "2"}, {"VideoCable", "0"},       {"BothFields", "1"},  {"UYVY_VFlip", "1"},
      {"Prefilter", "1"},     {"AutoGainEnable", "1"},   {"Gain", "1"},        {"SizeIndex", "4"},
      {"VideoFormat", "0"},
  };
  // "VideoCable" is the board's own input type: its first input at power-on.
  for (const auto& [key, value] : saved) EXPECT_EQ(Ini(key), value) << key;
  EXPECT_EQ(DriverMessage(0, nullptr, DRV_REMOVE, 0, 0), 1);
  EXPECT_EQ(Ini("Hue"), "") << "the section is gone";
}

TEST_F(Configuration, DestinationFormatsFromHeaders) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  // Taken before any format is set, because the loop changes biDest while biWant has to stay the
  // same.
  const BITMAPINFOHEADER want = biWant;
  struct Case {
    const char* what;
    BITMAPINFOHEADER h;
    bool dither;
    WORD format;
    DWORD stride;
  };
  // Strides are rounded up to four bytes: 322 pixels of 3 bytes make 966, stored as 968. VNTD
  // announces 24 bits but counts two bytes a pixel, so 320 pixels give 640.
  const Case cases[] = {
      {"RGB32", Bih(320, 240, 32), true, 0, 1280},
      {"RGB24 at a width off four bytes", Bih(322, 240, 24), true, 1, 968},
      {"RGB16 dithered", Bih(320, 240, 16), true, 2, 640},
      {"RGB16", Bih(320, 240, 16), false, 3, 640},
      {"grey", Bih(320, 240, 8), true, 6, 320},
      {"UYVY", Bih(320, 240, 16, kUYVY), true, 7, 640},
      {"VNTD", Bih(320, 240, 24, kVNTD), true, 8, 640},
      {"VNTD as large as the board's picture", Bih(720, 576, 24, kVNTD), true, 8, 1440},
      {"a size not in the list", Bih(352, 288, 24), true, 1, 1056},
  };
  for (const Case& c : cases) {
    // The header of a 16-bit picture is the same for formats 2 and 3; this switch alone decides
    // between them.
    dither_on = c.dither;
    ASSERT_EQ(SetFormat(in, c.h), DV_ERR_OK) << c.what;
    EXPECT_EQ(gwDestFormat, c.format) << c.what;
    EXPECT_EQ(gwWidthBytesDest, c.stride) << c.what;
    // A board capture frame takes its header and tables besides the picture's samples.
    EXPECT_EQ(biDest.biSizeImage, c.format == 8 ? vntd::BoardCaptureFrameCapacity(c.h.biWidth, c.h.biHeight)
                                                : c.stride * static_cast<DWORD>(c.h.biHeight))
        << c.what;
    EXPECT_EQ(gfNeed_VFlip, false) << c.what << ": the emulated board turns the picture";
  }
  BITMAPINFOHEADER got{};
  ASSERT_EQ(Configure(in, DVM_FORMAT, VIDEO_CONFIGURE_GET, &got, sizeof got), DV_ERR_OK);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "get answers the chosen header, not the one set";
  // One byte short of a whole header is refused rather than answered in part.
  EXPECT_EQ(Configure(in, DVM_FORMAT, VIDEO_CONFIGURE_GET, &got, 39), DV_ERR_SIZEFIELD);
}

TEST_F(Configuration, HostileHeadersAreRefusedAndChangeNothing) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  // Sets a good format that differs from the cases below, so that a refused header leaking into
  // the state would show.
  ASSERT_EQ(SetFormat(in, Bih(176, 144, 16, kUYVY)), DV_ERR_OK);
  const BITMAPINFOHEADER before = biDest;
  const WORD format = gwDestFormat;
  // Takes the header by value, so a case changes its own copy and the shared base stays valid.
  auto with = [](BITMAPINFOHEADER h, auto change) {
    change(h);
    return h;
  };
  const BITMAPINFOHEADER base = Bih(320, 240, 24);
  struct Case {
    const char* what;
    BITMAPINFOHEADER h;
    DWORD size;
    DWORD result;
  };
  // Apart from the named fault the headers are kept plausible. 0x10000 + 20 is large enough as a
  // whole, but its low 16 bits are just 20. 40000 x 40000 at 3 bytes is 4,800,000,000 bytes, which
  // would wrap to 505,032,704 in 32 bits and look acceptable. For VNTD, 322 / 16 and 72 / 16 are
  // not whole.
  const Case cases[] = {
      {"size below 40", base, 39, DV_ERR_SIZEFIELD},
      {"size word above 16 bits", base, 0x10000 + 20, DV_ERR_SIZEFIELD},
      {"header size 0", with(base, [](auto& h) { h.biSize = 0; }), 40, DV_ERR_PARAM2},
      {"header size 124", with(base, [](auto& h) { h.biSize = 124; }), 40, DV_ERR_PARAM2},
      {"two planes", with(base, [](auto& h) { h.biPlanes = 2; }), 40, DV_ERR_BADFORMAT},
      {"width 0", with(base, [](auto& h) { h.biWidth = 0; }), 40, DV_ERR_BADFORMAT},
      {"negative width", with(base, [](auto& h) { h.biWidth = -320; }), 40, DV_ERR_BADFORMAT},
      {"negative height", with(base, [](auto& h) { h.biHeight = -240; }), 40, DV_ERR_BADFORMAT},
      {"height 0", with(base, [](auto& h) { h.biHeight = 0; }), 40, DV_ERR_BADFORMAT},
      {"stride times height past 32 bits",
       with(base, [](auto& h) { h.biWidth = 0x7FFFFFFF, h.biHeight = 0x7FFFFFFF; }), 40, DV_ERR_BADFORMAT},
      {"image past 2 GiB", with(base, [](auto& h) { h.biWidth = 40000, h.biHeight = 40000; }), 40, DV_ERR_BADFORMAT},
      {"7 bits", with(base, [](auto& h) { h.biBitCount = 7; }), 40, DV_ERR_BADFORMAT},
      {"UYVY with 24 bits", with(base, [](auto& h) { h.biCompression = kUYVY; }), 40, DV_ERR_BADFORMAT},
      {"VNTD with 16 bits", Bih(320, 240, 16, kVNTD), 40, DV_ERR_BADFORMAT},
      // The board codes VNTD in whole macroblocks, UYVY in pairs of pixels.
      {"VNTD 322 wide", Bih(322, 240, 24, kVNTD), 40, DV_ERR_BADFORMAT},
      {"VNTD 96x72", Bih(96, 72, 24, kVNTD), 40, DV_ERR_BADFORMAT},
      {"UYVY 359 wide", Bih(359, 288, 16, kUYVY), 40, DV_ERR_BADFORMAT},
      // The board's picture is 720 x 576: it cannot grab more.
      {"wider than the board's picture", Bih(768, 576, 16, kUYVY), 40, DV_ERR_BADFORMAT},
      {"taller than the board's picture", Bih(720, 578, 24), 40, DV_ERR_BADFORMAT},
      {"another compression", with(base, [](auto& h) { h.biCompression = MAKEFOURCC('M', 'J', 'P', 'G'); }), 40,
       DV_ERR_BADFORMAT},
  };
  // The state is compared after each refusal, not once at the end, so a half-applied header is
  // pinned to the case that caused it.
  for (const Case& c : cases) {
    EXPECT_EQ(SetFormat(in, c.h, c.size), c.result) << c.what;
    EXPECT_EQ(std::memcmp(&biDest, &before, sizeof before), 0) << c.what;
    EXPECT_EQ(gwDestFormat, format) << c.what;
  }
  EXPECT_EQ(Configure(in, DVM_FORMAT, VIDEO_CONFIGURE_SET, nullptr, 40), DV_ERR_SIZEFIELD);
}

TEST_F(Configuration, AFormatTheBufferCannotHoldKeepsTheOldOne) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(SetFormat(in, Bih(176, 144, 16, kUYVY)), DV_ERR_OK);
  const BITMAPINFOHEADER before = biDest;
  // One MiB still holds the present picture of 176 x 144 x 2 = 50,688 bytes, but not the 720 x 576
  // x 4 = 1,658,880 bytes asked for next.
  grabber().SetBufferBytes(1 << 20);
  vantor::gui::ClearMessageBoxLog();
  board().ClearLog();
  EXPECT_EQ(SetFormat(in, Bih(720, 576, 32)), DV_ERR_BADFORMAT);
  const auto boxes = vantor::gui::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "vntdgrab.drv");
  EXPECT_EQ(boxes[0].text, "DMABuffSize is too small for this format!");
  EXPECT_EQ(std::memcmp(&biDest, &before, sizeof before), 0);
  EXPECT_EQ(gwDestFormat, 7);
  EXPECT_TRUE(grabber().GrabbingInMemory()) << "grabbing goes on in the old format";
  // The shot clock is manual, so a new shot has to be stepped before a frame is asked for.
  grabber().StepShots(1);
  VIDEOHDR h{};
  std::vector<BYTE> frame(before.biSizeImage);
  h.lpData = frame.data();
  h.dwBufferLength = before.biSizeImage;
  EXPECT_EQ(Message(in, DVM_FRAME, reinterpret_cast<LPARAM>(&h), sizeof h), DV_ERR_OK);
  // A full frame of the old size proves that the old format still works, beyond its header being
  // unchanged.
  EXPECT_EQ(h.dwBytesUsed, before.biSizeImage);
}

TEST_F(Configuration, GreyPalette) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(SetFormat(in, Bih(160, 120, 8)), DV_ERR_OK);
  DWORD size = 0;
  ASSERT_EQ(Configure(in, DVM_PALETTE, VIDEO_CONFIGURE_QUERYSIZE, nullptr, 0, &size), DV_ERR_OK);
  // Four bytes of version and count, then 256 entries of four bytes: 4 + 1024 = 1028.
  EXPECT_EQ(size, 1028u);
  std::vector<BYTE> pal(1028);
  // 1024 bytes would hold the entries without the four bytes in front of them.
  EXPECT_EQ(Configure(in, DVM_PALETTE, VIDEO_CONFIGURE_GET, pal.data(), 1024), DV_ERR_SIZEFIELD);
  ASSERT_EQ(Configure(in, DVM_PALETTE, VIDEO_CONFIGURE_GET, pal.data(), 1028), DV_ERR_OK);
  EXPECT_EQ(pal[0] | (pal[1] << 8), 0x300);
  EXPECT_EQ(pal[2] | (pal[3] << 8), 256);
  // Entry 200 starts at byte 4 + 800 = 804. Grey means that its colour bytes equal the index, and
  // the flags byte is 0.
  EXPECT_EQ(pal[4 + 4 * 200 + 0], 200);
  EXPECT_EQ(pal[4 + 4 * 200 + 2], 200);
  EXPECT_EQ(pal[4 + 4 * 200 + 3], 0);
}

TEST_F(Configuration, TunerRule) {
  std::vector<std::string> started;
  int signals = 0;
  // Replaces both tuner actions with recorders, so no program is started here.
  SetTunerActions([&](const std::string& path) { started.push_back(path); }, [&] { ++signals; });
  ASSERT_NE(Open(VIDEO_IN), nullptr);
  // Bit 2 of the mask stands for the tuner input: 3 lacks it and 7 has it. The same switch to type
  // 2 and away is made under both masks.
  GRAB_TypCaps = 3;
  GRAB_MySetType(2);
  GRAB_MySetType(1);
  EXPECT_TRUE(started.empty()) << "no tuner: nothing started";
  EXPECT_EQ(signals, 0) << "no tuner: nothing signalled";
  GRAB_TypCaps = 7;
  GRAB_MySetType(2);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], Root() + "/system/quilten.dll") << "the system folder's tuner program by absolute path";
  // Leaving type 2 for another input signals once; choosing the tuner before did not signal.
  GRAB_MySetType(0);
  EXPECT_EQ(signals, 1);
}

TEST_F(Configuration, TheTunerProgramRunsFromItsConfiguredPathWithoutAShell) {
  const std::string mark = File("started");
  const std::string program = File("tuner program");  // a space: one argument, no shell splitting
  // The script writes its argument count and its own path. Had the path been split at the blank,
  // the program would not have been found or the count would not be 0.
  std::ofstream(program) << "#!/bin/sh\necho \"$#:$0\" > '" << mark << "'\n";
  ::chmod(program.c_str(), 0755);
  SetIni("TunerProgram", program.c_str());
  ASSERT_NE(Open(VIDEO_IN), nullptr);
  GRAB_TypCaps = 7;
  // No tuner actions are set in this test, so the driver's own way of starting the program runs.
  GRAB_MySetType(2);
  // The shell creates the file before echo fills it, so waiting for existence alone could read an
  // empty file.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(mark) && std::filesystem::file_size(mark) > 0; }));
  EXPECT_EQ(vantor::testing::ReadText(mark), "0:" + program + "\n") << "started by its own path, no arguments";
  // Removes the first run's mark; otherwise the check below would find it whether or not the
  // program ran again.
  std::filesystem::remove(mark);
  SetIni("TunerProgram", "tuner program");
  GRAB_MySetType(2);
  // An event that must not happen cannot be waited for, so the test gives a wrongly started
  // program a fixed time to leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a relative path is not run";
}

}  // namespace
}  // namespace vantor::capture::testing
