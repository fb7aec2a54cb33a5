// Targa files: colour-mapped, true-colour and grey, plain or run-length coded.
#include <algorithm>

#include "picture_decoders.h"
#include "picture_files.h"

namespace vnt::pictures {

namespace {

// One stored pixel of `bits` bits (15/16: 5-5-5 and an attribute bit) as BGRA.
void FromColour(const std::uint8_t* s, int bits, std::uint8_t* d) {
  switch (bits) {
    case 15:
    case 16: {
      const std::uint16_t v = Get16(s);
      // Scales 0..31 to the full 0..255, rounding down: 31 gives 255 and 16 gives 131.
      d[0] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
      d[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
      d[2] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
      // Bit 15 is taken as alpha for 15-bit pixels too; DecodeTarga makes those opaque at the end.
      d[3] = (v & 0x8000) ? 255 : 0;
      break;
    }
    case 24: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; break;
    default: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3]; break;
  }
}

}  // namespace

// Checks the header, loads the colour map, undoes run-length coding into `raw` if needed, then
// writes BGRA rows bottom line first. `why` starts as a general reason and is replaced where a
// more exact one is known.
HRESULT DecodeTarga(const std::vector<std::uint8_t>& b, DecodedPicture& out, std::string& why) {
  why = "it is not a readable Targa file";
  if (b.size() < 18) return E_FAIL;
  const int idLength = b[0], mapType = b[1], type = b[2], bits = b[16], descriptor = b[17];
  const int mapFirst = Get16(&b[3]), mapLength = Get16(&b[5]), mapBits = b[7];
  const std::int64_t w = Get16(&b[12]), h = Get16(&b[14]);
  const int kind = type & 7;  // 1 mapped, 2 true colour, 3 grey
  const bool rle = type & 8;
  // The mask leaves types 1, 2, 3 and their run-length forms 9, 10, 11; 0 and 8 fall to the kind
  // test.
  if ((type & ~0xB) != 0 || kind < 1 || kind > 3 || mapType > 1) return E_FAIL;
  const bool mapped = kind == 1;
  // The map's depth is checked even when the pixels do not use it, because its size is needed to
  // skip over it.
  if ((mapped && (mapType != 1 || (bits != 8 && bits != 16))) || (kind == 2 && bits != 15 && bits != 16 && bits != 24 &&
                                                                 bits != 32) ||
      (kind == 3 && bits != 8 && bits != 16) ||
      (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)) {
    why = "a " + std::to_string(bits) + "-bit Targa of type " + std::to_string(type) + " is not supported";
    return E_FAIL;
  }
  if (w < 1 || h < 1) return E_FAIL;
  if (!PictureSizeOk(w, h)) {
    why = std::to_string(w) + "x" + std::to_string(h) + " is too large";
    return E_FAIL;
  }
  std::uint64_t at = 18u + static_cast<unsigned>(idLength);
  std::vector<std::uint8_t> map;
  if (mapType == 1) {
    const std::uint64_t entry = (mapBits + 7) / 8, bytes = entry * static_cast<std::uint64_t>(mapLength);
    if (at + bytes > b.size()) return E_FAIL;
    // The table also covers the indexes below mapFirst, so pixel values index it directly: first
    // 16 and length 240 make 256 entries. Those lower entries stay all zero.
    map.assign(static_cast<std::size_t>(mapFirst + mapLength) * 4, 0);
    for (int i = 0; i < mapLength; ++i) FromColour(&b[at + i * entry], mapBits, &map[(mapFirst + i) * 4]);
    at += bytes;
  }
  // An id that runs past the end must stop here, or the unsigned `b.size() - at` below would wrap
  // to a huge number.
  if (at > b.size()) return E_FAIL;

  // The stored pixels, run-length coding undone (packets may run over lines).
  const std::size_t bpp = static_cast<std::size_t>((bits + 7) / 8);
  const std::size_t count = static_cast<std::size_t>(w * h);
  std::vector<std::uint8_t> raw;
  const std::uint8_t* pixels = nullptr;
  if (!rle) {
    if (count * bpp > b.size() - at) {
      why = "the Targa file is cut short";
      return E_FAIL;
    }
    pixels = b.data() + at;
  } else {
    // A packet of 1 + bpp bytes gives at most 128 pixels: a file too short
    // for the picture is refused before its memory is taken.
    if ((b.size() - at) / (1 + bpp) * 128 < count) {
      why = "its run-length data is cut off";
      return E_FAIL;
    }
    try {
      raw.resize(count * bpp);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::size_t done = 0, i = static_cast<std::size_t>(at);
    while (done < count) {
      if (i >= b.size()) {
        why = "its run-length data is cut off";
        return E_FAIL;
      }
      const std::uint8_t head = b[i++];
      // The low seven bits hold the count less one, so 0x83 repeats one pixel 4 times and 0x03
      // copies 4 stored pixels. The clip keeps a last packet that overruns the picture inside
      // `raw`.
      const std::size_t n = std::min<std::size_t>((head & 0x7F) + 1u, count - done);
      if (head & 0x80) {
        // Leaving the loop with pixels still missing leads to the cut-off error after it.
        if (bpp > b.size() - i) break;
        for (std::size_t k = 0; k < n; ++k) std::copy_n(&b[i], bpp, &raw[(done + k) * bpp]);
        i += bpp;
      } else {
        if (n * bpp > b.size() - i) break;
        std::copy_n(&b[i], n * bpp, &raw[done * bpp]);
        i += n * bpp;
      }
      done += n;
    }
    if (done < count) {
      why = "its run-length data is cut off";
      return E_FAIL;
    }
    pixels = raw.data();
  }

  if (!AllocatePicture(w, h, out)) return E_OUTOFMEMORY;
  const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
  const int alphaBits = descriptor & 15;
  bool anyAlpha = false;
  for (std::int64_t r = 0; r < h; ++r) {
    // A top-down file is read from its last line, so both orders come out bottom line first: with
    // h = 4, output row 0 takes stored row 3.
    const std::uint8_t* src = pixels + static_cast<std::size_t>((topDown ? h - 1 - r : r) * w) * bpp;
    std::uint8_t* dst = out.pixels.data() + r * w * 4;
    for (std::int64_t x = 0; x < w; ++x, dst += 4) {
      const std::uint8_t* s = src + static_cast<std::size_t>(rightToLeft ? w - 1 - x : x) * bpp;
      if (mapped) {
        const std::size_t index = bits == 8 ? s[0] : Get16(s);
        // An index past the table gives opaque black instead of a read outside it.
        if (index * 4 + 4 <= map.size()) std::copy_n(&map[index * 4], 4, dst);
        else dst[0] = dst[1] = dst[2] = 0, dst[3] = 255;
      } else if (kind == 3) {
        dst[0] = dst[1] = dst[2] = s[0];
        dst[3] = bits == 16 ? s[1] : 255;
      } else {
        FromColour(s, bits, dst);
      }
      anyAlpha |= dst[3] != 0;
    }
  }
  // Pixels with room for alpha whose alpha is all 0, or that the descriptor
  // says carry none, are opaque.
  const bool hasAlpha = (bits == 32 || bits == 16 || (mapped && (mapBits == 32 || mapBits == 16))) && anyAlpha &&
                        (alphaBits > 0 || bits == 32 || (mapped && mapBits == 32) || (kind == 3 && bits == 16));
  // A 32-bit picture keeps its alpha once one pixel is nonzero, even if the descriptor counts no
  // alpha bits. A 16-bit true-colour one also needs that count above 0.
  if (!hasAlpha)
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return S_OK;
}

}  // namespace vnt::pictures
