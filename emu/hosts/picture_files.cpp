/*
 * Converts BMP and Targa bytes to a Picture and back. ReadPicture loads the file and picks a
 * decoder by its first two bytes; the decoder checks the header, has Size check the dimensions and
 * allocate the pixels, bounds the pixel data and lets PlaceRows put the rows in order.
 * WritePicture picks the encoder by extension. Failures come back as false with a text in error,
 * and the picture may already be resized by then, so it is usable only after true.
 */
#include "emu/hosts/picture_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win/error.h"
#include "platform/win/file.h"

namespace vantor::emu {
namespace {

// The side limit alone would let 32767 x 32767 through, nearly 4 GiB of pixels; this caps the area
// before Size allocates.
constexpr std::size_t kMaxPixels = 64u << 20;  // 256 MiB of pixels

// Little-endian reads without a bounds check: the caller must know that at + 1 (U16) or at + 3
// (U32) lies inside the file. Bytes 0x36 0x00 read as 54.
std::uint32_t U16(const std::vector<BYTE>& f, std::size_t at) { return f[at] | (f[at + 1] << 8); }
std::uint32_t U32(const std::vector<BYTE>& f, std::size_t at) { return U16(f, at) | (U16(f, at + 2) << 16); }
void Put16(std::vector<BYTE>& f, std::uint32_t v) { f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF); }
void Put32(std::vector<BYTE>& f, std::uint32_t v) { Put16(f, v & 0xFFFF), Put16(f, v >> 16); }

// Both sides are known to be positive before they are multiplied, and the product is taken in
// std::size_t. A refused size leaves the picture untouched; an accepted one gets zeroed pixels,
// whose size tells the decoders how many bytes to expect.
bool Size(LONG width, LONG height, Picture& p, std::string& error) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels) {
    error = "unsupported picture size " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  return true;
}

// Copies file rows (each `width` BGRA pixels) into the picture, flipping when bottom-up.
void PlaceRows(const BYTE* rows, Picture& p, bool bottomUp) {
  const std::size_t row = static_cast<std::size_t>(p.width) * 4;
  for (LONG y = 0; y < p.height; ++y) {
    // With 3 rows stored bottom-up, file row 0 lands in picture row 2 and file row 2 in picture
    // row 0. The caller must have made sure that rows holds p.height full rows.
    const LONG to = bottomUp ? p.height - 1 - y : y;
    std::memcpy(p.pixels.data() + static_cast<std::size_t>(to) * row, rows + static_cast<std::size_t>(y) * row, row);
  }
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The picture files a user may take for a Targa, told by their signatures.
const char* OtherPictureKind(const std::vector<BYTE>& f) {
  static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), f.begin())) return "PNG";
  if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF) return "JPEG";
  if (f.size() >= 4 && f[0] == 'G' && f[1] == 'I' && f[2] == 'F' && f[3] == '8') return "GIF";
  return nullptr;
}

}  // namespace

bool DecodeBmp(const std::vector<BYTE>& f, Picture& p, std::string& error) {
  // 54 bytes are the 14-byte file header and a 40-byte info header, so the fixed fields read below
  // are in bounds.
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  const std::uint32_t dataOffset = U32(f, 10), headerSize = U32(f, 14);
  if (headerSize < 40 || headerSize > f.size() - 14) {
    error = "BMP header out of bounds";
    return false;
  }
  const auto width = static_cast<std::int32_t>(U32(f, 18));
  const auto height = static_cast<std::int32_t>(U32(f, 22));
  const std::uint32_t bits = U16(f, 28), compression = U32(f, 30);
  if (bits != 32) {
    error = "BMP is " + std::to_string(bits) + "-bit, not 32-bit";
    return false;
  }
  if (compression == 3) {  // BI_BITFIELDS: masks after a 40-byte header or inside a larger one
    // The masks start at 54 in both header forms, right after the first 40 header bytes, and end
    // at 66.
    if (f.size() < 14 + 40 + 12) {
      error = "BMP masks out of bounds";
      return false;
    }
    if (U32(f, 54) != 0x00FF0000u || U32(f, 58) != 0x0000FF00u || U32(f, 62) != 0x000000FFu) {
      error = "BMP colour masks other than blue, green, red, alpha";
      return false;
    }
  } else if (compression != 0) {
    error = "compressed BMP";
    return false;
  }
  // -INT32_MIN does not fit in 32 bits, so that height becomes 0, which Size refuses.
  if (!Size(width, height == INT32_MIN ? 0 : height < 0 ? -height : height, p, error)) return false;
  // The offset is compared first so that the subtraction cannot wrap below zero. Bytes left over
  // after the pixels are accepted.
  if (dataOffset > f.size() || p.pixels.size() > f.size() - dataOffset) {
    error = "BMP pixels out of bounds";
    return false;
  }
  PlaceRows(f.data() + dataOffset, p, height > 0);
  return true;
}

