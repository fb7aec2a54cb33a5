// Board JPEG frames: the record walk, fields served by the other field's
// record, whole pictures through the coder, and a short fuzz run of the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "formats/boardjpeg/board_decoder.h"
#include "formats/boardjpeg/frame.h"
#include "test_pictures.h"

namespace vnt::boardjpeg {
namespace {

// Appends one record: the tag, the data's size, both 4 bytes in the machine's own byte order, then
// the data with no padding. The size excludes the 8-byte header, so 300 bytes of data lengthen the
// frame by 308.
void AddRecord(std::vector<std::uint8_t>& f, std::uint32_t tag, const std::vector<std::uint8_t>& data) {
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());
  // An offset and not a pointer, because the resize may move the vector's bytes.
  const std::size_t at = f.size();
  f.resize(at + 8);
  std::memcpy(f.data() + at, &tag, 4);
  std::memcpy(f.data() + at + 4, &size, 4);
  f.insert(f.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> Magic() { return {'V', 'N', 'T', '1'}; }

// The test pictures with their key, coded.
struct Coded {
  int w, h;
  std::vector<std::uint8_t> pic, key, frame;
  // Filled by parsing frame, so it describes the coded records and not the source pictures.
  BoardJpegFrame view;
  // Members are initialised in the order they are declared, so w and h must stay ahead of pic and
  // key, which are built from them. The checks are EXPECT because gtest's ASSERT macros return
  // from the function, which a constructor does not allow.
  Coded(int width, int height, int quality = 1000)
      : w(width), h(height), pic(test::NaturalPicture(w, h)), key(test::KeyPicture(w, h)) {
    EXPECT_TRUE(EncodeFrame({pic.data(), key.data(), w, h}, quality, frame));
    EXPECT_TRUE(ParseFrame(frame.data(), frame.size(), view));
  }
};

TEST(Frame, WalkStopsAtARecordRunningPastTheEnd) {
  auto f = Magic();
  AddRecord(f, 1, std::vector<std::uint8_t>(300, 1));
  AddRecord(f, 0x80000001u, std::vector<std::uint8_t>(300, 2));
  AddRecord(f, 10, std::vector<std::uint8_t>(40, 3));
  f.resize(f.size() - 1);  // the alpha record is one byte short
  BoardJpegFrame v;
  // A cut last record does not spoil the frame: parsing still succeeds with the two records before
  // it. Their fill bytes, 1 and 2, show that each tag landed in its own field.
  ASSERT_TRUE(ParseFrame(f.data(), f.size(), v));
  EXPECT_EQ(v.records.size(), 2u);
  EXPECT_EQ(v.colour[0]->data[0], 1);
  EXPECT_EQ(v.colour[1]->data[0], 2);
  EXPECT_FALSE(v.HasAlpha());
}

// A reader holding only the records' headers (a frame in a file) walks as
// ParseFrame walks a frame held whole: the same records, stopping at the
// same byte, and a record past the end told apart from a few bytes left over.
TEST(Frame, AWalkOverHeadersAloneMeetsTheSameRecords) {
  auto whole = Magic();
  AddRecord(whole, 1, std::vector<std::uint8_t>(300, 1));
  // A record without data still counts as one and moves the walk on by its 8-byte header.
  AddRecord(whole, 0x80000000u, {});
  AddRecord(whole, 0x8000000Au, std::vector<std::uint8_t>(40, 3));
  auto cut = whole, leftOver = whole;
  cut.resize(cut.size() - 1);
  // Seven bytes are one fewer than a record header, so the walk ends there without reporting a
  // record that runs past.
  leftOver.resize(leftOver.size() + 7);
  // A size at the 32-bit wrap: with its 8-byte header it would come back to
  // the record's own start, or just before it.
  auto wrapping = [&](std::uint32_t size) {
    auto f = Magic();
    AddRecord(f, 1, std::vector<std::uint8_t>(300, 1));
    const std::uint32_t head[2] = {0x80000001u, size};
    f.insert(f.end(), reinterpret_cast<const std::uint8_t*>(head), reinterpret_cast<const std::uint8_t*>(head) + 8);
    // Leaves bytes behind the false header, so that only its size can stop the walk. With 32-bit
    // sums, 8 + 0xFFFFFFF8 would be 0 and the walk would stay at byte 312 for ever.
    f.resize(f.size() + 64, 2);
    return f;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> frame;
    std::size_t records, walked;
    bool runsPast;
  } rows[] = {
      {"whole", whole, 3, whole.size(), false},
      {"its last record cut", cut, 2, 4 + 308 + 8, true},
      {"7 bytes after its last record", leftOver, 3, whole.size(), false},
      {"the magic alone", Magic(), 0, 4, false},
      {"a size that wraps to the record's start", wrapping(0xFFFFFFF8u), 1, 4 + 308, true},
      {"a size of all ones", wrapping(0xFFFFFFFFu), 1, 4 + 308, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    BoardJpegFrame parsed;
    // The result is left unchecked because the magic alone is no valid frame, yet its walk must
    // still report 4 bytes.
    ParseFrame(r.frame.data(), r.frame.size(), parsed);
    EXPECT_EQ(parsed.records.size(), r.records);
    EXPECT_EQ(parsed.walked, r.walked);
    EXPECT_EQ(parsed.RecordRunsPast(), r.runsPast);
    // The walk is given only the frame's length and starts behind the magic; the caller fetches
    // each header from At().
    RecordWalk walk(r.frame.size());
    std::size_t n = 0;
    for (FrameRecord record; walk.More();) {
      std::uint8_t header[8];
      // Copying 8 bytes relies on More() being true only while a whole header is left, as the row
      // with 7 spare bytes tests.
      std::memcpy(header, r.frame.data() + walk.At(), 8);  // as read from a file, apart from the frame
      if (!walk.Take(header, record)) break;
      ASSERT_LT(n, parsed.records.size());
      EXPECT_EQ(record.tag, parsed.records[n].tag);
      EXPECT_EQ(record.size, parsed.records[n].size);
      ++n;
    }
    EXPECT_EQ(n, r.records);
    // A refused Take must leave At() at the start of the record it refused, where ParseFrame also
    // stops.
    EXPECT_EQ(walk.At(), r.walked);
    EXPECT_FALSE(walk.More() && r.runsPast) << "a record past the end ends the walk";
  }
  BoardJpegFrame none;
  // Twelve bytes are enough for the magic and one header, so it is the fourth letter that has this
  // refused, with nothing walked.
  const std::vector<std::uint8_t> notAFrame = {'V', 'N', 'T', 'D', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ParseFrame(notAFrame.data(), notAFrame.size(), none));
  EXPECT_EQ(none.walked, 0u);
}

// A frame is valid when it has a colour or an alpha record with something to decode; records of
// other tags do not make it so. A lone record serves both fields, whichever field its tag names.
TEST(Frame, ValidityAndFieldsServedByTheOtherRecord) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
    bool valid, colour, alpha;
  };
  auto only2 = Magic();
  AddRecord(only2, 0x80000001u, std::vector<std::uint8_t>(270, 5));
  auto zeroColour = Magic();
  AddRecord(zeroColour, 1, {});
  auto uncompressed = Magic();
  AddRecord(uncompressed, 0, std::vector<std::uint8_t>(64, 0));
  AddRecord(uncompressed, 7, std::vector<std::uint8_t>(4, 0));
  auto alphaOnly = Magic();
  AddRecord(alphaOnly, 0x8000000Au, std::vector<std::uint8_t>(1100, 0));
  auto noMagic = only2;
  noMagic[3] = '2';
  const Case cases[] = {
      {"only a field 2 colour record", only2, true, true, false},
      {"empty colour record", zeroColour, false, false, false},
      {"uncompressed and key records", uncompressed, false, false, false},
      {"alpha only", alphaOnly, true, false, true},
      {"no magic", noMagic, false, false, false},
      {"magic alone", Magic(), false, false, false},
      {"short", {'V', 'N'}, false, false, false},
  };
  for (const Case& c : cases) {
    BoardJpegFrame v;
    EXPECT_EQ(ParseFrame(c.frame.data(), c.frame.size(), v), c.valid) << c.name;
    EXPECT_EQ(v.HasColour(), c.colour) << c.name;
    EXPECT_EQ(v.HasAlpha(), c.alpha) << c.name;
    if (v.HasColour()) {
      EXPECT_EQ(v.colour[0], v.colour[1]) << c.name;
    }
    if (v.HasAlpha()) {
      EXPECT_EQ(v.alpha[0], v.alpha[1]) << c.name;
    }
  }
}

// Sizes are cut down to multiples of 16, so 4 columns and 2 lines of the source are never coded.
// The high bit of a tag marks the second field, and both colour records come before the alpha
// ones.
TEST(Frame, PictureWithAlphaCodesInRecordOrderAndDecodes) {
  const int w = 724, h = 578;  // coded as 720 x 576
  const Coded c(w, h);
  const auto& pic = c.pic;
  const auto& key = c.key;
  const BoardJpegFrame& v = c.view;
  ASSERT_EQ(v.records.size(), 4u);
  const std::uint32_t tags[4] = {1, 0x80000001u, 10, 0x8000000Au};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.records[i].tag, tags[i]);

