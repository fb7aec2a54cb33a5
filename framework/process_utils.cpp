/*
 * Turns Win32 error codes into text, reports failures in a message box and resolves file names to
 * full paths. CheckApiResult builds its message in one buffer shared by all calls, and gReporting
 * keeps a second failure from overwriting it while the box is open.
 */
#include "framework/process_utils.h"

#include <cstring>
#include <string>

#include "framework/app_services.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace {
aString gReport(80, 80);
bool gReporting = false;
constexpr std::int32_t kHalf = 1000;
}  // namespace

aStrd ApiErrorText(DWORD code) {
  aString text(80, 80);
  text.Append("API error ").Append(Int64Text(code, 0));
  char buf[1024];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, sizeof buf, nullptr);
  // The platform answers every code; one it has no text for reads "Unknown error".
  if (n > 0 && n < sizeof buf && std::strncmp(buf, "Unknown error", 13) != 0)
    text.Append(": ").Append(aStrd(buf, static_cast<std::int32_t>(n)));
  return TempStrd(text.Strd());
}

std::int32_t CheckApiResult(DWORD code, const char* context, aStrd caption) {
  if (code == 0) return 1;
  if (gReporting) return 0;
  gReporting = true;
  gReport.Clear();
  if (context) gReport.Append(context).Append("\n");
  gReport.Append("Return code:\n").Append(ApiErrorText(code));
  std::string captionCopy = caption.Str();
  AppMessageBox(gReport.Strd(), aStrd(captionCopy), "!", aStrd());
  gReporting = false;
  return 0;
}

aStrd FullPath(aStrd text) {
  // The upper half holds the name with its NUL and the lower half receives the result; a name of
  // 999 bytes puts the NUL in the last byte, 1999.
  char block[2 * kHalf];
  std::int32_t n = text.Length();
  if (n <= 0 || n >= kHalf) return TempStrd(aStrd());
  std::memcpy(block + kHalf, text.p, n);
  block[kHalf + n] = 0;
  if (std::memchr(block + kHalf, 0, n)) return TempStrd(aStrd());  // an inner NUL would name another file
  DWORD got = GetFullPathNameA(block + kHalf, kHalf, block, nullptr);
  // When the buffer is too small the system returns the size it needs, not a length written, so
  // block must not be read then.
  if (got == 0 || got >= static_cast<DWORD>(kHalf)) return TempStrd(aStrd());
  return TempStrd(aStrd(block, static_cast<std::int32_t>(got)));
}
