#include "codecs/MPEG2/engine/stream_writer.h"

#include <cstring>
#include <mutex>

#include "codecs/MPEG2/engine/coefficient_masks.h"
#include "codecs/MPEG2/engine/dct.h"  // HasWideKernels
#include "codecs/MPEG2/engine/start_codes.h"
#include "codecs/MPEG2/engine/table_b12_b13.h"
#include "codecs/MPEG2/engine/table_b14_b15.h"
#include "codecs/common/fast_mem.h"

namespace kvif {
namespace {

// The most one block's codes take: the longest DC (10 + 11 bits), 63 escapes
// and the end of block, in bytes.
constexpr std::size_t kMaxBlockBytes = (21 + 63 * 24 + 4 + 7) / 8;

constexpr std::uint8_t kMaxLevel[64] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,
                                        1,  1,  1, 1, 1, 1, 1, 1, 1, 1};

// Per run 0 to 31, the codes of levels -max..+max with the sign bit appended.
struct AcCode {
  std::uint32_t bits;
  std::uint32_t length;  // 0: no code of its own (escape)
};
constexpr int kLevelSpan = 81;  // -40..40
AcCode g_acCodes[32][kLevelSpan];

// The wide coder's table: for every run 0 to 63 and level -128 to 127, the
// code with its sign, or the escape, as (bits << 5) | length.
constexpr int kWideLevelBias = 128;
std::uint32_t g_wideCodes[64][2 * kWideLevelBias];
std::once_flag g_tablesOnce;

// The 24-bit escape: its code, the run in 6 bits, the level in 12.
inline std::uint32_t EscapeBits(int run, int level) {
  return (1u << 18) | (static_cast<std::uint32_t>(run) << 12) | (static_cast<std::uint32_t>(level) & 0xFFF);
}

void BuildTables() {
  std::memset(g_acCodes, 0, sizeof(g_acCodes));
  for (const RunLevelCode& c : kTableB15) {
    g_acCodes[c.run][40 + c.level] = AcCode{static_cast<std::uint32_t>(c.bits) << 1, c.length + 1u};
    g_acCodes[c.run][40 - c.level] = AcCode{(static_cast<std::uint32_t>(c.bits) << 1) | 1u, c.length + 1u};
  }
  for (int run = 0; run < 64; ++run)
    for (int level = -kWideLevelBias; level < kWideLevelBias; ++level) {
      const int max = kMaxLevel[run];
      std::uint32_t& e = g_wideCodes[run][kWideLevelBias + level];
      if (level != 0 && level >= -max && level <= max) {
        const AcCode& c = g_acCodes[run][40 + level];
        e = (c.bits << 5) | c.length;
      } else {
        e = (EscapeBits(run, level) << 5) | 24u;
      }
    }
}

constexpr int kQualityCodes[21] = {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1, 1, 1};

// Written into the stream's user data; the text is 44 characters.
constexpr char kUserData[] = "Created by Korvane. support@korvane.example.";

}  // namespace

int ScaleCodeForQuality(long quality) {
  if (quality == -1) quality = kDefaultQuality;
  if (quality < 0) quality = 0;
  if (quality > 10000) quality = 10000;
  return kQualityCodes[quality / 500];
}

StreamWriter::StreamWriter() : wide_(HasWideKernels()) { std::call_once(g_tablesOnce, BuildTables); }

bool StreamWriter::Init(int width, int height) {
  if (width <= 0 || height <= 0 || width % 16 || height % 16 || width > kMaxPictureSide || height > kMaxPictureSide)
    return false;
  std::memset(&header_, 0, sizeof(header_));
  header_.width = static_cast<std::uint16_t>(width);
  header_.height = static_cast<std::uint16_t>(height);
  header_.frameRate = 3;
  header_.bitRateValue = 125000;
  header_.chromaFormat = 2;
  header_.pictureCodingType = 1;
  header_.intraDcPrecision = 3;  // 11 bits
  header_.pictureStructure = 3;
  header_.framePredFrameDct = 0;
  header_.frameDct = 0;
  header_.qScaleType = 1;
  header_.intraVlcFormat = 1;
  header_.alternateScan = 0;
  header_.quantiserScaleCode = static_cast<std::uint8_t>(scaleCode_);
  header_.dcPredictorReset = 1024;
  column_ = row_ = 0;
  return true;
}

