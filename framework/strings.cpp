/*
 * Works on text through views that own nothing, and places short-lived results in a ring of
 * temporary bytes. A view into the ring holds only until later results come round to its bytes, so
 * a text that must last has to be copied. Builders collect text in a fixed or a growing buffer,
 * and the scanner reads numbers and quoted texts back from a view while moving its position.
 * Hashed names, path splitting and memory fills stand beside these and share no state with them.
 */
#include "framework/strings.h"

#include <climits>
#include <cstring>
#include <memory>

#include "platform/win/printable.h"

// ---- views -------------------------------------------------------------------------
std::int32_t TextLength(const char* text, std::int32_t n) {
  if (!text) return 0;
  const char* p = text;
  // The first n characters are passed over and not counted: "abcdef" with n = 2 gives 4. The walk
  // stops at the NUL, so a text shorter than n gives 0.
  for (std::int32_t i = 0; i < n && *p; ++i) ++p;
  std::size_t len = std::strlen(p);
  return len > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(len);
}

aStrd aStrd::Sub(std::int32_t start, std::int32_t count) const {
  std::int32_t len = Length();
  // The start is limited before the count, because the room left depends on it: Sub(3, 10) of
  // "hello" gives "lo". A null view stays null.
  start = Limit(start, 0, len);
  count = Limit(count, 0, len - start);
  return aStrd(p ? p + start : nullptr, count);
}

// Control bytes are trimmed along with blanks. The cast matters: as signed chars, bytes above 127
// would be negative and count as blanks.
aStrd TrimLeft(aStrd s) {
  std::int32_t len = s.Length(), i = 0;
  while (i < len && static_cast<unsigned char>(s[i]) <= 32) ++i;
  return s.Sub(i, len - i);
}

aStrd TrimRight(aStrd s) {
  std::int32_t len = s.Length();
  while (len > 0 && static_cast<unsigned char>(s[len - 1]) <= 32) --len;
  return s.Sub(0, len);
}

aStrd aStrd::Trim() const { return TrimLeft(TrimRight(*this)); }

bool aStrd::EqualBytes(const aStrd& o) const {
  std::int32_t a = Length(), b = o.Length();
  // Two empty texts are equal without memcmp, since their pointers may be null.
  return a == b && (a == 0 || std::memcmp(p, o.p, a) == 0);
}

// ---- builders ------------------------------------------------------------------------
aStringMaker::aStringMaker(char* data, std::int32_t capacity, std::int32_t growth) {
  items = data;
  // Here the plain name is the parameter, so the member needs this->. Null data forces a capacity
  // of 0, and a growth of 0 means that the buffer is fixed.
  capacity = data ? (capacity < 0 ? 0 : capacity) : 0;
  this->capacity = capacity;
  this->growth = growth < 0 ? 0 : growth;
}

aStringMaker::~aStringMaker() {
  if (owns_) delete[] items;
}

// The source gives up its buffer and its ownership, or both destructors would free the same block.
aStringMaker::aStringMaker(aStringMaker&& o) noexcept : tArrayInfo<char>(o), owns_(o.owns_) {
  o.items = nullptr;
  o.count = o.capacity = 0;
  o.owns_ = false;
}

aStringMaker& aStringMaker::operator=(aStringMaker&& o) noexcept {
  if (this != &o) {
    if (owns_) delete[] items;
    static_cast<tArrayInfo<char>&>(*this) = o;
    owns_ = o.owns_;
    o.items = nullptr;
    o.count = o.capacity = 0;
    o.owns_ = false;
  }
  return *this;
}

// Opens a gap of n bytes at pos and raises count by it; the caller must fill the gap. A pos
// outside the text means its end. A fixed buffer grants only what is free: with capacity 10 and
// count 8, asking for 5 gives 2. Callers therefore read from count how much they got.
aStringMaker& aStringMaker::MakeRoom(std::int32_t pos, std::int32_t n) {
  if (n <= 0) return *this;
  if (pos < 0 || pos > count) pos = count;
  if (static_cast<std::int64_t>(count) + n > capacity) {
    if (growth != 0) {
      std::int64_t grown = static_cast<std::int64_t>(capacity) +
                           vantor_detail::RoundUpSteps(static_cast<std::int64_t>(count) + n - capacity, growth);
      // Too large a size or a failed allocation leaves the text and count as they were.
      if (grown > INT32_MAX) return *this;
      char* block = new (std::nothrow) char[grown];
      if (!block) return *this;
      if (pos > 0) std::memcpy(block, items, pos);
      if (count > pos) std::memcpy(block + pos + n, items + pos, count - pos);
      // Only a block of our own is freed; a maker set up over a foreign buffer leaves that one and
      // moves to the heap.
      if (owns_) delete[] items;
      items = block;
      owns_ = true;
      capacity = static_cast<std::int32_t>(grown);
      count += n;
      return *this;
    }
    n = capacity - count;
    if (n <= 0) return *this;
  }
  if (count > pos) std::memmove(items + pos + n, items + pos, count - pos);
  count += n;
  return *this;
}

