/*
 * Converts text between UTF-8 and UTF-16 by decoding the input one code point at a time and
 * encoding each with an append helper, which expects a valid scalar value. The two conversion
 * loops do the checking, so malformed input is replaced before or instead of reaching a helper.
 * Nothing is kept between calls.
 */
#include "platform/com/utf.h"

namespace vantor::com {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600 after the
// subtraction, giving 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one UTF-16 unit.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    // Smallest value that needs this sequence length; anything lower is an overlong form.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);  // stray continuation or invalid lead byte
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    // Stops at the first byte that is not a continuation, so that byte is read again as a new
    // lead: E2 41 gives U+FFFD and then 'A'.
    while (got < extra && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
      ++j, ++got;
    }
    if (got < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i = (got < extra) ? j : j;  // skip the broken sequence as far as it went
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra increment consumes the
        // low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;  // lone high surrogate
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;  // lone low surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// The explicit view selects the other overload and keeps this one from calling itself.
std::string Utf16ToUtf8(const char16_t* text) { return Utf16ToUtf8(std::u16string_view(text ? text : u"", WideLength(text))); }

}  // namespace vantor::com
