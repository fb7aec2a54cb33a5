#include "platform/win/printable.h"

#include <cstdint>

namespace vantor::win {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), 0 when none starts there.
std::size_t Utf8Sequence(std::string_view t, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[at + i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;  // a continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
  if (at + n > t.size() || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

// The code point of a valid sequence of `n` bytes.
std::uint32_t Utf8Code(std::string_view t, std::size_t at, std::size_t n) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t code = static_cast<unsigned char>(t[at]) & kLeadBits[n];
  for (std::size_t i = 1; i < n; ++i) code = (code << 6) | (static_cast<unsigned char>(t[at + i]) & 0x3F);
  return code;
}

// Characters that move or hide text without showing themselves: C1 controls,
// the zero-width ones and joiners, the marks, embeddings, overrides and
// isolates of the bidirectional algorithm, the line and paragraph
// separators, the invisible operators and the byte order mark. On a terminal
// or in the log book they could make a line read as something it is not.
bool IsHiddenControl(std::uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

std::string PrintableText(std::string_view text, bool keepLineFeeds) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t n = Utf8Sequence(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the byte that starts no character
      ++at;
    } else if ((c < 0x20 || c == 0x7F) && !(c == '\n' && keepLineFeeds)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++at;
    } else if (const std::uint32_t code = Utf8Code(text, at, n); IsHiddenControl(code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
      at += n;
    } else {
      out.append(text, at, n);
      at += n;
    }
  }
  return out;
}

}  // namespace vantor::win
