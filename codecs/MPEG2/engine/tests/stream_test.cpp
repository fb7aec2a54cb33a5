// Stream writer and reader: the header bytes, coefficient codes read back as
// written (every Table B-15 code with both signs, escapes), and the reader's
// refusal of damaged or unsupported streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/MPEG2/engine/block_reader.h"
#include "codecs/MPEG2/engine/macroblock_record.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/stream_reader.h"
#include "codecs/MPEG2/engine/stream_writer.h"
#include "codecs/MPEG2/engine/table_b12_b13.h"
#include "codecs/MPEG2/engine/table_b14_b15.h"
#include "platform/win/debug.h"

namespace kvif {
namespace {

struct Record {
  Record(RecordSide side) { EXPECT_TRUE(InitMacroBlockRecord(&r, side)); }
  ~Record() { FreeMacroBlockRecord(&r); }
  MacroBlockRecord r{};
};

using Blocks = std::vector<std::int16_t>;  // 8 x 64 coefficients in scan order per macroblock

// Writes a picture whose macroblocks carry the given coefficients.
std::vector<std::uint8_t> WritePicture(int w, int h, const std::vector<Blocks>& mbs, int scaleCode = 2) {
  std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 8 + 4096);
  StreamWriter writer;
  EXPECT_TRUE(writer.Init(w, h));
  writer.SetScaleCode(scaleCode);
  writer.SetOutput(out.data(), out.size());
  Record rec(RecordSide::Compression);
  writer.WriteHeaders(&rec.r);
  for (const Blocks& mb : mbs) {
    std::memcpy(rec.r.blocks, mb.data(), 8 * 128);
    writer.WriteMacroBlock(&rec.r);
  }
  writer.WriteSequenceEnd();
  EXPECT_FALSE(writer.Overflowed());
  out.resize(writer.Size());
  return out;
}

// Reads every macroblock of a picture; the status of the first failure.
ReadStatus ReadPicture(const std::vector<std::uint8_t>& data, std::vector<Blocks>* mbs, PictureParams* params = nullptr) {
  StreamReader reader;
  reader.Init();
  reader.SetInput(data.data(), data.size());
  Record rec(RecordSide::Decompression);
  ReadStatus s = reader.BeginPicture(&rec.r);
  if (params) *params = rec.r.picture;
  if (s != ReadStatus::Ok) return s;
  const int cols = reader.MacroBlockColumns(), rows = reader.MacroBlockRows();
  rec.r.rowEnd = rows;
  for (int row = 0; row < rows; ++row) {
    rec.r.rowCounter = row;
    for (int col = 0; col < cols; ++col) {
      s = reader.ReadMacroBlock(&rec.r);
      if (s != ReadStatus::Ok) return s;
      EXPECT_EQ(rec.r.column, col);
      EXPECT_EQ(rec.r.row, row);
      if (mbs) mbs->emplace_back(rec.r.blocks, rec.r.blocks + 8 * 64);
    }
  }
  return ReadStatus::Ok;
}

Blocks FlatMacroBlock(int dc = 1024) {
  Blocks b(8 * 64, 0);
  for (int i = 0; i < 8; ++i) b[64 * i] = static_cast<std::int16_t>(dc);
  return b;
}

TEST(KvifStreamWriter, SixteenBySixteenStreamStartsAndEndsAsExpected) {
  auto s = WritePicture(16, 16, {FlatMacroBlock()});
  ASSERT_GE(s.size(), 12u);
  const std::uint8_t head[] = {0x00, 0x00, 0x01, 0xB3, 0x01, 0x00, 0x10, 0x23};
  EXPECT_EQ(0, std::memcmp(s.data(), head, 8));
  const std::uint8_t tail[] = {0x00, 0x00, 0x01, 0xB7};
  EXPECT_EQ(0, std::memcmp(s.data() + s.size() - 4, tail, 4));
  // Every start code sits on a 4-byte boundary.
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      EXPECT_EQ(i % 4, 0u) << i;
    }
}

