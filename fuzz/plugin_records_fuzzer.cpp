// The editor's records as the effect plug-in reads them: the plug-in file
// loaded as the editor loads it, its entry xEffect called with an effect
// handle whose record, settings and pixel records the input describes (handles
// missing or emptied, blocks of any size, any bounds). The host's blocks are
// exactly the size their size word says, and a pixel record's pixels are the
// picture its bounds make (none when that picture is larger than a frame):
// what an editor holds, however odd the records. The settings dialog
// (selector 1) waits for a person and is not called.
// Seeds are records as the emulated editor builds them for a render.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/plugin/host_interface.h"
#include "fuzz/fuzz_support.h"

namespace {

EffectEntry g_entry = nullptr;

using vantor::fuzz::Reader;

// The host's blocks of one call: a handle points at its {data, size} pair.
struct Host {
  std::vector<std::unique_ptr<HostBlock>> masters;
  std::vector<std::unique_ptr<char[]>> blocks;

  // kind 0: no handle; 1: a handle whose block was emptied; else a block of `size` bytes.
  Handle New(std::uint8_t kind, std::size_t size) {
    if (kind == 0) return nullptr;
    auto master = std::make_unique<HostBlock>();
    if (kind != 1) {
      blocks.push_back(std::make_unique<char[]>(size ? size : 1));
      master->data = blocks.back().get();
      master->size = size;
    }
    masters.push_back(std::move(master));
    return reinterpret_cast<Handle>(masters.back().get());
  }
  char* Pixels(std::int64_t width, std::int64_t height, std::uint8_t fill) {
    if (width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20) || width * height > (1 << 20)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width * height * 4);
    blocks.push_back(std::make_unique<char[]>(bytes));
    std::memset(blocks.back().get(), fill, bytes);
    return blocks.back().get();
  }
};

// A pixel handle: kind, record size, bounds, the pixels' fill byte.
Handle PixelHandle(Host& host, Reader& r) {
  const std::uint8_t kind = r.U8();
  const std::size_t size = r.U8() % (kPixelRecordSize + 9);
  LONG bounds[4];
  for (LONG& b : bounds) b = r.I32();
  const std::uint8_t fill = r.U8();
  Handle h = host.New(kind, size);
  if (!h || !*h) return h;
  char* record = *h;
  std::memcpy(record, bounds, std::min(size, sizeof bounds));
  if (size >= kPixelRecordSize) {
    const std::int64_t width = std::int64_t{bounds[2]} - bounds[0], height = std::int64_t{bounds[3]} - bounds[1];
    const LONG rowBytes = width > 0 && width < (1 << 29) ? static_cast<LONG>(width * 4) : 0, depth = 32;
    std::memcpy(record + kPixelRowBytesOffset, &rowBytes, sizeof rowBytes);
    std::memcpy(record + kPixelDepthOffset, &depth, sizeof depth);
    char* pixels = host.Pixels(width, height, fill);
    std::memcpy(record + kPixelDataOffset, &pixels, sizeof pixels);
  }
  return h;
}

// The fuzzer's encoding of a call, for the seeds.
std::string Call(std::uint8_t selector, std::uint8_t effectSize, std::uint8_t settingsSize, SHORT mode,
                 const LONG (&bounds)[3][4]) {
  std::string s{static_cast<char>(selector), 2, static_cast<char>(effectSize),
                static_cast<char>(settingsSize ? 2 : 0), static_cast<char>(settingsSize)};
  if (settingsSize) s.append(reinterpret_cast<const char*>(&mode), 2);
  for (const auto& b : bounds) {
    s += static_cast<char>(2);
    s += static_cast<char>(kPixelRecordSize);
    s.append(reinterpret_cast<const char*>(b), sizeof b);
    s += static_cast<char>(0x5A);
  }
  return s;
}

void WriteSeeds(const std::string& folder) {
  // As the editor renders: A, B and the destination of one size at (left, top).
  const LONG at[3][4] = {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}};
  const LONG moved[3][4] = {{100, 50, 164, 98}, {100, 50, 164, 98}, {100, 50, 164, 98}};
  for (SHORT mode = 0; mode <= 5; ++mode)
    vantor::fuzz::WriteSeed(folder, "render-mode" + std::to_string(mode),
                            Call(0, sizeof(EffectRecord), 2, mode, mode % 2 ? moved : at));
  // Before the first OK the settings handle is missing.
  vantor::fuzz::WriteSeed(folder, "render-no-settings", Call(0, sizeof(EffectRecord), 0, 0, at));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::StartTarget(WriteSeeds);
  void* plugin = dlopen(VANTOR_FX_PLUGIN, RTLD_NOW);
  g_entry = plugin ? reinterpret_cast<EffectEntry>(dlsym(plugin, "xEffect")) : nullptr;
  if (!g_entry) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  Host host;
  const std::uint8_t selectorByte = r.U8();
  const short selector = selectorByte & 1 ? static_cast<short>(2 + (selectorByte >> 1)) : kSelectorRender;
  const std::uint8_t effectKind = r.U8();
  const std::size_t effectSize = r.U8() % (sizeof(EffectRecord) + 9);
  Handle effect = host.New(effectKind, effectSize);
  const std::uint8_t settingsKind = r.U8();
  const std::size_t settingsSize = r.U8() % 9;
  Handle settings = host.New(settingsKind, settingsSize);
  if (settings && *settings)
    for (std::size_t i = 0; i < settingsSize && i < 2; ++i) (*settings)[i] = static_cast<char>(r.U8());
  Handle a = PixelHandle(host, r), b = PixelHandle(host, r), destination = PixelHandle(host, r);
  if (effect && *effect) {
    const EffectRecord record{settings, a, b, destination};
    std::memcpy(*effect, &record, std::min(effectSize, sizeof record));
  }
  g_entry(selector, effect);
  return 0;
}
