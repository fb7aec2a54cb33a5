// Step 1: the board, reached as every client reaches it: VNTINTER.DLL loaded
// by name, its readiness asked, then the version handshake.
#include <cstdio>
#include <string>

#include "platform/win/module.h"
#include "tools/demo/demo.h"

namespace vantor::demo {

namespace {

constexpr LONG kDriverVersion = 1073;

using WordProc = LONG (*)();
using TextProc = const char* (*)();

// A name the library does not export gives a null pointer, which passes through both casts
// unchanged; callers have to test the result before calling it.
template <typename Proc>
Proc Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The identity text on one line, bounded: it comes from the driver.
std::string Printable(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  // Stops at the terminator or after 200 bytes, whichever comes first, so a text without a
  // terminator is not followed further.
  for (std::size_t i = 0; i < 200 && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Control characters and DEL become blanks, which keeps the text on one line; bytes from 128
    // up pass unchanged.
    out += (c >= 32 && c != 127) ? static_cast<char>(c) : ' ';
  }
  return out;
}

}  // namespace

void RunBoardStep() {
  StepHeader(1, "Board");
  HMODULE lib = LoadLibraryA("VNTINTER.DLL");
  auto status = lib ? Bind<WordProc>(lib, "vntdll_status") : nullptr;
  // The null test comes first, so a library that is absent or lacks the export ends here just like
  // one that answers 0.
  if (status == nullptr || status() == 0) {
    if (lib) FreeLibrary(lib);
    Detail("Device driver not connected");
    Detail("going on without the board");
    return;
  }
  char path[4096] = {};
  // One byte less than the buffer is offered, so the zero from the initialiser still ends a path
  // that fills it.
  GetModuleFileNameA(lib, path, sizeof path - 1);
  Detail("board library: %s (ready)", path);

  auto getVersion = Bind<WordProc>(lib, "vdc_get_version");
  auto getStatus = Bind<WordProc>(lib, "vdc_get_status");
  auto getId = Bind<TextProc>(lib, "vxd_get_id");
  // A missing export counts as version 0, which cannot equal kDriverVersion, so it ends in the
  // mismatch branch.
  const LONG version = getVersion ? getVersion() : 0;
  if (version != kDriverVersion) {
    Detail("Program interface version %d, driver report version %d", kDriverVersion, version);
    Detail("going on without the board");
    FreeLibrary(lib);
    return;
  }
  Detail("driver interface version: %d", version);
  Detail("identity: %s", getId ? Printable(getId()).c_str() : "(not offered by the library)");
  if (getStatus) {
    const LONG s = getStatus();
    Detail("status: %d (%s)", s, s == 0 ? "usable" : "not usable");
  }
  // Comes last because the bound functions and the identity text belong to the library and must
  // not be used once it is unloaded.
  FreeLibrary(lib);
}

}  // namespace vantor::demo