TEST(KvifStreamWriter, WholeStreamOfAFlatPictureMatchesItsGoldenBytes) {
  // 16 x 32, scale code 2, two flat macroblocks at the reset DC: every header
  // field as the codec fixes it (4:3, 25 frames/s, 50 Mbit/s, vbv 373, 4:2:2
  // profile at main level, colour description 5/5/4, closed GOP, the user
  // data, I picture, 11-bit DC, frame picture, top field first, non-linear
  // scale, Table B-15, zigzag), then two slices that differ only in their
  // start code: the DC predictors restart at 1024 in each.
  static const std::uint8_t kGolden[] = {
      0x00, 0x00, 0x01, 0xB3, 0x01, 0x00, 0x20, 0x23, 0x7A, 0x12, 0x2B, 0xA8, 0x00, 0x00, 0x01, 0xB5,
      0x18, 0x54, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x2B, 0x05, 0x05, 0x04,
      0x00, 0x42, 0x01, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0xB2,
      0x43, 0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4B, 0x6F, 0x72, 0x76, 0x61,
      0x6E, 0x65, 0x2E, 0x20, 0x73, 0x75, 0x70, 0x70, 0x6F, 0x72, 0x74, 0x40, 0x6B, 0x6F, 0x72, 0x76,
      0x61, 0x6E, 0x65, 0x2E, 0x65, 0x78, 0x61, 0x6D, 0x70, 0x6C, 0x65, 0x2E, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xFF, 0x98,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x16, 0x01, 0xE3, 0x46, 0x8D, 0x18, 0x61, 0x86,
      0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x16, 0x01, 0xE3, 0x46, 0x8D, 0x18, 0x61, 0x86,
      0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB7,
  };
  auto s = WritePicture(16, 32, {FlatMacroBlock(), FlatMacroBlock()}, 2);
  ASSERT_EQ(s.size(), sizeof(kGolden));
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], kGolden[i]) << "byte " << i;
}

TEST(KvifStreamWriter, UserDataIsTheTextPaddedToFortyEightBytes) {
  auto s = WritePicture(16, 16, {FlatMacroBlock()});
  const char text[] = "Created by Korvane. ";
  auto at = std::search(s.begin(), s.end(), text, text + sizeof(text) - 1);
  ASSERT_NE(at, s.end());
  const size_t start = static_cast<size_t>(at - s.begin());
  EXPECT_EQ(s[start - 1], 0xB2);
  EXPECT_EQ(s[start + 43], '.');
  for (int i = 44; i < 48; ++i) EXPECT_EQ(s[start + i], 0);
  EXPECT_EQ(s[start + 50], 1);  // the picture start code follows
  EXPECT_EQ(s[start + 51], 0x00);
}

TEST(KvifStreamWriter, DcEqualToThePredictorIsSizeZeroThenEndOfBlock) {
  // One flat 16 x 16 picture: the first block's DC equals the reset value
  // 1024, so it is "100" then "0110"; the slice header before it is the 32-bit
  // start code 0x101 and "00010" "1" "1" "0000000" "0", then "111" (address,
  // type, dct_type).
  auto s = WritePicture(16, 16, {FlatMacroBlock()}, 2);
  const std::uint8_t slice[] = {0x00, 0x00, 0x01, 0x01};
  auto at = std::search(s.begin(), s.end(), slice, slice + 4);
  ASSERT_NE(at, s.end());
  const size_t p = static_cast<size_t>(at - s.begin()) + 4;
  // 00010 1 1 0000000 0 | 111 | 100 0110 ...
  const std::uint32_t word = (std::uint32_t{s[p]} << 24) | (std::uint32_t{s[p + 1]} << 16) |
                             (std::uint32_t{s[p + 2]} << 8) | s[p + 3];
  EXPECT_EQ(word >> 11, 0b000101100000000111100u);
  EXPECT_EQ((word >> 7) & 0xF, 0b0110u);
}

