/*
 * Prepares, codes and decodes the alpha plane of a field. AlphaFilterFor turns a quality into
 * limits for FiltrateAlphaPlane, which changes the plane in place and fills the remap table that
 * EncodeAlphaRecord needs, so it runs first. The encoder passes the lines in order to an
 * AlphaRecordWriter, which appends run and literal items while it collects table entries, and
 * Finish then writes the length and the table. DecodeAlphaRecord finds the table through that
 * length and lets its entries lead it through the items.
 */
#include "codecs/VNTD/engine/alpha_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vntd {

AlphaFilterParameters AlphaFilterFor(std::uint32_t quality) {
  // 96 x 10000 is exactly 960000, so the clamp keeps the unsigned subtractions below from
  // wrapping. Quality 0 gives threshold 128 and width 16, 5000 gives 80 and 9, and 10000 gives 32
  // and 2.
  const std::uint32_t q = std::min<std::uint32_t>(quality, 10000);  // clamped before use
  return {(960000u - 96u * q) / 10000u + 32u, (140000u - 14u * q) / 10000u + 2u};
}

void FiltrateAlphaPlane(std::uint8_t* plane, int width, int lines, const AlphaFilterParameters& p,
                        std::uint8_t remap[256]) {
  // Starts as the identity, so values that no cluster takes in keep mapping to themselves.
  for (int v = 0; v < 256; ++v) remap[v] = static_cast<std::uint8_t>(v);
  std::uint32_t histogram[256] = {};
  // Only whole blocks are visited; samples in a partial block at the right or bottom edge stay as
  // they are.
  for (int y = 0; y + 4 <= lines; y += 4) {
    for (int x = 0; x + 4 <= width; x += 4) {
      auto at = [&](int dy, int dx) -> std::uint8_t& { return plane[static_cast<std::size_t>(y + dy) * width + x + dx]; };
      auto quad = [&](int dy, int dx) { return at(dy, dx) + at(dy, dx + 1) + at(dy + 1, dx) + at(dy + 1, dx + 1); };
      const int tl = quad(0, 0), tr = quad(0, 2), bl = quad(2, 0), br = quad(2, 2);
      // Top against bottom plus left against right, on 2 x 2 sums. A block with 10 in its left
      // half and 14 in its right has sums 40 and 56 and a gradient of 0 + 32: threshold 32 leaves
      // it alone, 33 flattens it to 192 >> 4 = 12.
      const unsigned gradient = static_cast<unsigned>(std::abs(tl + tr - bl - br) + std::abs(tl + bl - tr - br));
      if (gradient >= p.threshold) continue;
      const auto mean = static_cast<std::uint8_t>((tl + tr + bl + br) >> 4);
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) at(dy, dx) = mean;
      histogram[mean] += 16;
    }
  }
  const int w = static_cast<int>(std::clamp<unsigned>(p.clusterWidth, 1, 256));
  // Greedy clustering: the window of w values with the highest count is mapped to one value and
  // its counts are cleared, until none are left. At least one nonzero count goes in each round, so
  // the loop ends. Equal sums keep the lowest window.
  for (;;) {
    std::uint64_t best = 0;
    int start = -1;
    for (int i = 0; i + w <= 256; ++i) {
      std::uint64_t sum = 0;
      for (int j = i; j < i + w; ++j) sum += histogram[j];
      if (sum > best) best = sum, start = i;
    }
    if (start < 0) break;  // nothing counted is left
    // Windows at the ends map to exactly 0 or 255, so full transparency and full opacity are not
    // shifted; others use their middle, such as 104 for start 100 and width 9.
    const int representative = start == 0 ? 0 : (start + w == 256 ? 255 : start + w / 2);
    for (int j = start; j < start + w; ++j) {
      if (histogram[j] == 0) continue;
      remap[j] = static_cast<std::uint8_t>(representative);
      histogram[j] = 0;
    }
  }
}

