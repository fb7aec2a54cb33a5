/*
 * Parses one intra picture from a bit stream into macroblock records. After Init and SetInput,
 * BeginPicture must succeed before ReadMacroBlock is called once per macroblock. header_ is the
 * running state: the picture headers fill it, slices and macroblocks update its scale code and DC
 * predictors, and a snapshot goes into the record after each macroblock. A column_ at or past the
 * picture's width in macroblocks means that a slice header is due. StartAtMiddle lets a second
 * reader take over the later rows, and all readers share one set of code tables that is built
 * once.
 */
#include "codecs/MPEG2/engine/stream_reader.h"

#include <cstring>
#include <mutex>

#include "codecs/MPEG2/engine/engine_trace.h"
#include "codecs/MPEG2/engine/scan_orders.h"
#include "codecs/MPEG2/engine/start_codes.h"
#include "codecs/MPEG2/engine/table_b12_b13.h"
#include "codecs/MPEG2/engine/table_b14_b15.h"

namespace kvif {
namespace {

BlockTables g_tables;
std::once_flag g_once;

// Spreads one code over every table index that begins with it, so a single lookup finds it
// whatever bits follow. Codes with a one among their first five bits go to the first table,
// indexed by 9 bits. Codes that start with ten zeros go to the third, which drops those zeros and
// uses 7 bits. The rest go to the second, which drops six bits and uses 9.
void Enter(AcTables& t, std::uint32_t code, int length, std::uint8_t run1, std::int16_t level) {
  // code: `length` bits, right-aligned, sign bit included.
  const std::uint32_t top5 = length >= 5 ? code >> (length - 5) : code << (5 - length);
  AcEntry* table;
  int skip, width;
  if (top5 != 0) {
    table = t.first, skip = 0, width = 9;
  } else if (length >= 10 && (code >> (length - 10)) == 0) {
    table = t.third, skip = 10, width = 7;
  } else {
    table = t.second, skip = 6, width = 9;
  }
  const int rest = length - skip;
  const std::uint32_t prefix = code & ((1u << rest) - 1);
  // rest must not exceed width, or the shift count would be negative. An 11-bit code in the second
  // table has rest = 5 and fill = 4, so it takes 16 consecutive entries.
  const int fill = width - rest;
  for (std::uint32_t i = 0; i < (1u << fill); ++i) {
    table[(prefix << fill) | i] = MakeAcEntry(length, run1, level);
  }
}

void BuildAcTables(AcTables& t, const RunLevelCode* codes, SizeCode eob) {
  // Every entry starts as kNoCode with length 0, so a bit pattern that no code claims stays
  // recognisable as invalid.
  for (AcEntry& e : t.first) e = MakeAcEntry(0, kNoCode, 0);
  for (AcEntry& e : t.second) e = MakeAcEntry(0, kNoCode, 0);
  for (AcEntry& e : t.third) e = MakeAcEntry(0, kNoCode, 0);
  for (std::size_t i = 0; i < kRunLevelCodeCount; ++i) {
    const RunLevelCode& c = codes[i];
    // The listed length leaves out the sign bit, which is appended as the lowest bit: 0 for the
    // positive level, 1 for the negative. Runs are stored plus one, so a run of 0 is entered as 1.
    const int length = c.length + 1;
    Enter(t, static_cast<std::uint32_t>(c.bits) << 1, length, static_cast<std::uint8_t>(c.run + 1),
          static_cast<std::int16_t>(c.level));
    Enter(t, (static_cast<std::uint32_t>(c.bits) << 1) | 1u, length, static_cast<std::uint8_t>(c.run + 1),
          static_cast<std::int16_t>(-c.level));
  }
  // End of block has no sign bit, so it is entered once, at its own length.
  Enter(t, eob.bits, eob.length, kEob, 0);
}

void BuildDc(DcEntry* table, int width, const SizeCode* codes) {
  // Indexes that no code reaches keep a code length of 0, which no real code has.
  std::memset(table, 0, sizeof(DcEntry) * (1u << width));
  for (int size = 0; size < 12; ++size) {
    // Short codes fill more entries: a 2-bit code in the 9-bit table takes 128 of them. The width
    // must be at least the longest code length.
    const int fill = width - codes[size].length;
    for (std::uint32_t i = 0; i < (1u << fill); ++i)
      table[(static_cast<std::uint32_t>(codes[size].bits) << fill) | i] =
          DcEntry{static_cast<std::uint8_t>(size), codes[size].length};
  }
}

void BuildReaderTables() {
  BuildAcTables(g_tables.ac[0], kTableB14, kEobB14);
  BuildAcTables(g_tables.ac[1], kTableB15, kEobB15);
  BuildDc(g_tables.luma, 9, kDcSizeLuma);
  BuildDc(g_tables.chroma, 10, kDcSizeChroma);
}

int FrameRateOf(int code) {
  // Fractional rates are cut to whole numbers, so 29.97 becomes 29. Code 0 and codes above 8 give
  // 0.
  static constexpr int kRates[9] = {0, 23, 24, 25, 29, 30, 50, 59, 60};
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

}  // namespace

const BlockTables& GetBlockTables() {
  // call_once lets readers on several threads initialise together: one builds the tables and the
  // others wait until they are complete.
  std::call_once(g_once, BuildReaderTables);
  return g_tables;
}

bool StreamReader::Init() {
  // ReadMacroBlockBody uses g_tables directly, without the once guard, so Init has to run before
  // any macroblock is read.
  GetBlockTables();
  std::memset(&header_, 0, sizeof(header_));
  column_ = row_ = 0;
  return true;
}

void StreamReader::SetInput(const std::uint8_t* data, std::size_t size) {
  bits_.Reset(data, size);
  column_ = row_ = 0;
}

void StreamReader::ReadMatrix(std::uint16_t* matrix) {
  // Matrices come in zigzag order; the record keeps raster order and leaves
  // the DC unweighted.
  for (int k = 0; k < 64; ++k) {
    // A weight of 0 is replaced by 1, so the stored matrix never holds a zero.
    const std::uint32_t v = bits_.Get(8);
    matrix[kScanRasterZigzag[k]] = static_cast<std::uint16_t>(v ? v : 1);
  }
  matrix[0] = 1;
  matricesLoaded_ = true;
}

// Consumes extensions and user data until another start code turns up. where tells which header
// came before: 0 the sequence extension, 1 the group of pictures header, 2 the picture coding
// extension. An extension id counts only in its proper place; elsewhere it is passed over.
void StreamReader::SkipExtensionsAndUserData(MacroBlockRecord* record, int where) {
  for (;;) {
    const std::uint32_t code = bits_.PeekStartCode();
    if (code == kExtensionStartCode) {
      bits_.Skip(32);
      // The id is only peeked at, so a branch that reads its extension must skip these 4 bits
      // first.
      const int id = static_cast<int>(bits_.Peek(4));
      if (where == 0 && id == 2) {
        EngineTrace("StreamReader (Extensions): DecodeSequenceDisplayExtension called\n");
      } else if (where == 0 && id == 5) {
        EngineTrace("StreamReader (Extensions): DecodeSequenceScalableExtension called\n");
        // Parsing goes on after a scalable extension; the flag makes BeginPicture return
        // Unsupported once the headers are done.
        header_.flags |= kFlagSpatialScalable;
      } else if (where == 2 && id == 3) {
        EngineTrace("StreamReader (Extensions): DecodeQuantMatrixExtension called\n");
        bits_.Skip(4);
        if (bits_.Get(1)) ReadMatrix(record->lumaMatrix);  // load_intra_quantiser_matrix
        if (bits_.Get(1)) bits_.Skip(64 * 8);              // non-intra: not used by intra pictures
        if (bits_.Get(1)) ReadMatrix(record->chromaMatrix);  // load_chroma_intra_quantiser_matrix
      } else if (where == 2 && id == 4) {
        EngineTrace("StreamReader (Extensions): DecodeCopyrightExtension called\n");
      } else if (where == 2 && id == 7) {
        EngineTrace("StreamReader (Extensions): DecodePictureDisplayExtension called\n");
      } else if (where == 2 && id == 9) {
        EngineTrace("StreamReader (Extensions): DecodePictureSpatialScalableExtension called\n");
        header_.flags |= kFlagSpatialScalable;
      } else if (where == 2 && id == 10) {
        EngineTrace("StreamReader (Extensions): DecodePictureTemporalScalableExtension called\n");
        header_.flags |= kFlagTemporalScalable;
      }
      // Moves past whatever the branch left unread, so branches need not consume their extension
      // to its end.
      bits_.NextStartCode();
    } else if (code == kUserDataStartCode) {
      DecodeUserData();
    } else {
      return;
    }
  }
}

// At the sequence extension's start code: the chroma format and the high bits
// of the sizes and the bit rate. False when no start code follows.
bool StreamReader::DecodeSequenceExtension() {
  bits_.Skip(32 + 4);
  bits_.Skip(8 + 1);  // profile_and_level_indication, progressive_sequence
  header_.chromaFormat = static_cast<std::uint8_t>(bits_.Get(2));
  // The sequence header gave the low 12 bits and this adds two above them: low bits 16 with an
  // extension of 1 give 16 + 4096 = 4112. The sequence header must therefore be read first. The
  // bit rate is joined the same way, 12 bits above 18.
  header_.width = static_cast<std::uint16_t>(header_.width | (bits_.Get(2) << 12));
  header_.height = static_cast<std::uint16_t>(header_.height | (bits_.Get(2) << 12));
  header_.bitRateValue |= bits_.Get(12) << 18;
  return bits_.NextStartCode();
}

// Nothing of the group of pictures header is used.
void StreamReader::DecodeGroupOfPicturesHeader() {
  bits_.Skip(32);
  bits_.NextStartCode();
}

void StreamReader::DecodeUserData() {
  bits_.Skip(32);
  bits_.NextStartCode();
}

ReadStatus StreamReader::BeginPicture(MacroBlockRecord* record) {
  // Nothing carries over from the previous picture: flags, scale code and predictors start at zero
  // and both matrices return to the default, so a stream without matrices of its own gets the
  // right weights.
  std::memset(&header_, 0, sizeof(header_));
  matricesLoaded_ = false;
  std::memcpy(record->lumaMatrix, kDecompressionMatrix, 128);
  std::memcpy(record->chromaMatrix, kDecompressionMatrix, 128);
  // No 8-bit scale code equals 0xFFFF, so the next SIMD Decompress has to rebuild its multipliers.
  // This matters even when the code is unchanged, as the matrices or qScaleType may differ in this
  // picture.
  record->cachedScaleCode = 0xFFFF;

  if (!bits_.NextStartCode() || bits_.PeekStartCode() != kSequenceHeaderCode) {
    EngineTrace("DecodeSequenceHeader - start code mismatch\n");
    return ReadStatus::Corrupt;
  }
  bits_.Skip(32);
  header_.width = static_cast<std::uint16_t>(bits_.Get(12));
  header_.height = static_cast<std::uint16_t>(bits_.Get(12));
  bits_.Skip(4);  // aspect_ratio_information
  header_.frameRate = static_cast<std::uint32_t>(FrameRateOf(static_cast<int>(bits_.Get(4))));
  header_.bitRateValue = bits_.Get(18);
  bits_.Skip(1 + 10 + 1);  // marker, vbv_buffer_size_value, constrained_parameters_flag
  if (bits_.Get(1)) {
    EngineTrace("Intra quantizer matrix present\n");
    ReadMatrix(record->lumaMatrix);
    // A matrix in the sequence header serves chroma as well as luma.
    std::memcpy(record->chromaMatrix, record->lumaMatrix, 128);
  }
  if (bits_.Get(1)) {
    EngineTrace("Non-intra quantizer matrix present\n");
    bits_.Skip(64 * 8);
  }
  if (!bits_.NextStartCode()) return ReadStatus::Corrupt;

  if (bits_.PeekStartCode() != kExtensionStartCode || bits_.NibbleAfterStartCode() != 1) {
    // No sequence extension: an MPEG-1 stream, which this reader does not decode.
    header_.flags |= kFlagNoSequenceExtension;
    // This return comes before header_ is copied to the record, so the new flag can be seen only
    // through Header().
    return ReadStatus::Unsupported;
  }
  if (!DecodeSequenceExtension()) return ReadStatus::Corrupt;

  if (bits_.PeekStartCode() != kExtensionStartCode && bits_.PeekStartCode() != kUserDataStartCode &&
      bits_.PeekStartCode() != kGroupStartCode && bits_.PeekStartCode() != kPictureStartCode) {
    // A mismatch here is only traced. The picture start code check further down decides whether
    // the stream is rejected.
    EngineTrace("DecodeExtensionAndUserData - start code mismatch\n");
  }
  SkipExtensionsAndUserData(record, 0);
  if (bits_.PeekStartCode() == kGroupStartCode) {
    DecodeGroupOfPicturesHeader();
    SkipExtensionsAndUserData(record, 1);
  }

  if (bits_.PeekStartCode() != kPictureStartCode) {
    EngineTrace("DecodePictureHeader - start code mismatch\n");
    return ReadStatus::Corrupt;
  }
  // Passes the start code and the 10-bit temporal_reference.
  bits_.Skip(32 + 10);
  header_.pictureCodingType = static_cast<std::uint8_t>(bits_.Get(3));
  if (header_.pictureCodingType != 1) header_.flags |= kFlagNotIntra;
  if (!bits_.NextStartCode()) return ReadStatus::Corrupt;

  if (bits_.PeekStartCode() != kExtensionStartCode || bits_.NibbleAfterStartCode() != 8) {
    EngineTrace("DecodePictureCodingExtension - start code mismatch\n");
    return ReadStatus::Unsupported;
  }
  bits_.Skip(32 + 4 + 16);  // identifier, f_codes
  header_.intraDcPrecision = static_cast<std::uint8_t>(bits_.Get(2));
  header_.pictureStructure = static_cast<std::uint8_t>(bits_.Get(2));
  bits_.Skip(1);  // top_field_first
  header_.framePredFrameDct = static_cast<std::uint8_t>(bits_.Get(1));
  bits_.Skip(1);  // concealment_motion_vectors
  header_.qScaleType = static_cast<std::uint8_t>(bits_.Get(1));
  header_.intraVlcFormat = static_cast<std::uint8_t>(bits_.Get(1));
  header_.alternateScan = static_cast<std::uint8_t>(bits_.Get(1));
  // The reset value is half the DC range at the coded precision: 128 for precision 0, up to 1024
  // for precision 3.
  header_.dcPredictorReset = static_cast<std::int16_t>(128 << header_.intraDcPrecision);
  if (!bits_.NextStartCode()) return ReadStatus::Corrupt;
  SkipExtensionsAndUserData(record, 2);
  if (matricesLoaded_) record->cachedScaleCode = 0xFFFF;

  record->blockCount = header_.chromaFormat == 1 ? 6 : header_.chromaFormat == 2 ? 8 : header_.chromaFormat == 3 ? 12 : 0;
  if (record->blockCount == 0) header_.flags |= kFlagBadChromaFormat;
  // Setting the column to the row's end makes the first ReadMacroBlock read a slice header before
  // anything else.
  column_ = static_cast<std::int16_t>(MacroBlockColumns());
  row_ = 0;
  record->column = column_;
  record->row = 0;
  // The copy precedes the checks below, so after a refusal by them the caller still finds the size
  // and flags in the record.
  std::memcpy(&record->picture, &header_, sizeof(header_));

  if (header_.width == 0 || header_.height == 0) return ReadStatus::Corrupt;
  if (header_.flags & (kFlagNotIntra | kFlagSpatialScalable | kFlagTemporalScalable | kFlagBadChromaFormat))
    return ReadStatus::Unsupported;
  // Only 4:2:2 frame pictures are decoded; the output layouts are all 4:2:2.
  if (header_.chromaFormat != 2 || header_.pictureStructure != 3) return ReadStatus::Unsupported;
  return ReadStatus::Ok;
}

ReadStatus StreamReader::ReadSliceHeader(MacroBlockRecord* record) {
  if (!bits_.NextStartCode()) return ReadStatus::Corrupt;
  const std::uint32_t code = bits_.PeekStartCode();
  if (code < kFirstSliceStartCode || code > kLastSliceStartCode) {
    EngineTrace("DecodeSlice - start code mismatch\n");
    return ReadStatus::Corrupt;
  }
  // Code 0x101 is row 0. A height of 1080 gives 68 rows, so the last valid code there is 0x144,
  // row 67. The row must also equal rowCounter, which this reader only compares and does not
  // advance.
  const int row = static_cast<int>(code & 0xFF) - 1;
  // Rows come in order, one slice each, inside the engine's part of the picture.
  if (row != record->rowCounter || row >= MacroBlockRows() || row >= record->rowEnd) return ReadStatus::Corrupt;
  column_ = 0;
  row_ = static_cast<std::int16_t>(row);
  // DC values are coded as differences, so each slice restarts its predictors. This is what allows
  // decoding to begin at any slice without the rows before it.
  header_.dcPredictor[0] = header_.dcPredictor[1] = header_.dcPredictor[2] = header_.dcPredictorReset;
  bits_.Skip(32);
  const std::uint32_t scale = bits_.Get(5);
  // Zero is a forbidden scale code, so it is treated as damage.
  if (scale == 0) return ReadStatus::Corrupt;
  header_.quantiserScaleCode = static_cast<std::uint8_t>(scale);
  if (bits_.Get(1)) {  // extra_bit_slice set: intra_slice_flag, intra_slice, reserved_bits
    bits_.Skip(1 + 7);
    // Each further set bit announces one more byte of extra information. The guard and the
    // Exhausted test bound the loop on damaged data.
    int guard = 0;
    while (bits_.Get(1)) {
      bits_.Skip(8);
      if (++guard > 4096 || bits_.Exhausted()) return ReadStatus::Corrupt;
    }
  }
  return bits_.Exhausted() ? ReadStatus::Corrupt : ReadStatus::Ok;
}

ReadStatus StreamReader::ReadMacroBlock(MacroBlockRecord* record) {
  // Rows end by count and not by a marker: once column_ reaches the picture's width in
  // macroblocks, the next data must be a slice header.
  if (column_ >= MacroBlockColumns()) {
    ReadStatus s = ReadSliceHeader(record);
    if (s != ReadStatus::Ok) return s;
  }
  if (ReadStatus s = ReadMacroBlockBody(record); s != ReadStatus::Ok) return s;
  // Position and parameters are published only after the body was read in full. After a failure
  // they still describe the previous macroblock, although the type and blocks may already have
  // been overwritten.
  record->column = column_;
  record->row = row_;
  ++column_;
  std::memcpy(&record->picture, &header_, sizeof(header_));
  return ReadStatus::Ok;
}

ReadStatus StreamReader::ReadMacroBlockBody(MacroBlockRecord* record) {
  // macroblock_address_increment: every macroblock is coded.
  if (bits_.Get(1) != 1) return ReadStatus::Corrupt;
  // macroblock_type: "1" intra, "01" intra with a new quantiser scale.
  if (bits_.Get(1)) {
    record->macroblockType = 1;
  } else if (bits_.Get(1)) {
    record->macroblockType = 3;
  } else {
    return ReadStatus::Corrupt;
  }
  header_.frameDct = 0;
  // dct_type is in the stream only for frame pictures with frame_pred_frame_dct 0. Reading the bit
  // in other cases would shift everything after it. A dct_type of 0 is stored as frameDct 1.
  if (header_.pictureStructure == 3 && header_.framePredFrameDct == 0) {
    header_.frameDct = bits_.Get(1) ? 0 : 1;
  } else if (header_.framePredFrameDct) {
    header_.frameDct = 1;
  }
  if (record->macroblockType == 3) {
    const std::uint32_t scale = bits_.Get(5);
    if (scale == 0) return ReadStatus::Corrupt;
    // The new code stays in header_, so it also holds for the following macroblocks of the slice
    // until another one replaces it.
    header_.quantiserScaleCode = static_cast<std::uint8_t>(scale);
  }
  const int count = record->blockCount;
  // Each block is 64 samples of 2 bytes, 128 bytes. Without the clearing, levels of the previous
  // macroblock would remain wherever the block reader stores nothing.
  std::memset(record->blocks, 0, static_cast<std::size_t>(count) * 128);
  static constexpr std::uint8_t kIdentity[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const BlockTables& tables = g_tables;
  // intraVlcFormat selects table B.15 over B.14. With the identity table, levels stay in scan
  // order for Decompress to unscan. With a raster table they are placed directly, and the mark in
  // lastScanIndex tells Decompress to leave the order alone.
  const BlockCoding coding{&tables.ac[header_.intraVlcFormat ? 1 : 0],
                           !rasterOutput_ ? kIdentity : header_.alternateScan ? kScanRasterAlternate : kScanRasterZigzag,
                           header_.intraDcPrecision, rasterOutput_ ? kBlockInRasterOrder : std::uint8_t{0}};
  // The bit reader is copied into a local for the blocks, so its state stays
  // in registers; it is put back on every way out.
  BitReader bits = bits_;
  for (int b = 0; b < count; ++b) {
    // Blocks 0 to 3 are luma; after them even blocks are Cb and odd ones Cr. In 4:2:2, blocks 4
    // and 6 therefore share predictor 1, and blocks 5 and 7 share predictor 2.
    const int component = b < 4 ? 0 : (b & 1) ? 2 : 1;
    const bool ok = ReadIntraBlock(bits, tables, coding, component != 0, &header_.dcPredictor[component],
                                   record->blocks + 64 * b, &record->lastScanIndex[b]);
    if (!ok || bits.Exhausted()) {
      bits_ = bits;
      return ReadStatus::Corrupt;
    }
  }
  bits_ = bits;
  return bits_.Exhausted() ? ReadStatus::Corrupt : ReadStatus::Ok;
}

// The first reader must have finished BeginPicture, because its header and position are copied.
// Raster output is not copied, so it has to be set on this reader too. The caller's record needs
// rowCounter equal to the returned row, or ReadSliceHeader rejects the slice.
bool StreamReader::StartAtMiddle(const StreamReader& first, int* splitRow) {
  Init();
  header_ = first.header_;
  bits_ = first.bits_;
  const std::size_t from = first.bits_.BytePosition();
  const std::size_t size = first.bits_.Size();
  // Halves the remaining bytes, not the rows: at byte 200 of 1000 the search starts at 600. The
  // split row therefore depends on how the data is spread over the picture.
  bits_.SeekByte(from + (size - from) / 2);
  const int rows = MacroBlockRows();
  while (bits_.NextStartCode()) {
    const std::uint32_t code = bits_.PeekStartCode();
    if (code >= kFirstSliceStartCode && code <= kLastSliceStartCode) {
      const int row = static_cast<int>(code & 0xFF) - 1;
      // Row 0 is refused since it would leave the first reader nothing to decode, and a row beyond
      // the picture cannot be used.
      if (row >= 1 && row < rows) {
        column_ = static_cast<std::int16_t>(MacroBlockColumns());  // the slice header comes next
        row_ = static_cast<std::int16_t>(row);
        *splitRow = row;
        return true;
      }
      return false;
    }
    // Steps into the start code just examined, so that the next search does not find the same one
    // again.
    bits_.Skip(8);
  }
  return false;
}

}  // namespace kvif
