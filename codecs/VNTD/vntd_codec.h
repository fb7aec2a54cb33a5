// The board-format codec instance: one per client open. It answers the
// format queries, keeps its parameter record and owns the compressor and
// decompressor engines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/VNTD/engine/vntt_engines.h"
#include "codecs/VNTD/render/board_renderer.h"
#include "platform/vfw/icm.h"

// The parameter record, also the 12-byte ICM_GETSTATE / ICM_SETSTATE block.
struct BoardFormatCodecState {
  DWORD fourCC;
  DWORD quality;
  BYTE FiltrateAlpha;
  BYTE ChangeFieldsOrder;
  BYTE FastDCT;
  BYTE reserved;  // always 1
};
static_assert(sizeof(BoardFormatCodecState) == 12, "the state block is 12 bytes");

// The library-wide settings every new instance copies.
struct BoardFormatCodecGlobals {
  BYTE FiltrateAlpha = 1;
  BYTE ChangeFieldsOrder = 0;
  BYTE FastDCT = 1;
  char FullScreenAppList[16][64] = {};  // file names; an empty slot starts with 0
};
BoardFormatCodecGlobals& VntdGlobals();
// Set by DRV_LOAD: the board library is bound and answers version 1073.
bool& VntdBoardPresent();
// The host program is in the library's full-screen list.
bool IsFullScreenHost();

// The dialogs and the string table (resources of the library's module).
inline constexpr int kVntdConfigureDialog = 101, kVntdAboutDialog = 102, kVntdYuvAppsDialog = 105;
void RegisterVntdResources(HINSTANCE module);
const char* VntdString(UINT id);  // the string table's text ("" for an unknown id)
INT_PTR VntdConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR VntdAboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The configure dialog on a parameter record: IDOK after OK (the settings
// saved), 0 after Cancel. The about dialog returns 0.
LRESULT RunVntdConfigure(HWND parent, BoardFormatCodecState* record);
LRESULT RunVntdAbout(HWND parent);
// The parameter record DRV_CONFIGURE edits when no instance is given.
BoardFormatCodecState& VntdGlobalRecord();

class BoardFormatCodec {
 public:
  BoardFormatCodec();
  virtual ~BoardFormatCodec() = default;
  BoardFormatCodec(const BoardFormatCodec&) = delete;
  BoardFormatCodec& operator=(const BoardFormatCodec&) = delete;

  // Kernel classes and processor count of the engines (tests run each).
  void SetEngineOptions(const vntd::VntdEngineOptions& options) { options_ = options; }

  LRESULT GetState(void* buffer, std::size_t size) const;
  LRESULT SetState(const void* buffer, std::size_t size);
  LRESULT GetInfo(ICINFO* info, std::size_t size) const;
  LRESULT GetQuality(DWORD* quality) const;
  LRESULT SetQuality(const DWORD* quality);
  static LRESULT GetDefaultQuality(DWORD* quality);

  LRESULT CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
  LRESULT CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out);
  LRESULT Compress(ICCOMPRESS* c);
  LRESULT CompressEnd();
  LRESULT DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
  LRESULT DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
  LRESULT DecompressBegin(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out);
  LRESULT Decompress(ICDECOMPRESS* d);
  LRESULT DecompressEnd();
  // Ends both engines and frees their buffers: the library's detach does it
  // for instances a client left open, whose engines live outside the codec heap.
  void EndCoding();

  // Drawing on the board (the renderer owns the board connection).
  LRESULT DrawQuery(const BITMAPINFOHEADER* in) const;
  LRESULT GetBuffersWanted(DWORD* count) const;
  LRESULT DrawBegin(ICDRAWBEGIN* begin);
  LRESULT Draw(const ICDRAW* draw, std::size_t size);
  LRESULT DrawStart();
  LRESULT DrawStop();
  LRESULT DrawGetTime(LONG* time);
  LRESULT DrawSetTime(LONG time);
  LRESULT DrawFlush();
  LRESULT DrawRenderBuffer();
  LRESULT DrawEnd();
  // How long a frame waits for room in the board's FIFO (tests shorten it).
  void SetDrawWaitLimit(unsigned ms) { drawWaitLimitMs_ = ms; }
  const vntd::BoardDrawRenderer* Renderer() const { return renderer_.get(); }

  const BoardFormatCodecState& State() const { return state_; }
  LRESULT Configure(HWND parent) { return RunVntdConfigure(parent, &state_); }

  // The library-wide settings in the registry (HKEY_CLASSES_ROOT\Software\Velmora\Vantor\Codec).
  static bool LoadGlobals();
  static void InitGlobals();
  static void SaveGlobals();

 private:
  vntd::VntdEngineParameters Parameters() const { return {state_.FiltrateAlpha, state_.FastDCT}; }

  BoardFormatCodecState state_;
  vntd::VntdEngineOptions options_;
  std::unique_ptr<vntd::VntdCompressorRGBT> compressor_;
  std::unique_ptr<vntd::VntdDecompressorRGBT> decompressor_;
  BITMAPINFOHEADER compressInput_{};
  BITMAPINFOHEADER decompressOutput_{};
  std::vector<std::uint8_t> shiftBuffer_;
  std::unique_ptr<vntd::BoardDrawRenderer> renderer_;
  unsigned drawWaitLimitMs_ = 5000;
};

// Whether the format is one the codec takes as compressor input (or, with
// `asOutput`, gives as decompressor output).
bool IsRawFormat(const BITMAPINFOHEADER* b, bool asOutput);

// Moves a picture up by one line with its top line wrapping to the bottom
// (`undo`: the other way), for bottom-up or top-down memory order.
void ShiftFieldOrder(std::uint8_t* to, const std::uint8_t* from, std::size_t lineBytes, int lines, bool bottomUp,
                     bool undo);
