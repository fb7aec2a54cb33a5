// Reads one compressed frame, an MPEG-2 video elementary stream holding one
// intra frame picture, into macroblock records: the picture's coding
// parameters once, then per macroblock its type, DCT type, quantiser scale code
// and blocks of quantised coefficients in scan order. All reads stay within
// the frame's bytes; anything that does not fit the expected structure is
// reported rather than decoded on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/MPEG2/engine/bit_reader.h"
#include "codecs/MPEG2/engine/block_reader.h"
#include "codecs/MPEG2/engine/macroblock_record.h"

namespace kvif {

enum class ReadStatus {
  Ok,
  Unsupported,  // a valid stream this reader does not decode (not 4:2:2 intra frame MPEG-2)
  Corrupt,      // truncated or malformed
};

class StreamReader {
 public:
  bool Init();
  void SetInput(const std::uint8_t* data, std::size_t size);

  // Decodes the headers up to the first slice and fills the record's picture
  // parameters, block count, matrices, column (picture width in macroblocks)
  // and row 0.
  ReadStatus BeginPicture(MacroBlockRecord* record);

  // Reads the next macroblock. A slice header is read first at the start of a
  // row; its row must be the record's current row counter (rows come in order,
  // one slice each, and never outside the engine's own part of the picture).
  ReadStatus ReadMacroBlock(MacroBlockRecord* record);

  // For a second thread: positions this reader on the first slice start code
  // in the second half of the data left after the first reader, and returns its
  // row. False when no slice start code with a usable row follows (the first
  // reader then decodes the whole picture).
  bool StartAtMiddle(const StreamReader& first, int* splitRow);

  // Blocks stored in raster order (the scan undone while reading, marked with
  // kBlockInRasterOrder) instead of scan order. The engines use it.
  void SetRasterOutput(bool raster) { rasterOutput_ = raster; }

  const PictureParams& Header() const { return header_; }
  int MacroBlockColumns() const { return (header_.width + 15) / 16; }
  int MacroBlockRows() const { return (header_.height + 15) / 16; }

 private:
  bool DecodeSequenceExtension();
  void DecodeGroupOfPicturesHeader();
  void DecodeUserData();
  ReadStatus ReadSliceHeader(MacroBlockRecord* record);
  // The macroblock after its slice: type, DCT type, scale and blocks.
  ReadStatus ReadMacroBlockBody(MacroBlockRecord* record);
  void SkipExtensionsAndUserData(MacroBlockRecord* record, int where);
  void ReadMatrix(std::uint16_t* matrix);

  PictureParams header_{};
  std::int16_t column_ = 0;
  std::int16_t row_ = 0;
  BitReader bits_;
  bool matricesLoaded_ = false;
  bool rasterOutput_ = false;
};

}  // namespace kvif
