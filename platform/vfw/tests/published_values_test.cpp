// The numbers that codecs, capture drivers and their clients exchange in
// binary form: message numbers, result codes, flags and record layouts, each
// written here as the literal documented value so that a slip in a header's
// derived definition (a wrong base, a shifted offset) fails the build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/mm/mmio.h"
#include "platform/mm/timer.h"
#include "platform/mm/wave.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/codec_host.h"

namespace {

// Installable driver and compressor messages.
static_assert(DRV_LOAD == 1 && DRV_ENABLE == 2 && DRV_OPEN == 3 && DRV_CLOSE == 4 && DRV_DISABLE == 5 &&
              DRV_FREE == 6 && DRV_CONFIGURE == 7 && DRV_QUERYCONFIGURE == 8 && DRV_INSTALL == 9 &&
              DRV_REMOVE == 10 && DRV_USER == 0x4000);
// Compressor messages count up from DRV_USER (0x4000): ICM_COMPRESS_GET_FORMAT is 0x4000 + 4.
static_assert(ICM_COMPRESS_GET_FORMAT == 0x4004 && ICM_COMPRESS_GET_SIZE == 0x4005 && ICM_COMPRESS_QUERY == 0x4006 &&
              ICM_COMPRESS_BEGIN == 0x4007 && ICM_COMPRESS == 0x4008 && ICM_COMPRESS_END == 0x4009);
static_assert(ICM_DECOMPRESS_GET_FORMAT == 0x400A && ICM_DECOMPRESS_QUERY == 0x400B &&
              ICM_DECOMPRESS_BEGIN == 0x400C && ICM_DECOMPRESS == 0x400D && ICM_DECOMPRESS_END == 0x400E);
// The drawing numbers have gaps, such as 0x4014 between ICM_DRAW_STOP and ICM_DRAW_END, so a value
// can't be found by counting on from its neighbour.
static_assert(ICM_DRAW_BEGIN == 0x400F && ICM_DRAW_START == 0x4012 && ICM_DRAW_STOP == 0x4013 &&
              ICM_DRAW_END == 0x4015 && ICM_DRAW_QUERY == 0x401F && ICM_DRAW_GETTIME == 0x4020 &&
              ICM_DRAW == 0x4021 && ICM_DRAW_WINDOW == 0x4022 && ICM_DRAW_SETTIME == 0x4023 &&
              ICM_DRAW_REALIZE == 0x4024 && ICM_DRAW_FLUSH == 0x4025 && ICM_GETBUFFERSWANTED == 0x4029);
// The offsets are easy to mistake between bases: 0x403C is 0x4000 + 60 decimal, not 0x4000 + 0x60.
static_assert(ICM_DECOMPRESSEX_BEGIN == 0x403C && ICM_DECOMPRESSEX_QUERY == 0x403D && ICM_DECOMPRESSEX == 0x403E &&
              ICM_DECOMPRESSEX_END == 0x403F && ICM_COMPRESS_FRAMES_INFO == 0x4046);
// State and configuration messages have their own base, 0x5000; ICM_GETDEFAULTQUALITY is 0x5000 +
// 30 decimal, which gives 0x501E.
static_assert(ICM_GETSTATE == 0x5000 && ICM_SETSTATE == 0x5001 && ICM_GETINFO == 0x5002 &&
              ICM_CONFIGURE == 0x500A && ICM_ABOUT == 0x500B && ICM_GETDEFAULTQUALITY == 0x501E &&
              ICM_GETQUALITY == 0x501F && ICM_SETQUALITY == 0x5020);
// Failures are negative, so a result must stay signed to be told apart from a success that returns
// a size.
static_assert(ICERR_OK == 0 && ICERR_UNSUPPORTED == -1 && ICERR_BADFORMAT == -2 && ICERR_MEMORY == -3 &&
              ICERR_BADSIZE == -7 && ICERR_ERROR == -100 && ICERR_BADIMAGESIZE == -201);
static_assert(VIDCF_QUALITY == 1 && VIDCF_DRAW == 0x10 && ICVERSION == 0x104);
static_assert(ICTYPE_VIDEO == 0x63646976);  // 'vidc' in memory order

// Capture driver messages, results and flags.
static_assert(DVM_GETERRORTEXT == 0x4000 && DVM_GETVIDEOAPIVER == 0x4001 && DVM_DIALOG == 0x4064 &&
              DVM_GET_CHANNEL_CAPS == 0x4066 && DVM_UPDATE == 0x4067 && DVM_FRAME == 0x40C8);
// The stream messages form one unbroken run from 0x4000 + 300 decimal, which lets a driver
// dispatch them by range.
static_assert(DVM_STREAM_ADDBUFFER == 0x412C && DVM_STREAM_FINI == 0x412D && DVM_STREAM_GETERROR == 0x412E &&
              DVM_STREAM_GETPOSITION == 0x412F && DVM_STREAM_INIT == 0x4130 && DVM_STREAM_PREPAREHEADER == 0x4131 &&
              DVM_STREAM_RESET == 0x4132 && DVM_STREAM_START == 0x4133 && DVM_STREAM_STOP == 0x4134 &&
              DVM_STREAM_UNPREPAREHEADER == 0x4135);
// These lie below DRV_USER, so a capture driver can't treat every number under 0x4000 as an
// installable driver message.
static_assert(DVM_PALETTE == 0x1001 && DVM_FORMAT == 0x1002 && DVM_PALETTERGB555 == 0x1003 && DVM_SRC_RECT == 0x1004 &&
              DVM_DST_RECT == 0x1005);
// Capture errors are positive, unlike the negative ICERR codes, so the two families need different
// failure tests.
static_assert(DV_ERR_NONSPECIFIC == 1 && DV_ERR_BADFORMAT == 2 && DV_ERR_STILLPLAYING == 3 && DV_ERR_UNPREPARED == 4 &&
              DV_ERR_NOTDETECTED == 7 && DV_ERR_SIZEFIELD == 10 && DV_ERR_PARAM1 == 11 && DV_ERR_PARAM2 == 12 &&
              DV_ERR_NOTSUPPORTED == 17 && DV_ERR_ALLOCATED == 19 && DV_ERR_BADDEVICEID == 20 &&
              DV_ERR_INVALHANDLE == 21 && DV_ERR_NO_BUFFERS == 23);
// The channel kinds 1, 2 and 4 fit in the low three bits, clear of VIDEO_DLG_QUERY at 0x10, so a
// mask of 7 isolates the kind.
static_assert(VIDEO_EXTERNALIN == 1 && VIDEO_EXTERNALOUT == 2 && VIDEO_IN == 4 && VIDEO_DLG_QUERY == 0x10 &&
              VIDEO_CONFIGURE_QUERY == 0x8000 && VIDEO_CONFIGURE_SET == 0x1000 && VIDEO_CONFIGURE_GET == 0x2000 &&
              VIDEO_CONFIGURE_QUERYSIZE == 1 && VIDEO_CONFIGURE_CURRENT == 0x10);
// Each header state has its own bit, so a prepared and queued buffer reads 2 | 4 = 6.
static_assert(VHDR_DONE == 1 && VHDR_PREPARED == 2 && VHDR_INQUEUE == 4 && VHDR_KEYFRAME == 8 && VCAPS_OVERLAY == 1);
static_assert(MM_DRVM_OPEN == 0x3D0 && MM_DRVM_CLOSE == 0x3D1 && MM_DRVM_DATA == 0x3D2 && MM_DRVM_ERROR == 0x3D3);
// Each DCB value is the matching CALLBACK flag shifted right by 16 (0x30000 gives 3), so the high
// word of the open flags can be passed on as the callback type.
static_assert(DCB_FUNCTION == 3 && DCB_EVENT == 5 && CALLBACK_FUNCTION == 0x30000 && CALLBACK_EVENT == 0x50000);

// Multimedia files and timers.
static_assert(MMIOERR_CHUNKNOTFOUND == 265 && MMIOERR_FILENOTFOUND == 257 && MMIO_FINDCHUNK == 0x10 &&
              MMIO_FINDRIFF == 0x20 && MMIO_FINDLIST == 0x40 && MMIO_DENYWRITE == 0x20 && MMIO_ALLOCBUF == 0x10000);
// On a little-endian machine the first character is the lowest byte: 'R' is 0x52 and ends the RIFF
// constant.
static_assert(FOURCC_RIFF == 0x46464952 && FOURCC_LIST == 0x5453494C);
static_assert(TIME_PERIODIC == 1 && TIME_CALLBACK_EVENT_SET == 0x10 && TIMERR_NOCANDO == 97 && TIME_MS == 1);

// Record layouts: sizes and the offsets peers read fields at.
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4 && offsetof(BITMAPINFOHEADER, biHeight) == 8 &&
              offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biCompression) == 16 &&
              offsetof(BITMAPINFOHEADER, biSizeImage) == 20 && offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
