// The board capture frame (FourCC VNTD): what the board's capture path gives
// when it JPEG-compresses both fields itself. The capture driver hands it to
// its client unchanged; vntd's renderer sends it back to the board's playback
// FIFO. This header fixes the layout for both (in `vantor_formats`).
//
// Layout, integers little-endian:
//   0   'V','N','T','D'
//   4   12 bytes the board's capture path fills; nothing here reads them
//   16  u32 bytes of field 0
//   20  u32 bytes of field 1
//   24  4 bytes, not read
//   28  field 0 data, then field 1 data
// Each field is a VNTT colour field: the 260-byte quantiser header (luminance
// and chrominance tables, 64 values each in zig-zag order) and the entropy
// coded macroblocks in 16-bit words. Field 0 holds the top picture line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vntd {

inline constexpr std::array<std::uint8_t, 4> kCaptureFrameMagic = {'V', 'N', 'T', 'D'};
inline constexpr std::size_t kCaptureFrameHeaderBytes = 28;
inline constexpr std::size_t kCaptureFrameSizeOffset = 16;  // field 0's size; field 1's follows
inline constexpr std::size_t kCaptureFieldTablesBytes = 260;  // the quantiser tables that open each field

// The board codes each field in whole macroblocks of 16 pixels by 8 field
// lines: a picture it captures, and shows again, whole is a multiple of 16
// wide and high.
inline constexpr int kCaptureMacroblockSide = 16;
inline constexpr bool IsWholeMacroblocks(long width, long height) {
  return width > 0 && height > 0 && width % kCaptureMacroblockSide == 0 && height % kCaptureMacroblockSide == 0;
}

// The most a capture frame of a width x height picture takes: the board keeps
// each field's record within its 4:2:2 samples and its 260-byte tables. A
// buffer of the picture's 2 x width x height bytes alone is too small for the
// smallest pictures.
inline constexpr std::size_t BoardCaptureFrameCapacity(std::size_t width, std::size_t height) {
  return kCaptureFrameHeaderBytes + 2 * kCaptureFieldTablesBytes + 2 * width * height;
}

// A frame's two fields, pointing into the caller's buffer.
struct BoardCaptureFields {
  const std::uint8_t* data[2] = {nullptr, nullptr};
  std::uint32_t size[2] = {0, 0};
};

// True when the buffer starts with the magic (the header may still be short).
bool HasCaptureFrameMagic(const void* frame, std::size_t bytes);

// The fields of a frame of `bytes` bytes. False when the magic is missing,
// the header is short, or the two fields run past the buffer: such a frame is
// never read past its end.
bool ReadBoardCaptureFrame(const void* frame, std::size_t bytes, BoardCaptureFields& fields);

// What the capture path leaves in the bytes nothing reads (4-15 and 24-27).
struct CaptureFrameHeaderWords {
  std::uint32_t words[3] = {0, 0, 0};
  std::uint32_t word24 = 0;
};

// The size of a frame holding fields of these sizes.
std::size_t BoardCaptureFrameBytes(std::uint32_t size0, std::uint32_t size1);

// Writes a frame into `out` (of `capacity` bytes); returns its size, or 0 when
// it does not fit (nothing written then).
std::size_t WriteBoardCaptureFrame(void* out, std::size_t capacity, const void* field0, std::uint32_t size0,
                                   const void* field1, std::uint32_t size1, const CaptureFrameHeaderWords& header = {});

// The capture frame holding the colour fields of a VNTT frame (a 'VNT1'
// container as vntd's compressor writes it): the first kind-1 record of each
// field. False, with `out` empty, when the container is not one, a record runs
// past it, or a field has no colour record.
bool CaptureFrameFromVntt(const void* vntt, std::size_t bytes, std::vector<std::uint8_t>& out,
                          const CaptureFrameHeaderWords& header = {});

}  // namespace vntd