TEST(KvifStreamWriter, LevelsBeyondTheirRunsLargestCodeAreEscaped) {
  // The bits of block 0 after its DC ("100"), up to and with the end of block.
  struct Case {
    int position, level;
    const char* bits;
  };
  const Case cases[] = {
      {1, 1, "100" "0110"},
      {1, 40, "0000000000100000" "0110"},                     // run 0, level 40: its own code
      {1, 41, "000001" "000000" "000000101001" "0110"},       // one more: the 24-bit escape
      {1, -41, "000001" "000000" "111111010111" "0110"},
      {3, -5, "0000000010100" "1" "0110"},                    // run 2, level 5, sign bit set
      {33, 1, "000001" "100000" "000000000001" "0110"},       // run 32 has no codes
  };
  for (const Case& c : cases) {
    Blocks mb = FlatMacroBlock();
    mb[c.position] = static_cast<std::int16_t>(c.level);
    auto s = WritePicture(16, 16, {mb}, 2);
    const std::uint8_t slice[] = {0x00, 0x00, 0x01, 0x01};
    auto at = std::search(s.begin(), s.end(), slice, slice + 4);
    ASSERT_NE(at, s.end());
    // Slice header 15 bits, "111", the DC "100".
    const size_t first = (static_cast<size_t>(at - s.begin()) + 4) * 8 + 15 + 3 + 3;
    std::string bits;
    for (size_t i = 0; i < std::strlen(c.bits); ++i) {
      const size_t b = first + i;
      bits += (s[b / 8] >> (7 - b % 8)) & 1 ? '1' : '0';
    }
    EXPECT_EQ(bits, c.bits) << "position " << c.position << " level " << c.level;
  }
}

TEST(KvifStreamRoundTrip, EveryTableB15CodeWithBothSignsReadsBack) {
  // One coefficient per block at the code's run, so every code is exercised.
  std::vector<Blocks> mbs;
  Blocks mb = FlatMacroBlock();
  int block = 0;
  for (size_t i = 0; i < kRunLevelCodeCount; ++i)
    for (int sign : {1, -1}) {
      std::int16_t* b = mb.data() + 64 * block;
      b[1 + kTableB15[i].run] = static_cast<std::int16_t>(sign * kTableB15[i].level);
      if (++block == 8) {
        mbs.push_back(mb);
        mb = FlatMacroBlock();
        block = 0;
      }
    }
  if (block) mbs.push_back(mb);
  while (mbs.size() % 4) mbs.push_back(FlatMacroBlock());
  auto s = WritePicture(64, 16 * static_cast<int>(mbs.size() / 4), mbs);
  std::vector<Blocks> back;
  ASSERT_EQ(ReadPicture(s, &back), ReadStatus::Ok);
  EXPECT_EQ(back, mbs);
}

TEST(KvifStreamRoundTrip, EscapesAtTheLevelBoundariesReadBack) {
  struct Case {
    int run, level;
  };
  // Largest coded levels and one past them, the 12-bit limits, long runs.
  const Case cases[] = {{0, 40}, {0, 41}, {0, -41}, {1, 18}, {1, 19}, {2, 6}, {16, 3}, {31, 2}, {32, 1},
                        {62, -1}, {0, 2047}, {0, -2047}, {5, 1000}, {0, 2047}, {3, -1}, {7, 3}};
  std::vector<Blocks> mbs;
  Blocks mb = FlatMacroBlock(2000);
  int block = 0;
  for (const auto& c : cases) {
    std::int16_t* b = mb.data() + 64 * block;
    b[1 + c.run] = static_cast<std::int16_t>(c.level);
    if (c.run < 40) b[63] = static_cast<std::int16_t>(-c.level / 2 ? -c.level / 2 : 1);
    if (++block == 8) {
      mbs.push_back(mb);
      mb = FlatMacroBlock(0);
      block = 0;
    }
  }
  auto s = WritePicture(32, 16, mbs);
  std::vector<Blocks> back;
  ASSERT_EQ(ReadPicture(s, &back), ReadStatus::Ok);
  EXPECT_EQ(back, mbs);
}

TEST(KvifStreamRoundTrip, RandomPicturesReadBackWithHeaderParameters) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> dc(0, 2047), level(-60, 60), pick(0, 9);
  std::vector<Blocks> mbs;
  for (int i = 0; i < 3 * 2; ++i) {
    Blocks mb(8 * 64, 0);
    for (int b = 0; b < 8; ++b) {
      mb[64 * b] = static_cast<std::int16_t>(dc(rng));
      for (int k = 1; k < 64; ++k) mb[64 * b + k] = static_cast<std::int16_t>(pick(rng) < 3 ? level(rng) : 0);
    }
    mbs.push_back(mb);
  }
  auto s = WritePicture(48, 32, mbs, 2);
  std::vector<Blocks> back;
  PictureParams p{};
  ASSERT_EQ(ReadPicture(s, &back, &p), ReadStatus::Ok);
  EXPECT_EQ(back, mbs);
  EXPECT_EQ(p.width, 48);
  EXPECT_EQ(p.height, 32);
  EXPECT_EQ(p.chromaFormat, 2);
  EXPECT_EQ(p.intraDcPrecision, 3);
  EXPECT_EQ(p.qScaleType, 1);
  EXPECT_EQ(p.intraVlcFormat, 1);
  EXPECT_EQ(p.frameRate, 25u);
  EXPECT_EQ(p.bitRateValue, 125000u);
  EXPECT_EQ(p.dcPredictorReset, 1024);
}

