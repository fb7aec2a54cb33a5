// Texts of the framework: byte strings in the ANSI code page, lengths in bytes.
// aStrd is a view, aStringMaker a builder over a buffer, aString an owning
// builder; short-lived texts come from a 10 000-byte ring of the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/containers.h"

// The platform string type behind the bridges.
using AnsiString = std::string;

std::int32_t TextLength(const char* text, std::int32_t n = 0);

// Non-owning view: pointer and 32-bit length.
struct aStrd {
  const char* p = nullptr;
  std::int32_t n = 0;

  aStrd() = default;
  aStrd(const char* text) : p(text), n(text ? TextLength(text) : 0) {}  // NOLINT: implicit by design
  aStrd(const char* text, std::int32_t len) : p(text), n(text && len > 0 ? len : 0) {}
  aStrd(const AnsiString& s) : p(s.data()), n(static_cast<std::int32_t>(s.size())) {}  // NOLINT

  const char* CStr() const { return (p && n > 0) ? p : nullptr; }
  bool Empty() const { return CStr() == nullptr; }
  std::int32_t Length() const { return CStr() ? n : 0; }
  const char* At(std::int32_t i) const { return p + i; }
  char operator[](std::int32_t i) const { return p[i]; }
  aStrd Sub(std::int32_t start, std::int32_t count) const;
  aStrd Trim() const;
  bool EqualBytes(const aStrd& o) const;
  bool operator==(const aStrd& o) const { return EqualBytes(o); }
  std::string Str() const { return CStr() ? std::string(p, n) : std::string(); }
};

aStrd TrimLeft(aStrd s);
aStrd TrimRight(aStrd s);

// Builder over a buffer. Growth step 0 = fixed buffer: what does not fit is cut.
// A builder that had to grow owns its new buffer and frees it itself.
class aStringMaker : public tArrayInfo<char> {
 public:
  aStringMaker() = default;
  aStringMaker(char* data, std::int32_t capacity, std::int32_t growth);
  ~aStringMaker();
  aStringMaker(aStringMaker&& o) noexcept;
  aStringMaker& operator=(aStringMaker&& o) noexcept;
  aStringMaker(const aStringMaker&) = delete;
  aStringMaker& operator=(const aStringMaker&) = delete;

  aStringMaker& Append(aStrd s);
  aStringMaker& Append(const char* s) { return Append(aStrd(s)); }
  aStringMaker& Append(const aStringMaker& s) { return Append(s.Strd()); }
  aStringMaker& Append(const AnsiString& s) { return Append(aStrd(s)); }
  aStringMaker& AppendChar(char c);
  aStringMaker& AppendWord(aStrd s) { return AppendChar(' ').Append(s); }
  aStringMaker& AppendWord(char c) { return AppendChar(' ').AppendChar(c); }
  aStringMaker& Assign(aStrd s) { return Clear().Append(s); }
  aStringMaker& Assign(const char* s) { return Assign(aStrd(s)); }
  aStringMaker& Assign(const AnsiString& s) { return Assign(aStrd(s)); }
  aStringMaker& Clear() {
    count = 0;
    return *this;
  }
  aStringMaker& MakeRoom(std::int32_t pos, std::int32_t n);

  aStrd Strd() const { return aStrd(items, count); }
  aStrd ZStrd();
  const char* CStr();
  std::int32_t Length() const { return count; }
  char* Data() { return items; }

 protected:
  bool owns_ = false;
};

class aString : public aStringMaker {
 public:
  explicit aString(std::int32_t capacity = 0, std::int32_t growth = 20);
  aString(aStrd text, std::int32_t capacity, std::int32_t growth);
};

template <int N>
class tString : public aString {
 public:
  tString() : aString(N, 20) {}
};

AnsiString AnsiText(aStrd s);
AnsiString AnsiText(const char* s);
AnsiString AnsiText(aStringMaker& s);

// Hashed name: a view (bytes not copied), its hash and one spare word for the owner.
struct aHashString {
  aStrd name;
  std::uint32_t hash = 0;
  std::int32_t spare = 0;

  aHashString() = default;
  explicit aHashString(const char* text);
  explicit aHashString(aStrd text);
  bool operator==(const aHashString& o) const;
};

