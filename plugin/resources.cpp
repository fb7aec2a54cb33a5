// The effect's resource records, built at compile time into their own section.
// The DIALOG record is the dialog layer's template in the platform's binary
// dialog-template form (DS_SETFONT header, one DWORD-aligned record per control).
#include <array>
#include <cstdint>
#include <vector>

#include "plugin/alpha_replace_dialog.h"
#include "formats/plugin/resource_image.h"

namespace {

// A growing byte buffer that writes numbers low byte first: u16(0x1234) appends 34 12.
struct Bytes {
  std::vector<std::uint8_t> v;
  constexpr void u8(std::uint32_t x) { v.push_back(static_cast<std::uint8_t>(x)); }
  constexpr void u16(std::uint32_t x) { u8(x & 0xFF), u8((x >> 8) & 0xFF); }
  constexpr void u32(std::uint32_t x) { u16(x & 0xFFFF), u16(x >> 16); }
  constexpr void chars(const char* s) {
    while (*s) u8(static_cast<unsigned char>(*s++));
  }
  constexpr void wide(const char* s) {  // UTF-16 with its terminator; the texts are ASCII
    while (*s) u16(static_cast<unsigned char>(*s++));
    u16(0);
  }
  constexpr void zeros(int n) {
    while (n-- > 0) u8(0);
  }
  // Alignment counts from the start of this buffer, so a dialog record stays aligned only if it
  // also starts at a multiple of 4 in the image.
  constexpr void align4() {
    while (v.size() % 4) u8(0);
  }
};

constexpr bool Same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  // Comparing the characters where the loop stopped makes a mere prefix unequal: "EDIT" against
  // "EDI" ends at T against zero.
  return *a == *b;
}

// Any name not listed, misspelt ones included, gets the COMBOBOX atom, so a new control class
// needs its own line here.
constexpr std::uint32_t ClassAtom(const char* name) {
  if (Same(name, "BUTTON")) return 0x80;
  if (Same(name, "EDIT")) return 0x81;
  if (Same(name, "STATIC")) return 0x82;
  if (Same(name, "LISTBOX")) return 0x83;
  return 0x85;  // COMBOBOX
}

constexpr std::vector<std::uint8_t> DialogRecord(const DialogTemplate& t) {
  Bytes b;
  b.u32(t.style), b.u32(0), b.u16(static_cast<std::uint32_t>(t.itemCount));
  for (short s : {t.x, t.y, t.cx, t.cy}) b.u16(static_cast<std::uint16_t>(s));
  b.u16(0), b.u16(0);  // no menu, the standard dialog class
  b.wide(t.caption);
  b.u16(kDialogFontPoints), b.wide(kDialogFont);
  for (int i = 0; i < t.itemCount; ++i) {
    const DialogItemTemplate& it = t.items[i];
    b.align4();
    b.u32(it.style), b.u32(0);
    for (short s : {it.x, it.y, it.cx, it.cy}) b.u16(static_cast<std::uint16_t>(s));
    // The prompt's id of -1 is stored as 0xFFFF.
    b.u16(static_cast<std::uint16_t>(it.id));
    // The leading 0xFFFF tells the reader that a class atom follows instead of a class name.
    b.u16(0xFFFF), b.u16(ClassAtom(it.className));
    b.wide(it.text);
    b.u16(0);  // no creation data
  }
  return b.v;
}

// Two zero bytes, the text, then `zeros` zero bytes.
constexpr std::vector<std::uint8_t> Prefixed(const char* text, int zeros) {
  Bytes b;
  b.zeros(2), b.chars(text), b.zeros(zeros);
  return b.v;
}

constexpr std::vector<std::uint8_t> Raw(std::initializer_list<std::uint8_t> bytes) { return bytes; }

struct Record {
  const char* type;
  std::uint32_t id;
  std::vector<std::uint8_t> data;
};

// Lays out a header, a table with one entry per record, then the data in the same order as the
// table.
constexpr std::vector<std::uint8_t> BuildImage() {
  const std::vector<Record> records = {
      {"TYPE", 1000, Prefixed("XFPS", 0)},
      {"TEXT", 1000, Prefixed("Alpha Replace", 3)},
      {"TEXT", 1001, Prefixed("Component of Image B replaces/adds alpha component of Image A.", 1)},
      {"FOPT", 1000, Raw({0x00, 0x00, 0xFF, 0x08, 0x0B, 0x01, 0x01, 0x01, 0x00, 0x00})},
      {"FXVS", 1000, Raw({0x00, 0x00, 0x02, 0x00})},
      {"FXDF", 5, Prefixed("WI09", 1)},
      {"FXDF", 10, Prefixed("WI08", 1)},
      {"DIALOG", kAlphaReplaceDialogId, DialogRecord(kAlphaReplaceDialog)},
  };
  Bytes image;
  for (char c : kResourceMagic) image.u8(static_cast<unsigned char>(c));
  image.u32(static_cast<std::uint32_t>(records.size())), image.u32(0);
  // Offsets count from the start of the image; the first record follows the whole table.
  std::uint32_t offset = kResourceHeaderSize + kResourceEntrySize * static_cast<std::uint32_t>(records.size());
  for (const Record& r : records) {
    Bytes type;
    type.chars(r.type);
    // Pads the type name to its fixed width; a longer name would get no padding and shift every
    // later entry.
    type.zeros(static_cast<int>(kResourceTypeSize - type.v.size()));
    image.v.insert(image.v.end(), type.v.begin(), type.v.end());
    image.u32(r.id), image.u32(offset), image.u32(static_cast<std::uint32_t>(r.data.size()));
    // Rounds the size up to a multiple of 4, as align4 does when the data is written; the two must
    // agree or later offsets miss their records. The 6 bytes of the first record take up 8.
    offset += (static_cast<std::uint32_t>(r.data.size()) + 3) & ~3u;
  }
  for (const Record& r : records) {
    image.v.insert(image.v.end(), r.data.begin(), r.data.end());
    image.align4();
  }
  const auto size = static_cast<std::uint32_t>(image.v.size());
  // The total size is known only once all the data is in, so bytes 12 to 15 are filled last, low
  // byte first.
  for (int i = 0; i < 4; ++i) image.v[12 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return image.v;
}

// A vector cannot outlive compile-time evaluation, so the image is built once for its size and
// again in MakeImage to be copied into a fixed array.
constexpr std::size_t kImageSize = BuildImage().size();

constexpr std::array<std::uint8_t, kImageSize> MakeImage() {
  std::array<std::uint8_t, kImageSize> a{};
  const auto v = BuildImage();
  for (std::size_t i = 0; i < kImageSize; ++i) a[i] = v[i];
  return a;
}

// Nothing here refers to the array, so the used attribute keeps it from being dropped.
[[gnu::used, gnu::section(".fx_resources")]] constexpr std::array<std::uint8_t, kImageSize> kResourceImage =
    MakeImage();

}  // namespace
