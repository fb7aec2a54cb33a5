// Shared pieces of the media tests: a fresh root and scratch folder per test,
// ffmpeg and ffprobe as oracles, little-endian builders for hand-made files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/types.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace vps::test {

class MediaTest : public vantor::testing::SubfolderRootTest {
 protected:
  MediaTest() : SubfolderRootTest("vps-media-test") {}
};

// Runs ffmpeg (quiet, overwriting) and fails the test when it does.
inline void Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = vantor::testing::RunProgram("/usr/bin/ffmpeg", all);
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

struct Packet {
  int stream;
  std::uint64_t pos;
  std::uint32_t size;
};

// Every packet of the file as ffprobe reads it: file stream number, data
// position and size.
inline std::vector<Packet> ProbePackets(const std::string& path) {
  const auto r = vantor::testing::RunProgram(
      "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pos,size", "-of", "csv=p=0", path});
  std::vector<Packet> out;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    Packet p{};
    unsigned long long pos = 0;
    if (std::sscanf(line.c_str(), "%d,%u,%llu", &p.stream, &p.size, &pos) == 3) {
      p.pos = pos;
      out.push_back(p);
    }
  }
  return out;
}

// A little-endian byte builder.
struct Bytes {
  std::vector<BYTE> v;
  Bytes& U8(unsigned x) { v.push_back(static_cast<BYTE>(x)); return *this; }
  Bytes& U16(unsigned x) { U8(x); return U8(x >> 8); }
  Bytes& U32(std::uint32_t x) { U16(x & 0xFFFF); return U16(x >> 16); }
  Bytes& I32(std::int32_t x) { return U32(static_cast<std::uint32_t>(x)); }
  Bytes& Text(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); return *this; }
  Bytes& Zeros(std::size_t n) { v.insert(v.end(), n, 0); return *this; }
  Bytes& Add(const std::vector<BYTE>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
  Bytes& Chunk(const std::string& id, const std::vector<BYTE>& data) {
    Text(id).U32(static_cast<std::uint32_t>(data.size())).Add(data);
    if (data.size() & 1) U8(0);
    return *this;
  }
  Bytes& List(const std::string& id, const std::string& type, const std::vector<BYTE>& data) {
    Text(id).U32(static_cast<std::uint32_t>(data.size() + 4)).Text(type).Add(data);
    return *this;
  }
};

// A canonical WAVE file: "fmt " then "data", with optional chunks before the data.
inline std::vector<BYTE> WaveFile(WORD channels, DWORD rate, WORD bits, const std::vector<BYTE>& data,
                                  const std::vector<BYTE>& before_data = {}) {
  const WORD align = static_cast<WORD>(channels * bits / 8);
  Bytes fmt;
  fmt.U16(1).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
  Bytes body;
  body.Text("WAVE").Chunk("fmt ", fmt.v).Add(before_data).Chunk("data", data);
  Bytes file;
  file.Text("RIFF").U32(static_cast<std::uint32_t>(body.v.size())).Add(body.v);
  return file.v;
}

// Deterministic noise for fuzzing.
struct Lcg {
  std::uint32_t x;
  std::uint32_t Next() { return x = x * 1664525u + 1013904223u; }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>((static_cast<std::uint64_t>(Next()) * n) >> 32); }
};

// Flips, overwrites and cuts bytes of a file image.
inline std::vector<BYTE> Mutate(std::vector<BYTE> v, Lcg& rng) {
  const unsigned edits = 1 + rng.Below(8);
  for (unsigned i = 0; i < edits && !v.empty(); ++i) {
    const std::size_t at = rng.Below(static_cast<std::uint32_t>(v.size()));
    switch (rng.Below(4)) {
      case 0: v[at] ^= static_cast<BYTE>(1u << rng.Below(8)); break;
      case 1: v[at] = static_cast<BYTE>(rng.Next() >> 24); break;
      case 2: v[at] = 0xFF; break;
      default: v.resize(at); break;
    }
  }
  return v;
}

}  // namespace vps::test
