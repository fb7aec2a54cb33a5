// Builds small RIFF files for the tests.
#pragma once

#include <cstdint>
#include <string>

// Lays out chunks as RIFF stores them, sizes least significant byte first, so that nested Chunk
// calls build a whole file.
inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string Chunk(const std::string& id, const std::string& data, std::uint32_t claimed = UINT32_MAX) {
  std::string s = id + Le32(claimed == UINT32_MAX ? static_cast<std::uint32_t>(data.size()) : claimed) + data;
  // The pad byte is not counted in the size field: "abc" states 3 but takes 12 bytes.
  if (data.size() & 1) s.push_back('\0');
  return s;
}
