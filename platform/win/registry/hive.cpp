/*
 * Turns a registry hive tree into text and back. SerializeHive walks the tree depth first, writing
 * a key with its full path, then its values, then its children, which gives ParseHive the
 * parents-first order it insists on. ParseHive cuts the text into lines, reads each record through
 * a LineReader and hangs values on the key record read last. The helpers come in pairs
 * (AppendQuoted and Quoted, TypeToken and ParseType, AppendData and ParseData), so a change to one
 * side needs the matching change on the other.
 */
#include "platform/win/registry/hive.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vantor::registry {
namespace {

// Compared as a whole line by ParseHive, so a file with another number here is refused at once
// rather than read in part.
constexpr const char* kHeader = "vantor-registry 1";

struct TypeName {
  DWORD type;
  const char* name;
};
// The writer searches this table by number and the reader by name. A type not listed, such as 8,
// is written as its decimal number and read back through ParseUnsigned.
constexpr TypeName kTypeNames[] = {
    {0, "none"}, {1, "sz"},       {2, "expand_sz"}, {3, "binary"}, {4, "dword"},
    {5, "dword_be"}, {6, "link"}, {7, "multi_sz"},  {11, "qword"},
};

const char kHexDigits[] = "0123456789ABCDEF";

// Length of the valid UTF-8 sequence starting at s[i] (2-4), or 0.
size_t Utf8Sequence(const std::string& s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  unsigned cp;
  // The lead byte gives the length and the top bits of the code point; each following byte adds
  // six more. For E2 82 AC, cp goes 2, 130, 8364 (0x20AC) and the result is 3.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;  // overlong / too big
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                                // surrogates
  return len;
}

// '%' is escaped because it starts an escape, and '"' because Quoted ends at the first one it
// meets: 50% is written "50%25". A line feed becomes %0A, so no name or text can break the
// one-record-a-line layout. A high byte that starts no valid sequence is escaped alone and the
// scan resumes at the next byte, so any bytes survive the round trip.
void AppendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t len = Utf8Sequence(s, i);
      if (len) {
        out.append(s, i, len);
        i += len;
        continue;
      }
    } else if (c >= 0x20 && c != 0x7F && c != '"' && c != '%') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
    ++i;
  }
  out += '"';
}

std::string TypeToken(DWORD type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  return std::to_string(type);
}

bool IsStringType(DWORD type) {
  return type == 1 || type == 2 || type == 6 || type == 7;
}

