// The driver's entry: driver messages, opening and closing channels, and the
// routing of channel messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/driver/overlay.h"
#include "capture_fixture.h"
#include "platform/win/version.h"
#include "vantor/testing/files.h"

namespace vantor::capture::testing {
namespace {

using namespace vantor::grab;

// No state of its own: the tests work through the shared fixture's Open, Close, Configure, Message
// and DriverMessage, and read driver globals such as fDeviceInitialized and gwDriverUsage directly
// to see what an open or close left behind.
class DriverEntry : public CaptureFixture {};

TEST_F(DriverEntry, DriverMessagesWithoutAChannel) {
  // The last argument would carry the open record. With none given the answer is 1, an id with no
  // channel behind it, and the next line closes that same id.
  EXPECT_EQ(DriverMessage(0, nullptr, DRV_OPEN, 0, 0), 1) << "an open without open parameters";
  EXPECT_EQ(DriverMessage(1, nullptr, DRV_CLOSE, 0, 0), 1);
  EXPECT_EQ(DriverMessage(0, nullptr, DRV_QUERYCONFIGURE, 0, 0), 0);
  // No address to write the version to, so the parameter is refused. The cast brings the error
  // code to the signed type that DriverMessage returns.
  EXPECT_EQ(DriverMessage(0, nullptr, DVM_GETVIDEOAPIVER, 0, 0), static_cast<LRESULT>(DV_ERR_PARAM1));
  DWORD version = 0;
  EXPECT_EQ(DriverMessage(0, nullptr, DVM_GETVIDEOAPIVER, reinterpret_cast<LPARAM>(&version), 0), 0);
  EXPECT_EQ(version, 4u);
  EXPECT_EQ(board().OpenCount(), 0u) << "none of these touches the board";
}

TEST_F(DriverEntry, AChannelPerTypeAndNoOtherTypes) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->fccType, FOURCC_VCAP);
  EXPECT_EQ(in->dwOpenType, VIDEO_IN);
  EXPECT_TRUE(fDeviceInitialized);
  DWORD error = 0;
  // The first VIDEO_IN channel is still open, so a second one is refused with a null channel, and
  // the reason comes back through the error argument.
  EXPECT_EQ(Open(VIDEO_IN, &error), nullptr);
  EXPECT_EQ(error, DV_ERR_ALLOCATED);
  // The three types are the single bits 1, 2 and 4. Here 0 names none of them and 3, 5, 6 and 7
  // are combinations, such as 3 = 1 + 2. A combination is refused even where one of its types is
  // still free, with the same code as a type already taken.
  for (DWORD type : {0u, 3u, 5u, 6u, 7u}) {
    EXPECT_EQ(Open(type, &error), nullptr) << type;
    EXPECT_EQ(error, DV_ERR_ALLOCATED) << type;
  }
  ASSERT_NE(Open(VIDEO_EXTERNALIN), nullptr);
  ASSERT_NE(Open(VIDEO_EXTERNALOUT), nullptr);
  // Nine opens were tried in all, but the second VIDEO_IN and the five bad types must not count,
  // or the last close would not be recognised as the last.
  EXPECT_EQ(gwDriverUsage, 3);
}

TEST_F(DriverEntry, AFailedFirstOpenLeavesTheBoardAsItFoundIt) {
  DWORD error = 0;
  // A bad type as the very first open: the board has already been opened by the time the type is
  // refused, so the driver has to undo that start.
  EXPECT_EQ(Open(3, &error), nullptr);
  EXPECT_EQ(error, DV_ERR_ALLOCATED);
  EXPECT_FALSE(fDeviceInitialized);
  EXPECT_FALSE(vxd_opened());
  const auto grabs = GrabRequests();
  // Shows that the board was really reached, and keeps back() below from being called on an empty
  // list.
  ASSERT_FALSE(grabs.empty());
  EXPECT_EQ(grabs.back()[0], GRAB_LIB_EXIT) << "the board was closed again";
  EXPECT_FALSE(std::filesystem::exists(Root() + "/system.ini")) << "no settings written for an open that failed";
  ASSERT_NE(Open(VIDEO_IN), nullptr) << "the next open configures the board anew";
}

