/*
 * Reads a plug-in's resource section from its file, splits it into records and decodes dialog
 * templates into fields. ReadPluginResources fetches the section bytes and ParseResourceImage
 * copies each record out of them, after which Find and Text look records up and DecodeDialog takes
 * the bytes of one. Integers are read through Cursor, which remembers its first failure, so a
 * decoder can read on and test ok() once at the end.
 */
#include "emu/hosts/plugin_resources.h"

#include <cstring>

#include "platform/gui/dialog.h"
#include "platform/win/elf_section.h"
#include "platform/win/error.h"
#include "formats/plugin/resource_image.h"

namespace vantor::emu {
namespace {

constexpr std::size_t kMaxImage = 1 << 20;

// Reads little-endian values and UTF-16 texts, failing (for good) past the end.
class Cursor {
 public:
  Cursor(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::uint32_t u16() {
    if (!need(2)) return 0;
    std::uint32_t v = data_[at_] | (data_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  // The low half is read in its own statement because the order of two u16() calls within one
  // expression is unspecified.
  std::uint32_t u32() {
    std::uint32_t lo = u16();
    return lo | (u16() << 16);
  }
  short s16() { return static_cast<short>(u16()); }
  // A zero-terminated UTF-16 text (ASCII kept, anything else as '?').
  std::string wide() {
    std::string s;
    for (std::uint32_t c = u16(); ok_ && c; c = u16()) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
  }
  void skip(std::size_t n) {
    if (need(n)) at_ += n;
  }
  // Rounds up relative to the start of the data: 18 becomes 20, and 20 stays.
  void align4() {
    const std::size_t to = (at_ + 3) & ~std::size_t{3};
    if (to > size_)
      ok_ = false;
    else
      at_ = to;
  }

 private:
  // Once false, ok_ never turns true again, and at_ never exceeds size_, so the subtraction cannot
  // wrap.
  bool need(std::size_t n) {
    if (!ok_ || n > size_ - at_) ok_ = false;
    return ok_;
  }
  const BYTE* data_;
  std::size_t size_, at_ = 0;
  bool ok_ = true;
};

std::string ClassName(std::uint32_t atom) {
  switch (atom) {
    case 0x80:
      return "BUTTON";
    case 0x81:
      return "EDIT";
    case 0x82:
      return "STATIC";
    case 0x83:
      return "LISTBOX";
    case 0x84:
      return "SCROLLBAR";
    case 0x85:
      return "COMBOBOX";
    default:
      return "#" + std::to_string(atom);
  }
}

// A name-or-ordinal field: 0 (none), 0xFFFF and a number, or a text.
std::string NameOrOrdinal(Cursor& c, bool atomIsClass) {
  const std::uint32_t first = c.u16();
  if (first == 0) return {};
  if (first == 0xFFFF) {
    const std::uint32_t n = c.u16();
    return atomIsClass ? ClassName(n) : "#" + std::to_string(n);
  }
  // The first unit was already consumed by the tests above, so it is put back in front of the
  // rest.
  std::string s(1, first < 0x80 ? static_cast<char>(first) : '?');
  s += c.wide();
  return s;
}

}  // namespace

// The pointer aims into records and may dangle once that vector is changed. With duplicates the
// first record wins.
const ResourceRecord* PluginResources::Find(const std::string& type, std::uint32_t id) const {
  for (const auto& r : records)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

std::string PluginResources::Text(std::uint32_t id) const {
  const ResourceRecord* r = Find("TEXT", id);
  if (!r || r->data.size() < 2) return {};
  const char* text = reinterpret_cast<const char*>(r->data.data()) + 2;
  return std::string(text, strnlen(text, r->data.size() - 2));
}

bool ParseResourceImage(const std::string& image, PluginResources& out, std::string& error) {
  out.records.clear();
  if (image.size() < kResourceHeaderSize || std::memcmp(image.data(), kResourceMagic, sizeof kResourceMagic) != 0) {
    error = "no resource image";
    return false;
  }
  Cursor head(reinterpret_cast<const BYTE*>(image.data()) + 8, image.size() - 8);
  const std::uint32_t count = head.u32(), size = head.u32();
  // The order matters: size must be at least a header before the subtraction, and dividing leaves
  // no product of count and entry size that could overflow. size may be less than the image, and
  // it is then the bound for the records.
  if (size < kResourceHeaderSize || size > image.size() || count > (size - kResourceHeaderSize) / kResourceEntrySize) {
    error = "resource image header out of bounds";
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kResourceHeaderSize + std::size_t{i} * kResourceEntrySize;
    ResourceRecord r;
    // Bounded by the field size, because a type name that fills its field has no zero byte.
    r.type.assign(image.data() + at, strnlen(image.data() + at, kResourceTypeSize));
    Cursor e(reinterpret_cast<const BYTE*>(image.data()) + at + kResourceTypeSize,
             kResourceEntrySize - kResourceTypeSize);
    r.id = e.u32();
    const std::uint32_t offset = e.u32(), length = e.u32();
    // With size 100 and offset 90, a length of 20 is refused because only 10 bytes remain; offset
    // + length could wrap in 32 bits.
    if (offset > size || length > size - offset) {
      error = "resource " + r.type + " " + std::to_string(r.id) + " out of bounds";
      out.records.clear();
      return false;
    }
    r.data.assign(image.begin() + offset, image.begin() + offset + length);
    out.records.push_back(std::move(r));
  }
  return true;
}

bool ReadPluginResources(const std::string& path, PluginResources& resources, std::string& error) {
  std::string image;
  if (!vantor::win::ReadFileSection(path, kResourceSection, kMaxImage, image)) {
    const DWORD e = GetLastError();
    error = path + (e == ERROR_RESOURCE_TYPE_NOT_FOUND ? ": no plug-in resources"
                    : e == ERROR_BAD_FORMAT            ? ": not a plug-in library"
                                                       : ": cannot be read");
    return false;
  }
  if (!ParseResourceImage(image, resources, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool DecodeDialog(const std::vector<BYTE>& data, DialogResource& d, std::string& error) {
  Cursor c(data.data(), data.size());
  d = {};
  d.style = c.u32();
  c.u32();  // extended style
  const std::uint32_t count = c.u16();
  d.x = c.s16(), d.y = c.s16(), d.cx = c.s16(), d.cy = c.s16();
  // Read only to move past them, as their lengths vary.
  NameOrOrdinal(c, false);  // menu
  NameOrOrdinal(c, false);  // class
  d.caption = c.wide();
  if (d.style & DS_SETFONT) {
    d.points = static_cast<WORD>(c.u16());
    d.font = c.wide();
  }
  // A record cut short stops the loop after the item that failed, even if count says thousands.
  // That item is still added, so d is usable only after true.
  for (std::uint32_t i = 0; i < count && c.ok(); ++i) {
    DialogResource::Item it;
    c.align4();
    it.style = c.u32();
    c.u32();
    it.x = c.s16(), it.y = c.s16(), it.cx = c.s16(), it.cy = c.s16();
    it.id = c.s16();
    it.className = NameOrOrdinal(c, true);
    it.text = NameOrOrdinal(c, false);
    c.skip(c.u16());  // creation data, its size in bytes first
    d.items.push_back(std::move(it));
  }
  if (!c.ok()) {
    error = "dialog record out of bounds";
    return false;
  }
  return true;
}

}  // namespace vantor::emu