bool DecodeTarga(const std::vector<BYTE>& f, Picture& p, std::string& error) {
  if (f.size() < 18) {
    error = "not a Targa file";
    return false;
  }
  const std::uint32_t idLength = f[0], mapType = f[1], type = f[2];
  const std::uint32_t mapLength = U16(f, 5), mapBits = f[7];
  const std::uint32_t bits = f[16], descriptor = f[17];
  // A Targa header has no signature: one whose type or colour-map kind no
  // Targa has is another file (a PNG's third byte reads as type 78).
  const bool targaType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  if (!targaType || mapType > 1) {
    error = "not a Targa file";
    if (const char* other = OtherPictureKind(f)) error += std::string(" (it is a ") + other + " picture)";
    return false;
  }
  if (type != 2 && type != 10) {
    error = "Targa type " + std::to_string(type) + " is not true colour";
    return false;
  }
  if (bits != 32) {
    error = "Targa is " + std::to_string(bits) + "-bit, not 32-bit";
    return false;
  }
  if (descriptor & 0x10) {
    error = "right-to-left Targa";
    return false;
  }
  if (!Size(static_cast<LONG>(U16(f, 12)), static_cast<LONG>(U16(f, 14)), p, error)) return false;
  // The id field and any colour map sit between the 18-byte header and the pixels and are stepped
  // over. A map of 256 entries of 24 bits takes (6144 + 7) / 8 = 768 bytes.
  std::size_t at = 18 + idLength + (mapType ? (mapLength * mapBits + 7) / 8 : 0);
  std::vector<BYTE> rows(p.pixels.size());
  if (type == 2) {
    if (at > f.size() || rows.size() > f.size() - at) {
      error = "Targa pixels out of bounds";
      return false;
    }
    std::memcpy(rows.data(), f.data() + at, rows.size());
  } else {
    std::size_t done = 0;
    while (done < rows.size()) {
      if (at >= f.size()) {
        error = "Targa run data ends early";
        return false;
      }
      const BYTE head = f[at++];
      // The low seven bits hold the pixel count less one: 0x82 gives 3. The count is cut to the
      // pixels still missing, so a packet that runs beyond the picture cannot write past rows.
      const std::size_t count = std::min<std::size_t>((head & 0x7F) + 1u, (rows.size() - done) / 4);
      // Bytes the packet uses after its head: a run stores one pixel to repeat, a literal packet
      // stores each of its pixels.
      const std::size_t literal = (head & 0x80) ? 4 : count * 4;
      if (literal > f.size() - at) {
        error = "Targa run data ends early";
        return false;
      }
      for (std::size_t i = 0; i < count; ++i, done += 4)
        std::memcpy(rows.data() + done, f.data() + at + ((head & 0x80) ? 0 : i * 4), 4);
      at += literal;
    }
  }
  // Descriptor bit 0x20 set means the first stored row is the top one.
  PlaceRows(rows.data(), p, (descriptor & 0x20) == 0);
  return true;
}

std::vector<BYTE> EncodeBmp(const Picture& p) {
  std::vector<BYTE> f;
  const auto size = static_cast<std::uint32_t>(p.pixels.size());
  f.push_back('B'), f.push_back('M');
  // File size, a reserved zero, then the pixel offset: a 3 x 2 picture has 24 pixel bytes, which
  // gives 78, 0 and 54.
  Put32(f, 54 + size), Put32(f, 0), Put32(f, 54);
  Put32(f, 40), Put32(f, static_cast<std::uint32_t>(p.width)), Put32(f, static_cast<std::uint32_t>(p.height));
  Put16(f, 1), Put16(f, 32), Put32(f, 0), Put32(f, size);
  Put32(f, 2835), Put32(f, 2835), Put32(f, 0), Put32(f, 0);  // 72 dpi, no palette
  const std::size_t row = static_cast<std::size_t>(p.width) * 4;
  // Last picture row first, to agree with the positive height in the header. LONG is signed, so y
  // reaches -1 and the loop ends.
  for (LONG y = p.height - 1; y >= 0; --y) {
    const BYTE* r = p.pixels.data() + static_cast<std::size_t>(y) * row;
    f.insert(f.end(), r, r + row);
  }
  return f;
}

std::vector<BYTE> EncodeTarga(const Picture& p) {
  std::vector<BYTE> f(18 + p.pixels.size(), 0);
  f[2] = 2;
  f[12] = p.width & 0xFF, f[13] = (p.width >> 8) & 0xFF;
  f[14] = p.height & 0xFF, f[15] = (p.height >> 8) & 0xFF;
  f[16] = 32;
  f[17] = 0x28;  // 8 alpha bits, top-left origin
  std::copy(p.pixels.begin(), p.pixels.end(), f.begin() + 18);
  return f;
}

bool ReadPicture(const std::string& path, Picture& picture, std::string& error) {
  // Read whole within a limit (a picture of 4096 x 4096 at 4 bytes a pixel),
  // whatever size the file reports: a FIFO or a file that never ends is
  // refused, never waited on or read on.
  constexpr std::size_t kMaxPictureFile = std::size_t{64} << 20;
  std::vector<BYTE> f;
  if (std::string why; !vantor::win::ReadWholeFile(path, f, kMaxPictureFile, &why)) {
    error = "cannot open " + path + ": " + why;
    return false;
  }
  const bool ok =
      f.size() >= 2 && f[0] == 'B' && f[1] == 'M' ? DecodeBmp(f, picture, error) : DecodeTarga(f, picture, error);
  if (!ok) error = path + ": " + error;
  return ok;
}

bool WritePicture(const std::string& path, const Picture& picture, std::string& error) {
  const std::string ext = path.size() >= 4 ? Lower(path.substr(path.size() - 4)) : "";
  if (ext != ".bmp" && ext != ".tga") {
    error = path + ": the name must end in .bmp or .tga";
    return false;
  }
  const std::vector<BYTE> f = ext == ".bmp" ? EncodeBmp(picture) : EncodeTarga(picture);
  // A new file beside it, renamed over it when whole: nothing under a fixed
  // temporary name is followed or waited on.
  if (!vantor::win::WriteFileAtomically(path, f.data(), f.size())) {
    error = "cannot write " + path + ": " + vantor::win::Win32ErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace vantor::emu
