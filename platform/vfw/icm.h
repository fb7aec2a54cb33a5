// The installable compressor interface: ICM messages, ICERR codes, flags and
// the records a codec's DriverProc receives, in their 64-bit layouts (records
// holding addresses use natural alignment; DriverProc takes and returns
// pointer-sized values).
#pragma once

#include <cstddef>

#include "platform/mm/mmsystem.h"
#include "platform/vfw/bitmap.h"

// The entry every installable driver exports.
using DRIVERPROC = LRESULT (*)(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2);

// MAKEFOURCC puts the first character in the lowest byte, so 'vidc' and 'VIDC' are different
// numbers; code that accepts either spelling has to fold the case itself.
inline constexpr FOURCC ICTYPE_VIDEO = MAKEFOURCC('v', 'i', 'd', 'c');
inline constexpr FOURCC ICTYPE_AUDIO = MAKEFOURCC('a', 'u', 'd', 'c');
inline constexpr DWORD ICVERSION = 0x0104;

// ---- messages -----------------------------------------------------------------
inline constexpr UINT ICM_USER = DRV_USER + 0x0000;
// Messages about the codec itself sit in this upper block, those about frames directly above
// ICM_USER. The largest frame offset here is 72, far below 0x1000, so the two ranges cannot meet.
inline constexpr UINT ICM_RESERVED_LOW = DRV_USER + 0x1000;
inline constexpr UINT ICM_RESERVED_HIGH = DRV_USER + 0x2000;
inline constexpr UINT ICM_RESERVED = ICM_RESERVED_LOW;

// These numbers are the contract with separately built codecs: a value may be added in a gap, but
// renumbering one would make an existing driver act on the wrong message.
inline constexpr UINT ICM_GETSTATE = ICM_RESERVED + 0;
inline constexpr UINT ICM_SETSTATE = ICM_RESERVED + 1;
inline constexpr UINT ICM_GETINFO = ICM_RESERVED + 2;
inline constexpr UINT ICM_CONFIGURE = ICM_RESERVED + 10;
inline constexpr UINT ICM_ABOUT = ICM_RESERVED + 11;
inline constexpr UINT ICM_GETERRORTEXT = ICM_RESERVED + 12;
inline constexpr UINT ICM_GETFORMATNAME = ICM_RESERVED + 20;
inline constexpr UINT ICM_ENUMFORMATS = ICM_RESERVED + 21;
inline constexpr UINT ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30;
inline constexpr UINT ICM_GETQUALITY = ICM_RESERVED + 31;
inline constexpr UINT ICM_SETQUALITY = ICM_RESERVED + 32;
inline constexpr UINT ICM_SET = ICM_RESERVED + 40;
inline constexpr UINT ICM_GET = ICM_RESERVED + 41;

