/*
 * Maps a macroblock's place in the DV stream to its pixel position in the picture. Constexpr
 * builders lay out the 27 macroblocks of a superblock as a path that runs down one column and up
 * the next. MacroblockPositions then adds the superblock's own origin, found from the sequence and
 * j.
 */
#include "codecs/DVCPRO50/engine/macroblock_positions.h"

#include <array>

namespace kvdv {
namespace {

using Table = std::array<SuperblockOffset, 27>;

constexpr SuperblockOffset At(int dx, int dy) {
  return {static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)};
}

constexpr Table Make411Even(bool rightColumn) {
  Table t{};
  for (int k = 0; k < 27; ++k) {
    if (k < 24) {
      const int m = k / 6, i = k % 6;
      // Odd columns run upwards: k = 7 gives m = 1, i = 1 and so (32, 32).
      t[k] = At(32 * m, 8 * (m % 2 == 0 ? i : 5 - i));
    } else {
      // The last three fill half a column, whose lower half belongs to the odd superblock to the
      // right. At the picture's right edge they step 16 lines instead and span the full 48.
      t[k] = rightColumn ? At(128, 16 * (k - 24)) : At(128, 8 * (k - 24));
    }
  }
  return t;
}

constexpr Table Make411Odd() {
  Table t{};
  for (int k = 0; k < 27; ++k) {
    if (k < 3) {
      t[k] = At(0, 24 + 8 * k);
    } else {
      const int m = (k - 3) / 6 + 1, i = (k - 3) % 6;
      t[k] = At(32 * m, 8 * (m % 2 == 1 ? 5 - i : i));
    }
  }
  return t;
}

constexpr Table MakeSquare(int height) {
  Table t{};
  for (int k = 0; k < 27; ++k) {
    const int m = k / 3, i = k % 3;
    t[k] = At(16 * m, height * (m % 2 == 0 ? i : 2 - i));
  }
  return t;
}

constexpr Table k411Even = Make411Even(false);
constexpr Table k411Right = Make411Even(true);
constexpr Table k411Odd = Make411Odd();
constexpr Table k420 = MakeSquare(16);
constexpr Table k422 = MakeSquare(8);

constexpr int kColumn[5] = {2, 1, 3, 0, 4};
constexpr int kRowShift[5] = {2, 6, 8, 0, 4};
constexpr int kOrigin411[5] = {0, 128, 288, 416, 576};

}  // namespace

#define KVDV_TABLE(name, src) \
  const SuperblockOffset name[27] = {src[0],  src[1],  src[2],  src[3],  src[4],  src[5],  src[6],  src[7],  src[8], \
                                     src[9],  src[10], src[11], src[12], src[13], src[14], src[15], src[16], src[17], \
                                     src[18], src[19], src[20], src[21], src[22], src[23], src[24], src[25], src[26]}
KVDV_TABLE(kOffsets411Even, k411Even);
KVDV_TABLE(kOffsets411Odd, k411Odd);
KVDV_TABLE(kOffsets411Right, k411Right);
KVDV_TABLE(kOffsets420, k420);
KVDV_TABLE(kOffsets422, k422);
#undef KVDV_TABLE

// Expects j in 0-4, segment in 0-26 and sequences above 0, none of which is checked.
MacroblockPlace MacroblockPositions(Sampling sampling, int sequences, int sequence, int segment, int j) {
  const int n = sequences;
  const int s = sequence % n;
  const int c = kColumn[j];
  // Wraps round the picture: with 10 sequences, sequence 9 and j = 0 give row (9 + 2) % 10 = 1.
  const int r = (s + kRowShift[j]) % n;
  MacroblockPlace p{};
  if (sampling == Sampling::k422) {
    const int channel = sequence / n;
    p.x = 144 * c + k422[segment].dx;
    // The two channels take alternate 24-line bands: of 10 sequences each, sequence 13 with j = 0
    // is channel 1, row 5, so y starts at 24 x 11 = 264.
    p.y = 24 * (2 * r + channel) + k422[segment].dy;
    return p;
  }
  if (sampling == Sampling::k420) {
    p.x = 144 * c + k420[segment].dx;
    p.y = 48 * r + k420[segment].dy;
    return p;
  }
  const Table& t = (c == 4) ? k411Right : (c % 2 == 0 ? k411Even : k411Odd);
  p.x = kOrigin411[c] + t[segment].dx;
  p.y = 48 * r + t[segment].dy;
  p.edge = c == 4 && segment >= 24;
  return p;
}

}  // namespace kvdv
