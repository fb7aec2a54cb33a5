// Windows bitmap files as users' programs write them.
#include <algorithm>
#include <atomic>
#include <bit>

#include "picture_decoders.h"
#include "picture_files.h"

namespace vnt::pictures {

namespace {

// Decodes a BMP held in memory into 32-bit pixels stored as blue, green, red, alpha, with the
// bottom row first, and keeps the size limit for decoded pictures. Decoding reads the header,
// rejects unsupported combinations, then collects masks or palette and finally converts the rows.
// Sizes are checked against the limit and the file's length before the pixel memory is taken.
// Run-length data goes through a buffer of palette indices first, while other formats are
// converted straight from the file. The limit is shared by the whole process and may be changed
// from any thread.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// One colour channel held by a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  // Takes the position from the lowest set bit and the width from the run of ones above it. Mask
  // 0x03E0 gives shift 5 and five bits, so max is 31. The width is capped at 31 because shifting
  // by 32 is undefined for a mask of all ones.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    const int bits = std::min(std::countr_one(m >> shift), 31);
    max = (1u << bits) - 1;
  }
  // Returns `none` for a channel without a mask, which also avoids dividing by a max of 0.
  std::uint8_t Get(std::uint32_t v, std::uint8_t none) const {
    if (!mask) return none;
    const std::uint32_t x = (v & mask) >> shift;
    // Scales to 0..255 with rounding: 16 of 31 gives (16 * 255 + 15) / 31 = 132. The product needs
    // 64 bits for wide masks, and the min holds values of a mask with gaps within max.
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(std::min(x, max)) * 255 + max / 2) / max);
  }
};

bool Fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

// Run-length coded indices (8 or 4 bits) into `indices`, rows bottom-up.
bool DecodeRle(const std::uint8_t* p, std::size_t n, int bits, std::int64_t w, std::int64_t h,
               std::vector<std::uint8_t>& indices, std::string& why) {
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  // Pixels outside the picture are dropped, but x still moves on. A run that is too long therefore
  // does not spill into the next row.
  auto put = [&](std::uint8_t v) {
    if (x < w && y < h) indices[static_cast<std::size_t>(y * w + x)] = v;
    ++x;
  };
  while (i + 1 < n) {
    const std::uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // With 4 bits the two halves of the byte alternate, high half first: count 3 with value 0x5A
      // gives 5, 10, 5.
      for (int k = 0; k < count; ++k) put(bits == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 15));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move right and up
      if (i + 1 >= n) break;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // `value` pixels as they are, padded to a word
      // Two 4-bit pixels share a byte, rounded up: 5 pixels take 3 bytes.
      const std::size_t bytes = bits == 8 ? value : (value + 1u) / 2;
      if (bytes > n - i) break;
      for (int k = 0; k < value; ++k)
        put(bits == 8 ? p[i + k] : (k % 2 == 0 ? p[i + k / 2] >> 4 : p[i + k / 2] & 15));
      // Skips to an even length, so 3 bytes advance by 4. If the padding byte is absent at the
      // very end, i passes n and the loop simply ends.
      i += (bytes + 1) & ~std::size_t{1};
    }
    // All rows are done, so whatever follows is ignored, even without an end mark.
    if (y >= h) return true;
  }
  // Writers that leave out the end-of-picture mark are common; a run cut off
  // inside the data is not.
  if (i < n) return Fail(why, "its run-length data is cut off");
  return true;
}

}  // namespace

