/*
 * Loads translations from text files beside the program into the shared translation table. Load
 * joins a file's lines in one buffer with uniform line ends, then goes through them by their first
 * character: '#' opens a message key whose translation follows, ';' a remark, and '@' names a
 * further file, loaded by recursion. The buffers stay in texts_ until Forget or the destructor
 * deletes them.
 */
#include "framework/language_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/translation.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace {
struct Line {
  std::int32_t start;
  std::int32_t length;
};

// Splits as a string list does: CR LF, LF or a lone CR end a line; a break
// at the very end starts no further line.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t i = 0, n = data.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && data[j] != '\r' && data[j] != '\n') ++j;
    lines.emplace_back(data, i, j - i);
    if (j < n && data[j] == '\r') {
      ++j;
      if (j < n && data[j] == '\n') ++j;
    } else if (j < n) {
      ++j;
    }
    i = j;
  }
  return lines;
}

void Warn(aStrd path) {
  std::string text = "Cannot find translation file\n" + path.Str();
  AppMessageBox(aStrd(text), "Error", "!", aStrd());
}
}  // namespace

bool IsPlainFileName(aStrd name) {
  std::int32_t n = name.Length();
  if (n == 0) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    if (c == '.' && i + 1 < n && name[i + 1] == '.') return false;
  }
  return true;
}

aTransLoader::aTransLoader() = default;

aTransLoader::~aTransLoader() { Forget(); }

void aTransLoader::Forget() {
  // The table's translations point into these buffers, so they must not be read through the table
  // after this.
  for (std::int32_t i = 0; i < texts_.Count(); ++i) delete[] texts_[i];
  texts_.SetCountLower(0);
}

void aTransLoader::Load(aStrd name) {
  aPathInfo program(ProgramPath());
  std::string path = PathFolderOf(program).Str() + name.Str() + ".lng";
  if (!IsPlainFileName(name)) {
    Warn(name);
    return;
  }
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Warn(aStrd(path));
    return;
  }
  std::string data, why;
  if (!vantor::win::ReadWholeFile(path, data, vantor::win::kWholeFileLimit, &why)) {
    // Nothing loaded, and said with why (a folder, FIFO or device in its
    // place, a file too large to be one or that never ends), as it will
    // never load so.
    AppMessageBox(aStrd("Cannot read translation file\n" + path + "\n(" + why + ")"), "Error", "!", aStrd());
    return;
  }
  std::vector<std::string> lines = SplitLines(data);
  if (lines.empty()) return;

  // One copy of the whole text, each line followed by CR LF; the table keeps views into it.
  std::size_t total = 0;
  for (const std::string& l : lines) total += l.size() + 2;
  // Offsets are kept as 32-bit numbers, so the joined text with its closing NUL must fit in one; a
  // larger text is dropped without a message.
  if (total > static_cast<std::size_t>(INT32_MAX) - 1) return;
  char* copy = new char[total + 1];
  std::vector<Line> at;
  at.reserve(lines.size());
  std::size_t pos = 0;
  for (const std::string& l : lines) {
    std::memcpy(copy + pos, l.data(), l.size());
    at.push_back(Line{static_cast<std::int32_t>(pos), static_cast<std::int32_t>(l.size())});
    pos += l.size();
    copy[pos++] = '\r';
    copy[pos++] = '\n';
  }
  copy[pos] = 0;
  if (!texts_.Add(copy)) {
    delete[] copy;
    return;
  }

  aTransTable& table = aTransTable::Instance();
  const std::int32_t count = static_cast<std::int32_t>(at.size());
  // An empty line gives NUL, which matches no marker: inside a translation it belongs to the text,
  // elsewhere it is passed over.
  auto first = [&](std::int32_t i) { return at[i].length > 0 ? copy[at[i].start] : '\0'; };
  for (std::int32_t i = 0; i < count; ++i) {
    char c = first(i);
    if (c == '#') {
      std::int32_t last = i;
      while (last + 1 < count) {
        char next = first(last + 1);
        if (next == '@' || next == '#' || next == ';') break;
        ++last;
      }
      aStrd key = TrimRight(aStrd(copy + at[i].start + 1, at[i].length - 1));
      // With the lines "#Yes " and "Ja", the key line starts at 0 with length 5, so from is 7 and
      // to is 9: key "Yes", translation "Ja". A key with no lines below it gets an empty
      // translation.
      std::int32_t from = at[i].start + at[i].length + 2;
      std::int32_t to = last > i ? at[last].start + at[last].length : from;
      aStrd translation(copy + from, to - from);
      if (!key.Empty()) {
        std::int32_t index = table.Find(key);
        if (index > 0) {
          table.SetTexts(index, aStrd(), translation);
        } else if (char* keyCopy = NewText(key)) {
          table.Add(aStrd(keyCopy, key.Length()), aStrd(), translation);
        }
      }
      i = last;
    } else if (c == ';') {
      // A remark runs on until the next key or include, further ';' lines included.
      while (i + 1 < count) {
        char next = first(i + 1);
        if (next == '@' || next == '#') break;
        ++i;
      }
    } else if (c == '@') {
      // A file that gets this far has already added its text, so one that includes itself stops at
      // kMaxTexts buffers instead of recursing without end.
      if (texts_.Count() < kMaxTexts) Load(aStrd(copy + at[i].start + 1, at[i].length - 1));
    }
  }
}
