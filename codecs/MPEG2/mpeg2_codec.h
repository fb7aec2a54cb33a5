// The MPEG-2 I-frame codec instance: one per client open. It answers the format
// queries, keeps the quality and the settings block, runs the dialogs, and owns
// the compression and decompression engines that do the frame work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vfw/icm.h"

namespace kvif {
class CFrameCompressor;
class CFrameDecompressor;
}  // namespace kvif

// The settings block (also the ICM_GETSTATE/ICM_SETSTATE image): exactly 1096 bytes.
struct Mpeg2CodecGlobals {
  DWORD fourCC;              // the FourCC the instance was opened for; "KVIF" library-wide
  DWORD ChangeFieldsOrder;   // 1: the engines exchange the two fields of every frame
  DWORD acceptedFourCC[16];  // upper case; the list ends at the first 0
  char fullScreenHosts[16][64];
};
static_assert(sizeof(Mpeg2CodecGlobals) == 1096, "the state image is 1096 bytes");

inline constexpr DWORD kFourCC_KVIF = MAKEFOURCC('K', 'V', 'I', 'F');
inline constexpr DWORD kFourCC_MMES = MAKEFOURCC('M', 'M', 'E', 'S');
inline constexpr LONG kDefaultQuality = 8000;
// The compressed format ICM_COMPRESS_GET_FORMAT proposes: a bitmap header, a
// media-type record and an MPEG-2 video format block, little-endian, packed.
struct MPEG2FormatHeader {
  std::uint8_t bytes[252];
};
inline constexpr LRESULT kFormatHeaderSize = sizeof(MPEG2FormatHeader);

// Library-wide state of kvif.
Mpeg2CodecGlobals& LibraryGlobals();
HINSTANCE CodecModule();
void SetCodecModule(HINSTANCE module);  // kept only while still empty
bool& BoardPresent();

// Upper-cases the four characters as a zero-terminated text.
DWORD UpperFourCC(DWORD fourCC);

class CMPEG2Codec {
 public:
  CMPEG2Codec();
  virtual ~CMPEG2Codec();
  CMPEG2Codec(const CMPEG2Codec&) = delete;
  CMPEG2Codec& operator=(const CMPEG2Codec&) = delete;

  void Open(const ICOPEN* open);
  static bool Init();
  static void Free() {}

  LRESULT CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
  LRESULT CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
  LRESULT Compress(ICCOMPRESS* record, std::size_t size);
  LRESULT CompressEnd();
  LRESULT DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
  LRESULT DecompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
  LRESULT Decompress(ICDECOMPRESS* record, std::size_t size);
  LRESULT DecompressEnd();

  // The codec does not draw.
  LRESULT DrawBegin(LPARAM, LPARAM) { return ICERR_ERROR; }
  LRESULT DrawStart() { return ICERR_ERROR; }
  LRESULT DrawStop() { return ICERR_ERROR; }
  LRESULT DrawEnd() { return ICERR_ERROR; }
  LRESULT DrawQuery(LPARAM) { return ICERR_ERROR; }
  LRESULT DrawGetTime(LPARAM) { return ICERR_ERROR; }
  LRESULT Draw(LPARAM, LPARAM) { return ICERR_ERROR; }
  LRESULT DrawSetTime(LPARAM) { return ICERR_ERROR; }
  LRESULT DrawFlush() { return ICERR_ERROR; }
  LRESULT GetBuffersWanted(LPARAM) { return ICERR_ERROR; }

  LRESULT CompressGetDefaultQuality(DWORD* quality) const;
  LRESULT CompressGetQuality(DWORD* quality) const;
  LRESULT CompressSetQuality(const DWORD* quality);
  LRESULT GetState(void* buffer, std::size_t size) const;
  LRESULT SetState(const void* buffer, std::size_t size);
  LRESULT GetInfo(ICINFO* info, std::size_t size) const;
  LRESULT Configure(HWND parent);
  LRESULT About(HWND parent);

  bool IsAcceptedFourCC(DWORD fourCC) const;

  // The library-wide settings in the registry.
  static bool LoadGlobals();
  static void InitGlobals();
  static void SaveGlobals();

  const Mpeg2CodecGlobals& Settings() const { return settings_; }
  LONG Quality() const { return quality_; }

 private:
  void ReleaseCompressor();
  void ReleaseDecompressor();

  Mpeg2CodecGlobals settings_;
  LONG quality_ = kDefaultQuality;
  kvif::CFrameDecompressor* decompressor_ = nullptr;
  kvif::CFrameCompressor* compressor_ = nullptr;
  // The pictures the engines were begun for; every frame call must name the same.
  BITMAPINFOHEADER compressInput_{};
  BITMAPINFOHEADER decompressOutput_{};
};

// The quality the engines get: ICQUALITY_DEFAULT is the default quality, the rest
// is held to 0..10000.
LONG NormaliseQuality(LONG quality);

// The compressed format proposed for a raw input (252 bytes).
void BuildMpeg2FormatHeader(const BITMAPINFOHEADER* input, DWORD fourCC, MPEG2FormatHeader* out);

// Dialogs.
INT_PTR CodecSetupDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
bool ChooseApplication(HWND owner, char* name);  // name holds at least 64 bytes
// Registers kvif's dialog templates and string table for its module.
void RegisterCodecResources(HINSTANCE module);
// Converts string-table entry `id` into a wide field of `capacity` characters; the count loaded.
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int capacity);

// Resource ids.
inline constexpr int IDD_SETUP = 101, IDD_ABOUT = 102, IDD_CONFIGURE = 103, IDB_LOGO = 104, IDD_YUV_APPS = 106;
