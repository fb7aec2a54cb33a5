// VntInter as a client sees it: loaded by its Windows name, every export found,
// every board procedure sending exactly its record on its handle and
// answering by its convention, with the board present and absent; the console
// program started from the library's own folder only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "boardapi/tests/board_root.h"
#include "boardapi/tests/procedure_table.h"
#include "boardapi/tests/record_check.h"
#include "emu/board/board.h"
#include "emu/board/board_state.h"
#include "platform/win/error.h"
#include "platform/win/module.h"

namespace vntinter::testing {
namespace {

using vantor::emu::Board;

// Loads the library at run time, calls its exports through looked-up addresses and compares what
// they return with what the emulated board logged. The procedure table drives the two broad tests:
// each row makes its own call with fresh buffers, and its convention decides which result is
// expected. Load is a separate step, not part of the set-up, because some tests must first choose
// the board's state through VANTOR_BOARD. The fixture holds the module handle and releases it
// before the base class cleans up.
class VntInterClient : public BoardRootTest {
 protected:
  VntInterClient() : BoardRootTest("vantor-vntinter") {}
  void TearDown() override {
    if (lib_) FreeLibrary(lib_);
    BoardRootTest::TearDown();
  }
  void Load() {
    lib_ = LoadLibraryA("VNTINTER.DLL");
    ASSERT_NE(lib_, nullptr) << "error " << GetLastError();
  }
  // Converts the address to the signature the caller names; nothing checks that it fits the
  // export. A name that is not exported gives null, which must not be called.
  template <class F>
  F Proc(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib_, name)));
  }

  HMODULE lib_ = nullptr;
};

TEST_F(VntInterClient, LoadsByItsWindowsNameAndExportsAll162Names) {
  Load();
  int found = 0;
  for (const char* name : MachineryNames()) found += GetProcAddress(lib_, name) != nullptr;
  for (const Row& row : Procedures()) {
    EXPECT_NE(GetProcAddress(lib_, row.name), nullptr) << row.name;
    found += GetProcAddress(lib_, row.name) != nullptr;
  }
  // The table supplies 157 of the 162 names, which leaves 5 for MachineryNames.
  EXPECT_EQ(Procedures().size(), 157u);
  EXPECT_EQ(found, 162);
  EXPECT_EQ(Board::Instance().OpenCount(), 0u) << "loading alone does not touch the board";
}

TEST_F(VntInterClient, EveryProcedureSendsItsRecordOnItsHandle) {
  Load();
  // The status call comes first because it opens both handles, and the log can only be matched to
  // a device once they exist.
  ASSERT_EQ(Proc<LONG (*)()>("vntdll_status")(), 1);
  ASSERT_EQ(Board::Instance().OpenCount(), 2u) << "the main and the second handle";
  const unsigned mainDevice = 1, secondDevice = 2;
  Buffers buffers;
  std::vector<std::string> refused;
  for (const Row& row : Procedures()) {
    SCOPED_TRACE(row.name);
    buffers.Reset();
    Board::Instance().ClearLog();
    CallArgs args;
    // A value no procedure is expected to leave behind: a call that forgets to set the last error
    // shows up as 12345 instead of passing on an old success.
    SetLastError(12345);
    const std::intptr_t result = row.call(reinterpret_cast<void*>(GetProcAddress(lib_, row.name)), buffers, args);
    // Read straight after the call, before the log is fetched, so that nothing in between can
    // replace it.
    const DWORD lastError = GetLastError();
    const auto log = Board::Instance().Log();
    // Fatal on purpose, since the checks that follow read log[0]. The log was cleared for this
    // row, so one entry means exactly one request for one call.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(CheckRecord(row, log[0], args, mainDevice, secondDevice, result), "");
    EXPECT_EQ(lastError, log[0].accepted ? ERROR_SUCCESS : ERROR_GEN_FAILURE);
    if (!log[0].accepted) refused.push_back(row.name);
    switch (row.conv) {
      case Conv::Flag:
        EXPECT_EQ(result, log[0].accepted ? 1 : 0);
        break;
      case Conv::Own:
      case Conv::InOut:
        if (log[0].accepted) {
          // The answer is dereferenced next, so a missing one has to stop the test.
          ASSERT_TRUE(log[0].answer.has_value()) << "the board wrote no result word";
          EXPECT_EQ(result, *log[0].answer) << "the word the board wrote is the result";
        } else if (row.conv == Conv::Own) {
          EXPECT_EQ(result, 0);
        } else {
          // A refused in-out call hands back its first argument. The result is narrowed to a board
          // word before it is compared with the word that was passed.
          EXPECT_EQ(static_cast<vxd_word>(result), args.passed[0]);
        }
        break;
      case Conv::Alloc:
        if (log[0].accepted) {
          EXPECT_NE(result, 0);
          EXPECT_NE(static_cast<vxd_word>(result), args.passed[0]) << "the driver's answer, not the size word";
        } else {
          EXPECT_EQ(result, 0);
        }
        break;
      case Conv::Buffer:
        EXPECT_NE(result, 0);
        break;
    }
  }
  // With the arguments 1, 2, 3, ... the board takes every request but these:
  // an odd video offset, data for a FIFO released just before, and a level
  // driven on a line that is an input.
  EXPECT_EQ(refused, (std::vector<std::string>{"vdc_put_video_alpha_data", "vdc_AddData", "vdc_SetGPIValue"}));
}

