// The DV codec instance: format negotiation, the frame handlers, state and information.
#include "codecs/DVCPRO50/dv_codec.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <new>

#include "codecs/DVCPRO50/dv_drawer.h"
#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/common/board_binding.h"
#include "codecs/common/codec_heap.h"
#include "codecs/common/frame_format.h"
#include "codecs/common/yuv_defective.h"
#include "platform/win/debug.h"

namespace {

// Set by Init when the library is loaded and false until then. The drawing queries,
// GetBuffersWanted and the flags in GetInfo depend on it.
bool gBoardPresent = false;
// While this is null, DrawBegin makes the board drawer itself.
DVDrawerMaker gDrawerMaker = nullptr;

// Heights are compared with their sign, so a top-down picture with height -480 is refused.
bool IsNtscOrPal(const BITMAPINFOHEADER* f) { return f->biWidth == 720 && (f->biHeight == 480 || f->biHeight == 576); }

// The kind an instance FourCC stands for: TEST behaves as KVDV, anything else is no kind.
DWORD KindOf(DWORD instance) {
  // Unlike IsAcceptedFourCC this looks at the instance's own code, not at a stream's. The result
  // picks the engine or drawer to create.
  if (instance == kFourCC_KV25 || instance == kFourCC_KV50 || instance == kFourCC_KVDV) return instance;
  return instance == kFourCC_TEST ? kFourCC_KVDV : 0;
}

void Report(const char* source, const char* message) {
  OutputDebugStringA(source);
  OutputDebugStringA(message);
}

// Runs a frame handler; anything thrown is reported and answered as an error.
template <typename F>
LRESULT Guarded(const char* source, const char* message, F&& work) {
  // A result returned by the work passes through unchanged and unreported; only an exception is
  // logged. Catching it here gives the host ICERR_ERROR rather than the ICERR_INTERNAL of
  // DriverProc's outer catch.
  try {
    return work();
  } catch (...) {
    Report(source, message);
    return ICERR_ERROR;
  }
}

}  // namespace

// Works on the bytes in memory order and stops at the first zero byte, so "dvsd" becomes "DVSD"
// and BI_RGB, which is 0, stays 0. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
DWORD UpperFourCC(DWORD fourCC) {
  char c[4];
  std::memcpy(c, &fourCC, 4);
  for (int i = 0; i < 4 && c[i]; ++i) c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[i])));
  std::memcpy(&fourCC, c, 4);
  return fourCC;
}

// The FourCC in the settings selects which list is searched. The comparison is exact, so callers
// pass the code through UpperFourCC first and the lists have to hold upper-case codes.
bool IsAcceptedFourCC(const DVCodecGlobals& settings, DWORD fourCC) {
  const DWORD* list = nullptr;
  switch (settings.fourCC) {
    case kFourCC_KV50: list = settings.dv50List; break;
    case kFourCC_KV25: list = settings.dv25List; break;
    case kFourCC_KVDV: case kFourCC_TEST: list = settings.dvsdList; break;
    default: return false;
  }
  // A list ends at its first zero entry or after 16 entries. A code of 0 can therefore never
  // match, which keeps BI_RGB from passing as a DV stream.
  for (int i = 0; i < 16 && list[i]; ++i)
    if (list[i] == fourCC) return true;
  return false;
}

// RGB needs 24 or 32 bits, and the four listed YUV codes need exactly 16. RGB with 16 bits is
// therefore refused.
bool IsSupportedRawFormat(const BITMAPINFOHEADER* f) {
  if (!f) return false;
  if (f->biCompression == BI_RGB) return f->biBitCount == 24 || f->biBitCount == 32;
  const DWORD c = f->biCompression;
  return f->biBitCount == 16 && (c == kvdv::kFourCC_Y16 || c == kvdv::kFourCC_YUY2 || c == kvdv::kFourCC_YVYU ||
                                 c == kvdv::kFourCC_UYVY);
}

bool DVBoardPresent() { return gBoardPresent; }
void SetDVDrawerFactory(DVDrawerMaker maker) { gDrawerMaker = maker; }

// The tables are set up here, before this instance can create a compressor or decompressor in one
// of the Begin handlers.
DVCodec::DVCodec() : settings_(DVLibraryGlobals()) { kvdv::InitDvTables(); }

// The engine objects go back through the delete functions that pair with their Create calls. The
// drawer is released with plain delete, so a factory given to SetDVDrawerFactory must return an
// object made with new.
DVCodec::~DVCodec() {
  kvdv::DeleteDVDecompressor(decompressor_);
  kvdv::DeleteDVCompressor(compressor_);
  delete drawer_;
}

