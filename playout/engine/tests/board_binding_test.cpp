// The binding: the real library, no library, a library that is not ready and
// one that lacks a procedure.
#include <cstring>

#include "playout/engine/tests/board_test_support.h"

namespace {

using namespace engine;

using engine::testing::BoardTest;

// Binds the board library under different library folders and checks the answer, the loaded state
// and the procedure table after each attempt. The table can be called at all times: a name that is
// not bound answers through a stub that returns zero. BindBoardLibrary answers 0 both when no
// library stays loaded and when one stays with a name missing, so the tests ask BoardLibraryLoaded
// as well.
class BindingTest : public BoardTest {};

TEST_F(BindingTest, BindsEveryNameOfTheRealLibrary) {
  EXPECT_EQ(kBoardProcCount, 159u);
  EXPECT_EQ(BindBoardLibrary(), 1);
  EXPECT_TRUE(BoardLibraryLoaded());
  EXPECT_EQ(BoardProcs().vdc_get_version(), 1073);
// The procedure list is a macro that applies its argument to each name, so a name added there is
// checked here without another edit.
#define CHECK_BOUND(name) EXPECT_TRUE(BoardProcBound(#name)) << #name;
  VANTOR_ENGINE_BOARD_PROCS(CHECK_BOUND)
#undef CHECK_BOUND
  // Already bound: answered at once.
  EXPECT_EQ(BindBoardLibrary(), 1);
  UnbindBoardLibrary();
  EXPECT_FALSE(BoardLibraryLoaded());
  EXPECT_FALSE(BoardProcBound("vdc_get_version"));
  // The table goes back to stubs when the library is unbound, so a late call gets 0 and does not
  // jump into unloaded code.
  EXPECT_EQ(BoardProcs().vdc_get_version(), 0);
}

TEST_F(BindingTest, WithoutLibraryEveryCallAnswersZero) {
  UseLibraryFolder(TestLibFolder("none"));
  EXPECT_EQ(BindBoardLibrary(), 0);
  EXPECT_FALSE(BoardLibraryLoaded());
  BoardProcTable& b = BoardProcs();
  EXPECT_EQ(b.vntdll_status(), 0);
  EXPECT_EQ(b.vdc_get_version(), 0);
  EXPECT_EQ(b.vdc_register(3), 0);
  char diags[16] = "untouched";
  LONG count = 77;
  EXPECT_EQ(b.vdc_get_diags(diags, &count), 0);
  // A stub leaves its output arguments alone, so callers must set them beforehand or look at the
  // returned 0.
  EXPECT_STREQ(diags, "untouched");
  EXPECT_EQ(count, 77);
  EXPECT_EQ(b.vdc_input_get_type_string(), nullptr);
  EXPECT_EQ(b.vdc_AllocVideoFifo(0), 0);
}

TEST_F(BindingTest, LibraryThatIsNotReadyIsFreedAgain) {
  UseLibraryFolder(TestLibFolder("partial"));
  setenv("ENGINE_PARTIAL_NOT_READY", "1", 1);
  EXPECT_EQ(BindBoardLibrary(), 0);
  EXPECT_FALSE(BoardLibraryLoaded());
  EXPECT_EQ(BoardProcs().vdc_get_version(), 0);
  // A second complete attempt, once the board is ready.
  unsetenv("ENGINE_PARTIAL_NOT_READY");
  EXPECT_EQ(BindBoardLibrary(), 0);  // one name is missing
  EXPECT_TRUE(BoardLibraryLoaded());
}

TEST_F(BindingTest, MissingProcedureGetsItsStubAndTheLibraryStays) {
  UseLibraryFolder(TestLibFolder("partial"));
  EXPECT_EQ(BindBoardLibrary(), 0);
  EXPECT_TRUE(BoardLibraryLoaded());
  EXPECT_FALSE(BoardProcBound("vdc_get_diags"));
  EXPECT_TRUE(BoardProcBound("vdc_get_m"));
  EXPECT_EQ(BoardProcs().vdc_get_version(), 1073);
  char diags[8] = "x";
  LONG count = 3;
  EXPECT_EQ(BoardProcs().vdc_get_diags(diags, &count), 0);
  // The missing name's stub writes nothing, while the other names reach the library.
  EXPECT_EQ(count, 3);
  // Bound at start already: the next call answers 1 at once.
  EXPECT_EQ(BindBoardLibrary(), 1);
  // Looks the names up again and still reports the gap, unlike the call above, which answers 1 for
  // a library that is already bound.
  EXPECT_EQ(BindBoardProcedures(), 0);
}

TEST_F(BindingTest, StubsTakeTheirProcedureArguments) {
  const struct {
    const char* name;
    int args;
  } rows[] = {{"vntdll_status", 0},      {"vdc_get_version", 0}, {"vdc_register", 1}, {"vdc_get_diags", 2},
              {"vdc_key_color_set", 3},  {"vdc_AddData", 4},     {"vdc_input_get_source", 5},
              {"vdc_define_context", -1}, {"call_vxd_2", -1}};
  // The last two names expect -1, which keeps them apart from procedures that take no arguments
  // and answer 0.
  for (const auto& r : rows) EXPECT_EQ(BoardProcArgCount(r.name), r.args) << r.name;
}

}  // namespace
