// Translatable messages: a key with a default text, registered once in the
// process-wide table and shown by index through its translation, else its
// default, else the key. The table keeps views: the texts must outlive it.
#pragma once

#include <cstdint>

#include "framework/containers.h"
#include "framework/strings.h"

struct aTransMessageEntry {
  aHashString key;  // spare word = index of the next entry of the same bucket
  aStrd text;       // default text
  aStrd translation;
};

class aTransTable {
 public:
  static aTransTable& Instance();
  static bool Exists();

  std::int32_t Add(aStrd key, aStrd defaultText, aStrd translation);
  std::int32_t Find(aStrd key) const;
  aStrd Text(std::int32_t index) const;
  void SetTexts(std::int32_t index, aStrd defaultText, aStrd translation);
  void ClearTranslations();
  // Forgets the entries from `count` on (those added since the table had that
  // many); their keys stay the caller's to free.
  void Truncate(std::int32_t count);
  std::int32_t Count() const { return table_.entries.Count(); }
  std::int32_t Capacity() const { return table_.entries.Capacity(); }
  const aTransMessageEntry& Entry(std::int32_t i) const { return table_.entries[i]; }

 private:
  aTransTable();
  static std::int32_t Bucket(std::uint32_t hash) { return static_cast<std::int32_t>((hash >> 4) & 255u); }
  tHashTable<aTransMessageEntry> table_;
};

void RegisterMessage(std::int32_t& index, aStrd key, aStrd defaultText, aStrd translation = aStrd());
aStrd MessageText(const std::int32_t& index);
std::int32_t RegisterFormText(aStrd text);
