// Registry hive files as the emulated registry reads them. A hive that
// parses must write back to a text that parses to the same text again.
// Seeds are hives written by the registry's own writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win/registry/hive.h"

namespace reg = vantor::registry;

namespace {

void WriteSeeds(const std::string& folder) {
  reg::Key root;
  vantor::fuzz::WriteSeed(folder, "empty", reg::SerializeHive(root));
  auto& sw = root.children["SOFTWARE"];
  sw = std::make_unique<reg::Key>();
  sw->name = "Software";
  auto& app = sw->children["VELMORA"];
  app = std::make_unique<reg::Key>();
  app->name = "Velmora";
  app->values.push_back({"Name", 1 /* REG_SZ */, std::string("hello\0", 6)});
  app->values.push_back({"", 4 /* REG_DWORD */, std::string("\x01\x00\x00\x00", 4)});
  app->values.push_back({"Big", 11 /* REG_QWORD */, std::string(8, '\x7f')});
  app->values.push_back({"Raw \"%\x01", 3 /* REG_BINARY */, std::string("\x00\xff\x22%", 4)});
  app->values.push_back({"Odd", 77, "text"});
  vantor::fuzz::WriteSeed(folder, "values", reg::SerializeHive(root));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds, false); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reg::Key root;
  std::string problem;
  if (!reg::ParseHive(std::string(reinterpret_cast<const char*>(data), size), root, problem)) return 0;
  const std::string once = reg::SerializeHive(root);
  reg::Key again;
  if (!reg::ParseHive(once, again, problem) || reg::SerializeHive(again) != once) {
    std::fprintf(stderr, "hive fuzzer: a written hive does not read back: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
