// The file-open and file-save dialogs: the installed answer, else the host's
// real dialog (Qt), else cancelled (headless).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/gui/commdlg.h"
#include "platform/gui/headless.h"
#include "platform/gui/host.h"

// Keeps the marked functions exported even when the library is built with hidden symbol
// visibility.
#define VANTOR_GUI_API __attribute__((visibility("default")))

namespace {
std::mutex answerLock;
vantor::gui::OpenFileAnswer& answerSlot() {
  static auto* a = new vantor::gui::OpenFileAnswer;
  return *a;
}
// Kept per thread and cleared at the start of each dialog call, so a caller reads the outcome of
// its own last call.
thread_local DWORD lastError = 0;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
}  // namespace

namespace vantor::gui {
VANTOR_GUI_API void SetOpenFileAnswer(OpenFileAnswer answer) {
  std::lock_guard g(answerLock);
  answerSlot() = std::move(answer);
}
void ResetOpenFile() { SetOpenFileAnswer(nullptr); }
}  // namespace vantor::gui

extern "C" {

VANTOR_GUI_API DWORD CommDlgExtendedError() { return lastError; }

namespace {
BOOL FileDialog(LPOPENFILENAMEA ofn, bool save) {
  lastError = 0;
  // Measured only up to pvReserved, so callers that pass the older, shorter structure without the
  // last three fields are accepted too.
  if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEA, pvReserved)) {
    lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The answer is copied under the lock and called after its release, so an answer may itself
  // install another one without deadlocking.
  vantor::gui::OpenFileAnswer answer;
  {
    std::lock_guard g(answerLock);
    answer = answerSlot();
  }
  std::string path;
  if (answer) {
    // An exception must not cross the C interface; it ends as a cancelled dialog with the error
    // left at 0.
    try {
      path = answer(*ofn);
    } catch (...) {
      return FALSE;
    }
  } else if (auto* host = vantor::gui::detail::HostToShow()) {
    path = host->FileDialog(*ofn, save);
  }
  if (path.empty()) return FALSE;
  // The terminator needs a place as well: a path of 10 characters needs nMaxFile of at least 11.
  if (!ofn->lpstrFile || ofn->nMaxFile <= path.size()) {
    lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.find_last_of("\\/");
  size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // A dot counts only inside the name part. For "C:\a\b.txt" the offsets are 5 and 7; for
  // "C:\dir.x\file" the dot at 6 lies before the name at 9, so the extension offset is 0.
  size_t dot = path.find_last_of('.');
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= nameAt ? dot + 1 : 0);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string name = path.substr(nameAt);
    size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, name.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  return TRUE;
}
}  // namespace

VANTOR_GUI_API BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return FileDialog(ofn, false); }
VANTOR_GUI_API BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return FileDialog(ofn, true); }

}  // extern "C"
