// IVntPlayProblem: what an object of the play server does not play, and why,
// in words, for the play-out to tell the operator. A movie answers with the
// sound it cannot play (an audio stream in a format it does not play); a
// timeline that stopped on an error answers with what stopped it. Custom,
// private to the play server and its play-out (not in the type library).
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IVntPlayProblem = vantor::com::MakeGUID("{4EFB68FF-99F8-4346-A328-6FBB8CCABD5B}");

struct IVntPlayProblem : IUnknown {
  // S_OK with the file concerned (may be empty) and the reason; S_FALSE, both
  // outs null, when there is nothing to say. A null out is skipped.
  STDMETHOD(GetProblem)(BSTR* file, BSTR* why) PURE;  // 3
  // When the problem reaches the output: the time of the playback (as its
  // current time counts) of the first frame it kept from the board, whose
  // frames before it still play. S_FALSE with -1 when it is tied to no frame
  // or there is none.
  STDMETHOD(GetProblemTime)(double* seconds) PURE;  // 4
};

namespace vps {

// Fills the outs of GetProblem from UTF-8 texts (E_OUTOFMEMORY when a BSTR
// cannot be made, S_FALSE when `why` is empty).
HRESULT AnswerProblem(const std::string& file, const std::string& why, BSTR* fileOut, BSTR* whyOut);

}  // namespace vps
