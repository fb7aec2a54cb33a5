// Pieces every fuzz target shares: a private emulated root, a scratch file
// for readers that take a path, and the seed mode. A target run with
// VANTOR_FUZZ_SEEDS=DIR writes its seeds there (made by the system's own
// writers) and exits; the build makes each target's corpus that way.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::fuzz {

// Reads an input as a run of little-endian values; past its end every value is 0.
struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  bool More() const { return left > 0; }
  std::uint8_t U8() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  std::int32_t I32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{U8()} << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  // A length word then that many bytes (fewer when the input ends), capped.
  std::vector<std::uint8_t> Bytes(std::size_t cap) {
    std::size_t n = static_cast<std::uint32_t>(I32()) % (cap + 1);
    n = std::min(n, left);
    std::vector<std::uint8_t> out(p, p + n);
    p += n;
    left -= n;
    return out;
  }
};

// A fresh emulated root for this process (registry, system folder), unless one is given.
inline void UsePrivateRoot() {
  if (std::getenv("VANTOR_ROOT")) return;
  char dir[] = "/tmp/vantor-fuzz-XXXXXX";
  if (mkdtemp(dir)) setenv("VANTOR_ROOT", dir, 1);
}

// The folder asked for seeds, or empty when fuzzing.
inline std::string SeedFolder() {
  const char* d = std::getenv("VANTOR_FUZZ_SEEDS");
  return d ? std::string(d) : std::string();
}

// A target's start: a private root (unless the reader needs none) and, in seed mode, its seeds
// written by `writeSeeds(folder)` and the end of the process.
template <class SeedWriter>
int StartTarget(SeedWriter writeSeeds, bool privateRoot = true) {
  if (privateRoot) UsePrivateRoot();
  if (const std::string seeds = SeedFolder(); !seeds.empty()) {
    writeSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

inline void WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteSeed(const std::string& folder, const std::string& name, std::string_view bytes) {
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/" + name, bytes.data(), bytes.size());
}

// One scratch file per process, rewritten for each input (readers that open by name).
inline const std::string& ScratchFile(const char* extension) {
  static const std::string path = [&] {
    return (std::filesystem::temp_directory_path() /
            ("vantor-fuzz-" + std::to_string(getpid()) + extension)).string();
  }();
  return path;
}

inline const std::string& WriteScratch(const char* extension, const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchFile(extension);
  WriteFile(path, data, size);
  return path;
}

}  // namespace vantor::fuzz