  const int cw = 720, ch = 576;
  std::vector<std::uint8_t> ycrcb(2 * cw * ch), alpha(cw * ch);
  ASSERT_TRUE(DecodeFrameColour(v, ycrcb.data(), cw, ch));
  ASSERT_TRUE(DecodeFrameAlpha(v, alpha.data(), cw, ch));
  // Odd steps make the samples alternate between the fields and between even and odd pixels.
  for (int y = 0; y < ch; y += 37) {
    const std::size_t srcField = (y & 1) * static_cast<std::size_t>(w) * h, dstField = (y & 1) * cw * ch;
    for (int x = 0; x < cw; x += 13) {
      EXPECT_EQ(alpha[dstField / 2 + (y / 2) * cw + x], key[srcField / 2 + (y / 2) * w + x]) << x << "," << y;
      // Byte 2x + 1 is the luminance sample. Colour coding is lossy and gets a tolerance, while
      // the key must come back exactly.
      EXPECT_NEAR(ycrcb[dstField + (y / 2) * 2 * cw + 2 * x + 1], pic[srcField + (y / 2) * 2 * w + 2 * x + 1], 12)
          << x << "," << y;
    }
  }
}

TEST(Frame, AFrameHoldsOnlyPicturesItsRecordsCanCover) {
  const int w = 64, h = 32;
  Coded c(w, h);
  BoardJpegFrame& v = c.view;
  std::vector<std::uint8_t> frame;
  EXPECT_TRUE(FrameCanHold(v, w, h));
  EXPECT_FALSE(FrameCanHold(v, 16 * 1024, 16 * 1024));
  EXPECT_FALSE(FrameCanHold(v, 0, h));
  // The smallest colour coding: a grey picture.
  std::vector<std::uint8_t> grey(2 * 720 * 576, 128);
  ASSERT_TRUE(EncodeFrame({grey.data(), nullptr, 720, 576}, 1000, frame));
  ASSERT_TRUE(ParseFrame(frame.data(), frame.size(), v));
  EXPECT_TRUE(FrameCanHold(v, 720, 576));
  // A grey macroblock takes 20 bits, so a 720x576 picture's field of 45 x 36 macroblocks takes
  // 32400. One more column makes 1656 macroblocks and 33120 bits, more than the record has even
  // after rounding up to whole words.
  EXPECT_FALSE(FrameCanHold(v, 736, 576));
}

TEST(Frame, OneColourRecordFillsBothFields) {
  const int w = 32, h = 32;
  auto pic = test::NaturalPicture(w, h);
  std::fill(pic.begin() + w * h, pic.end(), 0);  // field 2 black-ish, but not coded below
  std::vector<std::uint8_t> full;
  ASSERT_TRUE(EncodeFrame({pic.data(), nullptr, w, h}, 1000, full));
  BoardJpegFrame v;
  ASSERT_TRUE(ParseFrame(full.data(), full.size(), v));
  auto f = Magic();
  // Field 1's data goes under field 2's tag, so a right result shows that the record present is
  // used for both fields, whatever its tag.
  AddRecord(f, 0x80000001u, std::vector<std::uint8_t>(v.colour[0]->data, v.colour[0]->data + v.colour[0]->size));
  BoardJpegFrame one;
  ASSERT_TRUE(ParseFrame(f.data(), f.size(), one));
  std::vector<std::uint8_t> out(2 * w * h, 9);
  ASSERT_TRUE(DecodeFrameColour(one, out.data(), w, h));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + w * h, out.begin() + w * h));
  // Equal halves alone could both be wrong; this ties them to field 1's picture and not to the
  // zeroed field 2.
  EXPECT_NEAR(out[1], pic[1], 8);
}