// Six 4-byte fields put szName at 24; 16, 128 and 128 two-byte characters then give 56, 312 and
// 568. A four-byte WCHAR would break every step after szName.
static_assert(sizeof(ICINFO) == 568 && offsetof(ICINFO, dwVersionICM) == 20 && offsetof(ICINFO, szName) == 24 &&
              offsetof(ICINFO, szDescription) == 56 && offsetof(ICINFO, szDriver) == 312);
static_assert(offsetof(ICOPEN, fccHandler) == 8 && offsetof(ICOPEN, dwFlags) == 16);
// With 8-byte pointers, the 4-byte flags are padded to 8, and the last 4-byte field ends at 44,
// rounded up to 48.
static_assert(sizeof(ICDECOMPRESS) == 48 && offsetof(ICDECOMPRESS, lpbiOutput) == 24 && offsetof(ICDECOMPRESS, lpOutput) == 32);
static_assert(offsetof(ICCOMPRESS, lpckid) == 40 && offsetof(ICCOMPRESS, lpdwFlags) == 48 &&
              offsetof(ICCOMPRESS, dwFrameSize) == 60 && offsetof(ICCOMPRESS, dwQuality) == 64);
// Eight 4-byte rectangle fields follow the pointers from offset 40, so the last, dySrc, lands at
// 40 + 7 * 4 = 68.
static_assert(offsetof(ICDECOMPRESSEX, lpbiDst) == 24 && offsetof(ICDECOMPRESSEX, dySrc) == 68);
// The data pointer fills the first 8 bytes, so these offsets hold for 64-bit peers only.
static_assert(offsetof(VIDEOHDR, dwBufferLength) == 8 && offsetof(VIDEOHDR, dwBytesUsed) == 12 &&
              offsetof(VIDEOHDR, dwTimeCaptured) == 16);