TEST(KvifStreamRoundTrip, EveryScaleCodeKeepsTheFixedPictureCodingAndFieldDct) {
  // Whatever the quality: intra_dc_precision 3 (the DC exact to 11 bits), frame
  // picture, top field first, q_scale_type 1, intra_vlc_format 1, zigzag scan,
  // and dct_type 1 in every macroblock.
  for (int code : {1, 2, 8, 18, 31}) {
    std::vector<Blocks> mbs = {FlatMacroBlock(1029), FlatMacroBlock(2040), FlatMacroBlock(0), FlatMacroBlock(13)};
    mbs[1][64 + 3] = -7;
    auto s = WritePicture(32, 32, mbs, code);
    // The picture coding extension: identifier 8, four f_codes 15, then
    // 11 11 1 0 0 1 1 0 0 0 0 0.
    const std::uint8_t picture[] = {0x00, 0x00, 0x01, 0x00};
    auto at = std::search(s.begin(), s.end(), picture, picture + 4);
    ASSERT_NE(at, s.end());
    const std::uint8_t extension[] = {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xFF, 0x98, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(extension, extension + 12, at + 8)) << "code " << code;

    StreamReader reader;
    reader.Init();
    reader.SetInput(s.data(), s.size());
    Record rec(RecordSide::Decompression);
    ASSERT_EQ(reader.BeginPicture(&rec.r), ReadStatus::Ok);
    EXPECT_EQ(rec.r.picture.intraDcPrecision, 3);
    EXPECT_EQ(rec.r.picture.dcPredictorReset, 1024);
    EXPECT_EQ(rec.r.picture.pictureStructure, 3);
    EXPECT_EQ(rec.r.picture.framePredFrameDct, 0);
    EXPECT_EQ(rec.r.picture.alternateScan, 0);
    rec.r.rowEnd = 2;
    for (size_t m = 0; m < mbs.size(); ++m) {
      rec.r.rowCounter = static_cast<int>(m / 2);
      ASSERT_EQ(reader.ReadMacroBlock(&rec.r), ReadStatus::Ok);
      EXPECT_EQ(rec.r.picture.frameDct, 0) << "code " << code << " macroblock " << m;
      EXPECT_EQ(rec.r.picture.quantiserScaleCode, code);
      EXPECT_TRUE(std::equal(mbs[m].begin(), mbs[m].end(), rec.r.blocks)) << "code " << code << " macroblock " << m;
    }
  }
}

TEST(KvifStreamReader, DisplayExtensionsAreAnnouncedAndSkipped) {
  std::vector<Blocks> mbs(4, FlatMacroBlock(900));
  mbs[1][64 + 2] = 5;
  mbs[3][7 * 64 + 9] = -3;
  const auto plain = WritePicture(32, 32, mbs);
  auto find = [](const std::vector<std::uint8_t>& v, std::uint8_t code, size_t from = 0) {
    for (size_t i = from; i + 3 < v.size(); ++i)
      if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 1 && v[i + 3] == code) return i;
    return v.size();
  };
  // The writer's stream has a sequence display extension (the second 0xB5);
  // one copy without it, one with a picture display extension added before
  // the first slice as well.
  const size_t display = find(plain, 0xB5, find(plain, 0xB5) + 4);
  ASSERT_EQ(plain[display + 4] >> 4, 2);
  auto without = plain;
  without.erase(without.begin() + static_cast<long>(display),
                without.begin() + static_cast<long>(find(plain, 0xB8)));
  auto with = plain;
  const std::uint8_t pictureDisplay[] = {0x00, 0x00, 0x01, 0xB5, 0x70, 0x12, 0x34, 0x5F, 0xFE, 0xDC, 0xBA, 0x80};
  with.insert(with.begin() + static_cast<long>(find(plain, 0x01)), pictureDisplay, pictureDisplay + 12);

  std::string traces;
  auto previous = vantor::win::SetDebugSink([&](const std::string& t) { traces += t; });
  for (const std::vector<std::uint8_t>& stream : {plain, without, with}) {
    std::vector<Blocks> back;
    EXPECT_EQ(ReadPicture(stream, &back), ReadStatus::Ok);
    EXPECT_EQ(back, mbs);
  }
  vantor::win::SetDebugSink(previous);
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("StreamReader (Extensions): DecodeSequenceDisplayExtension called\n"), 2u) << traces;
  EXPECT_EQ(count("StreamReader (Extensions): DecodePictureDisplayExtension called\n"), 1u) << traces;
}