void StreamWriter::SetOutput(std::uint8_t* buffer, std::size_t capacity) {
  bits_.Reset(buffer, capacity);
  column_ = row_ = 0;
}

void StreamWriter::SetQuality(long quality) { SetScaleCode(ScaleCodeForQuality(quality)); }

void StreamWriter::SetScaleCode(int code) {
  scaleCode_ = code < 1 ? 1 : (code > 31 ? 31 : code);
  header_.quantiserScaleCode = static_cast<std::uint8_t>(scaleCode_);
}

void StreamWriter::WriteHeaders(MacroBlockRecord* record) {
  // Start codes sit on 4-byte boundaries of the address, as readers that load
  // whole words expect.
  while ((reinterpret_cast<std::uintptr_t>(bits_.Position()) & 3) && !bits_.Overflowed()) bits_.PutByte(0);
  const unsigned w = header_.width, h = header_.height;

  bits_.StartCode(kSequenceHeaderCode);
  bits_.Put(w, 12);
  bits_.Put(h, 12);
  bits_.Put(2, 4);  // aspect_ratio_information: 4:3
  bits_.Put(3, 4);  // frame_rate_code: 25
  bits_.Put(125000, 18);
  bits_.Put(1, 1);
  bits_.Put(373, 10);  // vbv_buffer_size_value
  bits_.Put(0, 1);     // constrained_parameters_flag
  bits_.Put(0, 1);     // load_intra_quantiser_matrix
  bits_.Put(0, 1);     // load_non_intra_quantiser_matrix

  bits_.StartCode(kExtensionStartCode);
  bits_.Put(1, 4);     // sequence extension
  bits_.Put(0x85, 8);  // 4:2:2 profile, main level
  bits_.Put(0, 1);     // progressive_sequence
  bits_.Put(2, 2);     // chroma_format 4:2:2
  bits_.Put(0, 2);
  bits_.Put(0, 2);
  bits_.Put(0, 12);  // bit_rate_extension
  bits_.Put(1, 1);
  bits_.Put(0, 8);  // vbv_buffer_size_extension
  bits_.Put(0, 1);  // low_delay
  bits_.Put(0, 2);
  bits_.Put(0, 5);

  bits_.StartCode(kExtensionStartCode);
  bits_.Put(2, 4);  // sequence display extension
  bits_.Put(5, 3);  // video_format: unspecified
  bits_.Put(1, 1);  // colour_description
  bits_.Put(5, 8);  // colour_primaries
  bits_.Put(5, 8);  // transfer_characteristics
  bits_.Put(4, 8);  // matrix_coefficients
  bits_.Put(w, 14);
  bits_.Put(1, 1);
  bits_.Put(h, 14);

  bits_.StartCode(kGroupStartCode);
  bits_.Put(1 << 12, 25);  // time_code: zero but its marker bit
  bits_.Put(1, 1);         // closed_gop
  bits_.Put(0, 1);         // broken_link

  bits_.StartCode(kUserDataStartCode);
  constexpr std::size_t textLength = sizeof(kUserData) - 1;
  constexpr std::size_t padded = (textLength + 4) & ~std::size_t{3};
  for (std::size_t i = 0; i < padded; ++i) bits_.Put(i < textLength ? static_cast<std::uint8_t>(kUserData[i]) : 0, 8);

  bits_.StartCode(kPictureStartCode);
  bits_.Put(0, 10);       // temporal_reference
  bits_.Put(1, 3);        // I picture
  bits_.Put(0xFFFF, 16);  // vbv_delay
  bits_.Put(0, 1);        // extra_bit_picture

  bits_.StartCode(kExtensionStartCode);
  bits_.Put(8, 4);  // picture coding extension
  bits_.Put(0xFFFF, 16);  // f_codes
  bits_.Put(header_.intraDcPrecision, 2);
  bits_.Put(3, 2);        // frame picture
  bits_.Put(1, 1);        // top_field_first
  bits_.Put(0, 1);        // frame_pred_frame_dct
  bits_.Put(0, 1);        // concealment_motion_vectors
  bits_.Put(1, 1);        // q_scale_type
  bits_.Put(1, 1);        // intra_vlc_format
  bits_.Put(0, 1);        // alternate_scan
  bits_.Put(0, 1);        // repeat_first_field
  bits_.Put(0, 1);        // chroma_420_type
  bits_.Put(0, 1);        // progressive_frame
  bits_.Put(0, 1);        // composite_display_flag

  column_ = row_ = 0;
  std::memcpy(&record->picture, &header_, sizeof(header_));
}

