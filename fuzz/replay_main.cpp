// An entry for the fuzz targets without libFuzzer: the checked (gcc, AddressSanitizer and UBSan)
// build links each target with it, and its tests replay the target's seeds and then a fixed set of
// mutations of them, the same on every machine, so that a target that no longer builds, or that a
// seed or a near miss of one breaks, is caught without a clang build of its own.
//   fuzz_X [--mutations N] [--seed S] [--dict FILE] [--max-len BYTES] INPUT...
// An INPUT is a file or a folder of files (taken in name order). Exit 0 when every input ran
// through; a fault aborts the process through the sanitizer, naming the input on the line before.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

bool ReadFile(const std::filesystem::path& path, Bytes* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dictionary's entries: lines `name="value"` or `"value"`, with \\, \" and \xNN escapes.
bool ReadDictionary(const std::string& path, std::vector<Bytes>* entries) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    const auto start = line.find_first_not_of(" \t");
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (start == std::string::npos || line[start] == '#' || first == std::string::npos || last <= first) continue;
    Bytes entry;
    for (std::size_t i = first + 1; i < last; ++i) {
      if (line[i] == '\\' && i + 1 < last) {
        const char c = line[++i];
        if (c == 'x' && i + 2 < last && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
          entry.push_back(static_cast<std::uint8_t>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2])));
          i += 2;
        } else {
          entry.push_back(static_cast<std::uint8_t>(c));
        }
      } else {
        entry.push_back(static_cast<std::uint8_t>(line[i]));
      }
    }
    if (!entry.empty()) entries->push_back(std::move(entry));
  }
  return true;
}

// One to four edits of an input: bits flipped, bytes set to edge values or random ones, bytes
// inserted, erased or repeated, the input cut short, a dictionary entry written in or over, or a
// piece of another input spliced in.
class Mutator {
 public:
  Mutator(std::uint32_t seed, std::vector<Bytes> dictionary, std::size_t maxLen)
      : random_(seed), dictionary_(std::move(dictionary)), maxLen_(maxLen) {}

  Bytes Mutate(const std::vector<Bytes>& inputs) {
    Bytes data = inputs.empty() ? Bytes{} : inputs[Below(inputs.size())];
    const int edits = 1 + static_cast<int>(Below(4));
    for (int e = 0; e < edits; ++e) Edit(&data, inputs);
    if (data.size() > maxLen_) data.resize(maxLen_);
    return data;
  }

 private:
  std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(random_() % n) : 0; }

  void Edit(Bytes* data, const std::vector<Bytes>& inputs) {
    static const std::uint8_t kEdges[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe, 0x10, 0x40};
    const std::size_t size = data->size();
    switch (Below(9)) {
      case 0:
        if (size) (*data)[Below(size)] ^= static_cast<std::uint8_t>(1u << Below(8));
        break;
      case 1:
        if (size) (*data)[Below(size)] = kEdges[Below(sizeof kEdges)];
        break;
      case 2:
        if (size) (*data)[Below(size)] = static_cast<std::uint8_t>(random_());
        break;
      case 3: {  // a 32-bit edge value, as lengths and counts are stored
        if (size < 4) break;
        static const std::uint32_t kWords[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu, 0x10000u};
        const std::uint32_t w = kWords[Below(std::size(kWords))];
        std::memcpy(data->data() + Below(size - 3), &w, 4);
        break;
      }
      case 4: {
        const std::size_t n = 1 + Below(8);
        Bytes fill(n);
        for (auto& b : fill) b = static_cast<std::uint8_t>(random_());
        data->insert(data->begin() + static_cast<std::ptrdiff_t>(Below(size + 1)), fill.begin(), fill.end());
        break;
      }
      case 5:
        if (size) {
          const std::size_t at = Below(size);
          const std::size_t n = 1 + Below(std::min<std::size_t>(size - at, 16));
          data->erase(data->begin() + static_cast<std::ptrdiff_t>(at), data->begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 6:
        if (size) data->resize(Below(size));
        break;
      case 7:
        if (!dictionary_.empty()) {
          const Bytes& entry = dictionary_[Below(dictionary_.size())];
          const std::size_t at = Below(size + 1);
          if (random_() & 1 && at + entry.size() <= size)
            std::copy(entry.begin(), entry.end(), data->begin() + static_cast<std::ptrdiff_t>(at));
          else
            data->insert(data->begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
          break;
        }
        [[fallthrough]];
      default:
        if (!inputs.empty()) {
          const Bytes& other = inputs[Below(inputs.size())];
          if (other.empty()) break;
          const std::size_t from = Below(other.size());
          const std::size_t n = 1 + Below(other.size() - from);
          data->insert(data->begin() + static_cast<std::ptrdiff_t>(Below(size + 1)), other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.begin() + static_cast<std::ptrdiff_t>(from + n));
        }
        break;
    }
  }

  std::mt19937 random_;
  std::vector<Bytes> dictionary_;
  std::size_t maxLen_;
};

void Run(const Bytes& data, const std::string& name) {
  std::fprintf(stderr, "replay: %s (%zu bytes)\n", name.c_str(), data.size());
  std::fflush(stderr);
  // As libFuzzer gives it: a heap copy of exactly its size, never a null pointer (an empty input too).
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[data.size()]);
  std::copy(data.begin(), data.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), data.size());
}

int Usage() {
  std::fprintf(stderr, "usage: fuzz_X [--mutations N] [--seed S] [--dict FILE] [--max-len BYTES] INPUT...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = 0;
  std::uint32_t seed = 1;
  std::size_t maxLen = 400000;
  std::vector<Bytes> dictionary;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--mutations" && hasValue) {
      mutations = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && hasValue) {
      seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--max-len" && hasValue) {
      maxLen = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--dict" && hasValue) {
      if (!ReadDictionary(argv[++i], &dictionary)) {
        std::fprintf(stderr, "replay: cannot read the dictionary %s\n", argv[i]);
        return 2;
      }
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> inFolder;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inFolder.push_back(entry.path());
      std::sort(inFolder.begin(), inFolder.end());
      files.insert(files.end(), inFolder.begin(), inFolder.end());
    } else if (std::filesystem::is_regular_file(arg)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "replay: no input %s\n", arg.c_str());
      return 2;
    }
  }
  std::vector<Bytes> inputs;
  for (const auto& path : files) {
    Bytes data;
    if (!ReadFile(path, &data)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 2;
    }
    if (data.size() > maxLen) data.resize(maxLen);
    Run(data, path.string());
    inputs.push_back(std::move(data));
  }
  // As libFuzzer does, the empty input first.
  Run({}, "empty input");
  Mutator mutator(seed, std::move(dictionary), maxLen);
  for (long m = 0; m < mutations; ++m) Run(mutator.Mutate(inputs), "mutation " + std::to_string(m + 1));
  std::printf("replay: %zu inputs and %ld mutations ran through\n", inputs.size(), mutations);
  return 0;
}
