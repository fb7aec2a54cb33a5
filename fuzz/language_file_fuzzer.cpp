// Language files, read as a program reads its language: the input is
// "<program><language>.lng" beside the program and may include the other
// file there ("@Common") or itself. Every input starts from the table as the
// program registered it: the entries the file added go again (their keys
// were the loader's copies), and so do the translations.
// Seeds are files of the translation syntax made from the registered texts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/app_services.h"
#include "framework/language_files.h"
#include "framework/translation.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kKeys[][2] = {{"FullVersion", "Version %1"}, {"Bold", "Bold"}, {"Error", "Error"},
                                {"ferrNew", "Cannot create file"}, {"Information", "About"}};

std::string Folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/vantor-fuzz-lng-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp");
  }();
  return folder;
}

int Quiet(void*, aStrd, aStrd, aStrd, aStrd) { return 1; }

std::int32_t g_registered = 0;

void WriteSeeds(const std::string& folder) {
  std::string file = "; translations\r\n";
  for (const auto& k : kKeys) file += std::string("#") + k[0] + "\r\n" + k[1] + " (de)\r\n";
  file += "#Multi\r\nline one\r\n\r\nline three\r\n@Common\r\n;end\r\n";
  vantor::fuzz::WriteSeed(folder, "german.lng", file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::StartTarget(WriteSeeds);
  SetProgramPath(aStrd(Folder() + "/vntryno"));
  SetMessageBoxPresenter(Quiet, nullptr);
  vantor::fuzz::WriteFile(Folder() + "/Common.lng", "#Bold\r\nFett\r\n", 13);
  for (const auto& k : kKeys) {
    std::int32_t index = 0;
    RegisterMessage(index, aStrd(k[0]), aStrd(k[1]));
  }
  g_registered = aTransTable::Instance().Count();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vantor::fuzz::WriteFile(Folder() + "/vntrynoFuzz.lng", data, size);
  aTransTable& table = aTransTable::Instance();
  {
    aTransLoader loader;
    loader.Load("vntrynoFuzz");
    for (std::int32_t i = 0; i < table.Count(); ++i) (void)MessageText(i).Str();
    table.ClearTranslations();
  }
  for (std::int32_t i = g_registered; i < table.Count(); ++i) delete[] table.Entry(i).key.name.p;
  table.Truncate(g_registered);
  return 0;
}
