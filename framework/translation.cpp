/*
 * Keeps messages in one growing list and finds them by key through 256 bucket chains that are
 * linked by index inside the entries. Index 0 is an empty placeholder, so it can mean both "no
 * message" and "end of chain". Registering goes through Add, which looks the key up first and
 * either updates the entry or puts a new one at the head of its chain. Showing a message needs
 * just its index. Texts are held as views, so form texts are copied before they are added.
 */
#include "framework/translation.h"

namespace {
aTransTable* gTable = nullptr;
}

// The placeholder must be the first entry, or the first message would get index 0 and never be
// found.
aTransTable::aTransTable() { table_.entries.Add(aTransMessageEntry{}); }

aTransTable& aTransTable::Instance() {
  if (!gTable) gTable = new aTransTable();  // lives until the program ends
  return *gTable;
}

bool aTransTable::Exists() { return gTable != nullptr; }

std::int32_t aTransTable::Find(aStrd key) const {
  if (key.Empty()) return 0;
  aHashString h(key);
  // The bound against the count also ends a chain at an index that is no longer in the list.
  for (std::int32_t i = table_.buckets[Bucket(h.hash)]; i > 0 && i < table_.entries.Count();
       i = table_.entries[i].key.spare) {
    if (table_.entries[i].key == h) return i;
  }
  return -1;
}

std::int32_t aTransTable::Add(aStrd key, aStrd defaultText, aStrd translation) {
  std::int32_t i = Find(key);
  if (i > 0) {
    SetTexts(i, defaultText, translation);
    return i;
  }
  // Find gives 0 for an empty key alone; -1 goes on to a new entry.
  if (i == 0) return 0;
  aTransMessageEntry e;
  e.key = aHashString(key);
  std::int32_t bucket = Bucket(e.key.hash);
  // The new entry points to the old head of its chain. The bucket itself changes only after the
  // list has accepted the entry, so a failed Add leaves the chain intact.
  e.key.spare = table_.buckets[bucket];
  e.text = defaultText;
  e.translation = translation;
  if (!table_.entries.Add(e)) return 0;
  std::int32_t index = table_.entries.Count() - 1;
  table_.buckets[bucket] = index;
  return index;
}

aStrd aTransTable::Text(std::int32_t index) const {
  // Any index out of range falls back to the placeholder, whose texts are empty.
  if (index < 1 || index >= table_.entries.Count()) index = 0;
  const aTransMessageEntry& e = table_.entries[index];
  if (!e.translation.Empty()) return e.translation;
  if (!e.text.Empty()) return e.text;
  return e.key.name;
}

void aTransTable::SetTexts(std::int32_t index, aStrd defaultText, aStrd translation) {
  if (index < 1 || index >= table_.entries.Count()) return;
  aTransMessageEntry& e = table_.entries[index];
  // Empty arguments mean "leave as it is", so registering a key again cannot erase a known text.
  if (!defaultText.Empty()) e.text = defaultText;
  if (!translation.Empty()) e.translation = translation;
}

void aTransTable::ClearTranslations() {
  for (std::int32_t i = 0; i < table_.entries.Count(); ++i) table_.entries[i].translation = aStrd();
}

void aTransTable::Truncate(std::int32_t count) {
  if (count < 1 || count >= table_.entries.Count()) return;
  table_.entries.SetCountLower(count);
  // The chains are rebuilt from what is left, in the order the entries came.
  for (std::int32_t& b : table_.buckets) b = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    aTransMessageEntry& e = table_.entries[i];
    const std::int32_t bucket = Bucket(e.key.hash);
    e.key.spare = table_.buckets[bucket];
    table_.buckets[bucket] = i;
  }
}

void RegisterMessage(std::int32_t& index, aStrd key, aStrd defaultText, aStrd translation) {
  index = aTransTable::Instance().Add(key, defaultText, translation);
}

aStrd MessageText(const std::int32_t& index) { return aTransTable::Instance().Text(index); }

std::int32_t RegisterFormText(aStrd text) {
  if (text.Empty() || text[0] != '#') return 0;
  // The search starts behind the '#'; without a semicolon semi ends at n and the rest is the key.
  std::int32_t n = text.Length(), semi = 1;
  while (semi < n && text[semi] != ';') ++semi;
  aStrd key = text.Sub(1, semi - 1);
  if (key.Empty()) return 0;
  aTransTable& table = aTransTable::Instance();
  std::int32_t found = table.Find(key);
  // An entry that has a default is returned before anything is copied; one without takes the
  // form's default below.
  if (found > 0 && !table.Entry(found).text.Empty()) return found;
  // The form's text is copied once and kept for the life of the table.
  char* copy = NewText(text);
  if (!copy) return 0;
  aStrd whole(copy, n);
  // For "#Play;Start!" semi is 5 and n is 12: the key is 4 characters from 1, the default 6
  // characters from 6.
  aStrd defaultText = semi < n ? whole.Sub(semi + 1, n - semi - 1) : aStrd();
  return table.Add(whole.Sub(1, semi - 1), defaultText, aStrd());
}