void StreamWriter::WriteSliceHeader() {
  bits_.StartCode(kFirstSliceStartCode + static_cast<std::uint32_t>(row_));
  bits_.Put(static_cast<std::uint32_t>(scaleCode_), 5);
  bits_.Put(1, 1);  // intra_slice_flag
  bits_.Put(1, 1);  // intra_slice
  bits_.Put(0, 7);  // reserved_bits
  bits_.Put(0, 1);  // extra_bit_slice
  header_.dcPredictor[0] = header_.dcPredictor[1] = header_.dcPredictor[2] = header_.dcPredictorReset;
}

void StreamWriter::WriteMacroBlock(const MacroBlockRecord* record) {
  if (column_ == 0) WriteSliceHeader();
  // macroblock_address_increment 1, macroblock_type intra, dct_type 1 (field
  // DCT, the arrangement the converters deliver).
  const int count = record->blockCount;
  if (wide_ && bits_.Room() >= kMaxBlockBytes * static_cast<std::size_t>(count) + 16) {
    WriteMacroBlockWide(record->blocks, count);
  } else {
    bits_.Put(0b111, 3);
    for (int b = 0; b < count; ++b) WriteBlock(record->blocks + 64 * b, b < 4 ? 0 : (b & 1) ? 2 : 1);
  }
  if (++column_ == header_.width / 16) {
    column_ = 0;
    ++row_;
  }
}

void StreamWriter::WriteBlock(const std::int16_t* block, int component) { WriteBlockBody(block, component); }

// The macroblock header and blocks for processors with AVX2 and BMI1/BMI2,
// where the output has room for the worst case: the bits gather in a register
// and are stored without a branch, each coefficient's code (escapes too) is one
// table look-up, and the coded coefficients come from a bit mask. The bytes
// are WriteBlock's.
__attribute__((target("avx2,bmi,bmi2"))) void StreamWriter::WriteMacroBlockWide(const std::int16_t* blocks,
                                                                                 int count) {
  UncheckedBitWriter bits(bits_);
  bits.Put(0b111, 3);
  const int precision = header_.intraDcPrecision;
  const int shift = 3 - precision;
  const int maxDc = (256 << precision) - 1;
  int predictor[3] = {header_.dcPredictor[0], header_.dcPredictor[1], header_.dcPredictor[2]};
  for (int b = 0; b < count; ++b) {
    const std::int16_t* block = blocks + 64 * b;
    const int component = b < 4 ? 0 : (b & 1) ? 2 : 1;
    int dc = (block[0] + ((1 << shift) >> 1)) >> shift;
    dc = dc < 0 ? 0 : (dc > maxDc ? maxDc : dc);
    const int diff = dc - predictor[component];
    predictor[component] = dc;
    const int magnitude = diff < 0 ? -diff : diff;
    const int size = magnitude ? 32 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0;
    const SizeCode& sc = component == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size];
    const auto value = static_cast<std::uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff);
    bits.Put((static_cast<std::uint32_t>(sc.bits) << size) | value, sc.length + size);

    std::uint64_t mask = NonZeroMaskAvx2(block) & ~std::uint64_t{1};
    int last = 0;
    while (mask) {
      const int k = __builtin_ctzll(mask);
      mask &= mask - 1;
      const int run = k - last - 1;
      last = k;
      const int level = block[k];
      std::uint32_t e;
      if (static_cast<unsigned>(level + kWideLevelBias) < 2 * kWideLevelBias) [[likely]] {
        e = g_wideCodes[run][level + kWideLevelBias];
      } else {
        // Levels beyond the escape's 12 bits cannot be coded (-2048 is forbidden).
        const int clamped = level < -2047 ? -2047 : (level > 2047 ? 2047 : level);
        e = (EscapeBits(run, clamped) << 5) | 24u;
      }
      bits.Put(e >> 5, static_cast<int>(e & 31));
    }
    bits.Put(kEobB15.bits, kEobB15.length);
  }
  for (int c = 0; c < 3; ++c) header_.dcPredictor[c] = static_cast<std::int16_t>(predictor[c]);
  bits.Finish();
}