// `why` is filled in before the first check, so it means something only when the call fails. `out`
// counts only with S_OK: a run-length error comes after its memory has been allocated.
HRESULT DecodeBmp(const std::vector<std::uint8_t>& b, DecodedPicture& out, std::string& why) {
  why = "it is not a readable BMP file";
  // 26 bytes are the 14-byte file header and the smallest info header of 12, so the reads below
  // stay inside the buffer for that form.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return E_FAIL;
  const std::uint64_t offset = Get32(&b[10]);
  const std::uint32_t infoSize = Get32(&b[14]);
  const bool core = infoSize == 12;
  // Compared by subtraction so that a huge header size cannot overflow the sum. At least 40 bytes
  // also cover the fields read up to offset 49.
  if (!core && (infoSize < 40 || infoSize > b.size() - 14)) return E_FAIL;
  std::int64_t w, h;
  int bits;
  std::uint32_t compression = kRgb, used = 0;
  if (core) {
    w = Get16(&b[18]);
    h = static_cast<std::int16_t>(Get16(&b[20]));
    bits = Get16(&b[24]);
  } else {
    w = static_cast<std::int32_t>(Get32(&b[18]));
    h = static_cast<std::int32_t>(Get32(&b[22]));
    bits = Get16(&b[28]);
    compression = Get32(&b[30]);
    used = Get32(&b[46]);
  }
  const bool topDown = h < 0;
  // The height is held in 64 bits, so even the lowest 32-bit value can be negated.
  if (topDown) h = -h;
  if (w < 1 || h < 1) return E_FAIL;
  if (!PictureSizeOk(w, h)) {
    why = std::to_string(w) + "x" + std::to_string(h) + " is too large";
    return E_FAIL;
  }
  if (compression != kRgb && compression != kRle8 && compression != kRle4 && compression != kBitFields &&
      compression != kAlphaBitFields) {
    why = "BMP compression " + std::to_string(compression) + " is not supported";
    return E_FAIL;
  }
  const bool rle = compression == kRle8 || compression == kRle4;
  // Each compression goes with its own bit depths, and run-length pictures cannot be stored
  // top-down.
  if ((compression == kRle8 && bits != 8) || (compression == kRle4 && bits != 4) ||
      ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32) ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || (rle && topDown)) {
    why = "a " + std::to_string(bits) + "-bit BMP of compression " + std::to_string(compression) +
          " is not supported";
    return E_FAIL;
  }

  // Masks: in the v2-v5 headers, or after a 40-byte header.
  std::uint64_t after = 14 + static_cast<std::uint64_t>(infoSize);
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == kBitFields || compression == kAlphaBitFields) {
    const int count = compression == kAlphaBitFields ? 4 : 3;
    // Headers of 52 bytes or more contain the three colour masks at offset 54, and from 56 bytes
    // on the alpha mask at 66 as well.
    if (infoSize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = Get32(&b[54 + 4 * i]);
      if (infoSize >= 56) masks[3] = Get32(&b[66]);
    } else {
      if (after + 4u * count > b.size()) return E_FAIL;
      for (int i = 0; i < count; ++i) masks[i] = Get32(&b[after + 4 * i]);
      after += 4u * count;
    }
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels are 5-5-5. The alpha mask stays 0, so the pixels come out opaque.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    // v4/v5 headers name the alpha byte even for uncompressed pixels.
    masks[3] = infoSize >= 56 ? Get32(&b[66]) : 0xFF000000u;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

  // The palette of 1, 4 and 8-bit pictures; indices past it are black.
  std::uint8_t palette[256][4] = {};
  for (auto& e : palette) e[3] = 255;
  if (bits <= 8) {
    const std::uint32_t entry = core ? 3 : 4;
    // A count of 0 or one too large means the full palette: with 8 bits, 16 stays 16, while 0 and
    // 300 both give 256.
    std::uint64_t colours = used && used < (1u << bits) ? used : (1u << bits);
    if (after > b.size()) return E_FAIL;
    // A palette cut short by the end of the file is used as far as it goes. The check above keeps
    // the subtraction from wrapping.
    colours = std::min<std::uint64_t>(colours, (b.size() - after) / entry);
    for (std::uint64_t i = 0; i < colours; ++i) {
      const std::uint8_t* e = &b[after + i * entry];
      palette[i][0] = e[0], palette[i][1] = e[1], palette[i][2] = e[2], palette[i][3] = 255;
    }
  }

  if (offset >= b.size()) return E_FAIL;
  const std::uint8_t* data = b.data() + offset;
  const std::size_t available = b.size() - offset;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes of data in a row of 16. Two such
  // rows need 16 + 15 = 31 bytes.
  const std::uint64_t row = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  // The last row needs only its pixels, not its padding. Checked before the
  // picture's memory is taken: a few bytes must not cost gigabytes.
  const std::uint64_t lastRow = (static_cast<std::uint64_t>(w) * bits + 7) / 8;
  if (!rle && row * static_cast<std::uint64_t>(h - 1) + lastRow > available) {
    why = "the BMP file is cut short";
    return E_FAIL;
  }
  if (!AllocatePicture(w, h, out)) return E_OUTOFMEMORY;

  if (rle) {
    // Starts at 0, so pixels skipped by a move or an early end of line take palette entry 0.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(w * h), 0);
    if (!DecodeRle(data, available, bits, w, h, indices, why)) return E_FAIL;
    for (std::size_t i = 0; i < indices.size(); ++i) std::copy_n(palette[indices[i]], 4, &out.pixels[i * 4]);
    return S_OK;
  }

  bool anyAlpha = false;
  for (std::int64_t r = 0; r < h; ++r) {
    // Output rows run from the bottom up, so a top-down file is read from its last row backwards.
    const std::uint8_t* src = data + row * static_cast<std::uint64_t>(topDown ? h - 1 - r : r);
    std::uint8_t* dst = out.pixels.data() + r * w * 4;
    for (std::int64_t x = 0; x < w; ++x, dst += 4) {
      if (bits <= 8) {
        const int perByte = 8 / bits;
        const std::uint8_t byte = src[x / perByte];
        // The leftmost pixel sits in the highest bits. With 1 bit, x = 10 reads byte 1 and shifts
        // by 7 - 2 = 5.
        const int index = (byte >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
        std::copy_n(palette[index], 4, dst);
      } else if (bits == 24) {
        dst[0] = src[3 * x], dst[1] = src[3 * x + 1], dst[2] = src[3 * x + 2], dst[3] = 255;
      } else {
        const std::uint32_t v = bits == 16 ? Get16(src + 2 * x) : Get32(src + 4 * x);
        dst[0] = blue.Get(v, 0), dst[1] = green.Get(v, 0), dst[2] = red.Get(v, 0), dst[3] = alpha.Get(v, 255);
        anyAlpha |= alpha.mask && (v & alpha.mask);
      }
    }
  }
  // Many writers leave the fourth byte of uncompressed 32-bit pixels 0: such
  // a picture has no alpha, it is not transparent.
  if (bits == 32 && compression == kRgb && !anyAlpha)
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return S_OK;
}

namespace {
std::atomic<std::uint64_t> maxPicturePixels{kMaxPicturePixels};
}  // namespace

// Relaxed order is enough because the limit stands alone and does not publish other data.
std::uint64_t MaxPicturePixels() { return maxPicturePixels.load(std::memory_order_relaxed); }

// The limit can be lowered but not raised above kMaxPicturePixels. A limit of 0 refuses every
// picture.
void SetMaxPicturePixels(std::uint64_t pixels) {
  maxPicturePixels.store(std::min(pixels, kMaxPicturePixels), std::memory_order_relaxed);
}

// The sign checks come first, as a negative side would turn into a huge unsigned number in the
// product.
bool PictureSizeOk(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= MaxPicturePixels();
}

// Tests the limit again itself, so callers need not have done so. Width and height are set after
// the memory is there, and a failed allocation becomes false instead of an exception.
bool AllocatePicture(std::int64_t w, std::int64_t h, DecodedPicture& out) {
  if (!PictureSizeOk(w, h)) return false;
  try {
    out.pixels.assign(static_cast<std::size_t>(w * h * 4), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  return true;
}

}  // namespace vnt::pictures
