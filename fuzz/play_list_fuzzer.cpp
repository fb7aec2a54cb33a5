// ".ryn" play lists: each line read as the engine's list loader reads it,
// and every item that reads written back. Seeds are lists the engine's own
// line writer made, one item of each kind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "playout/engine/items/item_line.h"

namespace {

const char kBase[] = "/media/lists/";

void WriteSeeds(const std::string& folder) {
  std::string list;
  for (std::int32_t kind = ikPause; kind <= ikSummary; ++kind) {
    ChnItem item;
    item.Init(kind, kind == ikVideo || kind == ikDefault ? 2 : 0,
              aStrd(kind == ikShout || kind == ikWaitShout ? "hello" : "/media/lists/clips/a b.avi"));
    item.SetDuration(2500 + kind);
    if (item.TakesFade()) item.SetFade(400);
    list += FormatItemLine(item, aStrd(kBase)).Strd().Str() + "\r\n";
  }
  vantor::fuzz::WriteSeed(folder, "all.ryn", list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vantor::fuzz::StartTarget(WriteSeeds, false); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  while (from < content.size()) {
    std::size_t end = content.find('\n', from);
    if (end == std::string::npos) end = content.size();
    const aStrd line(content.data() + from, static_cast<std::int32_t>(end - from));
    from = end + 1;
    ChnItem item;
    if (ParseItemLine(item, line, aStrd(kBase))) FormatItemLine(item, aStrd(kBase));
  }
  return 0;
}