namespace {

// Runs of a 12-bit count that stay a multiple of 4; literals whose item
// (header word and samples) still fits an entry's one-byte word count.
constexpr int kMaxRun = 4092;
// 1016 / 4 sample words and the header make 255 words.
constexpr int kMaxLiteral = 1016;

class AlphaRecordWriter {
 public:
  // Appends after whatever `out` holds. base_ is an offset and not a pointer, because the vector
  // may move as it grows; the four bytes there wait for the length that Finish fills in.
  AlphaRecordWriter(std::vector<std::uint8_t>& out, std::vector<AlphaEntry>& entries)
      : out_(out), base_(out.size() + 1024), entries_(entries) {
    out_.resize(base_ + 4, 0);
    entries_.clear();
    // This first entry counts the length word itself, so the first line opens its own.
    entries_.push_back({1, 0});
  }

  void Line(const std::uint8_t* s, int width, const std::uint8_t* remap) {
    const int len = width & ~3;
    if (entries_.back().words != 0) NewEntry();
    // Bytes left in the current 1024-byte stretch, counted from base_. Items are whole words, so n
    // stays a multiple of 4, and no item crosses the end of a stretch.
    int n = 1024 - static_cast<int>(Pos() % 1024);
    int i = 0;
    while (i < len) {
      int count = 1;
      while (i + count < len && remap[s[i + count]] == remap[s[i]]) ++count;
      count &= ~3;
      // Short runs are worth an item only at the end of the line. Eleven equal samples give a run
      // of 8, and the other three go into the next item.
      if (count >= 8 || (count > 0 && count == len - i)) {
        count = std::min(count, kMaxRun);
        Run(count, remap[s[i]]);
        n -= 4;
        i += count;
      }
      if (n <= 0) NewEntry(), n = 1024;
      if (i >= len) break;
      int literal = LiteralLength(s + i, len - i, remap);
      // Another run starts right here, for instance the rest of one cut at kMaxRun; the next round
      // codes it.
      if (literal == 0) continue;
      // Rounding up may take in up to three samples of the following run; it stays within the line
      // because i and len are multiples of 4.
      literal = std::min((literal + 3) & ~3, kMaxLiteral);
      if (n < 8) {
        if (entries_.back().words != 0) NewEntry();
        // With n at 4 there is room for a header but no samples, so the word is filled with zeros
        // and counted as skipped in the entry that follows.
        entries_.back().skip = static_cast<std::uint8_t>(entries_.back().skip + n / 4);
        out_.resize(out_.size() + static_cast<std::size_t>(n), 0);
        n = 1024;
      } else if (n < literal + 4) {
        // The literal is split to fill the stretch exactly: with n = 100 and 200 samples, 96 go
        // here behind their header and 104 into a new entry.
        const int head = n - 4;
        Literal(s + i, head);
        i += head;
        literal -= head;
        NewEntry();
        n = 1024;
      }
      Literal(s + i, literal);
      n -= literal + 4;
      i += literal;
      if (n <= 0) NewEntry(), n = 1024;
    }
  }

  void Finish() {
    // Taken before the table is appended: the length covers its own word and the items, and so is
    // also the table's offset from base_.
    const auto length = static_cast<std::uint32_t>(Pos());
    std::memcpy(out_.data() + base_, &length, 4);
    if (entries_.size() > 1 && entries_.back().words == 0) entries_.pop_back();
    const auto count = static_cast<std::uint32_t>(entries_.size());
    const std::size_t at = out_.size();
    out_.resize(at + 4 + 2 * entries_.size(), 0);
    std::memcpy(out_.data() + at, &count, 4);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      out_[at + 4 + 2 * k] = entries_[k].skip;
      out_[at + 5 + 2 * k] = entries_[k].words;
    }
    // Pads the record to whole words: three entries take 4 + 6 = 10 bytes and are filled up to 12.
    out_.resize(base_ + ((out_.size() - base_ + 3) & ~std::size_t{3}), 0);
  }

