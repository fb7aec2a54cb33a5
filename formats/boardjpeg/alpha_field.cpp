#include "alpha_field.h"

#include <algorithm>
#include <cstring>

namespace vnt::boardjpeg {

namespace {

// Longest units we write: a repeat length has 12 bits, and a literal must
// leave its entry's word count (one byte) room for the unit.
constexpr int kMaxRepeat = 4092;
constexpr int kMaxLiteral = 1016;

class AlphaWriter {
 public:
  explicit AlphaWriter(std::vector<std::uint8_t>& out) : out_(out), base_(out.size() + kAlphaLeadSize) {
    out_.resize(base_ + 4, 0);  // the lead and the table offset's word
  }

  void Line(const std::uint8_t* line, int n) {
    if (count_ != 0) Close();
    r_ = 1024 - static_cast<int>(pos_ % 1024);
    int i = 0;
    while (i < n) {
      int run = 1;
      while (i + run < n && line[i + run] == line[i]) ++run;
      run = std::min(run & ~3, kMaxRepeat);
      if (run >= 8 || run == n - i) {
        Repeat(run, line[i]);
        i += run;
        if (r_ == 0) NewBlock();
      }
      if (i >= n) break;
      int lit = LiteralLength(line + i, n - i);
      if (lit == 0) continue;  // a long run starts here: it becomes a repeat unit
      lit = std::min(lit, kMaxLiteral);
      if (r_ < 8) {
        if (count_ != 0) Close();
        skip_ += static_cast<unsigned>(r_ / 4);
        Pad(r_);
        r_ = 1024;
      } else if (r_ < lit + 4) {
        const int head = r_ - 4;
        Literal(line + i, head);
        i += head;
        lit -= head;
        Close();
        r_ = 1024;
      }
      Literal(line + i, lit);
      i += lit;
      if (r_ == 0) NewBlock();
    }
  }

  void Finish() {
    const std::uint32_t t = static_cast<std::uint32_t>(pos_);
    std::memcpy(out_.data() + base_, &t, 4);
    if (count_ != 0) Close();
    const std::uint32_t e = static_cast<std::uint32_t>(entries_.size() / 2);
    const std::size_t at = out_.size();
    out_.resize(at + 4 + entries_.size(), 0);
    std::memcpy(out_.data() + at, &e, 4);
    std::memcpy(out_.data() + at + 4, entries_.data(), entries_.size());
    out_.resize(base_ + ((out_.size() - base_ + 3) & ~std::size_t{3}), 0);
  }

 private:
  static int LiteralLength(const std::uint8_t* p, int n) {
    int start = 0;
    for (int j = 1; j < n; ++j) {
      if (p[j] != p[j - 1]) start = j;
      if (j - start + 1 >= 8) return (start + 3) & ~3;
    }
    return n;
  }

  void Close() {
    entries_.push_back(static_cast<std::uint8_t>(skip_));
    entries_.push_back(static_cast<std::uint8_t>(count_));
    skip_ = 0;
    count_ = 0;
  }
  void NewBlock() {
    Close();
    r_ = 1024;
  }
  // An entry counts at most 255 words: a full one is closed and the next
  // entry goes on where it stopped.
  void AddWords(unsigned words) {
    if (count_ + words > 255) Close();
    count_ += words;
  }
  void Pad(int bytes) {
    out_.resize(out_.size() + static_cast<std::size_t>(bytes), 0);
    pos_ += static_cast<std::size_t>(bytes);
  }
  void Repeat(int length, std::uint8_t value) {
    const std::uint16_t head = static_cast<std::uint16_t>(0x8000 | length);
    const std::uint8_t unit[4] = {static_cast<std::uint8_t>(head), static_cast<std::uint8_t>(head >> 8), value, value};
    out_.insert(out_.end(), unit, unit + 4);
    pos_ += 4;
    r_ -= 4;
    AddWords(1);
  }
  void Literal(const std::uint8_t* p, int length) {
    const std::uint32_t head = static_cast<std::uint32_t>(length);
    const std::size_t at = out_.size();
    out_.resize(at + 4 + static_cast<std::size_t>(length));
    std::memcpy(out_.data() + at, &head, 4);
    std::memcpy(out_.data() + at + 4, p, static_cast<std::size_t>(length));
    pos_ += 4 + static_cast<std::size_t>(length);
    r_ -= length + 4;
    AddWords(static_cast<unsigned>(length / 4 + 1));
  }