aStringMaker& aStringMaker::Append(aStrd s) {
  std::int32_t n = s.Length();
  if (n == 0) return *this;
  // The text may lie inside our own buffer, which a growth frees.
  if (items && s.p >= items && s.p < items + capacity) {
    std::string copy(s.p, n);
    return Append(aStrd(copy.data(), n));
  }
  std::int32_t at = count;
  MakeRoom(at, n);
  std::int32_t got = count - at;
  if (got > 0) std::memcpy(items + at, s.p, got);
  return *this;
}

aStringMaker& aStringMaker::AppendChar(char c) {
  if (count < capacity) {
    items[count++] = c;
    return *this;
  }
  std::int32_t at = count;
  MakeRoom(at, 1);
  if (count > at) items[at] = c;
  return *this;
}

// Puts a NUL behind the text without counting it, so a later append overwrites it. A full fixed
// buffer takes no NUL, and the view is then bounded by its length alone.
aStrd aStringMaker::ZStrd() {
  std::int32_t len = count;
  AppendChar(0);
  if (count > len) count = len;
  return Strd();
}

// An empty text gives null, not a pointer to an empty string.
const char* aStringMaker::CStr() {
  if (count == 0) return nullptr;
  ZStrd();
  return items;
}

aString::aString(std::int32_t capacity, std::int32_t growth) : aStringMaker(nullptr, 0, growth) {
  if (capacity > 0) {
    items = new (std::nothrow) char[capacity];
    if (items) this->capacity = capacity;
  }
  // Set even when there is no block yet, as deleting null does nothing. After a failed allocation
  // the capacity stays 0 and a later append can try again.
  owns_ = true;
}

aString::aString(aStrd text, std::int32_t capacity, std::int32_t growth) : aString(capacity, growth) {
  Append(text);
}

AnsiString AnsiText(aStrd s) { return s.Str(); }
AnsiString AnsiText(const char* s) { return s ? AnsiString(s) : AnsiString(); }
AnsiString AnsiText(aStringMaker& s) { return s.Strd().Str(); }

// ---- hashed names ----------------------------------------------------------------------
aHashString::aHashString(const char* text) : name(text), hash(TextHash(name.p, name.Length())) {}
aHashString::aHashString(aStrd text) : name(text), hash(TextHash(text.p, text.Length())) {}
// The hash rules out nearly all different names cheaply; the bytes must still be compared because
// two names can share a hash. Case counts.
bool aHashString::operator==(const aHashString& o) const { return hash == o.hash && name.EqualBytes(o.name); }

// With n = 0 the bytes are read up to a NUL, so the text must then have one. The order of bytes
// matters: "AB" gives (65 * 257 + 66) * 257 = 4310147 and "BA" gives 4375939. Longer texts wrap in
// 32 bits.
std::uint32_t TextHash(const void* bytes, std::int32_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  std::uint32_t h = 0;
  if (!b) return 0;
  if (n == 0) {
    for (; *b; ++b) h = (h + *b) * 257u;
  } else {
    for (std::int32_t i = 0; i < n; ++i) h = (h + b[i]) * 257u;
  }
  return h;
}

// ---- the temporary ring ------------------------------------------------------------------
// One ring per thread: a worker's texts can never overwrite the GUI thread's.
namespace {
struct TempRing {
  std::unique_ptr<char[]> buffer;
  std::int32_t offset = 0;
};
thread_local TempRing tRing;

// Hands out n bytes with a NUL behind them, working from the top of the ring down. At offset 10, n
// = 4 puts the NUL at 9 and returns the address of byte 5. n is passed back because an oversized
// request is cut.
char* RingTake(std::int32_t& n) {
  if (!tRing.buffer) {
    tRing.buffer.reset(new char[kTempRingSize]);
    tRing.offset = 0;
  }
  n = Limit(n, 0, kTempRingSize - 1);
  // A text is kept in one piece: if it does not fit below the offset, the ring starts again at the
  // top and overwrites its oldest texts.
  if (n + 1 > tRing.offset) tRing.offset = kTempRingSize;
  tRing.offset -= 1;
  tRing.buffer[tRing.offset] = 0;
  tRing.offset -= n;
  return tRing.buffer.get() + tRing.offset;
}
}  // namespace