TEST_F(DriverEntry, FirstOpenWithoutABoardFailsWithNotDetected) {
  setenv("VANTOR_BOARD", "none", 1);
  DWORD error = 0;
  EXPECT_EQ(Open(VIDEO_IN, &error), nullptr);
  // Restored right after the open, ahead of the ASSERT below that can leave the test early, so
  // that later tests find a board again.
  unsetenv("VANTOR_BOARD");
  EXPECT_EQ(error, DV_ERR_NOTDETECTED);
  // The failed open shows the user one box, with the text that Grab_TranslateError gives for -2.
  const auto boxes = vantor::gui::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Vantor Library: Library not inited/Can not find driver");
}

TEST_F(DriverEntry, ChannelMessagesGoWhereTheirChannelServesThem) {
  CHANNEL* in = Open(VIDEO_IN);
  CHANNEL* out = Open(VIDEO_EXTERNALOUT);
  CHANNEL* source = Open(VIDEO_EXTERNALIN);
  ASSERT_TRUE(in && out && source);
  BITMAPINFOHEADER h{};
  // The cases share this header and return value, so the order of the table matters: whatever a
  // get leaves in h is what the next case passes in.
  DWORD ret = 0;
  // Q beside G or S asks whether the request would be served, without carrying it out.
  constexpr DWORD Q = VIDEO_CONFIGURE_QUERY, S = VIDEO_CONFIGURE_SET, G = VIDEO_CONFIGURE_GET,
                  QS = VIDEO_CONFIGURE_QUERYSIZE;
  struct Case {
    const char* what;
    CHANNEL* channel;
    UINT msg;
    DWORD flags;
    DWORD result;
  };
  const Case cases[] = {
      {"format query+get on VIDEO_IN", in, DVM_FORMAT, Q | G, DV_ERR_OK},
      {"format query+get on the overlay", out, DVM_FORMAT, Q | G, DV_ERR_NOTSUPPORTED},
      {"format query+set", in, DVM_FORMAT, Q | S, DV_ERR_OK},
      {"format get", in, DVM_FORMAT, G, DV_ERR_OK},
      {"format min", in, DVM_FORMAT, VIDEO_CONFIGURE_MIN, DV_ERR_NOTSUPPORTED},
      {"palette set", in, DVM_PALETTE, S, DV_ERR_NOTSUPPORTED},
      {"palette query+get", in, DVM_PALETTE, Q | G, DV_ERR_OK},
      {"palette query+set", in, DVM_PALETTE, Q | S, DV_ERR_NOTSUPPORTED},
  };
  for (const Case& c : cases) EXPECT_EQ(Configure(c.channel, c.msg, c.flags, &h, sizeof h, &ret), c.result) << c.what;
  // A size query takes no record and answers through ret. The 40 bytes are a BITMAPINFOHEADER:
  // nine fields of four bytes and two of two.
  EXPECT_EQ(Configure(in, DVM_FORMAT, QS, nullptr, 0, &ret), DV_ERR_OK);
  EXPECT_EQ(ret, 40u);
  EXPECT_EQ(Configure(in, DVM_PALETTE, G | QS, nullptr, 0, &ret), DV_ERR_OK);
  EXPECT_EQ(ret, 4u) << "no palette before the grey format";

  // Messages sent without parameters. DVM_GETERRORTEXT is therefore refused for its missing record
  // and not as unsupported. On the source channel INIT stands before FINI, so the pair leaves it
  // idle again.
  const struct {
    CHANNEL* channel;
    UINT msg;
    DWORD result;
  } plain[] = {
      {in, DVM_STREAM_PREPAREHEADER, DV_ERR_NOTSUPPORTED}, {in, DVM_STREAM_UNPREPAREHEADER, DV_ERR_NOTSUPPORTED},
      {in, DVM_GETERRORTEXT, DV_ERR_PARAM1},               {in, DVM_CONFIGURESTORAGE, DV_ERR_NOTSUPPORTED},
      {in, DVM_PALETTERGB555, DV_ERR_NOTSUPPORTED},        {in, DVM_UPDATE, DV_ERR_NOTSUPPORTED},
      {out, DVM_FRAME, DV_ERR_NOTSUPPORTED},               {source, DVM_STREAM_INIT, DV_ERR_OK},
      {source, DVM_STREAM_FINI, DV_ERR_OK},                {source, DVM_STREAM_START, DV_ERR_NOTSUPPORTED},
      {out, DVM_STREAM_START, DV_ERR_NOTSUPPORTED},        {out, DVM_DIALOG, DV_ERR_NOTSUPPORTED},
  };
  for (const auto& p : plain) EXPECT_EQ(Message(p.channel, p.msg), p.result) << p.msg;
  EXPECT_EQ(Message(in, DVM_DIALOG, 0, VIDEO_DLG_QUERY), DV_ERR_OK);
  EXPECT_EQ(Message(source, DVM_DIALOG, 0, VIDEO_DLG_QUERY), DV_ERR_OK);
}