TEST(KvifStreamReader, TruncatedAndDamagedStreamsAreReportedNotDecoded) {
  std::vector<Blocks> mbs(4, FlatMacroBlock(700));
  mbs[1][5] = 9;
  mbs[2][70] = -300;
  auto s = WritePicture(32, 32, mbs);
  // The last byte of macroblock data (zero bits may follow before the end code).
  size_t last = s.size() - 5;
  while (s[last] == 0) --last;
  for (size_t cut = 0; cut <= last; ++cut) {
    std::vector<std::uint8_t> t(s.begin(), s.begin() + static_cast<long>(cut));
    EXPECT_NE(ReadPicture(t, nullptr), ReadStatus::Ok) << "cut at " << cut;
  }
  // Random damage: any result, never a read outside the data (ASan watches).
  std::mt19937 rng(2);
  for (int n = 0; n < 3000; ++n) {
    auto t = s;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) t[rng() % t.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    ReadPicture(t, nullptr);
  }
}

// A block read bit by bit, each code looked up by a search of the standard's
// tables: what the table-driven block reader must give, damage included.
struct SlowBlock {
  bool ok = false;
  std::int16_t block[64] = {};
  int last = -1;  // not written
  std::size_t bitPosition = 0;
  std::int16_t predictor = 0;
};

struct SlowBits {
  const std::vector<std::uint8_t>& data;
  std::size_t pos;
  std::uint32_t Peek(int n) const {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t b = pos + static_cast<std::size_t>(i);
      v = (v << 1) | (b / 8 < data.size() ? (data[b / 8] >> (7 - b % 8)) & 1u : 0u);
    }
    return v;
  }
  std::uint32_t Get(int n) {
    const std::uint32_t v = Peek(n);
    pos += static_cast<std::size_t>(n);
    return v;
  }
};

SlowBlock SlowReadBlock(const std::vector<std::uint8_t>& data, std::size_t start, int vlcFormat, int precision,
                        bool chroma, std::int16_t predictor, const std::uint8_t* place) {
  SlowBlock r;
  SlowBits bits{data, start};
  const SizeCode* dcCodes = chroma ? kDcSizeChroma : kDcSizeLuma;
  int size = 0;
  while (bits.Peek(dcCodes[size].length) != dcCodes[size].bits) ++size;  // the code is complete
  bits.Get(dcCodes[size].length);
  int diff = 0;
  if (size) {
    const int v = static_cast<int>(bits.Get(size));
    diff = v < (1 << (size - 1)) ? v - ((1 << size) - 1) : v;
  }
  const int value = predictor + diff;
  r.predictor = predictor;
  r.bitPosition = bits.pos;
  if (value < 0 || value >= (256 << precision)) return r;
  r.predictor = static_cast<std::int16_t>(value);
  r.block[0] = static_cast<std::int16_t>(value << (3 - precision));
  const RunLevelCode* table = vlcFormat ? kTableB15 : kTableB14;
  const SizeCode eob = vlcFormat ? kEobB15 : kEobB14;
  int pos = 0;
  for (;;) {
    if (bits.Peek(eob.length) == eob.bits) {
      bits.Get(eob.length);
      r.ok = true;
      break;
    }
    if (bits.Peek(kEscape.length) == kEscape.bits) {
      bits.Get(kEscape.length);
      pos += static_cast<int>(bits.Get(6)) + 1;
      int level = static_cast<int>(bits.Get(12));
      if (level >= 2048) level -= 4096;
      if (level == 0 || level == -2048 || pos > 63) break;
      r.block[place[pos]] = static_cast<std::int16_t>(level);
      continue;
    }
    std::size_t i = 0;
    while (i < kRunLevelCodeCount && bits.Peek(table[i].length) != table[i].bits) ++i;
    if (i == kRunLevelCodeCount) break;  // no code: nothing consumed
    bits.Get(table[i].length);
    const int level = bits.Get(1) ? -table[i].level : table[i].level;
    pos += table[i].run + 1;
    if (pos > 63) break;
    r.block[place[pos]] = static_cast<std::int16_t>(level);
  }
  r.last = pos;
  r.bitPosition = bits.pos;
  return r;
}

