// The codec instance: formats, quality, state and the library-wide settings.
#include "codecs/MPEG2/mpeg2_codec.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/MPEG2/raw_format.h"
#include "codecs/common/registry_key.h"
#include "codecs/common/yuv_defective.h"
#include "platform/win/debug.h"
#include "platform/win/registry/registry.h"

namespace {

// Answers the format, quality, state and information queries of a Video for Windows codec, and
// keeps the settings that its instances start from. One library-wide settings block is filled from
// the registry by LoadGlobals, repaired by InitGlobals and written back by SaveGlobals. Each
// instance copies that block when constructed, so the settings must be loaded before an instance
// is made if it is to see them. Afterwards the instance works on its own copy, which Open and
// SetState change. The get-format calls run the matching query first, so a format is proposed only
// for input that the query accepts.
Mpeg2CodecGlobals gGlobals;
HINSTANCE gModule = nullptr;
bool gBoard = false;

constexpr const char* kCodecKey = "Software\\Korvane\\MPEG2 codec";
constexpr const char* kFamilyKey = "Software\\Velmora\\Vantor\\Codec";
// Frames larger than this are refused outright, so that every size the codec
// computes stays far inside 32 bits.
constexpr LONG kMaxWidth = 4096;
constexpr LONG kMaxCompressHeight = 4096;
// 2800 is 175 * 16, so the limit itself still passes the multiple-of-16 test in DecompressQuery.
constexpr LONG kMaxDecompressHeight = 2800;

void trace(const char* text) { OutputDebugStringA(text); }

// The type and size are checked after the read because a shorter value, or one of another type,
// can also be read successfully into four bytes.
bool readDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof(DWORD);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(DWORD);
}

bool writeDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// The stored length includes the terminating zero, as REG_SZ data should.
bool writeText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

// Creates root\a\b\... one level at a time; the key of the last level, or null.
HKEY createPath(std::initializer_list<const char*> parts) {
  HKEY parent = HKEY_CLASSES_ROOT, key = nullptr;
  bool ok = true;
  for (const char* part : parts) {
    HKEY next = nullptr;
    DWORD disposition = 0;
    ok = RegCreateKeyExA(parent, part, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &next, &disposition) ==
         ERROR_SUCCESS;
    // Each parent is closed as soon as its child has been tried, before the result is looked at,
    // so a failure midway leaks no handle. The predefined root is not ours to close.
    if (parent != HKEY_CLASSES_ROOT) RegCloseKey(parent);
    if (!ok) return nullptr;
    parent = key = next;
  }
  // The caller owns the returned key and must close it. An empty path gives null.
  return key;
}

// Which halves of the settings loaded at attach; InitGlobals rewrites only those that did not.
bool gCodecKeyLoaded = false;
bool gHostListLoaded = false;

// Clearing the whole table first leaves the slots after the two defaults empty, and SaveGlobals
// skips empty slots.
void setDefaultHosts(Mpeg2CodecGlobals& g) {
  std::memset(g.fullScreenHosts, 0, sizeof g.fullScreenHosts);
  std::strcpy(g.fullScreenHosts[0], "PREMIERE.EXE");
  std::strcpy(g.fullScreenHosts[1], "QUELDAN.EXE");
}

// Both sizes must be strictly positive. Besides zero, this refuses the negative heights that mark
// top-down bitmaps.
bool goodDimensions(const BITMAPINFOHEADER* f, LONG maxHeight) {
  return f->biWidth > 0 && f->biWidth <= kMaxWidth && f->biHeight > 0 && f->biHeight <= maxHeight;
}

// Writes the low byte first, whatever the alignment of p: 44 becomes 2C 00 00 00.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) { p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8); }
// The first three fields are stored little-endian and the last eight bytes as they stand, 16 bytes
// in all.
void putGuid(std::uint8_t* p, std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, const std::uint8_t (&d4)[8]) {
  put32(p, d1);
  put16(p + 4, d2);
  put16(p + 6, d3);
  std::memcpy(p + 8, d4, 8);
}
// Lays out a 40-byte BITMAPINFOHEADER by offset. The depth is 24 whatever the input's is. Bytes 24
// to 31, the two resolution fields, are not written, so the caller must have cleared them.
void putBitmapHeader(std::uint8_t* p, const BITMAPINFOHEADER* in, DWORD size, DWORD compression) {
  put32(p, size);
  put32(p + 4, static_cast<std::uint32_t>(in->biWidth));
  put32(p + 8, static_cast<std::uint32_t>(in->biHeight));
  put16(p + 12, in->biPlanes);
  put16(p + 14, 24);
  put32(p + 16, compression);
  put32(p + 20, 1007000);
  put32(p + 32, in->biClrUsed);
  put32(p + 36, in->biClrImportant);
}

}  // namespace