// A compressor is normally asked for its output format and size first; then BEGIN, one COMPRESS
// for each frame, and END.
inline constexpr UINT ICM_COMPRESS_GET_FORMAT = ICM_USER + 4;
inline constexpr UINT ICM_COMPRESS_GET_SIZE = ICM_USER + 5;
inline constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;
inline constexpr UINT ICM_COMPRESS_BEGIN = ICM_USER + 7;
inline constexpr UINT ICM_COMPRESS = ICM_USER + 8;
inline constexpr UINT ICM_COMPRESS_END = ICM_USER + 9;
inline constexpr UINT ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
inline constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
inline constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
inline constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;
inline constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;
inline constexpr UINT ICM_DRAW_BEGIN = ICM_USER + 15;
inline constexpr UINT ICM_DRAW_GET_PALETTE = ICM_USER + 16;
inline constexpr UINT ICM_DRAW_UPDATE = ICM_USER + 17;
inline constexpr UINT ICM_DRAW_START = ICM_USER + 18;
inline constexpr UINT ICM_DRAW_STOP = ICM_USER + 19;
inline constexpr UINT ICM_DRAW_BITS = ICM_USER + 20;
inline constexpr UINT ICM_DRAW_END = ICM_USER + 21;
inline constexpr UINT ICM_DECOMPRESS_SET_PALETTE = ICM_USER + 29;
inline constexpr UINT ICM_DECOMPRESS_GET_PALETTE = ICM_USER + 30;
inline constexpr UINT ICM_DRAW_QUERY = ICM_USER + 31;
inline constexpr UINT ICM_DRAW_GETTIME = ICM_USER + 32;
inline constexpr UINT ICM_DRAW = ICM_USER + 33;
inline constexpr UINT ICM_DRAW_WINDOW = ICM_USER + 34;
inline constexpr UINT ICM_DRAW_SETTIME = ICM_USER + 35;
inline constexpr UINT ICM_DRAW_REALIZE = ICM_USER + 36;
inline constexpr UINT ICM_DRAW_FLUSH = ICM_USER + 37;
inline constexpr UINT ICM_DRAW_RENDERBUFFER = ICM_USER + 38;
inline constexpr UINT ICM_DRAW_START_PLAY = ICM_USER + 39;
inline constexpr UINT ICM_DRAW_STOP_PLAY = ICM_USER + 40;
inline constexpr UINT ICM_GETBUFFERSWANTED = ICM_USER + 41;
inline constexpr UINT ICM_GETDEFAULTKEYFRAMERATE = ICM_USER + 42;
inline constexpr UINT ICM_DRAW_SUGGESTFORMAT = ICM_USER + 50;
inline constexpr UINT ICM_DRAW_CHANGEPALETTE = ICM_USER + 51;
inline constexpr UINT ICM_DRAW_IDLE = ICM_USER + 52;
// The EX group has its own begin and end and carries ICDECOMPRESSEX, which adds source and
// destination rectangles to what ICM_DECOMPRESS passes.
inline constexpr UINT ICM_DECOMPRESSEX_BEGIN = ICM_USER + 60;
inline constexpr UINT ICM_DECOMPRESSEX_QUERY = ICM_USER + 61;
inline constexpr UINT ICM_DECOMPRESSEX = ICM_USER + 62;
inline constexpr UINT ICM_DECOMPRESSEX_END = ICM_USER + 63;
inline constexpr UINT ICM_COMPRESS_FRAMES_INFO = ICM_USER + 70;
inline constexpr UINT ICM_COMPRESS_FRAMES = ICM_USER + 71;
inline constexpr UINT ICM_SET_STATUS_PROC = ICM_USER + 72;

// ---- results --------------------------------------------------------------------
inline constexpr LRESULT ICERR_OK = 0;
// Positive codes are outcomes, not failures, so test for an error with a value below zero rather
// than with inequality to ICERR_OK. Messages that answer with a size, such as ICM_GETINFO, also
// return positive numbers, which must not be read as these codes.
inline constexpr LRESULT ICERR_DONTDRAW = 1;
inline constexpr LRESULT ICERR_NEWPALETTE = 2;
inline constexpr LRESULT ICERR_GOTOKEYFRAME = 3;
inline constexpr LRESULT ICERR_STOPDRAWING = 4;
// LRESULT is signed and 64 bits wide, but helpers such as ICCompress and ICDecompress return a
// DWORD. There ICERR_BADFORMAT, -2, appears as 0xFFFFFFFE, so cast the constant to DWORD before
// comparing.
inline constexpr LRESULT ICERR_UNSUPPORTED = -1;
inline constexpr LRESULT ICERR_BADFORMAT = -2;
inline constexpr LRESULT ICERR_MEMORY = -3;
inline constexpr LRESULT ICERR_INTERNAL = -4;
inline constexpr LRESULT ICERR_BADFLAGS = -5;
inline constexpr LRESULT ICERR_BADPARAM = -6;
inline constexpr LRESULT ICERR_BADSIZE = -7;
inline constexpr LRESULT ICERR_BADHANDLE = -8;
inline constexpr LRESULT ICERR_CANTUPDATE = -9;
inline constexpr LRESULT ICERR_ABORT = -10;
inline constexpr LRESULT ICERR_ERROR = -100;
inline constexpr LRESULT ICERR_BADBITDEPTH = -200;
inline constexpr LRESULT ICERR_BADIMAGESIZE = -201;
inline constexpr LRESULT ICERR_CUSTOM = -400;