TEST_F(DriverEntry, ChannelCapsCheckTheRecordSize) {
  CHANNEL* in = Open(VIDEO_IN);
  CHANNEL* out = Open(VIDEO_EXTERNALOUT);
  ASSERT_TRUE(in && out);
  // One record serves both channels, the overlay first: its call sets dwFlags, so the 0 read after
  // the input channel's call proves that the field was written again.
  CHANNEL_CAPS caps{};
  EXPECT_EQ(Message(out, DVM_GET_CHANNEL_CAPS, reinterpret_cast<LPARAM>(&caps), sizeof caps), DV_ERR_OK);
  EXPECT_EQ(caps.dwFlags, VCAPS_OVERLAY);
  EXPECT_EQ(caps.dwSrcRectXMod, 4u);
  EXPECT_EQ(caps.dwDstRectHeightMod, 2u);
  EXPECT_EQ(Message(in, DVM_GET_CHANNEL_CAPS, reinterpret_cast<LPARAM>(&caps), sizeof caps), DV_ERR_OK);
  EXPECT_EQ(caps.dwFlags, 0u);
  // Eight bytes are fewer than the nine-word record needs. The 0xEE fill makes a partial write
  // show up.
  unsigned char small[8];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(Message(in, DVM_GET_CHANNEL_CAPS, reinterpret_cast<LPARAM>(small), sizeof small), DV_ERR_SIZEFIELD);
  for (unsigned char b : small) EXPECT_EQ(b, 0xEE) << "nothing written into a short record";
}

TEST_F(DriverEntry, OverlayRectangles) {
  CHANNEL* in = Open(VIDEO_IN);
  CHANNEL* out = Open(VIDEO_EXTERNALOUT);
  ASSERT_TRUE(in && out);
  // The source is a 320 x 240 area at 16, 8. The destination starts at 0, 0, so storing it in the
  // wrong rectangle would turn left from 16 to 0.
  RECT source{16, 8, 336, 248}, dest{0, 0, 100, 100};
  EXPECT_EQ(Configure(out, DVM_SRC_RECT, VIDEO_CONFIGURE_SET, &source, sizeof source), DV_ERR_OK);
  EXPECT_EQ(OverlaySourceRect.left, 16);
  EXPECT_EQ(OverlaySourceRect.top, 8);
  EXPECT_EQ(Configure(out, DVM_DST_RECT, VIDEO_CONFIGURE_SET, &dest, sizeof dest), DV_ERR_OK);
  EXPECT_EQ(OverlaySourceRect.left, 16) << "the destination rectangle leaves the picture as it was";
  // The source rectangle can be set but not read back, and only on the overlay channel; a set
  // without a rectangle is a parameter error.
  EXPECT_EQ(Configure(out, DVM_SRC_RECT, VIDEO_CONFIGURE_GET, &source, sizeof source), DV_ERR_NOTSUPPORTED);
  EXPECT_EQ(Configure(in, DVM_SRC_RECT, VIDEO_CONFIGURE_SET, &source, sizeof source), DV_ERR_NOTSUPPORTED);
  EXPECT_EQ(Configure(out, DVM_SRC_RECT, VIDEO_CONFIGURE_SET, nullptr, 0), DV_ERR_PARAM1);
}

