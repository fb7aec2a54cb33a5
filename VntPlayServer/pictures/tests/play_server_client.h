// Tests of the picture classes as a client uses them: VntPlayServer.so
// registered in the test's own root, objects made with CoCreateInstance, and
// recording stand-ins for the board's bank and FIFO interfaces.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VntPlayServer/include/VntPlayServer.h"
#include "VntPlayServer/pictures/buffers.h"
#include "formats/boardjpeg/frame.h"
#include "emu/board/include/VntBoardSrv.h"
#include "platform/com/com.h"
#include "platform/com/errorinfo.h"
#include "vantor/testing/bstr.h"
#include "vantor/testing/temp_root.h"

namespace vnt::pictures::test {

using boardjpeg::BoardJpegFrame;

template <class T>
using Ref = ComPtr<T>;

using vantor::testing::Bstr;

// Takes ownership of `b`: the text is converted before the string is freed, so the caller must not
// use or free the BSTR afterwards.
inline std::string Text(BSTR b) {
  std::string s = vantor::com::Utf8FromBstr(b);
  SysFreeString(b);
  return s;
}

// The description a failing call left in this thread's error info (taken); "" when none.
inline std::string TakeErrorText() {
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call in a row
  // returns "". With nothing set it returns S_FALSE, which is a success code; hence the comparison
  // with S_OK.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return Text(text);
}

// The root lives in memory where there is a memory file system: registering
// the server writes many registry values, each flushed to disk.
class PlayServerTest : public ::testing::Test {
 protected:
  // The root must exist before the library is loaded and registered, so that the registration
  // lands in it. A failed ASSERT only leaves this function, so a derived SetUp has to check for
  // fatal failures before it creates objects.
  void SetUp() override {
    std::error_code ec;
    // The error_code overload makes a missing /dev/shm read as false instead of throwing.
    const bool shm = std::filesystem::is_directory("/dev/shm", ec);
    root_ = std::make_unique<vantor::testing::TempRoot>("vnt-play", vantor::testing::TempRoot::Layout::kFolder,
                                                       shm ? "/dev/shm" : "");
    const std::string path = vantor::testing::LibDir(".") + "/VntPlayServer.so";
    // RTLD_NOW resolves the library's functions at load, so an undefined one fails here with its
    // dlerror text and not in the middle of a test.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  // gtest runs this even after a failed SetUp, so the handle may still be null. Interface pointers
  // into the library must be released earlier, because dlclose can unmap the code their Release
  // runs; a derived fixture resets its references before calling this.
  void TearDown() override {
    if (handle_) ::dlclose(handle_);
    root_.reset();
  }
  std::string File(const std::string& name) const { return root_->File(name); }

  template <class T>
  HRESULT Make(REFCLSID clsid, REFIID iid, Ref<T>& out) {
    // Works only after SetUp has registered the server, since CoCreateInstance finds the class
    // through that registration.
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.outVoid());
  }

