// Title scripts (".spt"): parsing, then the window and strip planned from
// the script for the board's picture sizes. Seeds are scripts of the keys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VntPlayServer/titles/spt_script.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const std::string seeds = vantor::fuzz::SeedFolder(); !seeds.empty()) {
    vantor::fuzz::WriteSeed(seeds, "crawl.spt",
                            "targa strip.tga\r\nbackground back.tga\r\ntype crawl\r\nspeed 2.5\r\nloop 3\r\n"
                            "del 10\r\npos 100 400\r\noff 0 20\r\nedge1 10\r\nedge2 20\r\nsub 2\r\nvfilt\r\nhfilt\r\n");
    vantor::fuzz::WriteSeed(seeds, "roll.spt", "; a roll\ntype roll\nspeed -3\ntarga ..\\pics\\roll.tga\npos 0 0\n");
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vnt::titles::SptScript s = vnt::titles::ParseSptScript(text, "/media/titles/script.spt");
  // Picture sizes as loaded: two pages, the second larger than the output.
  const std::vector<int> widths{400, 2000}, heights{60, 900};
  for (auto [w, h] : {std::pair{720, 576}, std::pair{720, 486}}) {
    const auto g = vnt::titles::ComputeTitleGeometry(s, w, h, widths, heights);
    const auto plan = vnt::titles::PlanStrip(s, g);
    vnt::titles::StripFits(plan, s.crawl ? widths : heights);
  }
  return 0;
}
