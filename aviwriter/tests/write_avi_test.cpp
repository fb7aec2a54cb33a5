// The WriteAVI COM object: registration, creation, argument checks, results
// and the per-object lock.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "avi_test_util.h"
#include "avi_walker.h"
#include "avrix_com.h"
#include "platform/gui/dialog.h"
#include "platform/win/module.h"
#include "platform/win/registry/registry.h"

namespace avrix::test {
namespace {

constexpr FOURCC kXvid = MAKEFOURCC('X', 'V', 'I', 'D');

// Reads a string from the classes root; a null value name means the key's default value. Any
// failure, including a value of another type, comes back as "<missing>", so a test can compare for
// presence and absence in the same way.
std::string ClassText(const std::string& key, const char* value = nullptr) {
  char buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return buf;
}

// Gives each test a loaded and registered server with one fresh WriteAVI object, so everything
// runs through the COM interface and its HRESULTs rather than through the writer class and its
// exceptions.
class WriteAviTest : public TempRootTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base set-up only leaves that function, so it has to be checked for
    // here before going on.
    ASSERT_NO_FATAL_FAILURE(TempRootTest::SetUp());
    ASSERT_TRUE(server_.Loaded()) << ::dlerror();
    // Registration must come before CreateWriter, because CoCreateInstance finds the library
    // through the registry.
    ASSERT_EQ(server_.Register(), S_OK);
    ASSERT_EQ(CreateWriter(w_), S_OK);
  }
  void TearDown() override {
    // The object goes first: its last release finishes a file still open, which must happen while
    // the base fixture's set-up is still in place.
    w_.Reset();
    TempRootTest::TearDown();
  }
  // Passes the smallest main header the object takes, 56 bytes; 55 are refused. The temporary Bstr
  // lives until the whole call has returned.
  HRESULT Init(const std::string& file) {
    auto mh = MainHeader();
    return w_->Init(Bstr(File(file)), mh.data(), 56);
  }
  // Needs a successful Init before it. The 64-byte stream header and 40-byte format put the end of
  // the headers at 1812 + 40 = 1852, which the size estimates below rely on.
  HRESULT AddVideo() {
    auto sh = VideoHeader(kXvid);
    auto bi = BitmapInfo(kXvid);
    return w_->CreateVideoStream(sh.data(), 64, bi.data(), 40, nullptr, 0);
  }

  // Declared before w_ so that it is destroyed after it: the object's Release is code inside the
  // library and must run before dlclose.
  AvrixServer server_;
  Ref<IWriteAVI2> w_;
};

TEST_F(WriteAviTest, RegistersClassProgIdsAndTypeLibrary) {
  const std::string clsid = "CLSID\\{82CFFEA0-1118-11D4-BC41-0000B4908D28}";
  EXPECT_EQ(ClassText(clsid), "WriteAVI Class");
  // The registered path is expected in resolved form, so the path used for loading is made
  // canonical before the comparison.
  EXPECT_EQ(ClassText(clsid + "\\InprocServer32"), std::filesystem::canonical(server_.Path()).string());
  EXPECT_EQ(ClassText(clsid + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ClassText(clsid + "\\ProgID"), "Avrix.WriteAVI.1");
  EXPECT_EQ(ClassText(clsid + "\\VersionIndependentProgID"), "Avrix.WriteAVI");
  EXPECT_EQ(ClassText("Avrix.WriteAVI\\CurVer"), "Avrix.WriteAVI.1");
  EXPECT_EQ(ClassText("TypeLib\\{82CFFE93-1118-11D4-BC41-0000B4908D28}\\1.0"), "Avrix 1.0 Type Library");
  EXPECT_EQ(ClassText("Interface\\{82CFFE9F-1118-11D4-BC41-0000B4908D28}"), "IWriteAVI");
  EXPECT_EQ(ClassText("Interface\\{8DF0AFB2-B177-48F1-9FF1-183D79F87B4B}"), "IWriteAVI2");
  // Opened as a key because only its existence matters; ClassText would report a key without text
  // as missing.
  HKEY programmable = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (clsid + "\\Programmable").c_str(), 0, KEY_READ, &programmable),
            ERROR_SUCCESS);
  if (programmable) RegCloseKey(programmable);

  // The module's string resource 100 names the server.
  const HMODULE module =
      vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(server_.Export<void*>("DllGetClassObject")));
  char text[32] = {};
  // LoadStringA returns the length without the terminator, hence 5 for "Avrix".
  EXPECT_EQ(LoadStringA(module, 100, text, sizeof text), 5);
  EXPECT_STREQ(text, "Avrix");

  CLSID c{};
  EXPECT_EQ(CLSIDFromProgID(u"Avrix.WriteAVI", &c), S_OK);
  EXPECT_EQ(c, CLSID_WriteAVI);

  // A live object keeps the server loaded; the last release lets it go.
  const auto can_unload = server_.Export<HRESULT (*)()>("DllCanUnloadNow");
  EXPECT_EQ(can_unload(), S_FALSE);
  w_.Reset();
  EXPECT_EQ(can_unload(), S_OK);
  EXPECT_EQ(server_.Unregister(), S_OK);
  EXPECT_EQ(ClassText(clsid), "<missing>");
  EXPECT_EQ(ClassText("TypeLib\\{82CFFE93-1118-11D4-BC41-0000B4908D28}\\1.0"), "<missing>");
  // The library is still loaded through server_, so this failure comes from the removed
  // registration alone.
  Ref<IWriteAVI2> again;
  EXPECT_EQ(CreateWriter(again), REGDB_E_CLASSNOTREG);
}