// ---- flags ------------------------------------------------------------------------
// ICOpen modes.
inline constexpr UINT ICMODE_COMPRESS = 1;
// Modes are plain numbers, not bits: ICMODE_FASTDECOMPRESS is 3, which equals ICMODE_COMPRESS |
// ICMODE_DECOMPRESS. Compare them with ==, not with a mask.
inline constexpr UINT ICMODE_DECOMPRESS = 2;
inline constexpr UINT ICMODE_FASTDECOMPRESS = 3;
inline constexpr UINT ICMODE_QUERY = 4;
inline constexpr UINT ICMODE_FASTCOMPRESS = 5;
inline constexpr UINT ICMODE_DRAW = 8;

// ICINFO dwFlags.
inline constexpr DWORD VIDCF_QUALITY = 0x0001;
inline constexpr DWORD VIDCF_CRUNCH = 0x0002;
inline constexpr DWORD VIDCF_TEMPORAL = 0x0004;
inline constexpr DWORD VIDCF_COMPRESSFRAMES = 0x0008;
inline constexpr DWORD VIDCF_DRAW = 0x0010;
// A codec with this flag keeps the previous frame itself, so the caller need not supply lpPrev
// when compressing; VIDCF_FASTTEMPORALD says the same for decompression.
inline constexpr DWORD VIDCF_FASTTEMPORALC = 0x0020;
inline constexpr DWORD VIDCF_FASTTEMPORALD = 0x0080;
inline constexpr DWORD VIDCF_QUALITYTIME = 0x0040;

// The two flags share the value 1 but belong to different records, ICCOMPRESS and
// ICCOMPRESSFRAMES.
inline constexpr DWORD ICCOMPRESS_KEYFRAME = 0x00000001;
inline constexpr DWORD ICCOMPRESSFRAMES_PADDING = 0x00000001;

// These flags fill the word from the top bit down and have the same values as the ICDRAW_ flags of
// the same names, so the two sets must stay in step. The low bits are left to the ICDRAW_ flags
// that concern drawing alone.
inline constexpr DWORD ICDECOMPRESS_HURRYUP = 0x80000000;
inline constexpr DWORD ICDECOMPRESS_UPDATE = 0x40000000;
inline constexpr DWORD ICDECOMPRESS_PREROLL = 0x20000000;
inline constexpr DWORD ICDECOMPRESS_NULLFRAME = 0x10000000;
inline constexpr DWORD ICDECOMPRESS_NOTKEYFRAME = 0x08000000;

inline constexpr DWORD ICDRAW_QUERY = 0x00000001;
inline constexpr DWORD ICDRAW_FULLSCREEN = 0x00000002;
inline constexpr DWORD ICDRAW_HDC = 0x00000004;
inline constexpr DWORD ICDRAW_ANIMATE = 0x00000008;
inline constexpr DWORD ICDRAW_CONTINUE = 0x00000010;
inline constexpr DWORD ICDRAW_MEMORYDC = 0x00000020;
inline constexpr DWORD ICDRAW_UPDATING = 0x00000040;
inline constexpr DWORD ICDRAW_RENDER = 0x00000080;
inline constexpr DWORD ICDRAW_BUFFER = 0x00000100;
inline constexpr DWORD ICDRAW_HURRYUP = 0x80000000;
inline constexpr DWORD ICDRAW_UPDATE = 0x40000000;
inline constexpr DWORD ICDRAW_PREROLL = 0x20000000;
inline constexpr DWORD ICDRAW_NULLFRAME = 0x10000000;
inline constexpr DWORD ICDRAW_NOTKEYFRAME = 0x08000000;

inline constexpr LONG ICQUALITY_LOW = 0;
inline constexpr LONG ICQUALITY_HIGH = 10000;
// Lies outside the 0 to 10000 range on purpose, to ask for the codec's own default. In the
// unsigned ICCOMPRESS::dwQuality it reads as 0xFFFFFFFF, so check for it before any range check.
inline constexpr LONG ICQUALITY_DEFAULT = -1;

// Sent as the second parameter to ask whether the codec has such a dialog, without opening it.
inline constexpr LPARAM ICMF_CONFIGURE_QUERY = 0x00000001;
inline constexpr LPARAM ICMF_ABOUT_QUERY = 0x00000001;