inline __attribute__((always_inline)) void StreamWriter::WriteBlockBody(const std::int16_t* block, int component) {
  // The bit packer is copied into a local for the block, so that its state
  // stays in registers while bytes are stored; it is put back at the end.
  BitWriter bits = bits_;
  // The DC coefficient (8 x the block mean) at the picture's DC precision.
  const int precision = header_.intraDcPrecision;
  const int shift = 3 - precision;
  int dc = (block[0] + ((1 << shift) >> 1)) >> shift;
  const int maxDc = (256 << precision) - 1;
  dc = dc < 0 ? 0 : (dc > maxDc ? maxDc : dc);
  const int diff = dc - header_.dcPredictor[component];
  header_.dcPredictor[component] = static_cast<std::int16_t>(dc);
  const int magnitude = diff < 0 ? -diff : diff;
  const int size = magnitude ? 32 - __builtin_clz(static_cast<unsigned>(magnitude)) : 0;
  const SizeCode& sc = component == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size];
  if (size) {
    const auto value = static_cast<std::uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff);
    bits.Put((static_cast<std::uint32_t>(sc.bits) << size) | value, sc.length + size);
  } else {
    bits.Put(sc.bits, sc.length);
  }

  std::uint64_t mask = NonZeroMask(block) & ~std::uint64_t{1};
  int last = 0;
  while (mask) {
    const int k = __builtin_ctzll(mask);
    mask &= mask - 1;
    const int run = k - last - 1;
    last = k;
    int level = block[k];
    // Levels beyond the escape's 12 bits cannot be coded (-2048 is forbidden).
    level = level < -2047 ? -2047 : (level > 2047 ? 2047 : level);
    const int max = kMaxLevel[run];
    if (level >= -max && level <= max) {
      const AcCode& c = g_acCodes[run][40 + level];
      bits.Put(c.bits, static_cast<int>(c.length));
    } else {
      bits.Put((1u << 18) | (static_cast<std::uint32_t>(run) << 12) | (static_cast<std::uint32_t>(level) & 0xFFF), 24);
    }
  }
  bits.Put(kEobB15.bits, kEobB15.length);
  bits_ = bits;
}

void StreamWriter::WriteSequenceEnd() { bits_.StartCode(kSequenceEndCode); }

bool StreamWriter::Append(StreamWriter& other) {
  bits_.Flush();
  other.bits_.Flush();
  while (bits_.Size() % 16 && !bits_.Overflowed()) bits_.PutByte(0);
  const std::size_t n = other.bits_.Size();
  if (bits_.Overflowed() || other.bits_.Overflowed() || bits_.Capacity() - bits_.Size() < n) return false;
  FastMemCopy(bits_.Position(), other.bits_.Start(), n);
  bits_.Advance(n);
  return true;
}

int StreamWriter::TakeOver(const StreamWriter& other) {
  header_ = other.header_;
  scaleCode_ = other.scaleCode_;
  const int split = (header_.height / 16 + 1) / 2;
  row_ = static_cast<std::int16_t>(split);
  column_ = 0;
  return split;
}

}  // namespace kvif
