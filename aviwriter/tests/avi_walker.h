// A RIFF/AVI reader of the tests' own, independent of the writer: it walks the
// segments and follows every "idx1", "indx" and "ix##" entry to the chunk it
// names, recording each mismatch as a readable problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avrix::test {

std::uint32_t FourCC(const char (&s)[5]);
std::string FourCCText(std::uint32_t fcc);

struct WalkedChunk {
  std::uint32_t id;
  std::uint32_t size;    // as the size field says
  std::uint64_t header;  // file position of the chunk header
};

struct WalkedIndexEntry {
  std::uint64_t data;  // position of the chunk's data
  std::uint32_t size;  // without the not-key bit
  bool key;
};

struct WalkedStream {
  std::uint32_t chunk_id = 0;
  std::vector<std::uint8_t> strh, strf, vprp;
  std::vector<std::uint8_t> indx;  // the super index's data
  std::vector<WalkedIndexEntry> chunks;  // from the standard indexes, in order
  std::vector<std::uint32_t> durations;  // super-index durations per segment
};

struct Idx1Entry {
  std::uint32_t id, flags, offset, size;
};

struct WalkedAvi {
  std::vector<std::string> problems;
  std::vector<std::uint64_t> segment_starts;
  std::vector<std::uint32_t> segment_sizes;  // RIFF size fields
  std::vector<std::uint8_t> avih;
  std::vector<std::uint8_t> dmlh;
  std::vector<WalkedStream> streams;
  std::vector<Idx1Entry> idx1;
  std::uint64_t movi0 = 0;  // position of the first "movi" list
  std::vector<WalkedChunk> top;  // the chunks of every "movi" list, in file order
  std::uint64_t file_size = 0;
};

// Walks the whole file. Problems are collected, never thrown.
WalkedAvi WalkAvi(const std::string& path);

// Reads up to n bytes at a position (fewer at the end of the file).
std::vector<std::uint8_t> ReadAt(const std::string& path, std::uint64_t position, std::size_t n);

std::uint32_t Le32(const std::vector<std::uint8_t>& v, std::size_t off);
std::uint64_t Le64(const std::vector<std::uint8_t>& v, std::size_t off);

}  // namespace avrix::test