Mpeg2CodecGlobals& LibraryGlobals() { return gGlobals; }
HINSTANCE CodecModule() { return gModule; }
// The first non-null module stays; later calls change nothing.
void SetCodecModule(HINSTANCE module) {
  if (!gModule) gModule = module;
}
// Returns a reference, so a caller can set the flag as well as read it. Init clears it again for
// the whole library, and GetInfo reports VIDCF_DRAW while it is set.
bool& BoardPresent() { return gBoard; }

DWORD UpperFourCC(DWORD fourCC) {
  char c[4];
  std::memcpy(c, &fourCC, 4);
  // Stops at the first zero byte, leaving the rest unchanged. The cast to unsigned char is needed
  // because toupper is undefined for negative values other than EOF.
  for (int i = 0; i < 4 && c[i]; ++i) c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[i])));
  std::memcpy(&fourCC, c, 4);
  return fourCC;
}

LONG NormaliseQuality(LONG quality) {
  // The default marker is -1, so it must be tested before the clamp, which would turn it into the
  // lowest quality. Other values are limited: 12000 gives 10000 and -5 gives 0.
  if (quality == ICQUALITY_DEFAULT) return kDefaultQuality;
  return quality < ICQUALITY_LOW ? ICQUALITY_LOW : quality > ICQUALITY_HIGH ? ICQUALITY_HIGH : quality;
}

void BuildMpeg2FormatHeader(const BITMAPINFOHEADER* in, DWORD fourCC, MPEG2FormatHeader* header) {
  std::uint8_t* out = header->bytes;
  static constexpr std::uint8_t kVideo4[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  static constexpr std::uint8_t kMpeg4[8] = {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
  // Fields not written below rely on this clearing, among them the resolution fields that
  // putBitmapHeader leaves out.
  std::memset(out, 0, kFormatHeaderSize);
  putBitmapHeader(out, in, kFormatHeaderSize, fourCC);
  put32(out + 40, 44);
  // Media type (its 32-bit layout): major type, subtype, flags, format type, format size.
  putGuid(out + 44, 0x73646976, 0x0000, 0x0010, kVideo4);
  putGuid(out + 60, 0xE06D8026, 0xDB46, 0x11CF, kMpeg4);
  putGuid(out + 88, 0xE06D80E3, 0xDB46, 0x11CF, kMpeg4);
  put32(out + 108, 136);
  // MPEG-2 video format block: bit rate, 25 frames a second, the bitmap header, profile and level.
  std::uint8_t* v = out + 116;
  put32(v + 32, 50000000);
  // The frame time is in units of 100 ns: 400000 of them are 40 ms, or 25 frames a second. The
  // field is 64 bits wide, and its upper half stays zero from the clearing above.
  put32(v + 40, 400000);
  // This inner header takes bytes 72 to 111 of the block and carries kFourCC_MMES even when the
  // outer header has another code.
  putBitmapHeader(v + 72, in, 40, kFourCC_MMES);
  put32(v + 120, 6);
  put32(v + 124, 2);
}

// Takes a snapshot: later changes to the library settings reach this instance only through
// SetState with a null buffer.
CMPEG2Codec::CMPEG2Codec() : settings_(gGlobals) {}

void CMPEG2Codec::Open(const ICOPEN* open) {
  if (open) settings_.fourCC = open->fccHandler;
}

bool CMPEG2Codec::Init() {
  trace("CMPEG2Codec::Init\n");
  gBoard = false;
  return true;
}

bool CMPEG2Codec::IsAcceptedFourCC(DWORD fourCC) const {
  for (DWORD a : settings_.acceptedFourCC) {
    // A zero entry ends the list, so codes after a gap are not seen and code 0 is never accepted.
    // The comparison is exact; the queries pass their codes through UpperFourCC first.
    if (!a) break;
    if (a == fourCC) return true;
  }
  return false;
}

// A null output asks about the input alone. Both dimensions must be multiples of 16, the
// macroblock size: 720 x 576 passes, while 720 x 486 fails because 486 leaves 6. The output must
// have an accepted code and the same dimensions, since the codec does not scale.
LRESULT CMPEG2Codec::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (!in || !kvif::IsSupportedRawFormat(in)) return ICERR_BADFORMAT;
  // Top-down input (negative height) is refused: the stream's picture order would be ambiguous.
  if (!goodDimensions(in, kMaxCompressHeight) || in->biWidth % 16 || in->biHeight % 16) return ICERR_BADFORMAT;
  if (!out) return ICERR_OK;
  if (IsAcceptedFourCC(UpperFourCC(out->biCompression)) && out->biWidth == in->biWidth && out->biHeight == in->biHeight)
    return ICERR_OK;
  return ICERR_BADFORMAT;
}

LRESULT CMPEG2Codec::CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (LRESULT r = CompressQuery(in, nullptr); r != ICERR_OK) return r;
  // With no output buffer the answer is the size needed. That is the full MPEG-2 format header,
  // not a bare BITMAPINFOHEADER, and the caller's buffer must hold all of it.
  if (!out) return kFormatHeaderSize;
  BuildMpeg2FormatHeader(in, settings_.fourCC, reinterpret_cast<MPEG2FormatHeader*>(out));
  return ICERR_OK;
}