  std::unique_ptr<vantor::testing::TempRoot> root_;
  void* handle_ = nullptr;
};

// Records what a picture writes into the board's banks.
struct BankCall {
  explicit BankCall(int s, std::vector<std::uint8_t> f1 = {}, std::vector<std::uint8_t> f2 = {}, LONG bytes = 0,
                    LONG notA = -1)
      : slot(s), field1(std::move(f1)), field2(std::move(f2)), fieldBytes(bytes), notBankA(notA) {}
  // Position of the called method in the bank interface, counting QueryInterface as 0: WriteFields
  // is 3, WriteRleAlphaFields is 11.
  int slot;
  std::vector<std::uint8_t> field1, field2;
  // notBankA stays -1 for calls that carry no such argument. fieldBytes stays 0 for the JPEG and
  // run-length calls, whose two sizes may differ and are read from the vectors.
  LONG fieldBytes = 0, notBankA = -1;
  // The rectangle of a JPEG call; a packed call keeps the page offsets of its two buffers in x and
  // y instead.
  LONG x = 0, y = 0, w = 0, h = 0;
  std::vector<std::uint8_t> alpha1, alpha2;
};

// One object answers for the bank, the input and the output. Each bank write is copied into
// `calls` first and then returns `result`, so a test that sets a failure code still sees what was
// attempted.
class FakeBoard final : public IVntBoardBank, public IVntBoardInput, public IVntBoardOutput {
 public:
  std::vector<BankCall> calls;
  HRESULT result = S_OK;
  LONG windowMask = 0, scale[4] = {0, 0, 0, 0}, outWidth = 720, outHeight = 576;
  // IUnknown is reachable through three bases, so the conversion must name one; the bank is also
  // what QueryInterface gives for IID_IUnknown, which keeps the object's identity the same.
  IUnknown* Unknown() { return static_cast<IVntBoardBank*>(this); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVntBoardBank))
      *ppv = static_cast<IVntBoardBank*>(this);
    else if (IsEqualIID(riid, IID_IVntBoardInput))
      *ppv = static_cast<IVntBoardInput*>(this);
    else if (IsEqualIID(riid, IID_IVntBoardOutput))
      *ppv = static_cast<IVntBoardOutput*>(this);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  // The counts are constant and nothing is ever deleted: the test owns the object and must keep it
  // alive longer than any picture that holds it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Bank.
  STDMETHODIMP WriteFields(BYTE* f1, BYTE* f2, LONG bytes, LONG notBankA) override {
    calls.emplace_back(3, std::vector<std::uint8_t>(f1, f1 + bytes), std::vector<std::uint8_t>(f2, f2 + bytes), bytes, notBankA);
    return result;
  }
  STDMETHODIMP WriteAlphaFields(BYTE* f1, BYTE* f2, LONG bytes) override {
    // The alpha bytes go into field1 and field2 here; alpha1 and alpha2 are filled only by the
    // JPEG alpha and run-length calls.
    calls.emplace_back(4, std::vector<std::uint8_t>(f1, f1 + bytes), std::vector<std::uint8_t>(f2, f2 + bytes), bytes);
    return result;
  }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  STDMETHODIMP WritePackedFields(BYTE* f1, BYTE* f2, LONG bytes, LONG notBankA) override {
    BankCall c(8, {f1, f1 + bytes}, {f2, f2 + bytes}, bytes, notBankA);
    // The copies lose the original addresses, so alignment is noted now: 0 means the buffer starts
    // on a 4096-byte page, 16 means it starts 16 bytes past one.
    c.x = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(f1) % 4096);
    c.y = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(f2) % 4096);
    calls.push_back(c);
    return result;
  }
  STDMETHODIMP WriteJpegFields(LONG x, LONG y, LONG w, LONG h, BYTE* c1, LONG s1, BYTE* c2, LONG s2) override {
    BankCall c(9, {c1, c1 + s1}, {c2, c2 + s2});
    c.x = x, c.y = y, c.w = w, c.h = h;
    calls.push_back(c);
    return result;
  }
  STDMETHODIMP WriteJpegAlphaFields(LONG x, LONG y, LONG w, LONG h, BYTE* c1, LONG s1, BYTE* c2, LONG s2, BYTE* a1,
                                    LONG as1, BYTE* a2, LONG as2) override {
    BankCall c(10, {c1, c1 + s1}, {c2, c2 + s2});
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.alpha1.assign(a1, a1 + as1);
    c.alpha2.assign(a2, a2 + as2);
    calls.push_back(c);
    return result;
  }
  STDMETHODIMP WriteRleAlphaFields(BYTE* a1, LONG s1, BYTE* a2, LONG s2) override {
    BankCall c(11);
    c.alpha1.assign(a1, a1 + s1);
    c.alpha2.assign(a2, a2 + s2);
    calls.push_back(c);
    return result;
  }
  // Input and output values.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetValue(VntInputValuesType id, LONG* v) override {
    // Other ids are refused and leave `*v` untouched.
    if (id != vdc_input_enabled_window_mask) return E_INVALIDARG;
    *v = windowMask;
    return S_OK;
  }
  STDMETHODIMP SetValue(VntInputValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetValueRange(VntInputValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP SetScale(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetScale(LONG* x, LONG* y, LONG* w, LONG* h) override {
    *x = scale[0], *y = scale[1], *w = scale[2], *h = scale[3];
    return S_OK;
  }
  STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
  STDMETHODIMP GetNames(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP GetValue(VntOutputValuesType id, LONG* v) override {
    *v = id == vdc_output_width ? outWidth : outHeight;
    return S_OK;
  }
  STDMETHODIMP SetValue(VntOutputValuesType, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetValueRange(VntOutputValuesType, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
};

struct FifoBlock {
  LONG frame, field, kind, size;
  std::ptrdiff_t offset;  // from the buffer handed to the picture
  std::vector<std::uint8_t> data;
};

class FakeFifo final : public IVntFifo {
 public:
  std::vector<FifoBlock> blocks;
  // Set this to the start of the buffer given to the picture before it writes; while null, every
  // block's offset is recorded as 0.
  const BYTE* base = nullptr;
  // Index of the block to refuse; -1 never matches. With 2, blocks 0 and 1 are stored and the
  // third call fails, as do later ones, because a refused block does not make the list grow.
  int failAt = -1;
  IUnknown* Unknown() { return this; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IVntFifo)) return E_NOINTERFACE;
    *ppv = static_cast<IVntFifo*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetState(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  STDMETHODIMP WaitPaused() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeed(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP SetMode(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP AddData(LONG frame, LONG field, LONG kind, LONG size, BYTE* data) override {
    if (static_cast<int>(blocks.size()) == failAt) return E_FAIL;
    // The bytes are copied during the call, so the block stays valid when the picture's buffer is
    // reused. The subtraction needs `data` to lie in the same buffer as `base`.
    blocks.push_back({frame, field, kind, size, base ? data - base : 0, {data, data + size}});
    return S_OK;
  }
  STDMETHODIMP Allocate(LONG, LONG, LONG*, LONG*, BYTE**, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP SetWindow(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
};

// A 4:2:2 picture with alpha: every byte tells where it came from.
inline std::vector<std::uint8_t> PatternPlanes(int w, int h, bool ycrcb, bool alpha) {
  // Picture bytes come first, 2 * w * h of them, then w * h alpha bytes; a part whose flag is
  // false is left out. The i / (2 * w) term adds the line number: at w = 128 a line advances i * 7
  // by 1792, a multiple of 256, so without it all lines would be equal.
  std::vector<std::uint8_t> d;
  if (ycrcb)
    for (int i = 0; i < 2 * w * h; ++i) d.push_back(static_cast<std::uint8_t>(i * 7 + i / (2 * w)));
  // Alpha counts from its own start: for 4 x 2 with both parts it begins at offset 16 with 1, 4,
  // 7.
  if (alpha)
    for (int i = 0; i < w * h; ++i) d.push_back(static_cast<std::uint8_t>(i * 3 + 1));
  return d;
}

// An aligned buffer standing for FIFO memory, `skew` bytes past a page.
struct FifoMemory {
  // The extra 8192 bytes cover up to 4095 to reach a page boundary plus the skew, so `size` bytes
  // fit after `start` for any skew up to 4097.
  std::vector<std::uint8_t> bytes;
  // Points into `bytes`, so a copy of this struct would still refer to the source's buffer.
  BYTE* start;
  FifoMemory(std::size_t size, std::size_t skew) : bytes(size + 8192) {
    auto a = reinterpret_cast<std::uintptr_t>(bytes.data());
    // An address 16 past a page moves on by 4080. The outer modulo keeps an already aligned
    // address in place, where 4096 - 0 would skip a whole page.
    start = bytes.data() + ((4096 - a % 4096) % 4096) + skew;
  }
};

}  // namespace vnt::pictures::test
