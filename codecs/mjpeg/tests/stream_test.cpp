// The field writer's segments and the header parser: what it reads, and the
// headers it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/mjpeg/engine/annex_k_tables.h"
#include "codecs/mjpeg/engine/header_parser.h"
#include "codecs/mjpeg/engine/stream_writer.h"

namespace kvmj {
namespace {

// Owns the parameters and block record of one test field. PrepareFieldRecords has to run before
// the quant writes, because quant points to storage and is not an array of its own. A Field that
// only receives parser output has room for the tables for the same reason.
class Field {
 public:
  Field() {
    EXPECT_TRUE(PrepareFieldRecords(&p, &m));
    p.fieldCount = 2;
    p.tableCount = 2;
    p.width = 720;
    p.height = 576;
    // Distinct entries, 1 to 64 for table 0 and 65 to 128 for table 1, so a value that lands in
    // the wrong place in the DQT shows.
    for (int k = 0; k < 128; ++k) p.quant[k] = static_cast<std::int16_t>(k + 1);
  }
  ~Field() { ReleaseFieldRecords(&p, &m); }
  // Gives 237 header bytes, two data bytes and a two-byte EOI, 241 in all. The sizes inside the
  // header depend on where the data ends, so the field is complete only after WriteFieldEnd.
  // Leaves p.fieldIndex set to index.
  std::vector<std::uint8_t> Bytes(int index) {
    std::vector<std::uint8_t> f(300, 0);
    JpegStreamWriter w;
    p.fieldIndex = static_cast<std::uint8_t>(index);
    const std::size_t h = w.WriteFieldHeaders(f.data(), p);
    EXPECT_EQ(h, kFieldHeaderLength);
    // Neither data byte is 0xFF, so the data cannot be read as a marker.
    f[h] = 0x12;
    f[h + 1] = 0x34;
    w.WriteFieldEnd(f.data(), f.data() + h + 2, index);
    f.resize(h + 4);
    return f;
  }
  FieldParams p{};
  McuBlocks m{};
};

// Reads up to four bytes, most significant first: 0xFF, 0xE0 gives 0xFFE0. The index is not
// checked, so at + bytes must stay within f.
std::uint32_t be(const std::vector<std::uint8_t>& f, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | f[at + i];
  return v;
}

TEST(KvmjStream, FieldLayout) {
  Field field;
  const auto f = field.Bytes(0);
  ASSERT_EQ(f.size(), 241u);
  struct Word { std::size_t at; int bytes; std::uint32_t value; const char* what; };
  // A segment length counts itself but not the two marker bytes, which fixes the offsets: the DQT
  // at 70 with length 132 ends at 70 + 2 + 132 = 204, where the SOF0 starts. The 288 lines are the
  // 576 of the frame shared by two fields.
  for (const Word w : {Word{0, 2, 0xFFD8, "SOI"}, Word{2, 2, 0xFFE0, "APP0"}, Word{4, 2, 16, "APP0 length"},
                       Word{6, 4, 0x41564931, "AVI1"}, Word{10, 1, 1, "polarity"}, Word{12, 4, 241, "field size"},
                       Word{16, 4, 241, "size without padding"}, Word{20, 2, 0xFFE1, "APP1"}, Word{22, 2, 42, "length"},
                       Word{28, 4, 0x6D6A7067, "mjpg"}, Word{32, 4, 241, "size"}, Word{40, 4, 241, "next field"},
                       Word{44, 4, 70, "DQT"}, Word{48, 4, 0, "DHT"}, Word{52, 4, 204, "SOF"}, Word{56, 4, 223, "SOS"},
                       Word{60, 4, 237, "data"}, Word{64, 2, 0xFFDD, "DRI"}, Word{68, 2, 0, "interval"},
                       Word{70, 2, 0xFFDB, "DQT"}, Word{72, 2, 132, "DQT length"}, Word{74, 1, 0, "table 0"},
                       Word{75, 1, 1, "first value"}, Word{139, 1, 1, "table 1"}, Word{140, 1, 65, "its first value"},
                       Word{204, 2, 0xFFC0, "SOF0"}, Word{206, 2, 17, "SOF length"}, Word{209, 2, 288, "lines"},
                       Word{211, 2, 720, "samples"}, Word{214, 3, 0x012100, "Y"}, Word{217, 3, 0x021101, "Cb"},
                       Word{223, 2, 0xFFDA, "SOS"}, Word{225, 2, 12, "SOS length"}, Word{228, 2, 0x0100, "Y tables"},
                       Word{230, 2, 0x0211, "Cb tables"}, Word{235, 1, 63, "end of selection"},
                       Word{239, 2, 0xFFD9, "EOI"}})
    EXPECT_EQ(be(f, w.at, w.bytes), w.value) << w.what;
  const auto second = field.Bytes(1);
  EXPECT_EQ(second[10], 2);
  // The last field has no successor, so its next-field offset is 0 where the first field holds
  // 241.
  EXPECT_EQ(be(second, 40, 4), 0u);
}

TEST(KvmjStream, ParserReadsOurHeaders) {
  Field field;
  const auto f = field.Bytes(0);
  Field read;
  EXPECT_EQ(ParseMjpegHeader(f.data(), f.size(), &read.p), kFieldHeaderLength);
  EXPECT_EQ(read.p.width, 720);
  EXPECT_EQ(read.p.height, 288);
  EXPECT_EQ(read.p.tableCount, 2);
  EXPECT_EQ(read.p.quant[0], 8) << "values are stored x 8";
  // Entry 64 + 15 was written as 80, the 16th value of table 1, and comes back as 640.
  EXPECT_EQ(read.p.quant[64 + 15], 80 * 8);
  EXPECT_TRUE(Is422(read.p));
  EXPECT_EQ(FindNextField(f.data(), f.size()), 241u);
  EXPECT_EQ(FindFieldAfter(f.data(), f.size(), kFieldHeaderLength), 0u) << "no field follows";
}

// Segments the parser refuses: what the decoder would otherwise get wrong.
TEST(KvmjStream, ParserRefusals) {
  Field field;
  const auto good = field.Bytes(0);
  std::vector<std::uint8_t> dht = {0xFF, 0xC4, 0, 0, 0x00};  // a standard DC table 0, then changed
  dht.insert(dht.end(), kTableK3.bits, kTableK3.bits + 16);
  dht.insert(dht.end(), kTableK3.values, kTableK3.values + kTableK3.count);
  // The length leaves out the marker: 5 + 16 + 12 = 33 bytes in all, so 31 is stored.
  dht[2] = static_cast<std::uint8_t>((dht.size() - 2) >> 8);
  dht[3] = static_cast<std::uint8_t>(dht.size() - 2);
  auto insertAt = [&](std::vector<std::uint8_t> f, const std::vector<std::uint8_t>& segment) {
    // Offset 204 is the boundary between DQT and SOF0. The SOF and SOS offsets in APP1 are not
    // adjusted, so an accepted result means the parser found those segments without them.
    f.insert(f.begin() + 204, segment.begin(), segment.end());
    return f;
  };
  Field read;
  EXPECT_EQ(ParseMjpegHeader(insertAt(good, dht).data(), good.size() + dht.size(), &read.p),
            kFieldHeaderLength + dht.size())
      << "the standard tables are fine";
  auto odd = dht;
  // Only the last symbol changes, from 11 to 12; the segment's length and code counts still fit,
  // so the refusal comes from the contents.
  odd.back() = 0x0C;
  struct Case { std::vector<std::uint8_t> bytes; const char* what; };
  // Changes one byte in a fresh copy of the good field, so each case has a single cause. For
  // example, 207 is the low byte of the SOF length: 206 + 200 = 406 lies past the 241 bytes.
  auto with = [&](std::size_t at, std::uint8_t v) {
    auto f = good;
    f[at] = v;
    return f;
  };
  const Case cases[] = {
      {insertAt(good, odd), "a DHT that is not Annex K"},
      {with(69, 1), "a restart interval"},
      {with(74, 0x10), "a 16-bit table"},
      {with(139, 0x00), "only table 0 (twice)"},
      {with(139, 0x04), "a table number above 3"},
      {with(216, 1), "luma on table 1"},
      {with(205, 0xC2), "a progressive frame"},
      {with(224, 0xD9), "EOI before SOS"},
      {with(0, 0x00), "no SOI"},
      {with(207, 200), "a segment running past the data"},
      {with(234, 1), "a scan that is not baseline"},
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 230), "cut in the SOS"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMjpegHeader(c.bytes.data(), c.bytes.size(), &read.p), 0u) << c.what;
  // Another sampling is read as it is; the decoder's frame check refuses it.
  const auto yuv420 = with(215, 0x22);
  EXPECT_EQ(ParseMjpegHeader(yuv420.data(), yuv420.size(), &read.p), kFieldHeaderLength);
  EXPECT_FALSE(Is422(read.p));
}

}  // namespace
}  // namespace kvmj
