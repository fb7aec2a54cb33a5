// Editor time-line projects (".tml", ".edl") read for a super-clip, every
// kind wanted, then handed to a sink that accepts all. The system writes no
// projects, so the seeds are laid out here record by record: the header, the
// project chunk with track switches and volumes, and clips with curves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VntPlayServer/media/timeline_project.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::string;

Bytes I32(std::int32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
  return b;
}
Bytes Record(std::int32_t id, const Bytes& data) { return I32(id) + I32(static_cast<std::int32_t>(data.size())) + data; }
Bytes Name(const std::string& s) { return s + '\0'; }

Bytes Film(std::int32_t start, std::int32_t end, const std::string& video, const std::string& audio) {
  Bytes b;
  if (!video.empty()) b += Record(456, Name(video)) + Record(455, I32(0)) + Record(457, I32(25));
  if (!audio.empty()) b += Record(461, Name(audio)) + Record(462, I32(0));
  b += Record(402, I32(start)) + Record(403, I32(end)) + Record(405, I32(0)) + Record(406, I32(end - start));
  b += Record(465, I32(400)) + Record(301, I32(0) + I32(0) + I32(500) + I32(512) + I32(end - start) + I32(0));
  b += Record(466, I32(1)) + Record(467, I32(1));
  return Record(400, b);
}

void WriteSeeds(const std::string& folder) {
  const Bytes header = Name("TimeLine Project (c) Firm Korvane");
  Bytes body = Record(109, I32(1)) + Record(111, I32(1)) + Record(124, I32(512) + I32(256)) + Record(128, I32(512));
  body += Film(0, 4000, "clips\\a.avi", "") + Film(3000, 9000, "b.avi", "sound.wav") + Film(12000, 13000, "", "c.wav");
  vantor::fuzz::WriteSeed(folder, "project.tml", header + Record(101, "\x01\x02") + Record(100, body));
  vantor::fuzz::WriteSeed(folder, "empty.edl", header + Record(100, ""));
}

struct Sink : vps::ProjectSink {
  HRESULT OpenMovie(const std::string&) override { return S_OK; }
  HRESULT AddEmpty(double) override { return S_OK; }
  HRESULT AddMovie(double, double, double, double, double, double, LONG) override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vantor::fuzz::WriteScratch(".tml", data, size);
  vps::TimeLineProject project;
  if (SUCCEEDED(project.Read(path, 0x33 | 4096))) {
    Sink sink;
    project.AppendTo(sink);
  }
  return 0;
}