void DVCodec::Open(const ICOPEN* open) {
  // 12 bytes cover the first three DWORDs, the last of which is fccHandler. A shorter structure
  // leaves the FourCC from the library settings in place.
  if (!open || open->dwSize < 12) return;
  DWORD fourCC = UpperFourCC(open->fccHandler);
  // The library is registered for the accepted FourCCs too: an open by one of
  // them gets the kind whose list holds it, not an instance that accepts nothing.
  for (DWORD kind : {kFourCC_KVDV, kFourCC_KV25, kFourCC_KV50}) {
    // IsAcceptedFourCC chooses its list by the FourCC in the settings, so a copy is switched to
    // each kind in turn. The first match wins: a code held by both the KVDV and the KV25 list
    // opens as KVDV.
    DVCodecGlobals probe = settings_;
    probe.fourCC = kind;
    if (fourCC != kFourCC_KVDV && fourCC != kFourCC_KV25 && fourCC != kFourCC_KV50 && fourCC != kFourCC_TEST &&
        IsAcceptedFourCC(probe, fourCC)) {
      fourCC = kind;
      break;
    }
  }
  // A code that no list holds is stored as it came. The instance then exists, but IsAcceptedFourCC
  // answers false for every stream and KindOf gives 0.
  settings_.fourCC = fourCC;
}

bool DVCodec::Init() {
  // The presence rule is asked only if the board library is available. A missing board does not
  // fail the load; it only turns drawing off.
  gBoardPresent = vantor::codecs::EnsureBoardLibrary() && vantor::codecs::BoardPresenceRule();
  return true;
}

// ---------------------------------------------------------------------------
// Compression

LRESULT DVCodec::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  // Compression takes only RGB at 720x480 or 720x576, and a KV50 instance does not compress at
  // all. The YUV formats that IsSupportedRawFormat allows are ruled out by the BI_RGB test and
  // serve as decompression output only.
  if (!in || settings_.fourCC == kFourCC_KV50 || !IsSupportedRawFormat(in) || in->biCompression != BI_RGB ||
      !IsNtscOrPal(in))
    return ICERR_BADFORMAT;
  // Without an output format the question is only whether the input can be taken.
  if (!out) return ICERR_OK;
  if (IsAcceptedFourCC(settings_, UpperFourCC(out->biCompression)) && out->biWidth == in->biWidth &&
      out->biHeight == in->biHeight)
    return ICERR_OK;
  return ICERR_BADFORMAT;
}

LRESULT DVCodec::CompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (LRESULT r = CompressQuery(in, nullptr); r != ICERR_OK) return r;
  // A null output asks how large the format header is, not for the header itself.
  if (!out) return sizeof(BITMAPINFOHEADER);
  *out = *in;
  out->biBitCount = 32;
  out->biCompression = settings_.fourCC;
  // Must follow the biCompression assignment, because CompressGetSize reads that field to choose
  // between the sizes.
  out->biSizeImage = static_cast<DWORD>(CompressGetSize(in, out));
  return ICERR_OK;
}

LRESULT DVCodec::CompressGetSize(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  const bool fifty = out && out->biCompression == kFourCC_KV50;
  // Each size is the DV frame plus 4096 spare bytes: 120000 + 4096 = 124096 for 480 lines and
  // 144000 + 4096 = 148096 for 576. The KV50 frames are twice as large, so 240000 + 4096 = 244096
  // and 288000 + 4096 = 292096.
  if (in && in->biHeight == 480) return fifty ? 244096 : 124096;
  if (in && in->biHeight == 576) return fifty ? 292096 : 148096;
  // A missing input or another height gets a very large positive size, not an error code.
  return 0x3FFFFFFF;
}

LRESULT DVCodec::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (LRESULT r = CompressQuery(in, out); r != ICERR_OK) return r;
  // The previous session ends only after the query has passed, so a begin with a refused format
  // leaves a running one intact.
  CompressEnd();
  compressor_ = kvdv::CreateDVCompressor(KindOf(settings_.fourCC), in->biHeight);
  if (!compressor_) return ICERR_INTERNAL;
  // FastCompress is read here once, so a later change of the settings does not reach a session
  // already begun. On failure the compressor is dropped, which keeps a non-null compressor_
  // meaning that begin succeeded.
  if (!compressor_->Begin(in, static_cast<int>(settings_.FastCompress), true, threads_)) {
    CompressEnd();
    return ICERR_BADFORMAT;
  }
  // Kept so that Compress can check each frame's header against the format the compressor was set
  // up for.
  compressInput_ = *in;
  return ICERR_OK;
}

