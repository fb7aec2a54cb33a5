// The DV codec instance: one per client open. It answers the format queries,
// keeps its copy of the settings block, runs the dialogs and owns the
// compressor, the decompressor and the drawer that do the frame work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/DVCPRO50/engine/dv_fourcc.h"
#include "platform/vfw/icm.h"

namespace kvdv {
class DVCompressor;
class DVDecompressor;
}  // namespace kvdv

// The settings block (also the ICM_GETSTATE/ICM_SETSTATE image): 1228 bytes.
struct DVCodecGlobals {
  DWORD fourCC;         // the instance's kind; KVDV library-wide
  DWORD dvsdList[16];   // FourCCs the DV kind accepts, ending at the first 0
  DWORD dv25List[16];   // ... the DVCPRO kind
  DWORD dv50List[16];   // ... the DVCPRO50 kind
  char fullScreenApps[16][64];  // host program names, NUL-terminated
  DWORD FastCompress;       // 1: the fast (8-8 only) transform
  DWORD ChangeFieldsOrder;  // 1: shift the picture by one line
};
static_assert(sizeof(DVCodecGlobals) == 1228, "the state image is 1228 bytes");
static_assert(offsetof(DVCodecGlobals, fullScreenApps) == 196 && offsetof(DVCodecGlobals, FastCompress) == 1220,
              "the state image keeps its layout");

using kvdv::kFourCC_DSVD;
using kvdv::kFourCC_DV25;
using kvdv::kFourCC_DV50;
using kvdv::kFourCC_DVSD;
using kvdv::kFourCC_KV25;
using kvdv::kFourCC_KV50;
using kvdv::kFourCC_KVDV;
using kvdv::kFourCC_TEST;

// Library-wide state of kvdv.
DVCodecGlobals& DVLibraryGlobals();
HINSTANCE DVCodecModule();
void SetDVCodecModule(HINSTANCE module);
bool DVBoardPresent();
// Upper-cases the four characters of a FourCC.
DWORD UpperFourCC(DWORD fourCC);
// Whether an instance of this kind accepts a (upper-case) FourCC.
bool IsAcceptedFourCC(const DVCodecGlobals& settings, DWORD fourCC);
// The host program's file name (without folder) in the library's full-screen list.
bool IsFullScreenHost();
bool IsSupportedRawFormat(const BITMAPINFOHEADER* format);

// What drawing on the board needs of a drawer; the board drawers come with
// their own component and are made by DVDrawerFactory.
class DVDrawer {
 public:
  virtual ~DVDrawer() = default;
  virtual bool Begin(LONG width, LONG height, DWORD scale, DWORD rate) = 0;
  // False when the frame could not be queued (no room in the FIFO within
  // the drawer's bounded waits); frames not to be shown count as drawn.
  virtual bool Draw(const ICDRAW* record) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Flush() = 0;
  virtual void SetTime(LONG time) = 0;
  virtual void GetTime(LONG* time) = 0;
  virtual LONG BuffersWanted() = 0;
};
// Makes the drawer of an instance kind; null restores the board drawer
// (CreateBoardDrawer). Tests put their own in.
using DVDrawerMaker = DVDrawer* (*)(DWORD kind);
void SetDVDrawerFactory(DVDrawerMaker maker);

class DVCodec {
 public:
  DVCodec();
  virtual ~DVCodec();
  DVCodec(const DVCodec&) = delete;
  DVCodec& operator=(const DVCodec&) = delete;

  void Open(const ICOPEN* open);
  // DRV_LOAD: binds the board library and sets the board's presence.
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
  LRESULT DecompressExQuery(const ICDECOMPRESSEX* record, std::size_t size) const;
  LRESULT DecompressExBegin(const ICDECOMPRESSEX* record, std::size_t size);
  LRESULT DecompressEx(ICDECOMPRESSEX* record, std::size_t size);
  LRESULT DecompressExEnd() { return DecompressEnd(); }

  LRESULT DrawQuery(const BITMAPINFOHEADER* in) const;
  LRESULT DrawBegin(ICDRAWBEGIN* record, std::size_t size);
  LRESULT Draw(const ICDRAW* record, std::size_t size);
  LRESULT DrawStart();
  LRESULT DrawStop();
  LRESULT DrawFlush();
  LRESULT DrawSetTime(LONG time);
  LRESULT DrawGetTime(LONG* time);
  LRESULT DrawEnd();
  LRESULT GetBuffersWanted(DWORD* out);

  LRESULT GetState(void* buffer, std::size_t size) const;
  LRESULT SetState(const void* buffer, std::size_t size);
  LRESULT GetInfo(ICINFO* info, std::size_t size) const;
  LRESULT Configure(HWND parent);
  LRESULT About(HWND parent);

  // The library-wide settings in the registry.
  static bool LoadGlobals();
  static bool InitGlobals();
  static bool SaveGlobals();

  const DVCodecGlobals& Settings() const { return settings_; }
  DVCodecGlobals& Settings() { return settings_; }
  // Threads the frame engines use: 0 asks the machine (tests force 1 or 2).
  void SetThreads(int threads) { threads_ = threads; }

 private:
  DVCodecGlobals settings_;
  DVDrawer* drawer_ = nullptr;
  kvdv::DVDecompressor* decompressor_ = nullptr;
  kvdv::DVCompressor* compressor_ = nullptr;
  // The pictures the engines were begun for; every frame call must name the same.
  BITMAPINFOHEADER compressInput_{};
  BITMAPINFOHEADER decompressOutput_{};
  int threads_ = 0;
};

// Dialogs and resources.
INT_PTR CodecSetupDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CodecAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterDVCodecResources(HINSTANCE module);
int LoadInfoString(HINSTANCE module, UINT id, WCHAR* field, int length);

inline constexpr int IDD_DV_CONFIGURE = 101, IDB_DV_LOGO = 102, IDD_DV_ABOUT = 103, IDD_DV_SETUP = 105,
                     IDD_DV_YUV_APPS = 106;
