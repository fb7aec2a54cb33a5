// The compressor's key channel: the flattening filter with its remap table,
// and the block-run coding of a field's alpha with runs found on remapped
// values (literals keep the samples as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vntd {

// The filter's threshold and cluster width of a quality (clamped to 0..10000).
struct AlphaFilterParameters {
  unsigned threshold;
  unsigned clusterWidth;
};
AlphaFilterParameters AlphaFilterFor(std::uint32_t quality);

// Flattens the 4 x 4 blocks of `lines` lines (a multiple of 4) of `width`
// samples whose gradient sum stays below the threshold, and builds `remap`
// from the values of the flattened blocks. Without the filter remap stays v.
void FiltrateAlphaPlane(std::uint8_t* plane, int width, int lines, const AlphaFilterParameters& p,
                        std::uint8_t remap[256]);

// One entry of a record's table: the words skipped before it and its words.
struct AlphaEntry {
  std::uint8_t skip, words;
};

// Appends the whole record (1024 reserved bytes, items, entries) of the plane.
// `entries` is working room the caller keeps from one record to the next, so
// that coding takes nothing from the heap once it has grown.
void EncodeAlphaRecord(const std::uint8_t* plane, int width, int lines, const std::uint8_t remap[256],
                       std::vector<std::uint8_t>& out, std::vector<AlphaEntry>& entries);
void EncodeAlphaRecord(const std::uint8_t* plane, int width, int lines, const std::uint8_t remap[256],
                       std::vector<std::uint8_t>& out);

// Decodes a record into at most `expected` samples, walking the entries from
// the line count's word; never reads past `size`. The number of samples made.
std::size_t DecodeAlphaRecord(const std::uint8_t* record, std::size_t size, std::uint8_t* out, std::size_t expected);

}  // namespace vntd
