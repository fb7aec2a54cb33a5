// Indexes the streams of an AVI file: every chunk's data position and size,
// from the OpenDML indexes ("indx" super indexes and their "ix##" standard
// indexes, which reach past 4 GiB and into the "AVIX" segments), from the
// classic "idx1", or, for a file with neither, by walking its "movi" lists.
// Every count, size and offset read from the file is checked against the
// chunk that holds it and the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vps {

struct AviChunkEntry {
  std::uint64_t position;  // of the chunk's data, past its 8-byte header
  std::uint32_t size;
};

struct AviStreamIndex {
  FOURCC type = 0;  // "vids", "auds", ...
  int number = 0;   // the stream's number in the file (the "##" of its chunk ids)
  std::vector<BYTE> header;  // "strh" data
  std::vector<BYTE> format;  // "strf" data
  std::vector<AviChunkEntry> chunks;
};

struct AviIndex {
  std::uint64_t file_size = 0;
  // Where the "movi" list that the file ends in would end (0 when no "movi"
  // list is cut): set with kAviCutShort, which keeps no streams.
  std::uint64_t cut_movi_end = 0;
  std::vector<AviStreamIndex> streams;  // in file order
};

// The file ends inside its "movi" data (a copy or a recording cut short):
// what is there would play as a whole clip, which it is not.
inline constexpr HRESULT kAviCutShort = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);  // 0x80070026

enum class AviIndexSource {
  kBest,    // super indexes, else "idx1", else a walk of the "movi" lists
  kIdx1,    // "idx1" only (else the walk)
  kWalk,    // the walk only
};

// S_OK, HRESULT_FROM_WIN32 of the open failure, 0x8007000B for a file that
// is not an AVI file, 0x8007001E for one cut short inside its headers,
// kAviCutShort for one cut short inside a "movi" list. A file that ends
// after its last "movi" list, in or before its index, is indexed from the
// lists (a cut index is not read).
HRESULT IndexAviFile(const std::string& path, AviIndex* index, AviIndexSource source = AviIndexSource::kBest);

}  // namespace vps
