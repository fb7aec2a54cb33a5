// UTF-8 <-> UTF-16 conversion. Text is UTF-8 inside the system and UTF-16 at
// COM and wide-record interfaces. Invalid input (broken sequences, lone
// surrogates, overlong forms) becomes U+FFFD; conversion never fails.
#pragma once

#include <string>
#include <string_view>

namespace vantor::com {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Zero-terminated wide text (null gives "").
std::string Utf16ToUtf8(const char16_t* text);
// Length of a zero-terminated wide text (null gives 0).
std::size_t WideLength(const char16_t* text);

}  // namespace vantor::com
