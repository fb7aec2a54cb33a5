/*
 * Allocates, measures and frees length-prefixed UTF-16 strings, and converts them to and from
 * UTF-8. Every new string comes from Allocate, which builds the header and terminator, and
 * SysFreeString steps back over that header to release the block. The header is found by offset
 * alone, so only the start pointer of a string made here may be freed or measured.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/utf.h"

namespace {
// Blocks have an 8-byte header so the text stays 8-byte aligned; the byte
// length sits in its last 4 bytes, right before the text.
constexpr std::size_t kHeader = 8;
constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;

// Three characters are 6 bytes: a 16-byte block with the length at offset 4, the text at 8 and the
// terminator at 14. The size limit keeps the length within a DWORD and the sum below from
// wrapping.
BSTR Allocate(std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* base = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (!base) return nullptr;
  std::memset(base, 0, 4);
  const DWORD len = static_cast<DWORD>(bytes);
  std::memcpy(base + 4, &len, 4);
  std::memset(base + kHeader + bytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(base + kHeader);
}

char* BaseOf(BSTR b) { return reinterpret_cast<char*>(b) - kHeader; }
}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(vantor::com::WideLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  BSTR b = Allocate(static_cast<std::size_t>(len) * sizeof(OLECHAR));
  if (b && text) std::memcpy(b, text, static_cast<std::size_t>(len) * sizeof(OLECHAR));
  return b;
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT len) {
  BSTR b = Allocate(len);
  if (b && bytes) std::memcpy(b, bytes, len);
  return b;
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len) {
  if (!bstr) return FALSE;
  // Allocate before freeing: the new text may lie inside the old string.
  BSTR fresh = SysAllocStringLen(text, len);
  // On failure *bstr still holds the old string, which stays valid.
  if (!fresh) return FALSE;
  SysFreeString(*bstr);
  *bstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return FALSE;
  if (!text) {
    SysFreeString(*bstr);
    *bstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(bstr, text, static_cast<UINT>(vantor::com::WideLength(text)));
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BaseOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD len;
  std::memcpy(&len, reinterpret_cast<char*>(bstr) - 4, 4);
  return len;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

}  // extern "C"

namespace vantor::com {

BSTR BstrFromUtf8(std::string_view text) {
  std::u16string w = Utf8ToUtf16(text);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

std::string Utf8FromBstr(BSTR bstr) {
  if (!bstr) return {};
  return Utf16ToUtf8(std::u16string_view(bstr, SysStringLen(bstr)));
}

}  // namespace vantor::com
