// Writes one compressed frame as an MPEG-2 video elementary stream holding one
// intra frame picture, 4:2:2 profile at main level: sequence header and
// extensions, group of pictures, user data, picture header and coding
// extension, one slice per macroblock row, sequence end code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/MPEG2/engine/bit_writer.h"
#include "codecs/MPEG2/engine/macroblock_record.h"

namespace kvif {

inline constexpr int kMaxPictureSide = 2048;
inline constexpr int kDefaultQuality = 8000;

// The quantiser scale code (q_scale_type 1) for a quality of 0 to 10000; -1
// (the platform's default quality) means 8000, other values are clamped.
int ScaleCodeForQuality(long quality);

class StreamWriter {
 public:
  StreamWriter();

  // False unless width and height are positive multiples of 16 of at most 2048.
  bool Init(int width, int height);
  // Output buffer and its capacity; the writer never writes past it.
  void SetOutput(std::uint8_t* buffer, std::size_t capacity);
  void SetQuality(long quality);
  void SetScaleCode(int code);
  int ScaleCode() const { return scaleCode_; }

  void WriteHeaders(MacroBlockRecord* record);
  void WriteMacroBlock(const MacroBlockRecord* record);
  void WriteSequenceEnd();
  // Flushes both writers, pads this stream with zero bytes to a multiple of 16
  // bytes, and copies the other's bytes behind it. False (nothing copied) when
  // they do not fit.
  bool Append(StreamWriter& other);
  // This (second) writer takes the other's header fields and scale code and
  // starts at the split row, which it returns.
  int TakeOver(const StreamWriter& other);

  std::size_t Size() const { return bits_.Size(); }
  bool Overflowed() const { return bits_.Overflowed(); }
  const PictureParams& Header() const { return header_; }
  int Row() const { return row_; }
  void SetRow(int row) { row_ = static_cast<std::int16_t>(row); column_ = 0; }

 private:
  void WriteBlock(const std::int16_t* block, int component);
  void WriteMacroBlockWide(const std::int16_t* blocks, int count);
  void WriteBlockBody(const std::int16_t* block, int component);
  void WriteSliceHeader();

  PictureParams header_{};
  std::int16_t column_ = 0;
  std::int16_t row_ = 0;
  BitWriter bits_;
  int scaleCode_ = 1;
  bool wide_ = false;  // WriteMacroBlockWide where the processor has AVX2 and BMI1/BMI2
};

}  // namespace kvif