TEST(Frame, TheBoardDecodesColourAndAlphaBlocksOneDecoderAKind) {
  const int w = 64, h = 32;
  const Coded c(w, h);
  const auto& key = c.key;
  const BoardJpegFrame& v = c.view;
  const BoardFieldDecoder* colour = BoardDecoderFor(VntKindJpegField);
  const BoardFieldDecoder* alpha = BoardDecoderFor(VntKindRleAlpha);
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(colour->bytesPerPixel, 2);
  EXPECT_EQ(alpha->bytesPerPixel, 1);
  for (FifoDataKind raw : {VntKindField, VntKindKeyField, VntKindAlphaLut, VntKindTitleLines})
    EXPECT_EQ(BoardDecoderFor(raw), nullptr) << "kind " << raw << " is taken as it is";

  // A compact key block expands to its field's key lines, a short one
  // repeating its last byte; an empty one shows nothing.
  const BoardFieldDecoder* compact = BoardDecoderFor(VntKindCompactKey);
  ASSERT_NE(compact, nullptr);
  EXPECT_EQ(compact->bytesPerPixel, 1);
  // A byte with its high bit set repeats the next byte, its low bits plus one times; otherwise
  // that many plain bytes follow. This gives 6 + 2 + 4 = 12 of the 16 pixels, and the last four
  // repeat 40.
  const std::uint8_t runs[] = {0x80 | 5, 200, 1, 7, 9, 0x80 | 3, 40};  // 6 x 200, 7 9, 4 x 40, then 40s
  std::vector<std::uint8_t> k(8 * 2, 0xEE);
  ASSERT_TRUE(compact->decode(runs, sizeof runs, 8, 2, k.data()));
  EXPECT_EQ(k, (std::vector<std::uint8_t>{200, 200, 200, 200, 200, 200, 7, 9, 40, 40, 40, 40, 40, 40, 40, 40}));
  EXPECT_FALSE(compact->decode(runs, 0, 8, 2, k.data()));

  std::vector<std::uint8_t> whole(2 * w * h), field(w * h);
  ASSERT_TRUE(DecodeFrameColour(v, whole.data(), w, h));
  // Unlike the key, a colour block is the whole record, quantiser tables included. Each call
  // decodes one field, so the height is h / 2 and the result is compared with the second half of
  // the picture.
  ASSERT_TRUE(colour->decode(v.colour[1]->data, v.colour[1]->size, w, h / 2, field.data()));
  EXPECT_TRUE(std::equal(field.begin(), field.end(), whole.begin() + w * h));
  // A FIFO block of kind 10 is the record less its first 1024 bytes.
  std::vector<std::uint8_t> a(w * h / 2);
  ASSERT_TRUE(alpha->decode(v.alpha[1]->data + 1024, v.alpha[1]->size - 1024, w, h / 2, a.data()));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), key.begin() + w * h / 2));
  EXPECT_FALSE(alpha->decode(v.alpha[1]->data, v.alpha[1]->size, w, h / 2, a.data())) << "the whole record is no block";
  // The codes give 64 x 16 pixels and the field has room for 64 x 15. The surplus is refused, not
  // clipped.
  EXPECT_FALSE(alpha->decode(v.alpha[1]->data + 1024, v.alpha[1]->size - 1024, w, h / 2 - 1, a.data()))
      << "a key that gives more than its field";
  // 100 bytes end inside the quantiser tables, which take 260.
  EXPECT_FALSE(colour->decode(v.colour[0]->data, 100, w, h / 2, field.data()));
}