LRESULT DVCodec::Compress(ICCOMPRESS* r, std::size_t size) {
  if (!r || size != sizeof(ICCOMPRESS)) return ICERR_BADPARAM;
  if (!compressor_) return ICERR_ERROR;
  if (!IsBegunPicture(r->lpbiInput, compressInput_)) return ICERR_BADFORMAT;
  return Guarded("DVCodec (Compress)", ": exception while compressing\n", [&]() -> LRESULT {
    auto* in = static_cast<const std::uint8_t*>(r->lpInput);
    auto* out = static_cast<std::uint8_t*>(r->lpOutput);
    // Read anew for each frame, so a SetState between two frames changes the field order without a
    // new begin.
    const bool ok = settings_.ChangeFieldsOrder
                        ? compressor_->CompressShifted(r->lpbiInput, in, r->lpbiOutput, out, r->lpckid, r->lpdwFlags)
                        : compressor_->Compress(r->lpbiInput, in, r->lpbiOutput, out, r->lpckid, r->lpdwFlags);
    return ok ? ICERR_OK : ICERR_ERROR;
  });
}

LRESULT DVCodec::CompressEnd() {
  kvdv::DeleteDVCompressor(compressor_);
  // Clearing the pointer makes Compress answer ICERR_ERROR until the next successful begin.
  compressor_ = nullptr;
  return ICERR_OK;
}

// ---------------------------------------------------------------------------
// Decompression

LRESULT DVCodec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  if (!in) return ICERR_BADPARAM;
  if (!IsAcceptedFourCC(settings_, UpperFourCC(in->biCompression)) || !IsNtscOrPal(in)) return ICERR_BADFORMAT;
  if (!out) return ICERR_OK;
  // On a listed host only RGB output is offered, even though the decoder can also write the YUV
  // formats.
  if (YuvDefectiveAppList::IsHostListed() && out->biCompression != BI_RGB) return ICERR_BADFORMAT;
  // The output must have the input's size, as nothing is scaled.
  if (IsSupportedRawFormat(out) && out->biWidth == in->biWidth && out->biHeight == in->biHeight) return ICERR_OK;
  return ICERR_BADFORMAT;
}

LRESULT DVCodec::DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  if (LRESULT r = DecompressQuery(in, nullptr); r != ICERR_OK) return r;
  if (!out) return sizeof(BITMAPINFOHEADER);
  *out = *in;
  out->biBitCount = 32;
  out->biCompression = BI_RGB;
  // DecompressQuery has limited the size, so the product cannot overflow: 720 * 480 * 4 + 4096 =
  // 1386496 and 720 * 576 * 4 + 4096 = 1662976.
  out->biSizeImage = static_cast<DWORD>(in->biWidth * in->biHeight * 4 + 4096);
  return ICERR_OK;
}

LRESULT DVCodec::DecompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (LRESULT r = DecompressQuery(in, out); r != ICERR_OK) return r;
  // As in CompressBegin, the old decompressor goes only once the new formats are accepted. It has
  // to be replaced because the engine is made for one kind and one height.
  DecompressEnd();
  decompressor_ = kvdv::CreateDVDecompressor(KindOf(settings_.fourCC), in->biHeight);
  if (!decompressor_) return ICERR_BADFORMAT;
  if (!decompressor_->Begin(out, true, threads_)) {
    DecompressEnd();
    return ICERR_ERROR;
  }
  decompressOutput_ = *out;
  return ICERR_OK;
}

LRESULT DVCodec::Decompress(ICDECOMPRESS* r, std::size_t size) {
  if (!r || size != sizeof(ICDECOMPRESS)) return ICERR_BADPARAM;
  if (!decompressor_) return ICERR_ERROR;
  // A frame shorter than the kind's frame is refused before anything is read.
  if (!r->lpbiInput || r->lpbiInput->biSizeImage < decompressor_->FrameBytes()) return ICERR_BADFORMAT;
  // The output header must still match the one given at begin, since the decompressor was prepared
  // for that layout.
  if (!IsBegunPicture(r->lpbiOutput, decompressOutput_)) return ICERR_BADFORMAT;
  return Guarded("DVCodec (Decompress)", ": exception while decompressing\n", [&]() -> LRESULT {
    auto* in = static_cast<const std::uint8_t*>(r->lpInput);
    auto* out = static_cast<std::uint8_t*>(r->lpOutput);
    const std::size_t bytes = r->lpbiInput->biSizeImage;
    const bool ok = settings_.ChangeFieldsOrder ? decompressor_->DecodeShifted(in, bytes, r->lpbiOutput, out)
                                                : decompressor_->Decode(in, bytes, r->lpbiOutput, out);
    return ok ? ICERR_OK : ICERR_ERROR;
  });
}

