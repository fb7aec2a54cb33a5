#include "codecs/DVCPRO50/engine/dv_frame_profile.h"

#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_fourcc.h"

namespace kvdv {

namespace {
constexpr std::size_t kBlock = DVFrame::kBlockBytes;
// The source pack (0x60) stands in the third VAUX block of the first DIF
// sequence (block 5), as its tenth pack.
constexpr std::size_t kSourcePack = 5 * kBlock + 3 + 9 * 5;
}  // namespace

bool ReadDvFrameProfile(const std::uint8_t* frame, std::size_t size, DvFrameProfile& profile, std::string& why) {
  if (!frame || size < kSourcePack + 5 || (frame[0] & 0xE0) != 0) {
    why = "it holds no DV frame";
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
