// The start codes of the video stream, as the writer puts them and the reader
// looks for them.
#pragma once

#include <cstdint>

namespace kvif {

inline constexpr std::uint32_t kPictureStartCode = 0x00000100;
// Slices: the low byte of a slice's code is its macroblock row plus one.
inline constexpr std::uint32_t kFirstSliceStartCode = 0x00000101;
inline constexpr std::uint32_t kLastSliceStartCode = 0x000001AF;
inline constexpr std::uint32_t kUserDataStartCode = 0x000001B2;
inline constexpr std::uint32_t kSequenceHeaderCode = 0x000001B3;
inline constexpr std::uint32_t kExtensionStartCode = 0x000001B5;
inline constexpr std::uint32_t kSequenceEndCode = 0x000001B7;
inline constexpr std::uint32_t kGroupStartCode = 0x000001B8;

}  // namespace kvif
