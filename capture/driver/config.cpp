// The capture driver's configuration: settings, size lists, formats and the
// destination format.
#include "capture/driver/config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "capture/driver/overlay.h"
#include "capture/grab/grab_library.h"
#include "formats/capture/board_capture_frame.h"
#include "platform/gui/dialog.h"
#include "platform/ipc/ipc.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/registry/profile.h"

namespace vantor::capture {

using namespace vantor::grab;

// Keeps the driver's picture settings and agrees the destination format with the grab library.
// ConfigInit starts the library, loads the settings from the system profile, builds a header from
// the chosen format and size, and passes it to SetDestFormat, which checks it and sets the board's
// zoom. The results live in the globals below, so order matters: the standard picks the size
// table, and a header can be built only once table and format are known. save_settings writes the
// values back, and a change of cable type can also start or signal the tuner program.
WORD gwDestFormat = GRAB_RGB16, gwSizeIndex = 0, gwBoth_fields = 0, gwUYVY_VFlip = 0, gwPrefilter = 0,
     gwAutoGainEnable = 1;
LONG gwGain = 0;
bool gfEurope = true;
tag_combobox_entry gwSizeOptions_NTSC[kMaxSizes] = {}, gwSizeOptions_PAL_SECAM[kMaxSizes] = {};
int N_SIZEOPTIONS_NTSC = 0, N_SIZEOPTIONS_PAL_SECAM = 0;
// Points at the table of the standard in force, with N_SizeOptions as its length. The two must
// change together, or the searches would run over the wrong number of entries.
tag_combobox_entry* pSizeOptions = gwSizeOptions_PAL_SECAM;
int N_SizeOptions = 0;
// biDest is the format in force with its computed image size. biWant is the header ConfigInit
// builds from the settings, and the one GetDestFormat hands out.
BITMAPINFOHEADER biDest = {}, biWant = {};
LONG gwWidth = 0, gwHeight = 0;
DWORD gwWidthBytesDest = 0;
bool gfVFlip = false, gfNeed_VFlip = true, gfDrawDib = false, dither_on = true;
// True only after a complete ConfigInit. It guards the profile against being written with values
// that were never fully loaded.
bool save_graber_setting = false;
my_paletter palCurrent = {};

namespace {

// Why the last destination format was refused, in words; empty when it was taken.
std::string formatRefusal;

// Pairs the error code with its reason, which FormatRefusal then returns. Refusals that return
// DV_ERR_BADFORMAT directly leave the reason empty.
DWORD Refuse(std::string why) {
  formatRefusal = std::move(why);
  return DV_ERR_BADFORMAT;
}

// The first number of an entry is the format code used in gwDestFormat, and the first value is
// that code's bit in GRAB_FmtCaps: code 6 has bit 1 << 6. Codes 4 and 5 are not offered.
constexpr tag_combobox_entry kFormats[7] = {
    {0, "True Color 32 bit", {1 << 0, 0, 0, 0}}, {1, "True Color 24 bit", {1 << 1, 0, 0, 0}},
    {2, "High Color dither", {1 << 2, 0, 0, 0}}, {3, "High Color       ", {1 << 3, 0, 0, 0}},
    {6, "GRAY       8  bit", {1 << 6, 0, 0, 0}}, {7, "UYVU       16 bit", {1 << 7, 0, 0, 0}},
    {8, "JPEG       (VNTD)", {1 << 8, 0, 0, 0}},
};
bool g_formatsCompacted = false;

// Packs the first character into the lowest byte, so 'U', 'Y', 'V', 'Y' gives 0x59565955. The
// casts to BYTE keep a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr DWORD kUYVY = FourCC('U', 'Y', 'V', 'Y');
constexpr DWORD kVNTD = FourCC('V', 'N', 'T', 'D');

// Guards the two actions below. They are copied under the lock and called after it is released, so
// an action may itself call SetTunerActions without a deadlock.
std::mutex g_tunerLock;
std::function<void(const std::string&)> g_tunerStart;
std::function<void()> g_tunerSignal;

LONG ReadInt(const char* key, LONG def) {
  return static_cast<LONG>(GetPrivateProfileIntA(kSection, key, def, kSystemIni));
}

void WriteInt(const char* key, LONG value) {
  // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  WritePrivateProfileStringA(kSection, key, text, kSystemIni);
}

// The maximum first, then the minimum, which wins when they cross.
LONG Clamp(LONG v, LONG lo, LONG hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

std::string SystemFolder() {
  char dir[1024];
  const UINT n = GetSystemDirectoryA(dir, sizeof dir);
  // On success the length leaves out the terminator and is below the buffer size. A larger number
  // is the size that would have been needed, and then the text is not used.
  return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string();
}

// Stride of a destination line: whole 32-bit words.
std::uint64_t Stride(std::uint64_t bits, std::uint64_t width) { return ((bits * width + 31) / 8) & ~std::uint64_t{3}; }

void StartTunerProgram(const std::string& path) {
  // An absolute path from the configuration and an argument vector: no shell,
  // no search path, no current folder.
  if (path.empty() || path[0] != '/') return;
  // The quotes keep a path with spaces as one argument. The text lives in a std::string because
  // CreateProcessA takes a writable command line.
  std::string command = "\"" + path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

void PostTunerSignal() {
  // The windows of this program, and the tuner program's endpoints, which
  // answer only to programs of the same user.
  PostMessageA(HWND_BROADCAST, kTunerMessage, kTunerMessage, 7);
  for (ipc::EndpointId id : ipc::FindEndpoints("quilten")) {
    ipc::Message m;
    m.msg = kTunerMessage;
    m.wparam = kTunerMessage;
    m.lparam = 7;
    ipc::Post(id, m, {.timeoutMs = 1000});
  }
}

}  // namespace

tag_combobox_entry gFormatOptions[7] = {kFormats[0], kFormats[1], kFormats[2], kFormats[3],
                                        kFormats[4], kFormats[5], kFormats[6]};
int N_FORMATOPTIONS = 7;

// Picks the wanted bit if the mask has it, otherwise the lowest bit set. With mask 0b1010, a wish
// for 3 gives 3 and a wish for 0 gives 1. An empty mask gives 0, so a result of 0 does not prove
// that bit 0 is there. The range test also keeps the shift count below 32.
int TestGetFirstAvalable(LONG mask, LONG wanted) {
  const auto m = static_cast<DWORD>(mask);
  if (wanted >= 0 && wanted <= 31 && ((m >> wanted) & 1u)) return wanted;
  for (int i = 0; i < 32; ++i)
    if ((m >> i) & 1u) return i;
  return 0;
}

// Returns the index of the first entry with exactly this size, or -1, so the caller must test the
// result before using it as an index.
int find_format(LONG width, LONG height) {
  for (int i = 0; i < N_SizeOptions; ++i)
    if (pSizeOptions[i].value[0] == width && pSizeOptions[i].value[1] == height) return i;
  return -1;
}

int find_scale(LONG scale) {
  for (int i = 0; i < N_SizeOptions; ++i)
    if (pSizeOptions[i].value[2] == scale) return i;
  return -1;
}

// Reads one unsigned number and returns the place where it stopped, so calls can be chained:
// "48,32,0" gives 48 and leaves ",32,0". At the end of the text, or at a character that is neither
// digit nor separator, the value is 0 and the position stays there, so further calls give 0 as
// well.
const char* GetNextUValue(const char* text, LONG* value) {
  *value = 0;
  while (*text == ' ' || *text == '\t' || *text == ',') ++text;
  // A number too long for a word stays at the largest word.
  while (*text >= '0' && *text <= '9') {
    // The bound is tested before multiplying, so the sum cannot overflow. From 214748364 a digit 7
    // gives 2147483647 exactly, while a digit 8 goes over the bound and gives the same largest
    // value.
    const LONG digit = *text++ - '0';
    *value = *value > (0x7FFFFFFF - digit) / 10 ? 0x7FFFFFFF : *value * 10 + digit;
  }
  return text;
}

int GetSizesInfo(tag_combobox_entry* table, int* count, const char* section) {
  const std::string file = SystemFolder() + "\\vntdgrab.res";
  LONG n = static_cast<LONG>(GetPrivateProfileIntA(section, "RecordsNumber", 0, file.c_str()));
  // The count comes from a file, so it is cut to what the table can hold before anything is
  // written.
  n = Clamp(n, 0, kMaxSizes);
  for (int i = 0; i < n; ++i) {
    char key[16], line[40];
    std::snprintf(key, sizeof key, "line%02d", i);
    // A missing line becomes a 48 x 32 entry with scale 0, so the indices of the lines after it do
    // not shift.
    GetPrivateProfileStringA(section, key, "48,32,0", line, sizeof line, file.c_str());
    LONG width = 0, height = 0, scale = 0;
    const char* p = GetNextUValue(line, &width);
    p = GetNextUValue(p, &height);
    GetNextUValue(p, &scale);
    tag_combobox_entry& e = table[i];
    e = {};
    e.id = static_cast<DWORD>(i);
    std::snprintf(e.text, sizeof e.text, "%3d x %3d", static_cast<int>(width), static_cast<int>(height));
    e.value[0] = width, e.value[1] = height, e.value[2] = scale;
  }
  *count = static_cast<int>(n);
  return *count;
}

// Loads the size tables and each setting, bringing stored values into the range the board reports.
// It needs an initialised grab library, because the capability masks, defaults and limits come
// from there.
void ConfigGetSettings() {
  const bool ccir = GRAB_FrameW() == 720;
  GetSizesInfo(gwSizeOptions_NTSC, &N_SIZEOPTIONS_NTSC, ccir ? "NTSC_CCIR" : "NTSC");
  GetSizesInfo(gwSizeOptions_PAL_SECAM, &N_SIZEOPTIONS_PAL_SECAM, ccir ? "PAL_SECAM_CCIR" : "PAL_SECAM");
  // Moves the supported formats to the front of the list, once until the next reset. With only
  // bits 3 and 8 in GRAB_FmtCaps, the list becomes High Color and JPEG, with a count of 2.
  if (!g_formatsCompacted) {
    int k = 0;
    for (const auto& f : kFormats)
      if (GRAB_FmtCaps & f.value[0]) gFormatOptions[k++] = f;
    N_FORMATOPTIONS = k;
    g_formatsCompacted = true;
  }
  GRAB_SetStandard(TestGetFirstAvalable(GRAB_StdCaps, ReadInt("VideoStandard", GRAB_Defs[0])));
  // Read back from the library, so the table follows the standard in force rather than the stored
  // wish.
  const LONG standard = GRAB_GetStandard();
  gfEurope = standard != 2;
  pSizeOptions = gfEurope ? gwSizeOptions_PAL_SECAM : gwSizeOptions_NTSC;
  N_SizeOptions = gfEurope ? N_SIZEOPTIONS_PAL_SECAM : N_SIZEOPTIONS_NTSC;
  GRAB_SetType(TestGetFirstAvalable(GRAB_TypCaps, ReadInt("VideoCable", GRAB_Defs[1])));
  gwDestFormat = static_cast<WORD>(TestGetFirstAvalable(GRAB_FmtCaps, ReadInt("VideoFormat", 3)));
  GRAB_SetHue(Clamp(ReadInt("Hue", GRAB_Defs[5]), GRAB_Mins[5], GRAB_Maxs[5]));
  GRAB_SetSaturation(Clamp(ReadInt("Saturation", GRAB_Defs[6]), GRAB_Mins[6], GRAB_Maxs[6]));
  GRAB_SetBrightness(Clamp(ReadInt("Brightness", GRAB_Defs[7]), GRAB_Mins[7], GRAB_Maxs[7]));
  GRAB_SetContrast(Clamp(ReadInt("Contrast", GRAB_Defs[8]), GRAB_Mins[8], GRAB_Maxs[8]));
  gwBoth_fields = 0;
  gwUYVY_VFlip = static_cast<WORD>(Clamp(ReadInt("UYVY_VFlip", 0), 0, 1));
  gwPrefilter = static_cast<WORD>(Clamp(ReadInt("Prefilter", GRAB_Defs[3]), 0, 1));
  gwAutoGainEnable = static_cast<WORD>(Clamp(ReadInt("AutoGainEnable", 1), 0, 1));
  gwGain = Clamp(ReadInt("Gain", GRAB_Defs[13]), GRAB_Mins[13], GRAB_Maxs[13]);
  // The default size is the first entry with scale 2, or entry 0 when there is none. The search
  // uses pSizeOptions, so the table must already be chosen.
  const LONG firstHalf = find_scale(2);
  const int entries = standard == 2 ? N_SIZEOPTIONS_NTSC : N_SIZEOPTIONS_PAL_SECAM;
  // An empty table would make the upper limit -1; max raises it to 0, so the index never turns
  // into a huge WORD.
  gwSizeIndex = static_cast<WORD>(Clamp(ReadInt("SizeIndex", firstHalf < 0 ? 0 : firstHalf), 0, std::max(0, entries - 1)));
}

void ConfigPutSettings() {
  WriteInt("Hue", GRAB_GetHue());
  WriteInt("Saturation", GRAB_GetSaturation());
  WriteInt("Brightness", GRAB_GetBrightness());
  WriteInt("Contrast", GRAB_GetContrast());
  WriteInt("VideoStandard", GRAB_GetStandard());
  WriteInt("VideoCable", GRAB_GetType());
  WriteInt("BothFields", gwBoth_fields);
  WriteInt("UYVY_VFlip", gwUYVY_VFlip);
  WriteInt("Prefilter", gwPrefilter);
  WriteInt("AutoGainEnable", gwAutoGainEnable);
  WriteInt("Gain", gwGain);
  WriteInt("SizeIndex", gwSizeIndex);
  WriteInt("VideoFormat", gwDestFormat);
}

void save_settings() {
  // Without a completed ConfigInit, or after an earlier save, nothing is written.
  if (!save_graber_setting) return;
  ConfigPutSettings();
  save_graber_setting = false;
}

// A null key removes the whole section, not just one value.
void ConfigRemove() { WritePrivateProfileStringA(kSection, nullptr, nullptr, kSystemIni); }

// Starts the library and puts the stored settings into force. If the stored format is refused, it
// tries format 5 at size index 1, and only when that fails too does it give up. Settings become
// savable at the very end.
BOOL ConfigInit() {
  if (!GRAB_GrabInit()) return FALSE;
  // The capture buffer is seen at the shots' own addresses; its parameters are
  // read once and not needed further.
  LONG a = 0, b = 0;
  GRAB_GetBufferParams(&a, &b);
  hpBufMem = VxDBufferLinear = 0;
  ConfigGetSettings();
  GRAB_SetBothFields(gwBoth_fields);
  GRAB_SetFilter(gwPrefilter);
  GRAB_SetGain(gwAutoGainEnable, gwGain);
  InitDestBIHeader(&biWant, gwDestFormat, gwSizeIndex);
  if (SetDestFormat(&biWant, sizeof biWant) != DV_ERR_OK) {
    InitDestBIHeader(&biWant, 5, 1);
    if (SetDestFormat(&biWant, sizeof biWant) != DV_ERR_OK) return FALSE;
  }
  save_graber_setting = true;
  return TRUE;
}

// Fills a header for a format code and a size index. An index outside the table leaves width and
// height at 0, which SetDestFormat refuses.
void InitDestBIHeader(BITMAPINFOHEADER* h, int format, int sizeIndex) {
  *h = {};
  h->biSize = sizeof(BITMAPINFOHEADER);
  if (sizeIndex >= 0 && sizeIndex < N_SizeOptions) {
    h->biWidth = pSizeOptions[sizeIndex].value[0];
    h->biHeight = pSizeOptions[sizeIndex].value[1];
  }
  h->biPlanes = 1;
  std::uint64_t strideBits = 16;
  switch (format) {
    case 0: h->biBitCount = 32; strideBits = 32; break;
    case 1: h->biBitCount = 24; strideBits = 24; break;
    case 2: case 3: case 4: case 5:
      h->biBitCount = 16;
      // A 16-bit header cannot say whether to dither, so the choice travels in this global:
      // SetDestFormat turns 16 bits into format 2 when it is set and 3 when it is not. Formats 4
      // and 5 therefore also end up as 3.
      dither_on = format == 2;
      break;
    case 6:
      h->biBitCount = 8;
      h->biClrUsed = 256;
      strideBits = 8;
      break;
    case 7:
      h->biBitCount = 16;
      h->biCompression = kUYVY;
      break;
    case 8:
      h->biBitCount = 24;
      h->biCompression = kVNTD;
      break;
    default:
      break;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(std::max<LONG>(h->biWidth, 0));
  const std::uint64_t height = static_cast<std::uint64_t>(std::max<LONG>(h->biHeight, 0));
  // A board capture frame may take more than the picture's samples: its header and tables.
  const std::uint64_t size = h->biCompression == kVNTD ? vntd::BoardCaptureFrameCapacity(width, height)
                                                         : Stride(strideBits, width) * height;
  // Computed in 64 bits and held at the largest DWORD, so an oversized picture does not wrap round
  // to a small size.
  h->biSizeImage = static_cast<DWORD>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
}

int PaletteEntries() { return palCurrent.count; }

const std::string& FormatRefusal() { return formatRefusal; }

// Checks a header, makes it the format in force and restarts capture with the new zoom. The format
// globals change only after the header has passed its checks. Whether the capture buffer can hold
// the format is known only after the zoom, so the old values are saved and put back if it cannot.
DWORD SetDestFormat(const BITMAPINFOHEADER* header, DWORD size) {
  formatRefusal.clear();
  // Only the low word counts as the size: 0x10028 is taken as 40, which is just enough, and
  // 0x10000 as 0, which is refused.
  size &= 0xFFFF;
  if (!header || size < sizeof(BITMAPINFOHEADER)) return DV_ERR_SIZEFIELD;
  const BITMAPINFOHEADER h = *header;
  if (h.biSize != sizeof(BITMAPINFOHEADER)) return DV_ERR_PARAM2;
  if (h.biPlanes != 1) return DV_ERR_BADFORMAT;
  // A picture needs a width and a height, and its size must be countable.
  if (h.biWidth <= 0 || h.biHeight <= 0) return DV_ERR_BADFORMAT;
  // The board grabs at most its standard's picture: the zoom is cut to it,
  // and a larger destination would get frames that do not hold the picture
  // its header promises.
  if ((FrameW > 0 && h.biWidth > FrameW) || (FrameH > 0 && h.biHeight > FrameH))
    return Refuse("the board cannot capture " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) +
                  ": the largest picture it takes is " + std::to_string(FrameW) + "x" + std::to_string(FrameH));

  if (gfOverlayEnable) OverlayStop();
  int sizeIndex = find_format(h.biWidth, h.biHeight);
  // A size that is not in the table keeps the previous index; storing -1 in a WORD would give
  // 65535.
  if (sizeIndex < 0) sizeIndex = gwSizeIndex;

  // What the refused format must not disturb.
  const WORD oldFormat = gwDestFormat;
  const bool oldVFlip = gfVFlip, oldNeed = gfNeed_VFlip, oldDrawDib = gfDrawDib;
  const my_paletter oldPalette = palCurrent;

  // With bit 0 of GRAB_GenCaps set, the zoom gets a negative height and gfNeed_VFlip is false.
  // Without it, the height is positive and gfNeed_VFlip is true.
  bool vflip = (GRAB_GenCaps & 1) != 0, need = !vflip, drawDib = false;
  WORD format = 0;
  std::uint64_t strideBits = h.biBitCount;
  bool grey = false;
  if (h.biCompression == BI_RGB) {
    switch (h.biBitCount) {
      case 32: format = 0; break;
      case 24: format = 1; break;
      case 16: format = dither_on ? 2 : 3; break;
      case 8:
        format = 6;
        drawDib = true;
        grey = true;
        break;
      default: return DV_ERR_BADFORMAT;
    }
  } else if (h.biCompression == kUYVY && h.biBitCount == 16) {
    // Two pixels share their colour samples: a line holds whole pairs.
    if (h.biWidth % 2 != 0)
      return Refuse("UYVY pictures are coded in pairs of pixels, so the width must be even, not " +
                    std::to_string(h.biWidth));
    format = 7;
    strideBits = 16;
  } else if (h.biCompression == kVNTD && h.biBitCount == 24) {
    // The board codes its JPEG fields in whole macroblocks: any other size it cannot capture, nor show again.
    if (!vntd::IsWholeMacroblocks(h.biWidth, h.biHeight))
      return Refuse("the board cannot capture " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) +
                    " VNTD: it codes its JPEG fields in whole macroblocks, so width and height must be multiples of 16");
    format = 8;
    drawDib = true;
    need = false;
    strideBits = 16;
  } else {
    return DV_ERR_BADFORMAT;
  }
  const std::uint64_t stride = Stride(strideBits, static_cast<std::uint64_t>(h.biWidth));
  const std::uint64_t image =
      format == 8 ? vntd::BoardCaptureFrameCapacity(static_cast<std::uint64_t>(h.biWidth), static_cast<std::uint64_t>(h.biHeight))
                  : stride * static_cast<std::uint64_t>(h.biHeight);
  // The frame limits above are skipped while they are 0, so the size needs its own bound. 65536 x
  // 65536 at 16 bits is 2^33 bytes, which 32-bit arithmetic would have turned into 0.
  if (stride == 0 || image > 0x7FFFFFFFu) return DV_ERR_BADFORMAT;

  const BITMAPINFOHEADER oldDest = biDest;
  const LONG oldWidth = gwWidth, oldHeight = gwHeight;
  const DWORD oldStride = gwWidthBytesDest;
  const WORD oldSizeIndex = gwSizeIndex;

  gfVFlip = vflip, gfNeed_VFlip = need, gfDrawDib = drawDib;
  gwDestFormat = format;
  // Eight-bit pictures are grey: entry i has i in its three colour bytes, so a sample's value is
  // its brightness.
  if (grey) {
    palCurrent.version = 0x300;
    palCurrent.count = 256;
    for (int i = 0; i < 256; ++i) {
      palCurrent.entries[i][0] = palCurrent.entries[i][1] = palCurrent.entries[i][2] = static_cast<BYTE>(i);
      palCurrent.entries[i][3] = 0;
    }
  }
  gwWidthBytesDest = static_cast<DWORD>(stride);
  biDest = h;
  biDest.biSizeImage = static_cast<DWORD>(image);
  gwWidth = biDest.biWidth;
  gwHeight = biDest.biHeight;
  gwSizeIndex = static_cast<WORD>(sizeIndex);

  // Capture into memory stops before the zoom changes and starts again only when the new zoom
  // leaves at least one shot.
  GRAB_StopInMem();
  GRAB_GrabZoom(gwWidth, gfVFlip ? -gwHeight : gwHeight, gwDestFormat, gwBoth_fields);
  // No shots means that not even one picture of this format fits the capture buffer.
  if (GRAB_shots_number == 0) {
    MessageBoxA(nullptr, "DMABuffSize is too small for this format!", "vntdgrab.drv",
                MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    // The format in force stays: its zoom goes back to the board.
    gwDestFormat = oldFormat;
    gfVFlip = oldVFlip, gfNeed_VFlip = oldNeed, gfDrawDib = oldDrawDib;
    palCurrent = oldPalette;
    biDest = oldDest;
    gwWidth = oldWidth, gwHeight = oldHeight;
    gwWidthBytesDest = oldStride;
    gwSizeIndex = oldSizeIndex;
    // During the first configuration there is no earlier format, its size is still 0, and so there
    // is no zoom to restore.
    if (gwWidth > 0 && gwHeight > 0) {
      GRAB_GrabZoom(gwWidth, gfVFlip ? -gwHeight : gwHeight, gwDestFormat, gwBoth_fields);
      if (GRAB_shots_number != 0) {
        GRAB_StartInMem();
        if (gfOverlayEnable) OverlayStart();
      }
    }
    return DV_ERR_BADFORMAT;
  }
  GRAB_StartInMem();
  if (gfOverlayEnable) OverlayStart();
  return DV_ERR_OK;
}

DWORD GetDestFormat(BITMAPINFOHEADER* header, DWORD size) {
  size &= 0xFFFF;
  if (!header || size < sizeof(BITMAPINFOHEADER)) return DV_ERR_SIZEFIELD;
  std::memcpy(header, &biWant, sizeof biWant);
  return DV_ERR_OK;
}

DWORD GetDestPalette(void* palette, DWORD size) {
  size &= 0xFFFF;
  // The head and the used entries are copied in one piece, so the caller's buffer must hold both:
  // 1028 bytes for 256 grey levels.
  const DWORD need = 4 + 4 * static_cast<DWORD>(palCurrent.count);
  if (!palette || size < need) return DV_ERR_SIZEFIELD;
  std::memcpy(palette, &palCurrent, need);
  return DV_ERR_OK;
}

std::string TunerProgramPath() {
  char path[1024];
  const std::string def = SystemFolder() + "/quilten.dll";
  GetPrivateProfileStringA(kSection, "TunerProgram", def.c_str(), path, sizeof path, kSystemIni);
  return path;
}

// Replaces how the tuner program is started and signalled. An empty function brings back the
// built-in way.
void SetTunerActions(std::function<void(const std::string&)> start, std::function<void()> signal) {
  std::lock_guard lk(g_tunerLock);
  g_tunerStart = std::move(start);
  g_tunerSignal = std::move(signal);
}

void SignalTunerProgram() {
  std::function<void()> signal;
  {
    std::lock_guard lk(g_tunerLock);
    signal = g_tunerSignal;
  }
  if (signal)
    signal();
  else
    PostTunerSignal();
}

// Sets the cable type, then tells the tuner program if bit 2 of GRAB_TypCaps is set. Type 2 starts
// the program, and any other type sends it the signal.
void GRAB_MySetType(LONG type) {
  GRAB_SetType(type);
  if (!(GRAB_TypCaps & 4)) return;
  if (type == 2) {
    std::function<void(const std::string&)> start;
    {
      std::lock_guard lk(g_tunerLock);
      start = g_tunerStart;
    }
    const std::string path = TunerProgramPath();
    if (start)
      start(path);
    else
      StartTunerProgram(path);
  } else {
    SignalTunerProgram();
  }
}

// Puts the configuration back to its values at load. The size tables keep their old text, but
// their counts of 0 hide it until they are read again. Installed tuner actions stay in place.
void ResetConfiguration() {
  gwDestFormat = GRAB_RGB16, gwSizeIndex = 0, gwBoth_fields = 0, gwUYVY_VFlip = 0, gwPrefilter = 0;
  gwAutoGainEnable = 1, gwGain = 0;
  gfEurope = true;
  N_SIZEOPTIONS_NTSC = N_SIZEOPTIONS_PAL_SECAM = 0;
  pSizeOptions = gwSizeOptions_PAL_SECAM;
  N_SizeOptions = 0;
  for (int i = 0; i < 7; ++i) gFormatOptions[i] = kFormats[i];
  N_FORMATOPTIONS = 7;
  // Must be cleared together with the list, or the next ConfigGetSettings would leave the full
  // list unfiltered.
  g_formatsCompacted = false;
  biDest = biWant = {};
  gwWidth = gwHeight = 0;
  gwWidthBytesDest = 0;
  gfVFlip = false, gfNeed_VFlip = true, gfDrawDib = false, dither_on = true;
  save_graber_setting = false;
  palCurrent = {};
}

}  // namespace vantor::capture