LRESULT DVCodec::DecompressEnd() {
  kvdv::DeleteDVDecompressor(decompressor_);
  decompressor_ = nullptr;
  return ICERR_OK;
}

LRESULT DVCodec::DecompressExQuery(const ICDECOMPRESSEX* r, std::size_t size) const {
  // Only a whole picture placed at the origin is accepted, so a host cannot ask for an offset or a
  // scaled width.
  if (!r || size != sizeof(ICDECOMPRESSEX) || r->xDst != 0 || r->yDst != 0 || r->dxDst != 720 ||
      (r->dyDst != 480 && r->dyDst != 576))
    return ICERR_BADPARAM;
  return DecompressQuery(r->lpbiSrc, r->lpbiDst);
}

LRESULT DVCodec::DecompressExBegin(const ICDECOMPRESSEX* r, std::size_t size) {
  if (LRESULT q = DecompressExQuery(r, size); q != ICERR_OK) return q;
  // The extended calls share decompressor_ and decompressOutput_ with the plain ones, so a begin
  // of either sort replaces the session of the other.
  return DecompressBegin(r->lpbiSrc, r->lpbiDst);
}

LRESULT DVCodec::DecompressEx(ICDECOMPRESSEX* r, std::size_t) {
  if (!r) return ICERR_BADPARAM;
  if (!decompressor_) return ICERR_ERROR;
  if (!r->lpbiSrc || r->lpbiSrc->biSizeImage < decompressor_->FrameBytes()) return ICERR_BADFORMAT;
  if (!IsBegunPicture(r->lpbiDst, decompressOutput_)) return ICERR_BADFORMAT;
  return Guarded("DVCodec (DecompressEx)", ": exception while decompressing EX ...\n", [&]() -> LRESULT {
    const bool ok = decompressor_->Decode(static_cast<const std::uint8_t*>(r->lpSrc), r->lpbiSrc->biSizeImage,
                                          r->lpbiDst, static_cast<std::uint8_t*>(r->lpDst));
    return ok ? ICERR_OK : ICERR_ERROR;
  });
}

// ---------------------------------------------------------------------------
// Drawing on the board

LRESULT DVCodec::DrawQuery(const BITMAPINFOHEADER* in) const {
  // Tested before the parameters, so without a board every format gets the same ICERR_UNSUPPORTED.
  if (!gBoardPresent) return ICERR_UNSUPPORTED;
  if (!in) return ICERR_BADPARAM;
  // Drawing also takes a width of 768, which the decompression query refuses.
  if (IsAcceptedFourCC(settings_, UpperFourCC(in->biCompression)) && (in->biWidth == 720 || in->biWidth == 768) &&
      (in->biHeight == 480 || in->biHeight == 576))
    return ICERR_OK;
  return ICERR_BADFORMAT;
}

LRESULT DVCodec::DrawBegin(ICDRAWBEGIN* r, std::size_t size) {
  if (!gBoardPresent) return ICERR_UNSUPPORTED;
  if (!r || size != sizeof(ICDRAWBEGIN)) return ICERR_BADPARAM;
  // For such a host a window request is turned into a full-screen one by changing the caller's own
  // structure. The next line then lets it pass, while other hosts that ask for ICDRAW_HDC are
  // refused.
  if (IsFullScreenHost() && (r->dwFlags & ICDRAW_HDC)) r->dwFlags = (r->dwFlags & ~ICDRAW_HDC) | ICDRAW_FULLSCREEN;
  if (r->dwFlags & ICDRAW_HDC) return ICERR_UNSUPPORTED;  // drawing goes to the board only, full screen
  if (LRESULT q = DrawQuery(r->lpbi); q != ICERR_OK) return q;
  DrawEnd();
  // An installed factory replaces the board drawer and receives the kind alone, without the thread
  // setting.
  drawer_ = gDrawerMaker ? gDrawerMaker(KindOf(settings_.fourCC)) : CreateBoardDrawer(KindOf(settings_.fourCC), threads_);
  // dwRate divided by dwScale is the frame rate: 30000 and 1001 give about 29.97 frames a second.
  // If this fails the drawer is removed, so the other draw handlers see a drawer only after a
  // successful begin.
  if (!drawer_ || !drawer_->Begin(r->lpbi->biWidth, r->lpbi->biHeight, r->dwScale, r->dwRate)) {
    DrawEnd();
    return ICERR_INTERNAL;
  }
  return ICERR_OK;
}