// Bits of random blocks: mostly real codes, with escapes (bad levels among
// them), runs past the block, patterns that are no code and plain noise.
std::vector<std::uint8_t> RandomBlockBits(std::mt19937& rng, int vlcFormat, bool chroma) {
  std::string text;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) text += (v >> i) & 1 ? '1' : '0';
  };
  const SizeCode* sizes = chroma ? kDcSizeChroma : kDcSizeLuma;
  const std::size_t size = rng() % 12;
  put(sizes[size].bits, sizes[size].length);
  put(rng(), static_cast<int>(rng() % 12));
  const RunLevelCode* table = vlcFormat ? kTableB15 : kTableB14;
  const int items = static_cast<int>(rng() % 40);
  for (int k = 0; k < items; ++k) {
    const unsigned what = rng() % 100;
    if (what < 75) {
      const RunLevelCode& c = table[rng() % (what < 50 ? 8 : kRunLevelCodeCount)];
      put(c.bits, c.length);
      put(rng() & 1, 1);
    } else if (what < 85) {
      put(kEscape.bits, kEscape.length);
      put(rng() % (what < 80 ? 4 : 64), 6);
      const std::uint32_t levels[] = {0, 1, 2047, 2048, 2049, 4095, static_cast<std::uint32_t>(rng() % 4096)};
      put(levels[rng() % 7], 12);
    } else if (what < 92) {
      put(0, 10 + static_cast<int>(rng() % 8));  // long zero prefixes: deep codes and no code
      put(rng(), 8);
    } else if (what < 96) {
      put(rng(), 1 + static_cast<int>(rng() % 24));
    } else {
      const SizeCode eob = vlcFormat ? kEobB15 : kEobB14;
      put(eob.bits, eob.length);
    }
  }
  std::vector<std::uint8_t> out((text.size() + 7) / 8 + rng() % 12, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  for (std::size_t i = (text.size() + 7) / 8; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(rng());
  if (rng() % 4 == 0) out.resize(rng() % (out.size() + 1));  // cut short: zeros past the end
  return out;
}

TEST(KvifStreamReader, BlockReaderAgreesWithABitByBitReadingOfTheTables) {
  std::mt19937 rng(7);
  const BlockTables& tables = GetBlockTables();
  const std::uint8_t* places[] = {kScanRasterZigzag, kScanRasterAlternate};
  int outcomes[3] = {};  // read to end of block, damage found, DC out of range
  for (int n = 0; n < 40000; ++n) {
    const int vlcFormat = n % 2, precision = (n / 2) % 4;
    const bool chroma = (n / 8) % 2;
    const std::uint8_t* place = places[(n / 16) % 2];
    auto data = RandomBlockBits(rng, vlcFormat, chroma);
    // Start anywhere in the first bytes, with predictors near and past the
    // ends of the DC range.
    const std::size_t start = data.empty() ? 0 : rng() % std::min<std::size_t>(data.size() * 8, 20);
    const int range = 256 << precision;
    const int predictors[] = {0, range - 1, range / 2, static_cast<int>(rng() % range)};
    const auto predictor = static_cast<std::int16_t>(predictors[rng() % 4]);
    const SlowBlock want = SlowReadBlock(data, start, vlcFormat, precision, chroma, predictor, place);

    BitReader bits;
    bits.Reset(data.data(), data.size());
    for (std::size_t s = start; s > 0; s -= std::min<std::size_t>(s, 7)) bits.Get(static_cast<int>(std::min<std::size_t>(s, 7)));
    const std::uint8_t flag = n % 3 ? kBlockInRasterOrder : 0;
    const BlockCoding coding{&tables.ac[vlcFormat], place, precision, flag};
    std::int16_t block[64] = {};
    std::int16_t got = predictor;
    std::uint8_t last = 0xEE;
    const bool ok = ReadIntraBlock(bits, tables, coding, chroma, &got, block, &last);
    ++outcomes[want.ok ? 0 : want.last >= 0 ? 1 : 2];
    ASSERT_EQ(ok, want.ok) << "case " << n;
    ASSERT_EQ(bits.BitPosition(), want.bitPosition) << "case " << n;
    ASSERT_EQ(got, want.predictor) << "case " << n;
    ASSERT_EQ(0, std::memcmp(block, want.block, sizeof block)) << "case " << n;
    if (want.last < 0) {
      ASSERT_EQ(last, 0xEE) << "case " << n;
    } else {
      ASSERT_EQ(last, static_cast<std::uint8_t>(want.last | flag)) << "case " << n;
    }
  }
  // The cases reach every way out.
  for (int o : outcomes) EXPECT_GT(o, 1000);
}

TEST(KvifStreamReader, SlicesMustComeInRowOrder) {
  std::vector<Blocks> mbs(2, FlatMacroBlock());
  auto s = WritePicture(16, 32, mbs);
  // Renumber the second slice (0x102) as row 4 (0x105): outside the picture.
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0x02) s[i + 3] = 0x05;
  EXPECT_EQ(ReadPicture(s, nullptr), ReadStatus::Corrupt);
}