LRESULT CMPEG2Codec::CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER*) const {
  if (!in || !goodDimensions(in, kMaxCompressHeight)) return 0;
  // Allows three bytes a pixel: 720 x 576 gives 1244160. At the 4096 x 4096 limit the result is
  // 50331648, which still fits a 32-bit LRESULT.
  return static_cast<LRESULT>(static_cast<std::int64_t>(in->biWidth) * in->biHeight * 3);
}

LRESULT CMPEG2Codec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  trace("CMPEG2Codec::Decompress Query\n");
  if (!in) return ICERR_BADPARAM;
  if (!IsAcceptedFourCC(UpperFourCC(in->biCompression))) return ICERR_BADFORMAT;
  if (!goodDimensions(in, kMaxDecompressHeight) || in->biWidth % 16 || in->biHeight % 16) return ICERR_BADFORMAT;
  if (!out) return ICERR_OK;
  // Hosts on the defective-YUV list are offered RGB output only. The test comes before the general
  // one, which would accept the YUV formats.
  if (YuvDefectiveAppList::IsHostListed() && out->biCompression != BI_RGB) return ICERR_BADFORMAT;
  // Y16A is refused as a decompression target even if the raw-format check knows it.
  if (kvif::IsSupportedRawFormat(out) && out->biWidth == in->biWidth && out->biHeight == in->biHeight &&
      out->biCompression != kvif::kFourCC_Y16A)
    return ICERR_OK;
  return ICERR_BADFORMAT;
}

LRESULT CMPEG2Codec::DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  trace("CMPEG2Codec::Decompress Get Format\n");
  if (LRESULT r = DecompressQuery(in, nullptr); r != ICERR_OK) return r;
  if (!out) return static_cast<LRESULT>(sizeof(BITMAPINFOHEADER));
  std::memset(out, 0, sizeof *out);
  out->biSize = sizeof(BITMAPINFOHEADER);
  out->biWidth = in->biWidth;
  out->biHeight = in->biHeight;
  out->biPlanes = 1;
  out->biBitCount = 32;
  out->biCompression = BI_RGB;
  // Four bytes a pixel plus 4096 spare: 720 x 576 gives 1658880 + 4096 = 1662976.
  out->biSizeImage = static_cast<DWORD>(static_cast<std::int64_t>(in->biWidth) * in->biHeight * 4 + 4096);
  return ICERR_OK;
}

LRESULT CMPEG2Codec::CompressGetDefaultQuality(DWORD* quality) const {
  trace("CMPEG2Codec::CompressGetDefaultQuality\n");
  if (quality) *quality = kDefaultQuality;
  return ICERR_OK;
}

LRESULT CMPEG2Codec::CompressGetQuality(DWORD* quality) const {
  trace("CMPEG2Codec::CompressGetQuality\n");
  if (quality) *quality = static_cast<DWORD>(quality_);
  return ICERR_OK;
}