TEST_F(WriteAviTest, InterfacesShareOneIdentityAndAggregate) {
  Ref<IWriteAVI> v1;
  Ref<IUnknown> u1, u2;
  // COM identity: asking any interface of an object for IUnknown must give the same pointer, which
  // is how callers tell whether two interfaces belong to one object.
  ASSERT_EQ(w_->QueryInterface(IID_IWriteAVI, v1.out()), S_OK);
  ASSERT_EQ(w_->QueryInterface(IID_IUnknown, u1.out()), S_OK);
  ASSERT_EQ(v1->QueryInterface(IID_IUnknown, u2.out()), S_OK);
  EXPECT_EQ(u1.get(), u2.get());
  Ref<IUnknown> none;
  EXPECT_EQ(w_->QueryInterface(IID_IDispatch, none.out()), E_NOINTERFACE);

  // An outer object that hands every call of its own to the inner one.
  struct Outer final : IUnknown {
    IUnknown* inner = nullptr;
    std::atomic<ULONG> refs{1};
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      // Identity stays with the outer object, so IUnknown is answered here; passing it on would
      // expose the inner object's own IUnknown.
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = this;
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(riid, ppv);
    }
    // The count is only recorded and never deletes anything, since the object lives on the stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
  } outer;
  // Under aggregation only IUnknown may be requested at creation, because the outer object needs
  // the inner one's own, non-delegating IUnknown to control its lifetime.
  ASSERT_EQ(CoCreateInstance(CLSID_WriteAVI, &outer, CLSCTX_INPROC_SERVER, IID_IWriteAVI2,
                             reinterpret_cast<void**>(&outer.inner)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_WriteAVI, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IWriteAVI2* inner_itf = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IWriteAVI2, reinterpret_cast<void**>(&inner_itf)), S_OK);
  EXPECT_EQ(outer.refs.load(), 2u);  // the interface counts on the outer object
  IUnknown* back = nullptr;
  // The inner interface passes this query to the outer object, so the answer is the outer's
  // identity and not the inner's.
  ASSERT_EQ(inner_itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back, &outer);
  back->Release();
  inner_itf->Release();
  // The two releases above went to the outer count. The inner count still holds just the reference
  // from creation, so this release brings it to 0 and ends the inner object.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(WriteAviTest, ShortMainHeaderIsRefusedWithoutHoldingTheLock) {
  auto mh = MainHeader();
  EXPECT_EQ(w_->Init(Bstr(File("x.avi")), mh.data(), 55), E_INVALIDARG);
  // Close is called from another thread because a lock its owner may re-enter would let this
  // thread through even if the failed Init had kept it.
  auto other = std::async(std::launch::async, [&] { return w_->Close(); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(other.get(), S_OK);  // Close without a file
  EXPECT_EQ(w_->InitMBSTR(const_cast<char*>("x.avi"), 5, mh.data(), 55), E_INVALIDARG);
}

TEST_F(WriteAviTest, StreamChecksAndResults) {
  auto frame = Pattern(300, 1);
  EXPECT_EQ(w_->WriteVideoChunk(frame.data(), 300), E_FAIL);  // no file
  ASSERT_EQ(Init("s.avi"), S_OK);
  EXPECT_EQ(w_->WriteVideoChunk(frame.data(), 300), E_FAIL);  // no video stream
  auto sh56 = AudioHeader();
  auto wf = WaveFormat();
  auto bi = BitmapInfo(kXvid);
  // 56 bytes are enough for an audio stream header, as the accepted call below shows, but too
  // short for video.
  EXPECT_EQ(w_->CreateVideoStream(sh56.data(), 56, bi.data(), 40, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(w_->CreateVideoStream(nullptr, 64, bi.data(), 40, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(AddVideo(), S_OK);
  EXPECT_EQ(w_->CreateAudioStream(sh56.data(), 56, wf.data(), 18), S_OK);
  // A last argument of 1 stores the frame as not key, while plain WriteVideoChunk stores a key
  // frame; the flags checked at the end depend on this difference.
  EXPECT_EQ(w_->WriteVideoChunk2(frame.data(), 300, 1), S_OK);
  EXPECT_EQ(w_->WriteAudioChunk(frame.data(), 300), S_OK);
  EXPECT_EQ(w_->CreateAudioStream(sh56.data(), 56, wf.data(), 18), E_FAIL);  // after data
  EXPECT_EQ(w_->WriteVideoChunk(frame.data(), 300), S_OK);
  EXPECT_EQ(w_->Close(), S_OK);
  EXPECT_EQ(w_->Close(), S_OK);

  const WalkedAvi a = WalkAvi(File("s.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.streams.size(), 2u);
  ASSERT_EQ(a.streams[0].chunks.size(), 2u);
  EXPECT_FALSE(a.streams[0].chunks[0].key);
  EXPECT_TRUE(a.streams[0].chunks[1].key);
  // The old index lists the chunks of both streams in writing order: video, audio, video. Entry 2
  // is therefore the second video frame.
  EXPECT_EQ(a.idx1[0].flags, 0u);
  EXPECT_EQ(a.idx1[2].flags, 0x10u);
}

TEST_F(WriteAviTest, EstimateFileSize) {
  // The high part starts at 7 so that the 0 expected later proves it was written.
  ULONG hi = 7, lo = 0;
  EXPECT_EQ(w_->EstimateFileSize(0, 0, &hi, &lo), E_FAIL);  // no file
  ASSERT_EQ(Init("e.avi"), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  EXPECT_EQ(w_->EstimateFileSize(0, 0, &hi, &lo), S_OK);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(lo, 1852u + 40);
  // The data size alone is 4294967295, so adding the 1892 bytes of headers and indexes already
  // carries into the high part.
  EXPECT_EQ(w_->EstimateFileSize(0xFFFFFFFFu, 0xFFFFFFFFu, &hi, &lo), S_OK);
  EXPECT_GT(hi, 0u);
  EXPECT_EQ(w_->EstimateFileSize(0, 0, nullptr, &lo), E_UNEXPECTED);
  EXPECT_EQ(w_->EstimateFileSize(0, 0, &hi, nullptr), E_UNEXPECTED);
}

TEST_F(WriteAviTest, FileNameErrors) {
  auto mh = MainHeader();
  EXPECT_EQ(static_cast<DWORD>(w_->Init(Bstr(File("missing/folder/x.avi")), mh.data(), 56)), 0x80070003u);
  // A null name closes (and so finishes) the file still open.
  ASSERT_EQ(Init("n.avi"), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  auto frame = Pattern(64, 2);
  ASSERT_EQ(w_->WriteVideoChunk(frame.data(), 64), S_OK);
  EXPECT_EQ(w_->Init(nullptr, mh.data(), 56), E_UNEXPECTED);
  EXPECT_TRUE(WalkAvi(File("n.avi")).problems.empty());
  EXPECT_EQ(w_->InitMBSTR(nullptr, 10, mh.data(), 56), E_UNEXPECTED);
  // The failed calls left no file open, so a write is refused as it is before any Init.
  EXPECT_EQ(w_->WriteVideoChunk(frame.data(), 64), E_FAIL);
  // Wide names reach the file system as UTF-8.
  ASSERT_EQ(Init("B\u00e4nder \u00e9t\u00e9.avi"), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  ASSERT_EQ(w_->WriteVideoChunk(frame.data(), 64), S_OK);
  ASSERT_EQ(w_->Close(), S_OK);
  EXPECT_TRUE(Exists(File("B\u00e4nder \u00e9t\u00e9.avi")));
}

// The multibyte name is read no further than its size, terminator or not.
TEST_F(WriteAviTest, InitMBSTRBoundsTheName) {
  auto mh = MainHeader();
  const std::string name = File("bounded.avi");
  std::vector<char> buf(name.begin(), name.end());
  // Reading past the given size would pick up these characters and create "bounded.avi.xyz", which
  // the test looks for at the end.
  buf.insert(buf.end(), {'.', 'x', 'y', 'z'});  // no terminator anywhere
  ASSERT_EQ(w_->InitMBSTR(buf.data(), static_cast<LONG>(name.size()), mh.data(), 56), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  auto frame = Pattern(10, 3);
  ASSERT_EQ(w_->WriteVideoChunk(frame.data(), 10), S_OK);
  ASSERT_EQ(w_->Close(), S_OK);
  EXPECT_TRUE(Exists(name));
  EXPECT_FALSE(Exists(name + ".xyz"));
  EXPECT_EQ(w_->InitMBSTR(buf.data(), 0, mh.data(), 56), E_INVALIDARG);
  // -1 is not taken as "up to the terminator", as some Windows string calls do.
  EXPECT_EQ(w_->InitMBSTR(buf.data(), -1, mh.data(), 56), E_INVALIDARG);
}

TEST_F(WriteAviTest, ReleasingTheObjectFinishesTheFile) {
  ASSERT_EQ(Init("r.avi"), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  auto frame = Pattern(1000, 4);
  ASSERT_EQ(w_->WriteVideoChunk(frame.data(), 1000), S_OK);
  EXPECT_FALSE(Exists(File("r.avi")));  // not finished yet
  w_.Reset();
  const WalkedAvi a = WalkAvi(File("r.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  EXPECT_EQ(a.idx1.size(), 1u);
}

// Two threads writing to one object: every chunk lands whole and indexed.
TEST_F(WriteAviTest, CallsFromTwoThreadsAreSerialised) {
  ASSERT_EQ(Init("t.avi"), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  auto ah = AudioHeader();
  auto wf = WaveFormat();
  ASSERT_EQ(w_->CreateAudioStream(ah.data(), 56, wf.data(), 18), S_OK);
  constexpr int kEach = 400;
  std::atomic<int> failures{0};
  auto video = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEach; ++i) {
      auto f = Pattern(100 + i % 50, static_cast<unsigned>(i));
      // Sizes run from 100 to 149 in a fixed cycle, so the final loop can recognise each chunk and
      // its order.
      if (w_->WriteVideoChunk2(f.data(), static_cast<UINT>(f.size()), i % 5) != S_OK) ++failures;
    }
  });
  auto audio = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEach; ++i) {
      auto f = Pattern(64, 10000u + static_cast<unsigned>(i));
      if (w_->WriteAudioChunk(f.data(), 64) != S_OK) ++failures;
      ULONG hi, lo;
      // The estimate reads the writer's state while the other thread changes it, so it must take
      // its turn as well.
      if (w_->EstimateFileSize(64, 1, &hi, &lo) != S_OK) ++failures;
    }
  });
  // Both threads must be done before the failure count is read and the file closed.
  video.get();
  audio.get();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(w_->Close(), S_OK);
  const WalkedAvi a = WalkAvi(File("t.avi"));
  EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
  ASSERT_EQ(a.streams.size(), 2u);
  EXPECT_EQ(a.streams[0].chunks.size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(a.streams[1].chunks.size(), static_cast<std::size_t>(kEach));
  // 400 chunks from each thread plus one standard index for each stream, 802 in all; this holds
  // because the data fits in one segment.
  EXPECT_EQ(a.top.size(), 2u * kEach + 2);
  for (std::size_t i = 0; i < kEach; ++i) EXPECT_EQ(a.streams[0].chunks[i].size, 100 + i % 50);
}

// A real full file system (a 1 MiB tmpfs; skipped where mounting is not
// allowed): the disk-full result, and no file under the final name.
TEST_F(WriteAviTest, DiskFullOnARealFileSystem) {
  const std::string mnt = File("small");
  std::filesystem::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    std::string at;
    // A lazy detach works even while the object still has a file open there, and it runs before
    // TearDown releases the object.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  auto mh = MainHeader();
  ASSERT_EQ(w_->Init(Bstr(mnt + "/full.avi"), mh.data(), 56), S_OK);
  ASSERT_EQ(AddVideo(), S_OK);
  auto frame = Pattern(100000, 5);
  HRESULT hr = S_OK;
  int written = 0;
  // 40 frames would need 4000000 bytes and the file system holds 1048576, so at most ten fit and
  // the loop ends on the error.
  for (int i = 0; i < 40 && hr == S_OK; ++i)
    if ((hr = w_->WriteVideoChunk(frame.data(), 100000)) == S_OK) ++written;
  EXPECT_EQ(static_cast<DWORD>(hr), 0x80070070u);
  EXPECT_GT(written, 0);
  EXPECT_FALSE(Exists(mnt + "/full.avi"));
  // Still no room for the indexes? Then the file stays unfinished, aside.
  const HRESULT closed = w_->Close();
  // Both results are accepted, as it depends on the space left whether the indexes fit. If they
  // do, the file must hold exactly the chunks that returned S_OK.
  if (closed == S_OK) {
    const WalkedAvi a = WalkAvi(mnt + "/full.avi");
    EXPECT_TRUE(a.problems.empty()) << ::testing::PrintToString(a.problems);
    EXPECT_EQ(a.streams[0].chunks.size(), static_cast<std::size_t>(written));
  } else {
    EXPECT_EQ(static_cast<DWORD>(closed), 0x80070070u);
    // Releasing the object with the disk still full must not bring the unfinished file out under
    // its final name.
    w_.Reset();
    EXPECT_FALSE(Exists(mnt + "/full.avi"));
  }
}

}  // namespace
}  // namespace avrix::test
