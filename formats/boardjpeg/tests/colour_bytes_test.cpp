// The colour coder's bytes, pinned: records and decoded lines of pictures
// that reach every range the transforms and the entropy coder meet (smooth,
// noise, hard edges at full swing; the coarsest, the reference and the finest
// quantisers) and of damaged records (junk codes, huge quantiser values), as
// digests of what the coder wrote when these were taken. Every form of the
// coder (portable, SSE2) must give exactly these bytes: the board decodes
// them and pictures saved by the play server hold them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/boardjpeg/colour_field.h"
#include "formats/boardjpeg/colour_kernels.h"
#include "formats/boardjpeg/frame.h"
#include "test_pictures.h"

namespace vnt::boardjpeg {
namespace {

constexpr int kW = 176, kLines = 72;  // 11 x 9 MCUs

std::uint64_t Fnv(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::vector<std::uint8_t> Field(const std::string& kind) {
  std::vector<std::uint8_t> f(2 * kW * kLines);
  if (kind == "natural") {
    const auto pic = test::NaturalPicture(kW, 2 * kLines);
    f.assign(pic.begin(), pic.begin() + static_cast<std::ptrdiff_t>(f.size()));
  } else if (kind == "noise") {
    std::mt19937 rng(11);
    for (auto& b : f) b = static_cast<std::uint8_t>(rng());
  } else {  // full-swing edges: blocks of 0 and 255 in every phase, and lone spikes
    for (int l = 0; l < kLines; ++l)
      for (int x = 0; x < 2 * kW; ++x) {
        const int cell = ((x / 2) / (1 + l % 5) + l / (1 + x % 3)) % 2;
        f[static_cast<std::size_t>(l) * 2 * kW + x] = (x * 7 + l * 13) % 61 == 0 ? 255 - 255 * cell : 255 * cell;
      }
  }
  return f;
}

// Junk entropy data under quantiser tables of values up to q (q = 0: any
// 16-bit value): the decoder's clamps, its damaged-code paths and its largest
// coefficients.
std::vector<std::uint8_t> JunkRecord(int q) {
  std::mt19937 rng(static_cast<unsigned>(q));
  std::vector<std::uint8_t> rec(kColourHeaderSize + 6000);
  for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 2; q && i < kColourHeaderSize; i += 2) {
    if (i == 130) continue;  // the second table's number
    const unsigned v = (rec[i] | (rec[i + 1] << 8)) % static_cast<unsigned>(q) + 1;
    rec[i] = static_cast<std::uint8_t>(v), rec[i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return rec;
}

std::vector<std::uint8_t> Decoded(const ColourKernels& form, const std::uint8_t* record, std::size_t size) {
  std::vector<std::uint8_t> back(2 * kW * kLines, 0x5A);
  EXPECT_TRUE(DecodeColourFieldWith(form, record, size, {back.data(), 2 * kW, kW, kLines}));
  return back;
}

// A case's record (empty for junk, which is only decoded) and decoded lines.
struct Result {
  std::uint64_t record = 0, lines = 0;
};

Result Code(const ColourKernels& form, const std::string& picture, int quality) {
  Result r;
  if (picture == "junk") {
    const auto rec = JunkRecord(quality);
    const auto back = Decoded(form, rec.data(), rec.size());
    r.lines = Fnv(back.data(), back.size());
    return r;
  }
  auto field = Field(picture);
  std::vector<std::uint8_t> rec(4 * kW * 2 * kLines);
  const std::size_t size =
      EncodeColourFieldWith(form, {field.data(), 2 * kW, kW, kLines}, quality, rec.data(), rec.size());
  EXPECT_GT(size, kColourHeaderSize) << picture << " at quality " << quality;
  const auto back = Decoded(form, rec.data(), size);
  r.record = Fnv(rec.data(), size);
  r.lines = Fnv(back.data(), back.size());
  return r;
}

struct Pinned {
  const char* picture;
  int quality;  // for junk, the largest table value (0: any)
  Result want;
};

// Taken from the coder as it stood before any faster form of it.
const Pinned kPinned[] = {
    {"natural", 1, {0x55a01bf83f04b51cull, 0x08d19cf894ea9783ull}},
    {"natural", 300, {0x052775f4b6d2bf36ull, 0x08f0fe7c3ffb5b03ull}},
    {"natural", 1000, {0xa8325f34b05791cdull, 0xa210284f8c31f1b6ull}},
    {"natural", 5000, {0x42482cf688614653ull, 0xa3082fe9fb457a9bull}},
    {"natural", 10000, {0xf790f71bfa33114aull, 0x6da57bd22fc9c389ull}},
    {"noise", 1, {0x0ed24bed16537d66ull, 0x0b92e58d55a745d3ull}},
    {"noise", 300, {0xc8328072dce0baffull, 0x30ec31d783dcb6dcull}},
    {"noise", 1000, {0x7ebbfb06a2b6889eull, 0x1da0c04682a85679ull}},
    {"noise", 5000, {0x50a3cdc0427d38f7ull, 0x03d89beaece0d4f2ull}},
    {"noise", 10000, {0x884b13128c837311ull, 0xd326ade17434fb99ull}},
    {"edges", 1, {0x3279195448e3d927ull, 0xc6ddca11f3a7923aull}},
    {"edges", 300, {0xc4f41f209ca98e6bull, 0x5e4debd7e5ffafd5ull}},
    {"edges", 1000, {0x264988764401a458ull, 0x90c7077c799a4782ull}},
    {"edges", 5000, {0x42c837c10961bf6eull, 0x77ef2253809fe06cull}},
    {"edges", 10000, {0x3bf442d9bf0a60fdull, 0x9ab8bf796c47cdefull}},
    {"junk", 0, {0x0000000000000000ull, 0xaa4849f48a6dcb17ull}},
    {"junk", 16, {0x0000000000000000ull, 0x3171efa0bbca09daull}},
    {"junk", 255, {0x0000000000000000ull, 0xd9e198739a57ad66ull}},
    {"junk", 4096, {0x0000000000000000ull, 0x0cba5a0c60432fecull}},
};

// Every form of the coder built here, the one the coder runs first.
std::vector<const ColourKernels*> Forms() {
  std::vector<const ColourKernels*> forms = {&BestColourKernels()};
  if (forms[0] != &kPortableColourKernels) forms.push_back(&kPortableColourKernels);
  return forms;
}

TEST(ColourFieldBytes, RecordsAndLinesAreThePinnedBytesInEveryForm) {
  for (const ColourKernels* form : Forms())
    for (const Pinned& p : kPinned) {
      const Result got = Code(*form, p.picture, p.quality);
      EXPECT_EQ(got.record, p.want.record) << form->name << ", " << p.picture << " at quality " << p.quality << ": record";
      EXPECT_EQ(got.lines, p.want.lines) << form->name << ", " << p.picture << " at quality " << p.quality
                                         << ": decoded lines";
    }
}

// A record fits a room only larger than itself (the writer keeps a word while
// the bytes written stay below the room): one byte less fails, in every form.
TEST(ColourFieldBytes, ARecordNeedsRoomBeyondItsSize) {
  auto field = Field("natural");
  std::vector<std::uint8_t> rec(4 * kW * 2 * kLines);
  const FieldView view{field.data(), 2 * kW, kW, kLines};
  for (const ColourKernels* form : Forms()) {
    const std::size_t size = EncodeColourFieldWith(*form, view, 1000, rec.data(), rec.size());
    ASSERT_GT(size, kColourHeaderSize);
    EXPECT_EQ(EncodeColourFieldWith(*form, view, 1000, rec.data(), size), 0u) << form->name;
    EXPECT_EQ(EncodeColourFieldWith(*form, view, 1000, rec.data(), size + 1), size) << form->name;
    EXPECT_EQ(Fnv(rec.data(), size), 0xa8325f34b05791cdull) << form->name;  // natural at 1000, pinned above
  }
}

// A frame's colour records whatever their size: noise at the finest
// quantisers codes to more bytes than its samples take, and its records are
// still the whole fields' records.
TEST(ColourFieldBytes, FrameHoldsFieldsLargerThanTheirSamples) {
  std::vector<std::uint8_t> picture(2 * kW * 2 * kLines);
  std::mt19937 rng(3);
  for (auto& b : picture) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> frame;
  ASSERT_TRUE(EncodeFrame({picture.data(), nullptr, kW, 2 * kLines}, 10000, frame));
  BoardJpegFrame parsed;
  ASSERT_TRUE(ParseFrame(frame.data(), frame.size(), parsed));
  for (int f = 0; f < 2; ++f) {
    std::vector<std::uint8_t> rec(8 * kW * 2 * kLines);
    const std::size_t size = EncodeColourField({picture.data() + f * 2 * kW * kLines, 2 * kW, kW, kLines}, 10000,
                                               rec.data(), rec.size());
    ASSERT_GT(size, 2u * kW * kLines) << "field " << f << " fits its samples: the case is not made";
    ASSERT_NE(parsed.colour[f], nullptr);
    ASSERT_EQ(parsed.colour[f]->size, size) << "field " << f;
    EXPECT_EQ(0, std::memcmp(parsed.colour[f]->data, rec.data(), size)) << "field " << f;
  }
}

// Prints the table above from the coder as it stands (run with
// --gtest_also_run_disabled_tests to take new digests after a change of the
// coder's output that is meant).
TEST(ColourFieldBytes, DISABLED_PrintPinned) {
  auto print = [](const char* picture, int quality) {
    const Result r = Code(BestColourKernels(), picture, quality);
    std::printf("    {\"%s\", %d, {0x%016llxull, 0x%016llxull}},\n", picture, quality,
                static_cast<unsigned long long>(r.record), static_cast<unsigned long long>(r.lines));
  };
  for (const char* picture : {"natural", "noise", "edges"})
    for (int quality : {1, 300, 1000, 5000, 10000}) print(picture, quality);
  for (int q : {0, 16, 255, 4096}) print("junk", q);
}

}  // namespace
}  // namespace vnt::boardjpeg
