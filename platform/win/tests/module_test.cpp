/*
 * Loads a real module from the test program's folder and checks how it is found, named, attached
 * and unloaded, then reads version blocks from module files on disk. The module writes its attach
 * and detach to the debug output; the fixture's sink gathers those lines, and a test compares them
 * once the module is gone. Loaded modules, the environment and the current folder belong to the
 * whole process, so tests free what they load and restore what they change, or later ones would
 * start from a different state.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"
#include "vantor/testing/temp_root.h"
#include "platform/win/version.h"

namespace {

namespace fs = std::filesystem;
using vantor::testing::SubfolderRootTest;

// Collects the debug output (the test module reports its hooks there).
class WinModuleTest : public SubfolderRootTest {
 protected:
  // The sink captures this and appends under lock_, the same lock Lines() takes to read.
  void SetUp() override {
    SubfolderRootTest::SetUp();
    vantor::win::SetDebugSink([this](const std::string& s) {
      std::lock_guard lk(lock_);
      lines_.push_back(s);
    });
  }
  // The sink goes first, as it points into this fixture. Unsetting the variable here also covers a
  // test that stopped at a failed assertion, so no later load is refused by it.
  void TearDown() override {
    vantor::win::SetDebugSink(nullptr);
    unsetenv("VNT_TEST_MODULE_REFUSE");
    SubfolderRootTest::TearDown();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lk(lock_);
    return lines_;
  }
  std::string BinDir() const { return vantor::win::ExecutableFolder(); }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Does nothing; its address lies in the test program, which lets ModuleFromAddress be checked
// against the program's own handle.
void AnchorInProgram() {}

using AddFn = int (*)(int, int);
using SelfFn = HINSTANCE (*)();

TEST_F(WinModuleTest, LoadsByWindowsNameAndRunsAttachAndDetach) {
  HMODULE m = LoadLibraryA("VNTTESTMOD.DLL");
  ASSERT_NE(m, nullptr) << GetLastError();
  auto add = reinterpret_cast<AddFn>(GetProcAddress(m, "VntTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Exports by ordinal: 7 exists, 8 and 0 do not.
  using SevenFn = int (*)();
  // An ordinal is passed as a pointer whose value is the number itself, not the address of a name.
  auto seven = reinterpret_cast<SevenFn>(GetProcAddress(m, reinterpret_cast<LPCSTR>(std::uintptr_t{7})));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  for (std::uintptr_t missing : {std::uintptr_t{8}, std::uintptr_t{0}}) {
    // Cleared so that the error read below must come from this lookup and not from the failed one
    // by name.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(missing)), nullptr) << missing;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }

  // The module's own HINSTANCE is the handle LoadLibraryA gave, and names its file.
  auto self = reinterpret_cast<SelfFn>(GetProcAddress(m, "VntTestSelf"));
  EXPECT_EQ(self(), m);
  char path[1024];
  DWORD n = GetModuleFileNameA(m, path, sizeof path);
  EXPECT_EQ(std::string(path, n), BinDir() + "/VntTestMod.so");
  EXPECT_EQ(GetModuleHandleA("vnttestmod.dll"), m);

  // The second load only raises the count to two and attaches nothing. The first free brings it to
  // one, the next unloads and detaches, and the third has no loaded module left to free, so it
  // fails.
  HMODULE again = LoadLibraryA("vnttestmod");
  EXPECT_EQ(again, m);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));

  const std::string file = BinDir() + "/VntTestMod.so";
  std::vector<std::string> expected = {"attach " + file, "detach " + file};
  EXPECT_EQ(Lines(), expected) << "one attach, one detach, with the module's own path";
}

TEST_F(WinModuleTest, AttachFailureFailsTheLoad) {
  setenv("VNT_TEST_MODULE_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryA("VntTestMod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  // The module reads the variable while attaching, so it must be gone before the second load.
  unsetenv("VNT_TEST_MODULE_REFUSE");
  HMODULE m = LoadLibraryA("VntTestMod.dll");
  ASSERT_NE(m, nullptr) << "unloaded after the refusal, so it attaches afresh";
  FreeLibrary(m);
}

TEST_F(WinModuleTest, SearchesOnlyTheProgramFolderAndLibDir) {
  EXPECT_EQ(LoadLibraryA("NOSUCHMODULE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // A copy under another name, only in the current folder: never found there.
  fs::copy_file(BinDir() + "/VntTestMod.so", File("OtherMod.so"));
  const fs::path old = fs::current_path();
  fs::current_path(Dir());
  EXPECT_EQ(LoadLibraryA("OTHERMOD.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Restored before the next load, so that a success there comes from VANTOR_LIBDIR and not from
  // the current folder.
  fs::current_path(old);

  // Through VANTOR_LIBDIR it is.
  const char* saved = getenv("VANTOR_LIBDIR");
  // Copied because setenv may invalidate the text getenv returned; after that, saved only tells
  // whether the variable was set.
  std::string keep = saved ? saved : "";
  // The list is split at colons. The relative entry comes first to show that it does not keep the
  // absolute folder after it from being searched.
  setenv("VANTOR_LIBDIR", ("relative/ignored:" + Dir()).c_str(), 1);
  HMODULE m = LoadLibraryA("OTHERMOD.DLL");
  // Put back before the assertion, which would otherwise leave the test with the variable changed.
  if (saved) setenv("VANTOR_LIBDIR", keep.c_str(), 1); else unsetenv("VANTOR_LIBDIR");
  ASSERT_NE(m, nullptr);
  char path[1024];
  GetModuleFileNameA(m, path, sizeof path);
  EXPECT_EQ(std::string(path), File("OtherMod.so"));
  FreeLibrary(m);

  // An absolute path is taken as given.
  m = LoadLibraryA(File("OtherMod.so").c_str());
  ASSERT_NE(m, nullptr);
  FreeLibrary(m);

  // A file that is no module is a bad image.
  std::string junk = File("Junk.so");
  vantor::win::WriteFileAtomically(junk, std::string("not an ELF file"));
  EXPECT_EQ(LoadLibraryA(junk.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

TEST_F(WinModuleTest, ProgramNamesAndTruncation) {
  char path[1024];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  EXPECT_EQ(std::string(path, n), vantor::win::ExecutablePath());
  EXPECT_EQ(vantor::win::ExecutableBaseName(), "vantor_win_tests");
  EXPECT_EQ(GetModuleHandleA(nullptr), vantor::win::ModuleFromAddress(reinterpret_cast<const void*>(&AnchorInProgram)));
  // Room for four characters and the terminator: the name is cut to 4, and the return value is the
  // buffer size, 5, with the error telling truncation from an exact fit.
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::strlen(small), 4u);
}

TEST_F(WinModuleTest, VersionBlockOfTheTestModuleReadsBack) {
  const std::string file = BinDir() + "/VntTestMod.so";
  // Starts nonzero so that the check below sees it being set to 0.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
  // One byte too few is refused. The queries below still read the block filled by the call before.
  EXPECT_FALSE(GetFileVersionInfoA(file.c_str(), 0, size - 1, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &len));
  ASSERT_EQ(len, 4u);
  char table[64];
  // The table's name is the two words in hex, four digits each: 0x0409 and 0x04e4 give 040904e4.
  std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\CompanyName", translation[0], translation[1]);
  EXPECT_STREQ(table, "\\StringFileInfo\\040904e4\\CompanyName");

  const struct {
    const char* query;
    const char* value;
  } strings[] = {
      {table, "Velmora"},
      {"\\StringFileInfo\\040904E4\\FileDescription", "Test module \"quoted\" with \\ backslash"},
      {"\\StringFileInfo\\040904E4\\productname", "Vantor"},
      {"\\StringFileInfo\\040904E4\\FileVersion", "1.2.3.4"},
  };
  for (auto& s : strings) {
    char* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), s.query, reinterpret_cast<LPVOID*>(&value), &len)) << s.query;
    EXPECT_STREQ(value, s.value);
    EXPECT_EQ(len, std::strlen(s.value) + 1);
  }
  char* value = nullptr;
  // First a missing string in a table that exists, then a known string in a table that does not.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\Missing", reinterpret_cast<LPVOID*>(&value), &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040704B0\\CompanyName", reinterpret_cast<LPVOID*>(&value), &len));

  // By Windows name too, and files without a block say so.
  EXPECT_EQ(GetFileVersionInfoSizeA("VNTTESTMOD.DLL", nullptr), size);
  EXPECT_EQ(GetFileVersionInfoSizeA(vantor::win::ExecutablePath().c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeA(File("none.dll").c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinModuleTest, CorruptFilesGiveNoVersionAndNoCrash) {
  std::string good;
  ASSERT_TRUE(vantor::win::ReadWholeFile(BinDir() + "/VntTestMod.so", good));
  // Truncations and scrambled headers of a real module.
  std::vector<std::string> bad = {std::string(), good.substr(0, 10), good.substr(0, 64), good.substr(0, good.size() / 2)};
  std::string scrambled = good;
  // In a 64-bit ELF header these bytes hold the section table's offset and the entry sizes and
  // counts. The magic at the start stays intact, so the file still looks like ELF while its
  // offsets point far outside it.
  for (std::size_t i = 0x28; i < 0x40 && i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(0xFF);
  bad.push_back(scrambled);
  int i = 0;
  for (auto& content : bad) {
    std::string file = File("bad" + std::to_string(i++) + ".so");
    vantor::win::WriteFileAtomically(file, content);
    EXPECT_EQ(GetFileVersionInfoSizeA(file.c_str(), nullptr), 0u) << file;
  }
}

}  // namespace
