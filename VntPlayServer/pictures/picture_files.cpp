/*
 * Turns file problems into HRESULTs and builds or checks the byte headers that go in front of
 * pixel data. An InFile owns one handle, which must be opened before Read, Seek or Remaining are
 * called, while WriteWholeFile keeps no state between calls. The native header goes both ways:
 * NativeHeaderBytes fills the same offsets that ParseNativeHeader reads back. The latter's
 * kWrongForm and Read's kShortRead are the two results that NativeReadFailure turns into error
 * text.
 */
#include "picture_files.h"

#include <cerrno>
#include <cstring>

#include "platform/com/errorinfo.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"

namespace vnt::pictures {

namespace {

HRESULT LastError() {
  // HRESULT_FROM_WIN32(0) is S_OK, so a failure that left no error code would look like success;
  // ERROR_GEN_FAILURE takes its place.
  const DWORD e = GetLastError();
  return HRESULT_FROM_WIN32(e ? e : ERROR_GEN_FAILURE);
}

const char kMagicYuv[4] = {'Y', 'U', 'V', ' '};
const char kMagicYuva[4] = {'Y', 'U', 'V', 'A'};
const char kMagicAlpha[4] = {' ', ' ', ' ', 'A'};

}  // namespace

InFile::~InFile() {
  if (handle_) CloseHandle(handle_);
}

HRESULT InFile::Open(const std::string& path) {
  handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    // The destructor tests for null, not INVALID_HANDLE_VALUE, so a failed open must not leave the
    // latter behind.
    handle_ = nullptr;
    return LastError();
  }
  return S_OK;
}

HRESULT InFile::Read(void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    // ReadFile counts in a DWORD, so a large size_t goes in parts of at most 1 GiB: 2.5 GiB is
    // read as 1, 1 and 0.5. A size of 0 succeeds without touching the file.
    const DWORD part = static_cast<DWORD>(size > 0x40000000u ? 0x40000000u : size);
    DWORD done = 0;
    if (!ReadFile(handle_, p, part, &done, nullptr)) return LastError();
    // A successful read of no bytes is the end of the file; without this test the loop would never
    // finish.
    if (done == 0) return kShortRead;
    p += done;
    size -= done;
  }
  return S_OK;
}

HRESULT InFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) ? S_OK : LastError();
}

std::uint64_t InFile::Remaining() const {
  LARGE_INTEGER size{}, pos{}, zero{};
  // Moving by zero from the current position only reports it. A failed query gives 0, the same
  // answer as the end of the file.
  if (!GetFileSizeEx(handle_, &size) || !SetFilePointerEx(handle_, zero, &pos, FILE_CURRENT)) return 0;
  return size.QuadPart > pos.QuadPart ? static_cast<std::uint64_t>(size.QuadPart - pos.QuadPart) : 0;
}

HRESULT WriteWholeFile(const std::string& path, std::initializer_list<Chunk> chunks) {
  // A new file of its own beside the picture, renamed over it when whole:
  // nothing under a fixed temporary name is followed or waited on.
  bool writeFailed = false;
  int writeError = 0;
  const bool ok = vantor::win::WriteFileAtomically(path, [&](vantor::win::NewFileVersion& file) {
    // The comma expression saves errno before anything else can change it, sets writeFailed and
    // yields false, which ends the write.
    for (const Chunk& c : chunks)
      if (!file.Write(c.data, c.size)) return writeError = errno, !(writeFailed = true);
    return true;
  });
  if (ok) return S_OK;
  // No chunk failed here, so the fault lies in the steps around the writing and the system error
  // is returned.
  if (!writeFailed) return LastError();
  // The result is the write fault whatever failed; why (a full disk, a
  // file-size limit) goes with it as the error's text.
  std::string why = vantor::win::Win32ErrorText(vantor::win::Win32ErrorFromErrno(writeError));
  while (!why.empty() && why.back() == '.') why.pop_back();
  return vantor::com::ReportError(GUID_NULL, "VntPlayServer", why, kWriteFault);
}

std::string WithExtension(const std::string& name, bool check, const char* ext) {
  if (!check || name.find('.') != std::string::npos) return name;
  return name + ext;
}

bool HasNativeMagic(const std::uint8_t* h) {
  return std::memcmp(h, kMagicYuv, 4) == 0 || std::memcmp(h, kMagicYuva, 4) == 0 || std::memcmp(h, kMagicAlpha, 4) == 0;
}

