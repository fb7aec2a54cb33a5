// INI files read through the private-profile calls: every section, every
// key of each and every value, into buffers of a few sizes (the calls cut
// to the buffer). Seeds are files the profile writer made.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win/registry/profile.h"

namespace {

// Double-NUL lists, as the calls return them.
std::vector<std::string> Names(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> out;
  for (DWORD at = 0; at < length && buffer[at];) {
    out.emplace_back(&buffer[at]);
    at += static_cast<DWORD>(out.back().size()) + 1;
  }
  return out;
}

void WriteSeeds(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/written.ini";
  WritePrivateProfileStringA("drivers", "VIDC.KVIF", "kvif.dll", path.c_str());
  WritePrivateProfileStringA("drivers", "msacm.imaadpcm", "imaadp32.acm", path.c_str());
  WritePrivateProfileStringA("Vantor Board", "Port", "0x300", path.c_str());
  WritePrivateProfileStringA("Vantor Board", "Name", " spaced = value ", path.c_str());
  WritePrivateProfileStringA("empty", "key", "", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = vantor::fuzz::WriteScratch(".ini", data, size);
  const char* file = path.c_str();
  std::vector<char> buffer(4096);
  const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer.data(), 4096, file);
  for (const std::string& section : Names(buffer, n)) {
    std::vector<char> keys(4096);
    const DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), 4096, file);
    for (const std::string& key : Names(keys, k)) {
      for (DWORD room : {1u, 2u, 7u, 300u}) {
        std::vector<char> value(room);
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", value.data(), room, file);
      }
      GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, file);
    }
  }
  return 0;
}