// ICInstall flags.
inline constexpr UINT ICINSTALL_UNICODE = 0x8000;
// The kind of source decides what the LPARAM given to ICInstall holds: the address of a DriverProc
// for ICINSTALL_FUNCTION, a path string for ICINSTALL_DRIVER. ICINSTALL_UNICODE is a modifier on
// top: 0x8000 | 0x0002 gives ICINSTALL_DRIVERW, 0x8002.
inline constexpr UINT ICINSTALL_FUNCTION = 0x0001;
inline constexpr UINT ICINSTALL_DRIVER = 0x0002;
inline constexpr UINT ICINSTALL_HDRV = 0x0004;
inline constexpr UINT ICINSTALL_DRIVERW = 0x8002;

// AVI index flags a compressor reports for a frame.
inline constexpr DWORD AVIIF_LIST = 0x00000001;
inline constexpr DWORD AVIIF_KEYFRAME = 0x00000010;
inline constexpr DWORD AVIIF_FIRSTPART = 0x00000020;
inline constexpr DWORD AVIIF_LASTPART = 0x00000040;
// Equals 0x60, both part bits together, so testing for AVIIF_FIRSTPART alone also matches a middle
// part; mask with AVIIF_MIDPART and compare the result.
inline constexpr DWORD AVIIF_MIDPART = AVIIF_LASTPART | AVIIF_FIRSTPART;
inline constexpr DWORD AVIIF_NOTIME = 0x00000100;
inline constexpr DWORD AVIIF_COMPUSE = 0x0FFF0000;

// ---- records ------------------------------------------------------------------------
struct ICOPEN {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;  // ICMODE_ of the open
  // Written by the driver during its open, to tell the caller why it refused.
  LRESULT dwError;
  LPVOID pV1Reserved;
  LPVOID pV2Reserved;
  DWORD dnDevNode;
};
// Five DWORDs take 20 bytes and 4 bytes of padding bring dwError to 24; dnDevNode at 48 and 4 more
// at the end make 56.
static_assert(sizeof(ICOPEN) == 56 && offsetof(ICOPEN, dwError) == 24 && offsetof(ICOPEN, dnDevNode) == 48,
              "ICOPEN has its 64-bit layout");

struct ICINFO {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
};
// Six DWORDs are 24 bytes and 272 characters of 2 bytes are 544, together 568. This holds only
// with a 16-bit WCHAR, not with a 4-byte wchar_t.
static_assert(sizeof(ICINFO) == 568, "ICINFO is 568 bytes");

struct ICCOMPRESS {
  // Output comes before input in this record, the reverse of ICDECOMPRESS. The pointer types
  // match, so a swapped pair would compile without complaint.
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  // Both pointers lead back to the caller's variables: the codec reports the chunk id and the
  // AVIIF_ flags of the frame through them.
  LPDWORD lpckid;
  LPDWORD lpdwFlags;
  LONG lFrameNum;
  DWORD dwFrameSize;
  DWORD dwQuality;
  // The previous frame, for temporal compression; a key frame does not depend on it, and both
  // pointers may then be null.
  LPBITMAPINFOHEADER lpbiPrev;
  LPVOID lpPrev;
};
static_assert(sizeof(ICCOMPRESS) == 88 && offsetof(ICCOMPRESS, lpbiOutput) == 8 && offsetof(ICCOMPRESS, lFrameNum) == 56 &&
                  offsetof(ICCOMPRESS, lpbiPrev) == 72,
              "ICCOMPRESS has its 64-bit layout");

struct ICCOMPRESSFRAMES {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiOutput;
  LPARAM lOutput;
  LPBITMAPINFOHEADER lpbiInput;
  LPARAM lInput;
  LONG lStartFrame;
  LONG lFrameCount;
  LONG lQuality;
  LONG lDataRate;
  LONG lKeyRate;
  // Frames per second are dwRate / dwScale, so 30000 and 1001 describe about 29.97 without a
  // fraction.
  DWORD dwRate;
  DWORD dwScale;
  DWORD dwOverheadPerFrame;
  DWORD dwReserved2;
  // The codec pulls source frames and hands back compressed ones through these two calls, passing
  // lInput or lOutput as the first argument so that the caller can find its own state.
  LONG (*GetData)(LPARAM lInput, LONG lFrame, LPVOID lpBits, LONG len);
  LONG (*PutData)(LPARAM lOutput, LONG lFrame, LPVOID lpBits, LONG len);
};
// The nine 4-byte fields from lStartFrame run from 40 to 76; padding moves GetData to 80, and two
// function pointers end the record at 96.
static_assert(sizeof(ICCOMPRESSFRAMES) == 96, "ICCOMPRESSFRAMES has its 64-bit layout");

