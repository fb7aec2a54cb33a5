// The M-JPEG codec instance: one per client open. It answers the format
// queries, keeps its copy of the settings record, and owns the encoder and the
// decoder, which may be begun at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/mjpeg/engine/jpeg_decoder.h"
#include "codecs/mjpeg/engine/jpeg_encoder.h"
#include "codecs/mjpeg/pixel_formats.h"
#include "platform/vfw/icm.h"

// The settings record, also the ICM_GETSTATE / ICM_SETSTATE image clients keep
// in their files: exactly 8264 bytes.
struct MjpegCodecGlobals {
  DWORD fourCC;              // "KVMJ"
  DWORD ChangeFieldsOrder;   // 0 or 1
  DWORD acceptedFourCC[16];  // decompressed FourCCs, upper case; the list ends at the first 0
  char fullScreenHosts[16][512];  // FullScreenAppList; empty slots may stand between names
};
static_assert(sizeof(MjpegCodecGlobals) == 8264, "the state record is 8264 bytes");
static_assert(offsetof(MjpegCodecGlobals, acceptedFourCC) == 8 && offsetof(MjpegCodecGlobals, fullScreenHosts) == 72,
              "the state record keeps its layout");

inline constexpr LRESULT kCompressedFormatSize = 68;

// The process-wide settings every new instance copies.
MjpegCodecGlobals& LibraryGlobals();

class MjpegCodec {
 public:
  MjpegCodec();
  virtual ~MjpegCodec();
  MjpegCodec(const MjpegCodec&) = delete;
  MjpegCodec& operator=(const MjpegCodec&) = delete;

  // Kernel class and processor count for both engines (tests run every family).
  void SetEngineOptions(const kvmj::MjpegOptions& o);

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

  LRESULT GetState(void* buffer, std::size_t size) const;
  LRESULT SetState(const void* record, std::size_t size);
  LRESULT GetInfo(ICINFO* info, std::size_t size) const;
  LRESULT CompressGetQuality(DWORD* quality) const;
  LRESULT CompressSetQuality(const DWORD* quality);
  LRESULT CompressGetDefaultQuality(DWORD* quality) const;
  LRESULT Configure(HWND owner);
  LRESULT About(HWND owner);

  // 0 when the FourCC, upper-cased, is in the accepted list; else -2.
  LRESULT IsAcceptedFourCC(DWORD fourCC) const;

  // The process-wide settings and the registry.
  static bool LoadGlobals();
  static bool InitGlobals();
  static bool SaveGlobals();

  const MjpegCodecGlobals& Settings() const { return settings_; }

 private:
  LRESULT CheckInput(const BITMAPINFOHEADER* in) const;

  kvmj::JpegDecoder decoder_;
  kvmj::JpegEncoder encoder_;
  MjpegCodecGlobals settings_;
  void* decompressLinesAllocation_ = nullptr;
  std::uint8_t* decompressLines_ = nullptr;
  void* compressLinesAllocation_ = nullptr;
  std::uint8_t* compressLines_ = nullptr;
  BITMAPINFOHEADER compressInput_{};
  BITMAPINFOHEADER decompressOutput_{};
};

// Moves a picture by one line with wrap-around: `down` (compressing) puts its
// bottom line on top, else (decompressing) its top line at the bottom.
void ShiftPictureLines(std::uint8_t* destination, const std::uint8_t* source, std::size_t lineBytes, int lines,
                       bool bottomUp, bool down);

// Dialogs and resources.
inline constexpr int IDD_SETUP = 101, IDD_ABOUT = 102, IDD_CONFIGURE = 103, IDD_YUV_APPS = 104, IDB_PICTURE = 105;
INT_PTR CodecSetupDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The setup dialog on `owner`; 0 (nothing is shown without an owner).
LRESULT RunSetupDialog(HWND owner);
// Asks for a program file; its name without folder goes to `name` (512 bytes).
bool ChooseApplication(HWND owner, char* name);
void RegisterCodecResources(HINSTANCE module);
// String-table entry `id` as wide characters into a field of `capacity`; the count loaded.
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int capacity);
