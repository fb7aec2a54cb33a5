// In-memory form of one registry hive and its text file format.
//
// File format (UTF-8 text, one record a line, "\n" line ends):
//   vantor-registry 1
//   key ""                                   the hive's root key, always first
//   value "Name" sz text:"hello"             values of the key above
//   key "Software\Velmora"                   full path; parents come first
//   value "" dword u32:1
//   end                                      missing on a cut file
// Quoted texts hold their bytes as they are, except bytes below 0x20, 0x7F,
// '"', '%' and bytes that are not part of valid UTF-8, which are written %HH.
// A value is: name, type (a name below or a decimal number) and data in one
// form: text:"..." (the bytes plus one implied trailing NUL), bytes:"..." (the
// bytes exactly), u32:N / u64:N (4 or 8 little-endian bytes), hex:HHHH.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vantor::registry {

struct Value {
  std::string name;  // case as first written
  DWORD type = 0;
  std::string data;
};

struct Key {
  std::string name;  // case as first written
  std::vector<Value> values;                                // in the order they were first set
  std::map<std::string, std::unique_ptr<Key>> children;  // by folded name: enumerated in name order

  Key* Child(const std::string& name) const;
  Value* FindValue(const std::string& name);
};

// ASCII upper-casing, the folding used for every key and value name.
std::string Fold(const std::string& name);

// Writes the whole tree in the file format.
std::string SerializeHive(const Key& root);

// Parses a hive file; false with a reason (including the line) on any fault.
bool ParseHive(const std::string& text, Key& root, std::string& problem);

// Keys nest at most this deep below a hive's root, as on the platform; it also
// bounds the recursion over a tree read from a file.
inline constexpr size_t kMaxKeyDepth = 512;

// Whether one key name (a single path component) may be stored.
bool IsValidKeyName(const std::string& name);

}  // namespace vantor::registry
