// The plug-in's resource records, compiled into the section ".fx_resources" of
// its library so that a host reads them from the file without loading it.
// Layout (little-endian; see plugin/README.md):
//   header   magic "FXRSRC1\0", u32 record count, u32 size of the whole image
//   records  count times: type (8 bytes, ASCII, NUL-padded), u32 id,
//            u32 offset of the data from the image's start, u32 data size
//   data     each record's bytes, starting on a multiple of 4
#pragma once

#include <cstdint>

inline constexpr char kResourceSection[] = ".fx_resources";
inline constexpr char kResourceMagic[8] = {'F', 'X', 'R', 'S', 'R', 'C', '1', '\0'};
inline constexpr std::uint32_t kResourceHeaderSize = 16;
inline constexpr std::uint32_t kResourceEntrySize = 20;
inline constexpr std::uint32_t kResourceTypeSize = 8;
