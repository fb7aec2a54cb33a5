/*
 * Turns a UTF-8 file name and reason into BSTRs for the caller to free, handing over every one
 * asked for or none.
 */
#include "VntPlayServer/media/play_problem.h"

#include "platform/com/bstr.h"

namespace vps {

HRESULT AnswerProblem(const std::string& file, const std::string& why, BSTR* fileOut, BSTR* whyOut) {
  if (fileOut) *fileOut = nullptr;
  if (whyOut) *whyOut = nullptr;
  if (why.empty()) return S_FALSE;
  if (fileOut && !(*fileOut = vantor::com::BstrFromUtf8(file))) return E_OUTOFMEMORY;
  if (whyOut && !(*whyOut = vantor::com::BstrFromUtf8(why))) {
    if (fileOut) {
      // A failed call leaves nothing to free.
      SysFreeString(*fileOut);
      *fileOut = nullptr;
    }
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace vps