LRESULT CMPEG2Codec::CompressSetQuality(const DWORD* quality) {
  trace("CMPEG2Codec::CompressSetQuality\n");
  // The cast to LONG turns 0xFFFFFFFF into -1, the default marker, which NormaliseQuality then
  // replaces. A null pointer leaves the quality as it was and still reports success.
  if (quality) quality_ = NormaliseQuality(static_cast<LONG>(*quality));
  return ICERR_OK;
}

// A null buffer asks for the size. A larger buffer is accepted, but only the settings block is
// written.
LRESULT CMPEG2Codec::GetState(void* buffer, std::size_t size) const {
  if (!buffer) return sizeof(Mpeg2CodecGlobals);
  if (size < sizeof(Mpeg2CodecGlobals)) return ICERR_BADSIZE;
  std::memcpy(buffer, &settings_, sizeof settings_);
  return ICERR_OK;
}

LRESULT CMPEG2Codec::SetState(const void* buffer, std::size_t size) {
  if (!buffer) {
    // A reset returns to the library's settings but keeps the code this instance was opened under.
    const DWORD own = settings_.fourCC;
    settings_ = gGlobals;
    settings_.fourCC = own;
    return ICERR_OK;
  }
  // A shorter image than the settings block is refused rather than read past its end.
  if (size < sizeof(Mpeg2CodecGlobals)) return ICERR_BADSIZE;
  // The image is checked and repaired in a local copy, so a refused one leaves the instance's
  // settings untouched.
  Mpeg2CodecGlobals incoming;
  std::memcpy(&incoming, buffer, sizeof incoming);
  if (incoming.fourCC != settings_.fourCC) return ICERR_ERROR;
  incoming.ChangeFieldsOrder = incoming.ChangeFieldsOrder ? 1 : 0;
  // The names come from outside and may fill their slots, so each is cut to end inside its own.
  for (auto& host : incoming.fullScreenHosts) host[sizeof host - 1] = '\0';
  settings_ = incoming;
  // Success returns the size passed in, whereas the reset above returns ICERR_OK.
  return static_cast<LRESULT>(size);
}

LRESULT CMPEG2Codec::GetInfo(ICINFO* info, std::size_t size) const {
  if (!info) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return ICERR_BADSIZE;
  info->dwFlags = VIDCF_QUALITY | (gBoard ? VIDCF_DRAW : 0);
  info->dwSize = sizeof(ICINFO);
  info->dwVersion = 2002;
  info->dwVersionICM = ICVERSION;
  info->fccHandler = settings_.fourCC;
  info->fccType = ICTYPE_VIDEO;
  // The counts 128 and 16 are the lengths of the ICINFO text arrays, in characters.
  LoadInfoString(gModule, 4, info->szDescription, 128);
  std::memset(info->szDriver, 0, sizeof info->szDriver);
  LoadInfoString(gModule, 5, info->szName, 16);
  return sizeof(ICINFO);
}

bool CMPEG2Codec::LoadGlobals() {
  trace("CMPEG2Codec::LoadGlobals\n");
  std::memset(&gGlobals, 0, sizeof gGlobals);
  gGlobals.fourCC = kFourCC_KVIF;

  bool codecOk = false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD order = 0, count = 0;
    codecOk = readDword(key, "ChangeFieldsOrder", &order) && order <= 1;
    if (codecOk) {
      gGlobals.ChangeFieldsOrder = order;
      codecOk = readDword(key, "MPEG2NameCount", &count);
    }
    if (codecOk) {
      // The count comes from the registry, so it is cut to 16 before it is used to index the
      // table.
      count = count > 16 ? 16 : count;
      for (DWORD i = 0; i < count; ++i) {
        char name[32];
        // Registry names count from 1 and slots from 0: MPEG2Name1 fills slot 0.
        std::snprintf(name, sizeof name, "MPEG2Name%u", i + 1);
        DWORD v = 0;
        if (!readDword(key, name, &v)) codecOk = false;  // reading goes on
        gGlobals.acceptedFourCC[i] = UpperFourCC(v);
      }
    }
    RegCloseKey(key);
  }

  // The full-screen host list belongs to the whole codec family: it is read on its
  // own, so that a damaged kvif key never costs the other codecs their list.
  bool hostsOk = false;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD count = 0;
    hostsOk = readDword(key, "AppCount", &count);
    if (hostsOk) {
      count = count > 16 ? 16 : count;
      for (DWORD i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "App%u", i + 1);
        // The size must be set anew on every pass because the query overwrites it with the stored
        // length. A name longer than 64 bytes fails the query, so its slot is cleared and the list
        // counts as not loaded.
        DWORD type = 0, size = 64;
        char* slot = gGlobals.fullScreenHosts[i];
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(slot), &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
          std::memset(slot, 0, 64);
          hostsOk = false;
        }
        slot[63] = '\0';  // a name stored without its terminator is cut, never left open
      }
    }
    RegCloseKey(key);
  }
  gCodecKeyLoaded = codecOk;
  gHostListLoaded = hostsOk;
  return codecOk && hostsOk;
}