  std::vector<std::uint8_t>& out_;
  std::size_t base_;     // the body's start in out_
  std::size_t pos_ = 4;  // write position in the body
  int r_ = 0;            // free room of the current block
  // The board walks the entries from the body's first word: the first entry
  // skips the table offset's word itself.
  unsigned skip_ = 1, count_ = 0;
  std::vector<std::uint8_t> entries_;
};

std::uint32_t Word32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void EncodeAlphaField(const std::uint8_t* alpha, std::ptrdiff_t stride, int width, int lines,
                      std::vector<std::uint8_t>& out) {
  AlphaWriter w(out);
  const int n = width & ~15;
  for (int l = 0; l < lines; ++l) w.Line(alpha + l * stride, n);
  w.Finish();
}

bool DecodeAlphaBody(const std::uint8_t* body, std::size_t size, std::uint8_t* out, std::size_t expected) {
  if (size < 8) return false;
  const std::uint64_t t = Word32(body);
  if (t < 4 || t % 4 != 0 || t + 4 > size) return false;
  const std::uint64_t entries = Word32(body + t);
  if (t + 4 + 2 * entries > size) return false;
  std::uint64_t run = 0;  // the entries count from the body's first word
  std::size_t produced = 0;
  for (std::uint64_t e = 0; e < entries; ++e) {
    run += 4u * body[t + 4 + 2 * e];
    unsigned words = body[t + 5 + 2 * e];
    while (words > 0) {
      // Units lie between the table offset's word and the table.
      if (run < 4 || run + 4 > t) return false;
      const std::uint16_t head = static_cast<std::uint16_t>(body[run] | (body[run + 1] << 8));
      if (head & 0x8000) {
        const std::size_t length = head & 0x0FFF;
        if (length > expected - produced) return false;
        std::memset(out + produced, body[run + 2], length);
        produced += length;
        run += 4;
        words -= 1;
      } else {
        const std::uint64_t length = Word32(body + run);
        if (length >= 4096 || length % 4 != 0 || 1 + length / 4 > words || run + 4 + length > t) return false;
        if (length > expected - produced) return false;
        std::memcpy(out + produced, body + run + 4, length);
        produced += length;
        run += 4 + length;
        words -= static_cast<unsigned>(1 + length / 4);
      }
    }
  }
  return produced == expected;
}

bool UpgradeLegacyAlphaBody(std::uint8_t* body, std::size_t size) {
  if (!body || size < 8) return false;
  const std::uint64_t t = Word32(body);
  if (t < 4 || t + 4 > size || Word32(body + t) == 0 || t + 6 > size) return false;
  std::uint8_t& firstSkip = body[t + 4];
  // A first entry that does not skip the table offset's word would read it
  // as a unit: such a body counted its entries from the word after it.
  if (firstSkip != 0) return false;
  firstSkip = 1;
  return true;
}

bool DecodeAlphaField(const std::uint8_t* record, std::size_t size, std::uint8_t* out, std::size_t expected) {
  return size > kAlphaLeadSize && DecodeAlphaBody(record + kAlphaLeadSize, size - kAlphaLeadSize, out, expected);
}

void ExpandCompactKey(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize) {
  std::size_t i = 0, o = 0;
  std::uint8_t last = 0;
  while (o < outSize) {
    if (size - i < 2) {
      if (i < size) last = in[i];
      std::memset(out + o, last, outSize - o);
      return;
    }
    const std::uint8_t c = in[i++];
    const std::size_t n = std::min<std::size_t>((c & 127u) + 1u, outSize - o);
    if (c & 0x80) {
      last = in[i++];
      std::memset(out + o, last, n);
    } else {
      const std::size_t m = std::min(n, size - i);
      std::memcpy(out + o, in + i, m);
      i += m;
      if (m) last = in[i - 1];
      if (m < n) {
        std::memset(out + o + m, last, outSize - o - m);
        return;
      }
    }
    o += n;
  }
}

}  // namespace vnt::boardjpeg