// The kind and data size are stored before the later checks, so `out` counts only when the result
// is S_OK.
HRESULT ParseNativeHeader(const std::uint8_t* h, bool evenWidthOnly, YCrCbImageFile& out) {
  std::uint32_t bytesPerPixel = 0;
  if (std::memcmp(h, kMagicYuv, 4) == 0) {
    out.kind = NativeKind::kYCrCb;
    bytesPerPixel = 2;
  } else if (std::memcmp(h, kMagicYuva, 4) == 0) {
    out.kind = NativeKind::kYCrCbAlpha;
    bytesPerPixel = 3;
  } else if (std::memcmp(h, kMagicAlpha, 4) == 0) {
    out.kind = NativeKind::kAlpha;
    bytesPerPixel = 1;
  } else {
    return kWrongForm;
  }
  const std::uint32_t w = Get32(h + 16), hgt = Get32(h + 20), bits = Get32(h + 24);
  out.dataSize = Get32(h + 28);
  if ((Get32(h + 4) >> 16) != 0 || bits != 8 * bytesPerPixel) return kWrongForm;
  if (w == 0 || hgt == 0 || hgt % 2 != 0 || w % (evenWidthOnly ? 2 : 4) != 0) return kWrongForm;
  // The size must stay a LONG for the interfaces, and equal the size field.
  // The pixels are bounded before they are multiplied by their bytes: two
  // 32-bit sides make a product that fits 64 bits, and no more.
  const std::uint64_t pixels = std::uint64_t{w} * hgt;
  // At 2 bytes per pixel, 720 x 576 is 414720 pixels and the size field must say 829440. The bound
  // also keeps each side small enough for the int casts below.
  if (pixels > 0x7FFFFFFFu / bytesPerPixel || pixels * bytesPerPixel != out.dataSize) return kWrongForm;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(hgt);
  return S_OK;
}

// Bytes 4 to 15 stay zero, which passes the parser's test of the format word. The sides are not
// checked here, and their product is taken in 32 bits.
std::vector<std::uint8_t> NativeHeaderBytes(NativeKind kind, int width, int height) {
  std::vector<std::uint8_t> h(kNativeHeaderSize, 0);
  const char* magic = kind == NativeKind::kYCrCb ? kMagicYuv : kind == NativeKind::kYCrCbAlpha ? kMagicYuva : kMagicAlpha;
  const std::uint32_t bpp = kind == NativeKind::kYCrCb ? 2 : kind == NativeKind::kYCrCbAlpha ? 3 : 1;
  std::memcpy(h.data(), magic, 4);
  Put32(h.data() + 16, static_cast<std::uint32_t>(width));
  Put32(h.data() + 20, static_cast<std::uint32_t>(height));
  Put32(h.data() + 24, 8 * bpp);
  Put32(h.data() + 28, static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * bpp);
  return h;
}

HRESULT NativeReadFailure(REFIID iid, const char* source, HRESULT hr) {
  // The system's own errors (no such file, no access) speak for themselves.
  if (hr == kShortRead) return vantor::com::ReportError(iid, source, "the .422 file is cut short", hr);
  if (hr == kWrongForm) return vantor::com::ReportError(iid, source, "its .422 header is not valid", hr);
  return hr;
}

std::vector<std::uint8_t> BmpHeader(int width, int height, int bits, std::uint32_t imageSize, std::uint32_t compression) {
  std::vector<std::uint8_t> h(54, 0);
  h[0] = 'B';
  h[1] = 'M';
  // The caller's imageSize must already include row padding: 4 x 2 pixels at 24 bits are 24 bytes,
  // giving a file size of 78. A positive height means bottom-up rows.
  Put32(&h[2], imageSize + 54);
  Put32(&h[10], 54);
  Put32(&h[14], 40);
  Put32(&h[18], static_cast<std::uint32_t>(width));
  Put32(&h[22], static_cast<std::uint32_t>(height));
  Put16(&h[26], 1);
  Put16(&h[28], static_cast<std::uint16_t>(bits));
  Put32(&h[30], compression);
  Put32(&h[34], imageSize);
  return h;
}

std::vector<std::uint8_t> TargaHeader(int width, int height) {
  std::vector<std::uint8_t> h(18, 0);
  // DecodeTarga reads this as true colour with no map and no id, so the pixels start at byte 18.
  h[2] = 2;
  Put16(&h[12], static_cast<std::uint16_t>(width));
  Put16(&h[14], static_cast<std::uint16_t>(height));
  h[16] = 32;
  h[17] = 8;
  return h;
}

}  // namespace vnt::pictures