 private:
  std::size_t Pos() const { return out_.size() - base_; }
  void NewEntry() { entries_.push_back({0, 0}); }
  // An entry counts at most 255 words: one that would pass it is closed first.
  void AddWords(int words) {
    if (entries_.back().words + words > 255) NewEntry();
    entries_.back().words = static_cast<std::uint8_t>(entries_.back().words + words);
  }
  void Word(std::uint32_t w) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void Run(int count, std::uint8_t value) {
    AddWords(1);
    // Bit 15 marks a run, the low 12 bits hold the count, and the value fills both upper bytes: 8
    // samples of 255 give 0xFFFF8008.
    Word(static_cast<std::uint32_t>(count) | 0x8000u | (static_cast<std::uint32_t>(value) << 16) |
         (static_cast<std::uint32_t>(value) << 24));
  }
  void Literal(const std::uint8_t* s, int count) {
    AddWords(count / 4 + 1);
    Word(static_cast<std::uint32_t>(count));
    out_.insert(out_.end(), s, s + count);
  }
  // Up to just before a run of 8 equal (remapped) samples, or the whole rest.
  static int LiteralLength(const std::uint8_t* s, int n, const std::uint8_t* remap) {
    int start = 0;
    for (int j = 1; j < n; ++j) {
      // `start` is where the current stretch of equal values began. For 1, 2 and then eight 3s the
      // result is 2, and it is 0 when the first eight are equal.
      if (remap[s[j]] != remap[s[j - 1]]) start = j;
      if (j - start + 1 >= 8) return start;
    }
    return n;
  }

  std::vector<std::uint8_t>& out_;
  std::size_t base_;
  std::vector<AlphaEntry>& entries_;
};

}  // namespace

void EncodeAlphaRecord(const std::uint8_t* plane, int width, int lines, const std::uint8_t remap[256],
                       std::vector<std::uint8_t>& out, std::vector<AlphaEntry>& entries) {
  AlphaRecordWriter writer(out, entries);
  for (int y = 0; y < lines; ++y) writer.Line(plane + static_cast<std::size_t>(y) * width, width, remap);
  writer.Finish();
}

void EncodeAlphaRecord(const std::uint8_t* plane, int width, int lines, const std::uint8_t remap[256],
                       std::vector<std::uint8_t>& out) {
  std::vector<AlphaEntry> entries;
  EncodeAlphaRecord(plane, width, lines, remap, out, entries);
}

std::size_t DecodeAlphaRecord(const std::uint8_t* record, std::size_t size, std::uint8_t* out, std::size_t expected) {
  if (record == nullptr || size < 1024 + 4) return 0;
  const std::uint8_t* body = record + 1024;
  const std::size_t bodySize = size - 1024;
  auto word = [body](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, body + at, 4);
    return v;
  };
  const std::size_t length = word(0);
  // Leaves room for the entry count behind the items, so reading word(length) stays inside the
  // record.
  if (length < 4 || length > bodySize - 4) return 0;
  // A count larger than the remaining bytes can hold is cut to the pairs that are there.
  const std::size_t entries = std::min<std::size_t>(word(length), (bodySize - length - 4) / 2);
  std::size_t p = 0, produced = 0;
  for (std::size_t e = 0; e < entries && produced < expected; ++e) {
    // p carries on from the end of the previous entry's words, so the skip is relative to that
    // point.
    p += 4u * body[length + 4 + 2 * e];
    std::size_t left = 4u * body[length + 5 + 2 * e];
    while (left >= 4 && p + 4 <= length && produced < expected) {
      const std::uint32_t w = word(p);
      const std::size_t count = w & 0x0FFF;
      if (w & 0x8000) {
        const std::size_t n = std::min(count, expected - produced);
        std::memset(out + produced, static_cast<int>((w >> 16) & 0xFF), n);
        produced += n;
        p += 4;
        left -= 4;
      } else {
        // A literal is bounded by its entry, the items and the field.
        const std::size_t bytes = std::min({count, left - 4, length - p - 4});
        const std::size_t n = std::min(bytes, expected - produced);
        std::memcpy(out + produced, body + p + 4, n);
        produced += n;
        // The step covers the padded literal even when `expected` cut the copy short.
        const std::size_t used = 4 + ((bytes + 3) & ~std::size_t{3});
        p += used;
        left -= std::min(left, used);
      }
    }
  }
  // May be less than `expected` for a short or damaged record; the rest of `out` is then left
  // untouched.
  return produced;
}

}  // namespace vntd
