// Loads Avrix.so from the build's library folder, registers it in the test's
// own emulated registry and creates WriteAVI objects through CoCreateInstance.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "aviwriter/avrix.h"
#include "platform/com/com.h"
#include "vantor/testing/temp_root.h"

namespace avrix::test {

class AvrixServer {
 public:
  AvrixServer() {
    path_ = vantor::testing::LibDir(".") + "/Avrix.so";
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW);
  }
  ~AvrixServer() {
    if (handle_) ::dlclose(handle_);
  }
  bool Loaded() const { return handle_ != nullptr; }
  template <class Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(::dlsym(handle_, name));
  }
  HRESULT Register() const { return Export<HRESULT (*)()>("DllRegisterServer")(); }
  HRESULT Unregister() const { return Export<HRESULT (*)()>("DllUnregisterServer")(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// A reference that is released at the end of the scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

inline HRESULT CreateWriter(Ref<IWriteAVI2>& w) {
  return CoCreateInstance(CLSID_WriteAVI, nullptr, CLSCTX_INPROC_SERVER, IID_IWriteAVI2, w.out());
}

// A BSTR freed at the end of the scope.
class Bstr {
 public:
  explicit Bstr(const std::string& utf8) : b_(vantor::com::BstrFromUtf8(utf8)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

}  // namespace avrix::test
