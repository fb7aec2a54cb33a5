// The board library binding against stand-in libraries: missing, not ready,
// one procedure short, an older driver version, and complete.
#include <gtest/gtest.h>

#include <string>

#include "codecs/common/board_binding.h"
#include "vantor/testing/files.h"

namespace {

using namespace vantor::codecs;

// The binding is state shared by the whole process, so each test starts with no library held and
// leaves neither a library nor a chosen path behind.
class BoardLibraryBinding : public ::testing::Test {
 protected:
  void SetUp() override { UnloadBoardLibrary(); }
  void TearDown() override {
    UnloadBoardLibrary();
    SetBoardLibraryPath(nullptr);
  }
  static void Use(const std::string& form) {
    SetBoardLibraryPath((vantor::testing::LibDir() + "/fake_vntinter_" + form + ".so").c_str());
  }
};

// Neither form may leave anything held, and the procedure table must stay callable throughout, so
// callers need no null checks on its entries.
TEST_F(BoardLibraryBinding, MissingOrNotReadyLibraryLeavesStubs) {
  for (const char* form : {"absent", "notready"}) {
    Use(form);
    EXPECT_FALSE(EnsureBoardLibrary()) << form;
    EXPECT_FALSE(BoardLibraryHeld()) << form;
    EXPECT_EQ(BoardProcs().vdc_get_version(), 0) << "every entry answers 0";
    EXPECT_EQ(BoardProcs().vdc_SetFormat(1, 2, 3, 4), 0);
    EXPECT_EQ(BoardProcs().vxd_get_id(), nullptr);
    EXPECT_FALSE(BoardPresenceRule());
  }
  // A later attempt tries again.
  Use("1073");
  // No unload comes before this attempt: a failed one must not block the next.
  EXPECT_TRUE(EnsureBoardLibrary());
  EXPECT_TRUE(BoardPresenceRule());
}

// Held and bound are separate states here: the library stays loaded and its procedures answer, yet
// the binding counts as failed.
TEST_F(BoardLibraryBinding, OneNameMissingKeepsTheLibraryWithoutRetrying) {
  Use("nolast");
  EXPECT_FALSE(EnsureBoardLibrary());
  EXPECT_TRUE(BoardLibraryHeld());
  EXPECT_EQ(BoardProcs().vdc_get_version(), 1073) << "the found procedures are the library's";
  // Version 1073 passes the rule when the library is complete, so here it is the incomplete
  // binding that denies presence.
  EXPECT_FALSE(BoardPresenceRule());
  Use("1073");
  EXPECT_EQ(LoadBoardLibrary(), 1) << "a held library is not loaded again";
  EXPECT_FALSE(EnsureBoardLibrary());
  EXPECT_FALSE(IsBoardLibraryBound());
}

TEST_F(BoardLibraryBinding, VersionDecidesPresence) {
  Use("1072");
  EXPECT_TRUE(EnsureBoardLibrary());
  EXPECT_FALSE(BoardPresenceRule());
  // Without this unload the held 1072 library would stay in use and the new path would have no
  // effect.
  UnloadBoardLibrary();
  Use("1073");
  EXPECT_TRUE(EnsureBoardLibrary());
  EXPECT_TRUE(BoardPresenceRule());
}

TEST_F(BoardLibraryBinding, StubsTakeTheirArgumentCount) {
  EXPECT_EQ(BoardProcStub0(), 0);
  EXPECT_EQ(BoardProcStub4(1, 2, 3, 4), 0);
  EXPECT_EQ(BoardProcStub6(1, 2, 3, 4, 5, 6), 0);
}

}  // namespace

#include <cstring>

#include "codecs/common/cpu_features.h"
#include "platform/win/cpu.h"

namespace {

// Copies exactly 12 vendor bytes and no terminator, so `vendor` must point to at least 12
// characters.
CpuIdentity Identity(const char* vendor, DWORD features, DWORD extended = 0) {
  CpuIdentity id{};
  std::memcpy(id.vendor, vendor, 12);
  id.features = features;
  id.extendedFeatures = extended;
  return id;
}

TEST(CpuFeatures, CodesFromVendorAndFlags) {
  // The expected codes are sums of bits: MMX gives 1, the extended flag 2, SSE 4 and SSE2 8. SSE
  // brings the 2 with it, so MMX with SSE is 1 + 2 + 4 = 7. The extended flag alone adds its 2 for
  // AMD but not for Intel, hence 3 against 1.
  constexpr DWORD mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26, ext = 1u << 22;
  struct Case {
    const char* vendor;
    DWORD features, extended, code;
  } cases[] = {
      {"GenuineIntel", mmx | sse | sse2, 0, 15}, {"GenuineIntel", mmx | sse, 0, 7}, {"GenuineIntel", mmx, 0, 1},
      {"GenuineIntel", 0, 0, 0},                 {"AuthenticAMD", mmx | sse, ext, 7}, {"AuthenticAMD", mmx, ext, 3},
      {"AuthenticAMD", mmx, 0, 1},               {"GenuineIntel", mmx, ext, 1},
      // Another vendor is judged by its flags, so that it still gets kernels.
      {"CyrixInstead", mmx, 0, 1},               {"CentaurHauls", mmx | sse | sse2, 0, 15},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CpuFeaturesFromIdentity(Identity(c.vendor, c.features, c.extended)), c.code) << c.vendor << " " << c.features;
}

TEST(CpuFeatures, ForcedProcessorsAndAMissingProbe) {
  struct Case {
    const char* forced;
    DWORD code;
  } cases[] = {{"none", 0}, {"plain", 0}, {"mmx", 1}, {"amd", 3}, {"amd-mmx", 1}, {"amd-sse", 7}, {"sse2", 15}, {"other", 1}};
  // Each forced name must show at once, so GetCpuFeatures may not keep its first answer.
  for (const auto& c : cases) {
    vantor::win::SetCpuClassOverride(c.forced);
    EXPECT_EQ(GetCpuFeatures(), c.code) << c.forced;
  }
  // Clears the override, or the last forced name would carry over into later tests.
  vantor::win::SetCpuClassOverride(nullptr);
}

}  // namespace
