/*
 * Builds open-dialog filter text by splicing extra patterns into what the image-file converter
 * returns. GetImportFilter asks the converter under a lock, passes its text through
 * MakeImportFilter and keeps the result in static storage, so later calls just copy it. FilterText
 * turns such text into a BSTR that then belongs to the caller.
 */
#include "import_filter.h"

#include <algorithm>
#include <mutex>

#include "VntPlayServer/include/VntPlayServer.h"
#include "platform/com/com.h"

namespace vnt::pictures {

namespace {

constexpr std::size_t kMaxText = 2047;  // 2048 with the terminator
const char kNativeEntry[] = "Vantor native images (*.422)|*.422|";

}  // namespace

ImportFilter MakeImportFilter(const std::string& t) {
  std::string list = t;
  const std::size_t i = t.find(')');
  if (i != std::string::npos) {
    const std::size_t bar = t.find('|', i);
    const std::size_t j = bar == std::string::npos ? bar : t.find('|', bar + 1);
    // For "All (*.bmp)|*.bmp|", i is the ')' and j the bar closing the pattern, which gives "All
    // (*.bmp;*.422)|*.bmp;*.422|".
    if (j != std::string::npos) list = t.substr(0, i) + ";*.422" + t.substr(i, j - i) + ";*.422" + t.substr(j);
  }
  list += kNativeEntry;
  if (list.size() > kMaxText) {
    // Keep whole entries only, and always the native one at the end.
    std::string head = list.substr(0, kMaxText - (sizeof kNativeEntry - 1));
    // An entry is "label|pattern|", so every second bar ends one. If no entry fits whole, cut
    // stays 0 and just the native entry remains.
    std::size_t bars = 0, cut = 0;
    for (std::size_t k = 0; k < head.size(); ++k)
      if (head[k] == '|' && ++bars % 2 == 0) cut = k + 1;
    list = head.substr(0, cut) + kNativeEntry;
  }
  ImportFilter f;
  f.text = list;
  f.count = static_cast<int>(std::count(list.begin(), list.end(), '|') / 2);
  return f;
}

HRESULT FilterText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = vantor::com::BstrFromUtf8(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

ImportFilter GetImportFilter() {
  static std::mutex lock;
  static ImportFilter filter;
  static bool built = false;
  std::lock_guard<std::mutex> guard(lock);
  if (!built) {
    IImageFileConverter* converter = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ImageFileConverter, nullptr, CLSCTX_INPROC_SERVER, IID_IImageFileConverter,
                                   reinterpret_cast<void**>(&converter)))) {
      char* text = nullptr;
      LONG unused = 0;
      if (SUCCEEDED(converter->GetFilterText(&text, &unused)) && text) {
        filter = MakeImportFilter(text);
        built = true;
      }
      CoTaskMemFree(text);
      converter->Release();
    }
  }
  return filter;
}

}  // namespace vnt::pictures