LRESULT DVCodec::Draw(const ICDRAW* r, std::size_t size) {
  if (!r || size != sizeof(ICDRAW)) return ICERR_BADPARAM;
  if (!drawer_) return ICERR_INTERNAL;
  // A frame the full FIFO had no room for is an error, not a success: the
  // client learns that the board is not taking frames.
  return Guarded("DVCodec (Draw)", ": exception while drawing\n",
                 [&]() -> LRESULT { return drawer_->Draw(r) ? ICERR_OK : ICERR_ERROR; });
}

LRESULT DVCodec::DrawStart() {
  if (!drawer_) return ICERR_INTERNAL;
  drawer_->Start();
  return ICERR_OK;
}
LRESULT DVCodec::DrawStop() {
  if (!drawer_) return ICERR_INTERNAL;
  drawer_->Stop();
  return ICERR_OK;
}
LRESULT DVCodec::DrawFlush() {
  if (!drawer_) return ICERR_INTERNAL;
  drawer_->Flush();
  return ICERR_OK;
}
LRESULT DVCodec::DrawSetTime(LONG time) {
  if (!drawer_) return ICERR_INTERNAL;
  drawer_->SetTime(time);
  return ICERR_OK;
}
LRESULT DVCodec::DrawGetTime(LONG* time) {
  if (!drawer_) return ICERR_INTERNAL;
  drawer_->GetTime(time);
  return ICERR_OK;
}
LRESULT DVCodec::DrawEnd() {
  // Deleting a null pointer does nothing, so this may run twice or without a begin, as DrawBegin
  // relies on.
  delete drawer_;
  drawer_ = nullptr;
  return ICERR_OK;
}

LRESULT DVCodec::GetBuffersWanted(DWORD* out) {
  if (!gBoardPresent) return ICERR_UNSUPPORTED;
  // Before a drawer exists the answer is a fixed 5; afterwards the drawer decides.
  if (out) *out = static_cast<DWORD>(drawer_ ? drawer_->BuffersWanted() : 5);
  return ICERR_OK;
}

// ---------------------------------------------------------------------------
// State and information

LRESULT DVCodec::GetState(void* buffer, std::size_t size) const {
  // A null buffer asks for the size needed. The state is the raw bytes of DVCodecGlobals, so a
  // change to that structure also changes what hosts have saved.
  if (!buffer) return sizeof(DVCodecGlobals);
  if (size < sizeof(DVCodecGlobals)) return ICERR_BADSIZE;
  std::memcpy(buffer, &settings_, sizeof settings_);
  return ICERR_OK;
}

LRESULT DVCodec::SetState(const void* buffer, std::size_t size) {
  if (!buffer) return sizeof(DVCodecGlobals);
  if (size < sizeof(DVCodecGlobals)) return ICERR_BADSIZE;
  // Checked in a local copy, so a refused state leaves the current settings untouched. Copying the
  // bytes also avoids any demand on the alignment of the host's buffer.
  DVCodecGlobals incoming;
  std::memcpy(&incoming, buffer, sizeof incoming);
  // A state belongs to one FourCC: settings saved by a KV25 instance cannot turn a KV50 instance
  // into another kind.
  if (incoming.fourCC != settings_.fourCC) return ICERR_BADPARAM;
  // Host names from outside are always terminated within their slot.
  for (auto& host : incoming.fullScreenApps) host[sizeof host - 1] = '\0';
  settings_ = incoming;
  // Success answers the number of bytes taken, unlike GetState, which answers ICERR_OK.
  return sizeof(DVCodecGlobals);
}

LRESULT DVCodec::GetInfo(ICINFO* info, std::size_t size) const {
  if (!info) return sizeof(ICINFO);
  if (size < sizeof(ICINFO)) return ICERR_BADSIZE;
  // String resource numbers. The defaults serve KVDV, TEST and any FourCC not named below.
  UINT name = 2, description = 1;
  if (settings_.fourCC == kFourCC_KV25) name = 5, description = 4;
  if (settings_.fourCC == kFourCC_KV50) name = 7, description = 6;
  info->dwSize = sizeof(ICINFO);
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = settings_.fourCC;
  // Drawing is announced only when the board is present, in step with DrawQuery.
  info->dwFlags = gBoardPresent ? VIDCF_DRAW : 0;
  info->dwVersion = 2001;
  info->dwVersionICM = ICVERSION;
  // 16 and 128 are the lengths of the two ICINFO arrays in characters, not bytes.
  LoadInfoString(DVCodecModule(), name, info->szName, 16);
  LoadInfoString(DVCodecModule(), description, info->szDescription, 128);
  std::memset(info->szDriver, 0, sizeof info->szDriver);
  return sizeof(ICINFO);
}
