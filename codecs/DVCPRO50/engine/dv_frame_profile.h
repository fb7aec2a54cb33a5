// What a DV frame is, read from its own headers: the system (525 or 625
// lines, the header block's DSF bit), and the kind (the VAUX source pack's
// STYPE: 25 or 50 Mbit/s; at 25 Mbit/s on 625 lines the header's APT tells
// IEC DV, 4:2:0, from DVCPRO, 4:1:1). Files' compression codes ("dvsd" for
// all of them, as many writers tag it) do not tell this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vfw/bitmap.h"

namespace kvdv {

struct DvFrameProfile {
  int lines = 0;      // 480 or 576
  DWORD kind = 0;     // KVDV (DV, 4:1:1 on 525 lines, 4:2:0 on 625), KV25 (DVCPRO 625), KV50 (DVCPRO50)
  std::size_t frameBytes = 0;
  const char* name = "";  // "DV25", "DVCPRO" or "DVCPRO50"
  // Set with a false answer when the frame is damaged (blank, or its DIF
  // blocks out of their places), not of a kind or size the decoder refuses.
  bool damaged = false;
};

// False, with why in words, when the bytes are no DV frame the decoder reads
// (too short for their system, another kind, no DIF header, damaged).
bool ReadDvFrameProfile(const std::uint8_t* frame, std::size_t size, DvFrameProfile& profile, std::string& why);

}  // namespace kvdv
