// libjpeg-turbo's DCT for a peer, chosen by measured precision: the peer may
// use its fast integer DCT only where ours is no more precise than that, else
// it uses its accurate one, so that ours is never timed against a peer that
// buys its speed with precision ours keeps.
#pragma once

extern "C" {
#include <jpeglib.h>
}

namespace vantor::bench {

// From the error in dB of ours, the peer's accurate DCT and its fast one, in
// that order (a hundredth of a dB is noise).
inline J_DCT_METHOD ChooseDct(const double db[3]) { return db[0] <= db[2] + 0.01 ? JDCT_IFAST : JDCT_ISLOW; }

inline const char* DctName(J_DCT_METHOD m) { return m == JDCT_IFAST ? "fast integer" : "accurate integer"; }

}  // namespace vantor::bench