TEST_F(DriverEntry, LastCloseSignalsTheTunerOnlyWhenItsInputWasInUse) {
  struct Case {
    LONG types;  // input type mask the board reports
    LONG input;  // input type at the last close
    int signals;
  };
  // One signal needs both input 2 in use and a board that reports it. Seen as bits, 7 contains 1
  // << 2 and 3 does not, so {3, 2} stays silent, and {7, 1} does because another input was
  // selected.
  const Case cases[] = {{7, 2, 1}, {7, 1, 0}, {3, 2, 0}};
  for (const Case& c : cases) {
    int signals = 0;
    SetTunerActions([](const std::string&) {}, [&] { ++signals; });
    // Set before the first open, because the library reads the capabilities while it initialises.
    const LONG caps[4] = {1, 7, c.types, 0x3FF};
    board().SetInputCaps(caps);
    CHANNEL* in = Open(VIDEO_IN);
    CHANNEL* source = Open(VIDEO_EXTERNALIN);
    ASSERT_TRUE(in && source);
    // Written after both opens, so that the input found at the last close is the one of this case
    // and not one chosen while opening.
    ASSERT_TRUE(board().WriteRegister(vantor::emu::Board::Registers::Input, 1, c.input));
    EXPECT_EQ(Close(source), 1);
    EXPECT_EQ(signals, 0) << "not the last close";
    EXPECT_EQ(Close(in), 1);
    EXPECT_EQ(signals, c.signals) << "types " << c.types << " input " << c.input;
    EXPECT_FALSE(fDeviceInitialized);
    EXPECT_FALSE(vxd_opened());
  }
}

TEST_F(DriverEntry, VideoInCannotCloseWhileStreaming) {
  CHANNEL* in = Open(VIDEO_IN);
  ASSERT_NE(in, nullptr);
  // One frame every 40000 microseconds, with no callback and no buffers: the running stream alone
  // must be enough to refuse the close.
  VIDEO_STREAM_INIT_PARMS parms{40000, 0, 0, 0, 0};
  ASSERT_EQ(Message(in, DVM_STREAM_INIT, reinterpret_cast<LPARAM>(&parms), sizeof parms), DV_ERR_OK);
  ASSERT_EQ(Message(in, DVM_STREAM_START), DV_ERR_OK);
  EXPECT_EQ(Close(in), 0) << "refused while capturing";
  EXPECT_EQ(Message(in, DVM_STREAM_STOP), DV_ERR_OK) << "the channel stays usable";
  // Stopping is enough here: with no buffer queued, the close is accepted without a
  // DVM_STREAM_FINI before it.
  EXPECT_EQ(Close(in), 1);
}

// Capture applications list the driver by the library name in its version block.
TEST(DriverLibrary, VersionBlockNamesTheLibraryVNTDGR32) {
  // Reads the version block from the library file itself, so this test needs neither the fixture
  // nor a board.
  const std::string path = vantor::testing::LibDir() + "/vntdgrab.so";
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << path;
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  void* p = nullptr;
  UINT n = 0;
  // The translation entry is a pair of 16-bit words, language and code page; at least four bytes
  // are needed before tr[0] and tr[1] may be read.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &n) && p && n >= 4);
  const auto* tr = static_cast<const WORD*>(p);
  char prefix[64];
  // The strings lie under a key of eight hex digits: a pair of 0x0409 and 0x04E4 would give
  // \StringFileInfo\040904E4\.
  std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", tr[0], tr[1]);
  // A missing entry becomes an empty string, so the comparison fails with a readable message and
  // no string is built from a null pointer.
  auto text = [&](const char* key) {
    void* v = nullptr;
    UINT len = 0;
    return VerQueryValueA(block.data(), (std::string(prefix) + key).c_str(), &v, &len) && v
               ? std::string(static_cast<const char*>(v))
               : std::string();
  };
  EXPECT_EQ(text("InternalName"), "VNTDGR32");
  EXPECT_EQ(text("OriginalFilename"), "VNTDGR32.DLL");
}

}  // namespace
}  // namespace vantor::capture::testing