// The seed is fixed, so each run meets the same damage: one to eight overwritten bytes, and in
// about a quarter of the rounds a cut at a random length, which may be zero.
TEST(Frame, CorruptFramesNeverReadOutsideTheirBytes) {
  const int w = 64, h = 32;
  const std::vector<std::uint8_t> good = Coded(w, h, 2000).frame;
  std::mt19937 rng(1234);
  std::vector<std::uint8_t> ycrcb(2 * w * h), alpha(w * h);
  int decodedAlpha = 0;
  for (int n = 0; n < 1500; ++n) {
    std::vector<std::uint8_t> f = good;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
    if (rng() % 4 == 0) f.resize(rng() % f.size());
    BoardJpegFrame v;
    if (!ParseFrame(f.data(), f.size(), v)) continue;
    // The result is ignored because damaged colour may decode or fail; what matters is that the
    // call stays within its buffers.
    DecodeFrameColour(v, ycrcb.data(), w, h);
    decodedAlpha += DecodeFrameAlpha(v, alpha.data(), w, h);
  }
  // Keeps the test from passing when no damaged frame ever got as far as a decoded key.
  EXPECT_GT(decodedAlpha, 0);  // some damage lands outside the alpha records
}

}  // namespace
}  // namespace vnt::boardjpeg