static_assert(offsetof(CHANNEL_CAPS, dwSrcRectXMod) == 4 && offsetof(CHANNEL_CAPS, dwDstRectHeightMod) == 32);
static_assert(offsetof(VIDEO_OPEN_PARMS, dwFlags) == 16 && offsetof(VIDEO_OPEN_PARMS, dwError) == 20);
// The 8-byte callback value forces padding after the first 4-byte field, and hVideo follows two
// 4-byte fields at 24 and 28.
static_assert(offsetof(VIDEO_STREAM_INIT_PARMS, dwCallback) == 8 && offsetof(VIDEO_STREAM_INIT_PARMS, dwFlags) == 24 &&
              offsetof(VIDEO_STREAM_INIT_PARMS, hVideo) == 32);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8 &&
              offsetof(WAVEFORMATEX, nBlockAlign) == 12 && offsetof(WAVEFORMATEX, wBitsPerSample) == 14 &&
              offsetof(WAVEFORMATEX, cbSize) == 16);
// The union must stay 4-byte aligned; a member needing 8-byte alignment would move u to 8 and
// enlarge the record.
static_assert(sizeof(MMTIME) == 12 && offsetof(MMTIME, u) == 4);

TEST(VfwPublishedValues, FourCCsAreStoredFirstCharacterFirst) {
  // Copying the raw bytes out checks storage order, which comparing two integers would not show.
  const FOURCC kvif = MAKEFOURCC('K', 'V', 'I', 'F');
  unsigned char bytes[4];
  std::memcpy(bytes, &kvif, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "KVIF");
  // 'W' (0x57) is the lowest byte and 'E' (0x45) the highest.
  EXPECT_EQ(mmioStringToFOURCCA("WAVE", 0), 0x45564157u);
  EXPECT_EQ(mmioStringToFOURCCA("fmt", 0), 0x20746D66u) << "a short code is padded with blanks";
  EXPECT_EQ(vantor::vfw::FourCCText(kvif), "KVIF");
}

}  // namespace
