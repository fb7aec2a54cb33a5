// A target with a fault only a mutation reaches: it copies its input into a buffer of the one
// seed's size, so an input grown past the seed overflows it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("VANTOR_FUZZ_SEEDS")) {
    const std::string path = std::string(seeds) + "/seed";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fputs("seed", f);
      std::fclose(f);
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* copy = static_cast<char*>(std::malloc(4));
  std::memcpy(copy, data, size);
  volatile char first = copy[0];
  (void)first;
  std::free(copy);
  return 0;
}
