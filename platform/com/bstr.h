// BSTR: a pointer to UTF-16 text with its byte length in the 4 bytes before it
// and a terminating zero after it. Embedded zeros are part of the text.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

extern "C" {
BSTR SysAllocString(const OLECHAR* text);
// text null: room for len characters, left uninitialised (the terminator is set).
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT len);
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
}

namespace vantor::com {
// UTF-8 text to a new BSTR (caller frees); null only when out of memory.
BSTR BstrFromUtf8(std::string_view text);
// The whole BSTR (embedded zeros included) as UTF-8; null gives "".
std::string Utf8FromBstr(BSTR bstr);
}  // namespace vantor::com