void AppendData(std::string& out, const Value& v) {
  const std::string& d = v.data;
  // The size is tested as well as the type: a dword of another length falls through to hex:, which
  // keeps its exact bytes. Type 5 is not swapped, so the bytes 00 00 00 01 are written as
  // u32:16777216 and come back as the same four bytes.
  if ((v.type == 4 || v.type == 5) && d.size() == 4) {
    DWORD x;
    std::memcpy(&x, d.data(), 4);
    out += "u32:" + std::to_string(x);
  } else if (v.type == 11 && d.size() == 8) {
    ULONGLONG x;
    std::memcpy(&x, d.data(), 8);
    out += "u64:" + std::to_string(x);
  } else if (IsStringType(v.type) && !d.empty() && d.back() == '\0') {
    // Only the last NUL is left to be implied; earlier ones show as %00. A multi_sz holding a,
    // NUL, b, NUL, NUL becomes text:"a%00b%00".
    out += "text:";
    AppendQuoted(out, d.substr(0, d.size() - 1));
  } else if (IsStringType(v.type)) {
    // String data that is empty or lacks a trailing NUL cannot use text:, since reading that form
    // would add a NUL that was not there.
    out += "bytes:";
    AppendQuoted(out, d);
  } else {
    out += "hex:";
    for (unsigned char c : d) {
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
}

// Recurses once per level of nesting. The root goes out with an empty path, so its own name is not
// stored.
void AppendKey(std::string& out, const Key& key, const std::string& path) {
  out += "key ";
  AppendQuoted(out, path);
  out += '\n';
  for (const Value& v : key.values) {
    out += "value ";
    AppendQuoted(out, v.name);
    out += ' ';
    out += TypeToken(v.type);
    out += ' ';
    AppendData(out, v);
    out += '\n';
  }
  for (const auto& [folded, child] : key.children)
    AppendKey(out, *child, path.empty() ? child->name : path + "\\" + child->name);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A cursor over one line.
struct LineReader {
  // Held by reference, so the line must outlive the reader.
  const std::string& line;
  size_t pos = 0;

  bool Word(std::string& out) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    if (end == pos) return false;
    out = line.substr(pos, end - pos);
    pos = end;
    return true;
  }
  bool Space() {
    if (pos < line.size() && line[pos] == ' ') {
      ++pos;
      return true;
    }
    return false;
  }
  // On a mismatch pos stays where it was, which lets ParseData try one prefix after another at the
  // same place.
  bool Literal(const char* s) {
    size_t n = std::strlen(s);
    if (line.compare(pos, n, s) != 0) return false;
    pos += n;
    return true;
  }
  bool Quoted(std::string& out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    while (pos < line.size()) {
      char c = line[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c == '%') {
        if (pos + 2 >= line.size()) return false;
        int hi = HexValue(line[pos + 1]), lo = HexValue(line[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 3;
        continue;
      }
      // AppendQuoted never leaves a control byte raw, so one found here means the line was not
      // written by it.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      out += c;
      ++pos;
    }
    return false;
  }
  bool AtEnd() const { return pos == line.size(); }
};

bool ParseUnsigned(const std::string& s, ULONGLONG max, ULONGLONG& out) {
  if (s.empty() || s.size() > 20) return false;
  ULONGLONG v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. With max 4294967295 and v 429496729, the digit 5
    // passes (limit 429496729) and the digit 6 fails (limit 429496728).
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool ParseType(const std::string& token, DWORD& type) {
  for (const TypeName& t : kTypeNames)
    if (token == t.name) {
      type = t.type;
      return true;
    }
  ULONGLONG v;
  if (!ParseUnsigned(token, 0xFFFFFFFFull, v)) return false;
  type = static_cast<DWORD>(v);
  return true;
}

// The prefix alone decides how the bytes are read; the value's type is not consulted.
bool ParseData(LineReader& r, std::string& data) {
  ULONGLONG v;
  std::string word;
  if (r.Literal("text:")) {
    if (!r.Quoted(data)) return false;
    data += '\0';
    return true;
  }
  if (r.Literal("bytes:")) return r.Quoted(data);
  if (r.Literal("u32:")) {
    if (!r.Word(word) || !ParseUnsigned(word, 0xFFFFFFFFull, v)) return false;
    DWORD x = static_cast<DWORD>(v);
    data.assign(reinterpret_cast<const char*>(&x), 4);
    return true;
  }
  if (r.Literal("u64:")) {
    if (!r.Word(word) || !ParseUnsigned(word, ~0ull, v)) return false;
    data.assign(reinterpret_cast<const char*>(&v), 8);
    return true;
  }
  if (r.Literal("hex:")) {
    data.clear();
    // Empty data is written as a bare hex: at the end of the line, where Word would fail for want
    // of a character.
    if (r.AtEnd()) return true;
    if (!r.Word(word) || word.size() % 2) return false;
    data.reserve(word.size() / 2);
    for (size_t i = 0; i < word.size(); i += 2) {
      int hi = HexValue(word[i]), lo = HexValue(word[i + 1]);
      if (hi < 0 || lo < 0) return false;
      data += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  return false;
}

}  // namespace

std::string Fold(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Key* Key::Child(const std::string& name) const {
  auto it = children.find(Fold(name));
  return it == children.end() ? nullptr : it->second.get();
}

Value* Key::FindValue(const std::string& name) {
  std::string folded = Fold(name);
  // Fold never changes a name's length, so the size test spares folding names that cannot match.
  // The pointer returned leads into the vector and is good only until values are added or removed.
  for (Value& v : values)
    if (v.name.size() == name.size() && Fold(v.name) == folded) return &v;
  return nullptr;
}

// A backslash inside a name would read back as two path components. The length limit counts bytes,
// not characters.
bool IsValidKeyName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == '\0') return false;
  return true;
}

std::string SerializeHive(const Key& root) {
  std::string out = kHeader;
  out += '\n';
  AppendKey(out, root, "");
  out += "end\n";
  return out;
}

// The tree is cleared first and filled as lines are read, so after a false result it may hold the
// records before the fault and must not be used as a hive.
bool ParseHive(const std::string& text, Key& root, std::string& problem) {
  root = Key{};
  Key* current = nullptr;
  size_t lineNo = 0;
  bool ended = false;
  size_t pos = 0;
  auto fail = [&](const std::string& why) {
    problem = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      ++lineNo;
      return fail("the file is cut short (no line end)");
    }
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    if (ended) return fail("text after the end record");
    if (lineNo == 1) {
      if (line != kHeader) return fail("not a registry hive (bad header)");
      continue;
    }
    LineReader r{line};
    std::string word;
    if (!r.Word(word)) return fail("empty line");
    if (word == "end") {
      if (!r.AtEnd()) return fail("bad end record");
      ended = true;
    } else if (word == "key") {
      std::string path;
      if (!r.Space() || !r.Quoted(path) || !r.AtEnd()) return fail("bad key record");
      if (!current) {
        if (!path.empty()) return fail("the first key must be the root");
        current = &root;
        continue;
      }
      if (path.empty()) return fail("the root key appears twice");
      size_t cut = path.rfind('\\');
      std::string parentPath = cut == std::string::npos ? std::string() : path.substr(0, cut);
      std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      if (!IsValidKeyName(name)) return fail("bad key name");
      if (static_cast<size_t>(std::count(path.begin(), path.end(), '\\')) + 1 > kMaxKeyDepth)
        return fail("key nested too deep");
      // Walks down from the root for each key: for A\B\C it finds A, then B, and C is added below.
      // An empty component in the parent path matches no child, so it fails here too.
      Key* parent = &root;
      size_t start = 0;
      while (!parentPath.empty() && start <= parentPath.size()) {
        size_t end = parentPath.find('\\', start);
        if (end == std::string::npos) end = parentPath.size();
        parent = parent->Child(parentPath.substr(start, end - start));
        if (!parent) return fail("key before its parent");
        start = end + 1;
      }
      std::string folded = Fold(name);
      if (parent->children.count(folded)) return fail("key appears twice");
      auto child = std::make_unique<Key>();
      child->name = name;
      // The Key is owned through a unique_ptr, so its address survives the move into the map and
      // the value records that follow can be added through this pointer.
      current = child.get();
      parent->children.emplace(folded, std::move(child));
    } else if (word == "value") {
      if (!current) return fail("value before the root key");
      Value v;
      std::string type;
      if (!r.Space() || !r.Quoted(v.name) || !r.Space() || !r.Word(type) || !ParseType(type, v.type) || !r.Space() ||
          !ParseData(r, v.data) || !r.AtEnd())
        return fail("bad value record");
      if (v.name.find('\0') != std::string::npos) return fail("bad value name");
      if (current->FindValue(v.name)) return fail("value appears twice");
      current->values.push_back(std::move(v));
    } else {
      return fail("unknown record");
    }
  }
  if (lineNo == 0) return fail("empty file");
  if (!current) return fail("no root key");
  // A file cut exactly between two records has only well-formed lines; the absent end record is
  // what gives it away.
  if (!ended) return fail("the file is cut short (no end record)");
  return true;
}

}  // namespace vantor::registry
