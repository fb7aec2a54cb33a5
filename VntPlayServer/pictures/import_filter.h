// The import filter list the picture classes share: the image-file
// converter's open-dialog filter with ";*.422" added to its first entry, then
// the native entry. Built once per process, on first use.
#pragma once

#include <string>

#include "platform/com/bstr.h"

namespace vnt::pictures {

struct ImportFilter {
  std::string text;  // at most 2047 bytes
  int count = 0;     // entries; the last is the native ".422" entry
};

// Builds the list if it is not built yet (a converter that cannot be created
// leaves it empty, and the next call tries again).
ImportFilter GetImportFilter();

// A filter text as a BSTR for a client.
HRESULT FilterText(const std::string& text, BSTR* out);

// The list made from a converter's filter text (exposed for tests).
ImportFilter MakeImportFilter(const std::string& converterText);

}  // namespace vnt::pictures