TEST_F(VntInterClient, WithoutTheBoardEveryProcedureAnswersByItsConvention) {
  // Set before loading, so the library sees the missing board from its first call.
  setenv("VANTOR_BOARD", "none", 1);
  Load();
  EXPECT_EQ(Proc<LONG (*)()>("vntdll_status")(), 0);
  EXPECT_EQ(Proc<LONG (*)()>("open_vxd")(), 0);
  Buffers buffers;
  for (const Row& row : Procedures()) {
    SCOPED_TRACE(row.name);
    buffers.Reset();
    buffers.words[1][0] = 77;  // a count word the counters and diagnostics must clear
    CallArgs args;
    const std::intptr_t result = row.call(reinterpret_cast<void*>(GetProcAddress(lib_, row.name)), buffers, args);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    switch (row.conv) {
      case Conv::Flag:
      case Conv::Own:
        EXPECT_EQ(result, 0);
        break;
      case Conv::InOut:
        EXPECT_EQ(static_cast<vxd_word>(result), args.passed[0]) << "the argument comes back unchanged";
        break;
      case Conv::Alloc:
        EXPECT_EQ(result, 0) << "no ring: never the size word's address";
        break;
      case Conv::Buffer:
        ASSERT_NE(result, 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(result), "") << "empty before the first fill";
        break;
    }
    if (std::strcmp(row.name, "vdc_get_diags") == 0 || std::strcmp(row.name, "vdc_get_counters") == 0) {
      EXPECT_EQ(buffers.words[1][0], 0);
    }
  }
  // Checked after the whole loop: not one of the calls may have reached the board.
  EXPECT_TRUE(Board::Instance().Log().empty());
  // The fixed cases: a resource number and a GPI line come back as given.
  EXPECT_EQ(Proc<LONG (*)(LONG)>("vdc_register")(5), 5);
  EXPECT_EQ(Proc<LONG (*)(LONG)>("vdc_GetGPIValue")(3), 3);
  EXPECT_EQ(Proc<LONG (*)(LONG)>("vdc_mixer_a_set")(1), 0);
  EXPECT_EQ(Proc<LONG (*)()>("close_vxd")(), 0);
}

TEST_F(VntInterClient, TypeListAndTypeStringShareOneTerminatedBuffer) {
  Load();
  // Far longer than the buffer, so the cut and the terminator are both put to the test.
  Board::Instance().SetInputTypeString(std::string(2000, 'c'));
  auto list = Proc<const char* (*)()>("vdc_input_get_type_list");
  auto types = Proc<const char* (*)()>("vdc_input_get_type_string");
  const char* a = list();
  // Copied now, because the second call fills the same buffer and a would then show the new text.
  const std::string listText = a;
  const char* b = types();
  EXPECT_EQ(a, b);
  // This compares characters, as one side is a std::string; the line before it compares addresses.
  EXPECT_NE(listText, b);
  EXPECT_EQ(std::strlen(b), 512u) << "cut to the 513-byte buffer with its terminator";
}

// Writes an executable script that leaves a marker when it runs.
void PlantProgram(const std::string& path, const std::string& marker) {
  std::ofstream f(path);
  f << "#!/bin/sh\ntouch '" << marker << "'\n";
  // Closing writes the text out, so the script is complete before it is made executable.
  f.close();
  chmod(path.c_str(), 0755);
}

TEST_F(VntInterClient, ColdBoardIsStartedByTheConsoleProgramBesideTheLibrary) {
  setenv("VANTOR_BOARD", "cold", 1);
  // A program of the console's name in the current folder must never run.
  const std::string planted = Root() + "/cwd";
  std::filesystem::create_directories(planted);
  const std::string marker = Root() + "/planted-ran";
  // Both spellings are planted, so a search of the current folder under either name would leave
  // the marker.
  PlantProgram(planted + "/VNTCON", marker);
  PlantProgram(planted + "/VNTCON.EXE", marker);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(planted);

  Load();
  const auto start = std::chrono::steady_clock::now();
  const LONG ready = Proc<LONG (*)()>("vntdll_status")();
  const auto took = std::chrono::steady_clock::now() - start;
  // The old folder is restored before the checks, so a failing one cannot leave later tests in the
  // planted folder.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ready, 1);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(vantor::emu::LoadUserBits() & VDC_USER_BIT_READY, VDC_USER_BIT_READY)
      << "the console program's setting stays for later processes";
}

}  // namespace
}  // namespace vntinter::testing
