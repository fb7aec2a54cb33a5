// Files for tests and the tools beside them: the build's library folder, and
// reading or writing a whole file. No test framework or platform needed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::testing {

// VANTOR_LIBDIR (the build's library and program folder, set by the test
// entry), or `fallback` when the variable is missing.
inline std::string LibDir(const std::string& fallback = {}) {
  const char* dir = std::getenv("VANTOR_LIBDIR");
  return dir ? dir : fallback;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `data` as the whole file (made or emptied first); false when the
// file could not be written.
inline bool WriteText(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  return WriteText(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace vantor::testing