aStringMaker TempText(std::int32_t n) {
  char* p = RingTake(n);
  // Growth 0 keeps appends within the n bytes, as earlier texts may lie right behind them.
  return aStringMaker(p, n, 0);
}

aTempString::aTempString(std::int32_t n) {
  items = RingTake(n);
  capacity = n;
  growth = 0;
}

aStrd TempStrd(aStrd s) {
  std::int32_t n = s.Length();
  char* p = RingTake(n);
  // The source may itself lie in the ring and overlap the new place, hence memmove. A text longer
  // than the ring keeps its beginning.
  if (n > 0) std::memmove(p, s.p, n);
  return aStrd(p, n);
}

// ---- numbers -----------------------------------------------------------------------------
namespace {
constexpr int kPlaces = 30;

// Writes the digits right-aligned into 30 places filled with '0', then cuts out the part to show.
// Width 0 gives the shortest form, a positive width pads with blanks and a negative one with
// zeros; a number too long for its width is not cut. For -5, width 4 gives "  -5" and width -4
// gives "-005".
aStrd FormatDigits(std::uint64_t magnitude, bool negative, unsigned base, std::int32_t decimals,
                   std::int32_t width) {
  char d[kPlaces];
  std::memset(d, '0', kPlaces);
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = kPlaces - 1; magnitude != 0 && i >= 0; --i) {
    d[i] = kDigits[magnitude % base];
    magnitude /= base;
  }
  decimals = Limit(decimals, 0, 28);
  if (decimals > 0) {
    int pointAt = 29 - decimals;
    // The digits before the point move one place left to make room for it: 12345 with 2 decimals
    // becomes 123.45.
    std::memmove(d, d + 1, pointAt);
    d[pointAt] = '.';
  }
  int start = 0;
  while (start < 29 && d[start] == '0') ++start;
  // Steps back onto a zero so that 5 with 2 decimals reads 0.05 and not .05.
  if (d[start] == '.') --start;
  width = Limit(width, -28, 28);

  char out[kPlaces + 32];
  int len = 0;
  if (width == 0) {
    int end = kPlaces;  // one past the last byte
    if (decimals > 0) {
      while (end > start && d[end - 1] == '0') --end;
      if (end > start && d[end - 1] == '.') --end;
    }
    if (negative) out[len++] = '-';
    std::memcpy(out + len, d + start, end - start);
    len += end - start;
  } else if (width > 0) {
    int body = kPlaces - start + (negative ? 1 : 0);
    for (int i = body; i < width; ++i) out[len++] = ' ';
    if (negative) out[len++] = '-';
    std::memcpy(out + len, d + start, kPlaces - start);
    len += kPlaces - start;
  } else {
    // The sign takes the place in front of the first digit, or the first fill zero when the width
    // reaches further left.
    int from = negative ? start - 1 : start;
    if (kPlaces + width < from) from = kPlaces + width;
    if (from >= 0) {
      std::memcpy(out, d + from, kPlaces - from);
      len = kPlaces - from;
    } else {  // a sign in front of all 30 places
      out[0] = '0';
      std::memcpy(out + 1, d, kPlaces);
      len = kPlaces + 1;
    }
    if (negative) out[0] = '-';
  }
  return TempStrd(aStrd(out, len));
}

std::uint64_t Magnitude(std::int64_t v) {
  // Negating in unsigned arithmetic also works for the lowest value, whose positive counterpart
  // does not fit a signed 64-bit number.
  return v < 0 ? (~static_cast<std::uint64_t>(v) + 1u) : static_cast<std::uint64_t>(v);
}
}  // namespace

aStrd IntText(std::int32_t value, std::int32_t width) {
  return FormatDigits(Magnitude(value), value < 0, 10, 0, width);
}
// The value counts units of the last decimal: 1250 with 2 decimals is "12.5" at width 0 and "
// 12.50" at width 6.
aStrd FixedText(std::int32_t value, std::int32_t decimals, std::int32_t width) {
  return FormatDigits(Magnitude(value), value < 0, 10, decimals, width);
}
aStrd Int64Text(std::int64_t value, std::int32_t width) {
  return FormatDigits(Magnitude(value), value < 0, 10, 0, width);
}
aStrd HexText(std::uint32_t value, std::int32_t width) { return FormatDigits(value, false, 16, 0, width); }

