// Language files: "<program><language>.lng" beside the program, giving
// translations for registered messages. The loader keeps every file text it
// read, because the translation table holds views into them.
#pragma once

#include "framework/containers.h"
#include "framework/strings.h"

class aTransLoader {
 public:
  static constexpr std::int32_t kMaxTexts = 10;

  aTransLoader();
  ~aTransLoader();
  aTransLoader(const aTransLoader&) = delete;
  aTransLoader& operator=(const aTransLoader&) = delete;

  // Reads <program folder><name>.lng and the files it includes. The name is a
  // file name only: separators, drive colons and ".." are refused.
  void Load(aStrd name);
  void Forget();
  std::int32_t TextCount() const { return texts_.Count(); }

 private:
  tArray<char*> texts_{5, 5};
};

// True when the name can only mean a file in the program's own folder.
bool IsPlainFileName(aStrd name);