// Relies on the two flags LoadGlobals sets. Both start false, so without an earlier load both
// halves get their defaults.
void CMPEG2Codec::InitGlobals() {
  trace("CMPEG2Codec::InitGlobals\n");
  // Only the half that failed to load is replaced: a good kvif key or a good shared
  // host list stays as the user left it.
  const Mpeg2CodecGlobals kept = gGlobals;
  std::memset(&gGlobals, 0, sizeof gGlobals);
  gGlobals.fourCC = kFourCC_KVIF;
  gGlobals.acceptedFourCC[0] = kFourCC_KVIF;
  gGlobals.acceptedFourCC[1] = kFourCC_MMES;

  bool codecOk = false;
  if (gCodecKeyLoaded) {
    gGlobals.ChangeFieldsOrder = kept.ChangeFieldsOrder;
    std::memcpy(gGlobals.acceptedFourCC, kept.acceptedFourCC, sizeof kept.acceptedFourCC);
    codecOk = true;
  } else {
    // Deleting the key first removes leftover values, such as names numbered above the new count.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kCodecKey);
    if (HKEY key = createPath({"Software", "Korvane", "MPEG2 codec"})) {
      codecOk = writeDword(key, "ChangeFieldsOrder", 0) && writeDword(key, "MPEG2NameCount", 2) &&
                writeDword(key, "MPEG2Name1", kFourCC_KVIF) && writeDword(key, "MPEG2Name2", kFourCC_MMES);
      RegCloseKey(key);
    }
  }

  if (gHostListLoaded) {
    std::memcpy(gGlobals.fullScreenHosts, kept.fullScreenHosts, sizeof kept.fullScreenHosts);
    return;
  }
  setDefaultHosts(gGlobals);
  // If the codec's own key could not be written, the default hosts stay in memory and the shared
  // key is left alone.
  if (!codecOk) return;
  if (HKEY key = createPath({"Software", "Velmora", "Vantor", "Codec"})) {
    writeDword(key, "AppCount", 2);
    writeText(key, "App1", gGlobals.fullScreenHosts[0]);
    writeText(key, "App2", gGlobals.fullScreenHosts[1]);
    RegCloseKey(key);
  }
}

void CMPEG2Codec::SaveGlobals() {
  trace("CMPEG2Codec::SaveGlobals\n");
  HKEY key = nullptr;
  // Opens existing keys only; creating them is left to InitGlobals. If the family key is missing
  // further down, the codec's half has already been saved.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kCodecKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  writeDword(key, "ChangeFieldsOrder", gGlobals.ChangeFieldsOrder);
  DWORD written = 0;
  for (DWORD fourCC : gGlobals.acceptedFourCC) {
    if (!fourCC) continue;
    char name[32];
    // Numbers only the codes written, closing gaps: slots holding KVIF, 0 and MMES are saved as
    // MPEG2Name1 and MPEG2Name2 with a count of 2. Values left over from a longer list stay in the
    // key, but the count keeps LoadGlobals from reading them.
    std::snprintf(name, sizeof name, "MPEG2Name%u", ++written);
    writeDword(key, name, fourCC);
  }
  writeDword(key, "MPEG2NameCount", written);
  RegCloseKey(key);

  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kFamilyKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  written = 0;
  for (auto& host : gGlobals.fullScreenHosts) {
    // writeText measures the name with strlen, so it must be terminated first. The loop variable
    // is a reference, so the global slot itself is changed.
    host[sizeof host - 1] = '\0';
    if (!host[0]) continue;
    char name[32];
    std::snprintf(name, sizeof name, "App%u", ++written);
    writeText(key, name, host);
  }
  writeDword(key, "AppCount", written);
  RegCloseKey(key);
}