// ---- other text operations ----------------------------------------------------------------------
aStrd QuoteText(aStrd s) {
  // The quotes are counted first because the ring text cannot grow: a"b needs 3 + 1 + 2 = 6 bytes.
  std::int32_t n = s.Length(), quotes = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (s[i] == '"') ++quotes;
  // A cut quoted text would stand for another text (a file name, an argument): give none.
  if (static_cast<std::int64_t>(n) + quotes + 2 > kTempRingSize - 1) return TempStrd(aStrd());
  aStringMaker t = TempText(n + quotes + 2);
  t.AppendChar('"');
  for (std::int32_t i = 0; i < n; ++i) {
    t.AppendChar(s[i]);
    if (s[i] == '"') t.AppendChar('"');
  }
  t.AppendChar('"');
  return t.Strd();
}

aStrd FormatText(aStrd pattern, aStrd t1, aStrd t2, aStrd t3, aStrd t4, aStrd t5, aStrd t6, aStrd t7, aStrd t8,
                 aStrd t9) {
  const aStrd* args[9] = {&t1, &t2, &t3, &t4, &t5, &t6, &t7, &t8, &t9};
  // The result is built outside the ring, since its length is unknown and the arguments may be
  // ring texts; the ring is touched only once they have been read. Inserted arguments are not
  // searched for further marks.
  aString out(80, 80);
  std::int32_t n = pattern.Length();
  for (std::int32_t i = 0; i < n; ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < n) {
      char next = pattern[i + 1];
      if (next >= '1' && next <= '9') {
        out.Append(*args[next - '1']);
        ++i;
        continue;
      }
      if (next == '%') {
        out.AppendChar('%');
        ++i;
        continue;
      }
      // An unknown mark such as %x is kept as written, and so is a single % at the end.
      out.AppendChar(c).AppendChar(next);
      ++i;
      continue;
    }
    out.AppendChar(c);
  }
  return TempStrd(out.Strd());
}

// The receiver owns the block and frees it with delete[]. Null stands for an empty text as well as
// for a failed allocation.
char* NewText(aStrd s) {
  std::int32_t n = s.Length();
  if (n == 0) return nullptr;
  char* p = new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
  if (!p) return nullptr;
  std::memcpy(p, s.p, n);
  p[n] = 0;
  return p;
}
char* NewText(const char* s) { return NewText(aStrd(s)); }