TEST(KvifStreamReader, PicturesItCannotDecodeAreUnsupported) {
  auto s = WritePicture(16, 16, {FlatMacroBlock()});
  auto find = [&](std::uint8_t code) {
    for (size_t i = 0; i + 3 < s.size(); ++i)
      if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code) return i;
    return s.size();
  };
  {
    auto t = s;  // chroma_format 4:2:0 in the sequence extension
    const size_t x = find(0xB5);
    t[x + 5] = static_cast<std::uint8_t>((t[x + 5] & ~0x06) | 0x02);
    EXPECT_EQ(ReadPicture(t, nullptr), ReadStatus::Unsupported);
  }
  {
    auto t = s;  // P picture
    const size_t x = find(0x00);
    t[x + 5] = static_cast<std::uint8_t>((t[x + 5] & ~0x38) | (2 << 3));
    EXPECT_EQ(ReadPicture(t, nullptr), ReadStatus::Unsupported);
  }
  {
    auto t = s;  // no sequence extension: its start code made into user data
    t[find(0xB5) + 3] = 0xB2;
    EXPECT_EQ(ReadPicture(t, nullptr), ReadStatus::Unsupported);
  }
}

TEST(KvifStreamWriter, QualityMapsToScaleCodes) {
  EXPECT_EQ(ScaleCodeForQuality(0), 18);
  EXPECT_EQ(ScaleCodeForQuality(499), 18);
  EXPECT_EQ(ScaleCodeForQuality(5000), 8);
  EXPECT_EQ(ScaleCodeForQuality(8000), 2);
  EXPECT_EQ(ScaleCodeForQuality(8999), 2);
  EXPECT_EQ(ScaleCodeForQuality(10000), 1);
  EXPECT_EQ(ScaleCodeForQuality(-1), 2);  // the default quality 8000
  EXPECT_EQ(ScaleCodeForQuality(-500), 18);
  EXPECT_EQ(ScaleCodeForQuality(123456), 1);
}

TEST(KvifStreamWriter, RefusesSizesItCannotCode) {
  StreamWriter w;
  EXPECT_TRUE(w.Init(2048, 2048));
  EXPECT_FALSE(w.Init(2064, 16));
  EXPECT_FALSE(w.Init(720, 580));
  EXPECT_FALSE(w.Init(0, 16));
  EXPECT_FALSE(w.Init(-16, 16));
}

TEST(KvifStreamWriter, NeverWritesPastTheOutputBuffer) {
  std::vector<std::uint8_t> out(100, 0xEE);
  StreamWriter writer;
  ASSERT_TRUE(writer.Init(16, 16));
  writer.SetOutput(out.data(), 64);
  Record rec(RecordSide::Compression);
  writer.WriteHeaders(&rec.r);
  writer.WriteSequenceEnd();
  EXPECT_TRUE(writer.Overflowed());
  EXPECT_LE(writer.Size(), 64u);
  for (size_t i = 64; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
}

}  // namespace
}  // namespace kvif