// ---- temporary texts (ring of the calling thread) ---------------------------
constexpr std::int32_t kTempRingSize = 10000;

aStringMaker TempText(std::int32_t n);
aStrd TempStrd(aStrd s);

class aTempString : public aStringMaker {
 public:
  explicit aTempString(std::int32_t n);
};

// ---- text from outside, as shown ----------------------------------------------
// Text from a peer or a file (a reason, a name, a script's line) as it may be
// shown on a terminal or written to the log book: the platform's escaping
// (platform/win/printable.h), so that every copy of a text is escaped alike.
std::string PrintableText(std::string_view text, bool keepLineFeeds = false);

// ---- numbers -----------------------------------------------------------------
aStrd IntText(std::int32_t value, std::int32_t width = 0);
aStrd FixedText(std::int32_t value, std::int32_t decimals, std::int32_t width = 0);
aStrd Int64Text(std::int64_t value, std::int32_t width = 0);
aStrd HexText(std::uint32_t value, std::int32_t width = 0);

// ---- other text operations ------------------------------------------------------
aStrd QuoteText(aStrd s);
aStrd FormatText(aStrd pattern, aStrd t1 = {}, aStrd t2 = {}, aStrd t3 = {}, aStrd t4 = {}, aStrd t5 = {},
                 aStrd t6 = {}, aStrd t7 = {}, aStrd t8 = {}, aStrd t9 = {});
char* NewText(const char* s);
char* NewText(aStrd s);
bool SameText(aStrd a, aStrd b);
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::uint32_t TextHash(const void* bytes, std::int32_t n = 0);
int MemCompare(const void* a, const void* b, std::int32_t n = 0);

template <typename T>
T Limit(T v, T lo, T hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}
inline std::int32_t& LimitRef(std::int32_t& v, std::int32_t lo, std::int32_t hi) {
  v = Limit(v, lo, hi);
  return v;
}
inline std::int32_t RoundUp(std::int32_t n, std::int32_t step) { return (n + step - 1) / step * step; }

// ---- scanner -------------------------------------------------------------------
class aScanString {
 public:
  explicit aScanString(aStrd base) : base_(base) {}
  char Peek() const { return pos_ < base_.Length() ? base_[pos_] : 0; }
  bool Accept(char c);
  bool AcceptRange(char lo, char hi);
  bool AcceptWord(aStrd word);
  aScanString& SkipSpaces();
  aScanString& SkipWord();
  std::int32_t ReadInt(std::int32_t def);
  std::int32_t ReadFixed(std::int32_t places);
  aStrd ReadQuoted(aStrd def);
  aStrd Rest() const { return base_.Sub(pos_, base_.Length() - pos_); }
  std::int32_t Remaining() const { return base_.Length() - pos_; }
  std::int32_t Position() const { return pos_; }
  std::int32_t LastDigit() const { return digit_; }
  std::int32_t spare = 0;

 private:
  aStrd base_;
  std::int32_t pos_ = 0;
  std::int32_t digit_ = 0;
};
inline bool ScanIsDigit(aScanString& s) { return s.AcceptRange('0', '9'); }

// ---- paths -----------------------------------------------------------------------
struct aPathInfo {
  aStrd path, drive, folder, name, ext, base, digits;
  std::int32_t value = 0;

  aPathInfo() { Parse(aStrd()); }
  explicit aPathInfo(aStrd p) { Parse(p); }
  void Parse(aStrd p);
  aStrd FileName() const;
  aStrd WithoutExt() const;
};
aStrd PathFolderOf(const aPathInfo& info);
aStrd MergePath(aStrd first, aStrd second);

// ---- memory ----------------------------------------------------------------------
void MemMove(void* dst, const void* src, std::int32_t n);
void FillBytes(void* p, std::int32_t n, std::uint8_t v);
void FillShorts(void* p, std::int32_t n, std::uint16_t v);
void Fill3Bytes(void* p, std::int32_t n, std::uint32_t v);
void FillWords(void* p, std::int32_t n, std::uint32_t v);
void FillPattern(void* p, std::int32_t n, const void* pattern, std::int32_t size);