bool SameText(aStrd a, aStrd b) {
  std::int32_t n = a.Length();
  if (n != b.Length()) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// With n = 0 both sides are read as NUL-terminated texts; otherwise exactly n bytes are compared
// and a NUL does not stop it. The sign of the result follows the first differing byte, taken as
// unsigned.
int MemCompare(const void* a, const void* b, std::int32_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  if (n == 0) {
    for (;; ++x, ++y) {
      if (*x != *y) return static_cast<int>(*x) - static_cast<int>(*y);
      if (*x == 0) return 0;
    }
  }
  for (std::int32_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  return 0;
}

// ---- scanner --------------------------------------------------------------------------------------
bool aScanString::Accept(char c) {
  if (pos_ < base_.Length() && base_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

// On a match digit_ holds the distance from lo, so '7' in '0' to '9' leaves 7; a miss changes
// neither the position nor digit_.
bool aScanString::AcceptRange(char lo, char hi) {
  if (pos_ >= base_.Length()) return false;
  unsigned char c = static_cast<unsigned char>(base_[pos_]);
  if (c < static_cast<unsigned char>(lo) || c > static_cast<unsigned char>(hi)) return false;
  digit_ = c - static_cast<unsigned char>(lo);
  ++pos_;
  return true;
}

// Matches a beginning, not a whole word: "on" is also accepted at the start of "only". A miss
// leaves the position alone.
bool aScanString::AcceptWord(aStrd word) {
  std::int32_t n = word.Length();
  if (Remaining() < n) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (LowerAscii(base_[pos_ + i]) != LowerAscii(word[i])) return false;
  pos_ += n;
  return true;
}

aScanString& aScanString::SkipSpaces() {
  while (pos_ < base_.Length() && base_[pos_] == ' ') ++pos_;
  return *this;
}

aScanString& aScanString::SkipWord() {
  while (pos_ < base_.Length()) {
    unsigned char c = static_cast<unsigned char>(base_[pos_]);
    if (c < 33 || c > 127) break;
    ++pos_;
  }
  return SkipSpaces();
}

// Digit runs saturate instead of overflowing; the sign is applied at the end.
std::int32_t aScanString::ReadInt(std::int32_t def) {
  bool negative = Accept('-');
  // A '-' without a digit behind it has already been consumed when the default is returned.
  if (!ScanIsDigit(*this)) return def;
  std::int64_t v = digit_;
  // Digits past the cap are still consumed, so the position ends behind the number. "99999999999"
  // gives 2147483647, with a '-' the lowest 32-bit value.
  while (ScanIsDigit(*this))
    if (v <= 2147483648LL) v = v * 10 + digit_;
  if (v > 2147483648LL) v = 2147483648LL;
  if (negative) return static_cast<std::int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

// Reads a decimal number as a count of its last place, the counterpart of FixedText. With 2 places
// "12.5" goes 12, 125, 1250, and "3.14159" gives 314, the further digits being read over without
// rounding. A text without digits gives 0.
std::int32_t aScanString::ReadFixed(std::int32_t places) {
  constexpr std::int64_t kCap = 2147483648LL;
  bool negative = Accept('-');
  std::int64_t v = 0;
  while (ScanIsDigit(*this))
    if (v <= kCap) v = v * 10 + digit_;
  Accept('.');
  places = Limit(places, 0, 18);
  for (std::int32_t i = 0; i < places; ++i) {
    if (v <= kCap) v *= 10;
    // The digit test comes first so that a digit is consumed even when the value is already at its
    // cap.
    if (ScanIsDigit(*this) && v <= kCap) v += digit_;
  }
  while (ScanIsDigit(*this)) {
  }
  if (v > kCap) v = kCap;
  if (negative) return static_cast<std::int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

aStrd aScanString::ReadQuoted(aStrd def) {
  if (Peek() != '"') return TempStrd(def);
  ++pos_;
  // A first pass measures the text without moving the position, counting a doubled quote as one. A
  // missing closing quote lets the text run to the end.
  std::int32_t len = base_.Length(), size = 0;
  for (std::int32_t i = pos_; i < len; ++i) {
    if (base_[i] == '"') {
      if (i + 1 < len && base_[i + 1] == '"') {
        ++size;
        ++i;
        continue;
      }
      break;
    }
    ++size;
  }
  // A quoted text longer than the ring would come back cut, naming another
  // file: it is read over and given as an empty text.
  bool fits = size <= kTempRingSize - 1;
  // With room for 0 bytes the appends below are dropped, while the loop still moves behind the
  // closing quote.
  aStringMaker t = TempText(fits ? size : 0);
  while (pos_ < len) {
    char c = base_[pos_++];
    if (c == '"') {
      if (pos_ < len && base_[pos_] == '"') {
        ++pos_;
        t.AppendChar('"');
        continue;
      }
      break;
    }
    t.AppendChar(c);
  }
  return t.Strd();
}

// ---- paths ------------------------------------------------------------------------------------------
void aPathInfo::Parse(aStrd p) {
  path = p;
  value = 0;
  const char* s = p.p;
  std::int32_t n = p.Length();
  // The parts are views into the given path, so that text must outlive them. "C:\dir\pic012.bmp"
  // splits into "C:", "\dir\", "pic012" and ".bmp", with base "pic", digits "012" and value 12.
  drive = folder = name = ext = base = digits = aStrd(s, 0);
  if (!s) return;
  std::int32_t folderAt = 0, nameAt = 0, extAt = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == ':') {
      folderAt = nameAt = i + 1;
      extAt = -1;
    } else if (c == '\\' || c == '/') {
      nameAt = i + 1;
      // A dot before a separator belongs to a folder name, so "a.b\c" has no extension.
      extAt = -1;
    } else if (c == '.') {
      extAt = i;
    }
  }
  // Without a dot the extension becomes an empty view at the end of the path, which WithoutExt
  // needs for its pointer difference.
  if (extAt < 0) extAt = n;
  drive = aStrd(s, folderAt);
  folder = aStrd(s + folderAt, nameAt - folderAt);
  name = aStrd(s + nameAt, extAt - nameAt);
  ext = aStrd(s + extAt, n - extAt);
  std::int32_t digitAt = extAt;
  while (digitAt > nameAt && s[digitAt - 1] >= '0' && s[digitAt - 1] <= '9') --digitAt;
  std::uint32_t v = 0;
  for (std::int32_t i = digitAt; i < extAt; ++i) v = v * 10u + static_cast<std::uint32_t>(s[i] - '0');
  value = static_cast<std::int32_t>(v);
  base = aStrd(s + nameAt, digitAt - nameAt);
  digits = aStrd(s + digitAt, extAt - digitAt);
}

// One view can span both, as the extension starts where the name ends.
aStrd aPathInfo::FileName() const { return aStrd(name.p, name.n + ext.n); }
aStrd aPathInfo::WithoutExt() const { return aStrd(path.p, static_cast<std::int32_t>(ext.p - path.p)); }
aStrd PathFolderOf(const aPathInfo& info) {
  return aStrd(info.path.p, static_cast<std::int32_t>(info.name.p - info.path.p));
}

// Fills each part missing in the first path from the second: "C:\a\b" with "x.txt" gives
// "C:\a\b.txt". Folders are replaced, not joined.
aStrd MergePath(aStrd first, aStrd second) {
  aPathInfo a(first), b(second);
  aString out(80, 80);
  out.Append(a.drive.Length() ? a.drive : b.drive);
  out.Append(a.folder.Length() ? a.folder : b.folder);
  out.Append(a.name.Length() ? a.name : b.name);
  out.Append(a.ext.Length() ? a.ext : b.ext);
  // A path cut to fit the ring would name another file: give none.
  if (out.Length() > kTempRingSize - 1) return TempStrd(aStrd());
  return TempStrd(out.Strd());
}

// ---- memory -----------------------------------------------------------------------------------------
void MemMove(void* dst, const void* src, std::int32_t n) {
  if (n < 1 || dst == src) return;
  std::memmove(dst, src, n);
}

void FillBytes(void* p, std::int32_t n, std::uint8_t v) {
  if (n > 0) std::memset(p, v, n);
}

// n counts values, not bytes. Copying bytewise allows an address that is not aligned for the type,
// here and in FillWords.
void FillShorts(void* p, std::int32_t n, std::uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::int32_t i = 0; i < n; ++i) std::memcpy(b + 2 * static_cast<std::size_t>(i), &v, 2);
}

// The low byte goes first and the top byte of v is ignored: 0x112233 is stored as 33 22 11.
void Fill3Bytes(void* p, std::int32_t n, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::int32_t i = 0; i < n; ++i) {
    b[3 * static_cast<std::size_t>(i)] = static_cast<unsigned char>(v);
    b[3 * static_cast<std::size_t>(i) + 1] = static_cast<unsigned char>(v >> 8);
    b[3 * static_cast<std::size_t>(i) + 2] = static_cast<unsigned char>(v >> 16);
  }
}

void FillWords(void* p, std::int32_t n, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::int32_t i = 0; i < n; ++i) std::memcpy(b + 4 * static_cast<std::size_t>(i), &v, 4);
}

// Writes n copies of a pattern of size bytes. Patterns up to 4 bytes are loaded into v before the
// first write; longer ones are read again for each copy, so they must not overlap the target.
void FillPattern(void* p, std::int32_t n, const void* pattern, std::int32_t size) {
  if (n <= 0 || size <= 0) return;
  const unsigned char* src = static_cast<const unsigned char*>(pattern);
  std::uint32_t v = 0;
  if (size <= 4) std::memcpy(&v, src, size);  // little-endian: low byte first
  switch (size) {
    case 1: FillBytes(p, n, static_cast<std::uint8_t>(v)); return;
    case 2: FillShorts(p, n, static_cast<std::uint16_t>(v)); return;
    case 3: Fill3Bytes(p, n, v); return;
    case 4: FillWords(p, n, v); return;
    default: break;
  }
  auto* b = static_cast<unsigned char*>(p);
  for (std::int32_t i = 0; i < n; ++i) std::memcpy(b + static_cast<std::size_t>(i) * size, src, size);
}

// ---- text from outside, as shown ----------------------------------------------

std::string PrintableText(std::string_view text, bool keepLineFeeds) {
  // The platform layer decides what is printable; the result is a string of its own and does not
  // use the ring.
  return vantor::win::PrintableText(text, keepLineFeeds);
}