struct ICSETSTATUSPROC {
  DWORD dwFlags;
  LPARAM lParam;
  LONG (*Status)(LPARAM lParam, UINT message, LONG l);
};
static_assert(sizeof(ICSETSTATUSPROC) == 24, "ICSETSTATUSPROC has its 64-bit layout");

struct ICDECOMPRESS {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiInput;
  LPVOID lpInput;
  LPBITMAPINFOHEADER lpbiOutput;
  LPVOID lpOutput;
  DWORD ckid;
};
static_assert(sizeof(ICDECOMPRESS) == 48 && offsetof(ICDECOMPRESS, ckid) == 40, "ICDECOMPRESS has its 64-bit layout");

struct ICDECOMPRESSEX {
  DWORD dwFlags;
  LPBITMAPINFOHEADER lpbiSrc;
  LPVOID lpSrc;
  LPBITMAPINFOHEADER lpbiDst;
  LPVOID lpDst;
  // The destination rectangle comes first here although the source pointers come first above, and
  // ICDecompressEx takes the source rectangle first. Fill the fields by name, not by position.
  int xDst, yDst, dxDst, dyDst;
  int xSrc, ySrc, dxSrc, dySrc;
};
static_assert(sizeof(ICDECOMPRESSEX) == 72 && offsetof(ICDECOMPRESSEX, xDst) == 40 && offsetof(ICDECOMPRESSEX, xSrc) == 56,
              "ICDECOMPRESSEX has its 64-bit layout");

struct ICDRAWBEGIN {
  DWORD dwFlags;
  HPALETTE hpal;
  HWND hwnd;
  HDC hdc;
  int xDst, yDst, dxDst, dyDst;
  LPBITMAPINFOHEADER lpbi;
  int xSrc, ySrc, dxSrc, dySrc;
  DWORD dwRate;
  DWORD dwScale;
};
static_assert(sizeof(ICDRAWBEGIN) == 80 && offsetof(ICDRAWBEGIN, lpbi) == 48 && offsetof(ICDRAWBEGIN, dwRate) == 72,
              "ICDRAWBEGIN has its 64-bit layout");

struct ICDRAW {
  DWORD dwFlags;
  LPVOID lpFormat;
  LPVOID lpData;
  DWORD cbData;
  // Counted in units of dwScale / dwRate seconds from ICDRAWBEGIN: at rate 25 and scale 1, a time
  // of 12 means 0.48 seconds.
  LONG lTime;
};
static_assert(sizeof(ICDRAW) == 32 && offsetof(ICDRAW, cbData) == 24, "ICDRAW has its 64-bit layout");

struct ICDRAWSUGGEST {
  LPBITMAPINFOHEADER lpbiIn;
  LPBITMAPINFOHEADER lpbiSuggest;
  int dxSrc, dySrc, dxDst, dyDst;
  HIC hicDecompressor;
};
static_assert(sizeof(ICDRAWSUGGEST) == 40, "ICDRAWSUGGEST has its 64-bit layout");

struct ICPALETTE {
  DWORD dwFlags;
  int iStart;
  int iLen;
  // Naming the struct this way also declares it, so this header needs no palette definition for a
  // mere pointer.
  struct tagPALETTEENTRY* lppe;
};
static_assert(sizeof(ICPALETTE) == 24, "ICPALETTE has its 64-bit layout");

// The control-panel style configuration record passed with DRV_CONFIGURE.
struct DRVCONFIGINFO {
  DWORD dwDCISize;
  LPCWSTR lpszDCISectionName;
  LPCWSTR lpszDCIAliasName;
};
static_assert(sizeof(DRVCONFIGINFO) == 24, "DRVCONFIGINFO has its 64-bit layout");
