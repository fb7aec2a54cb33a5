// A BSTR made from UTF-8 text and freed at the end of the scope. Test
// programs that include this link the platform's COM library.
#pragma once

#include <string>

#include "platform/com/bstr.h"

namespace vantor::testing {

class Bstr {
 public:
  explicit Bstr(const std::string& s) : b_(vantor::com::BstrFromUtf8(s)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

}  // namespace vantor::testing
