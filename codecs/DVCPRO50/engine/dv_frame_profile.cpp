#include "codecs/DVCPRO50/engine/dv_frame_profile.h"

#include <algorithm>
#include <iterator>

#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_fourcc.h"

namespace kvdv {

namespace {
constexpr std::size_t kBlock = DVFrame::kBlockBytes;
// The source pack (0x60) stands in the third VAUX block of the first DIF
// sequence (block 5), as its tenth pack.
constexpr std::size_t kSourcePack = 5 * kBlock + 3 + 9 * 5;

// The section type (the top 3 bits of a block's first ID byte) of the first
// DIF sequence's first blocks: header, two subcode, three VAUX, audio, video.
constexpr int kSectionTypes[] = {0, 1, 1, 2, 2, 2, 3, 4};

// The checked blocks also hold the source pack.
static_assert(std::size(kSectionTypes) * kBlock >= kSourcePack + 5);

bool SectionsInPlace(const std::uint8_t* frame) {
  for (std::size_t b = 0; b < std::size(kSectionTypes); ++b)
    if (frame[b * kBlock] >> 5 != kSectionTypes[b]) return false;
  return true;
}
}  // namespace

bool ReadDvFrameProfile(const std::uint8_t* frame, std::size_t size, DvFrameProfile& profile, std::string& why) {
  if (!frame || size < std::size(kSectionTypes) * kBlock || (frame[0] & 0xE0) != 0) {
    why = "it holds no DV frame";
    return false;
  }
  // Read as it stands, a blank or shifted frame would pass for some other
  // system's (a zero DSF bit is 525 lines) and be refused for its size.
  if (!SectionsInPlace(frame)) {
    profile.damaged = true;
    const bool blank = std::all_of(frame, frame + size, [](std::uint8_t b) { return b == 0; });
    why = blank ? "the DV frame is blank (all its bytes are zero)"
                : "the DV frame is damaged (its DIF blocks are not in their places)";
    return false;
  }
  const bool pal = frame[3] & 0x80;
  const int apt = frame[4] & 7;
  const std::uint8_t* pack = frame + kSourcePack;
  const int stype = pack[0] == 0x60 ? (pack[3] & 0x1F) : 0;
  profile.lines = pal ? 576 : 480;
  if (stype == 0) {
    profile.kind = pal && apt != 0 ? kFourCC_KV25 : kFourCC_KVDV;
    profile.name = pal && apt != 0 ? "DVCPRO" : "DV25";
  } else if (stype == 4) {
    profile.kind = kFourCC_KV50;
    profile.name = "DVCPRO50";
  } else {
    why = "its DV frames are of a kind the board does not play (STYPE " + std::to_string(stype) + ")";
    return false;
  }
  profile.frameBytes = DVFrame::Bytes(profile.lines, profile.kind == kFourCC_KV50);
  if (size < profile.frameBytes) {
    why = std::string("its ") + profile.name + " frames are cut short (" + std::to_string(size) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace kvdv
