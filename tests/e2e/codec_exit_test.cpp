// A client that begins decompression with a codec whose frames run on a second
// thread and exits without closing: the library's detach at exit must not
// free what that thread still uses, and leaves nothing of the instance behind
// (the sanitizer build's leak check runs after the detach). Each run is a
// fresh process; the race is short, so the case runs many times (the
// sanitizer build sees any use of freed memory or a leak; the plain build
// sees a crash or a hang).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

struct Codec {
  const char* library;
  const char* fourCC;
};

class ExitWithoutClose : public ::testing::TestWithParam<Codec> {};

TEST_P(ExitWithoutClose, LeavesCleanlyEveryTime) {
  const char* bin = std::getenv("VANTOR_LIBDIR");
  ASSERT_NE(bin, nullptr);
  const std::string client = std::string(bin) + "/codec_exit_client";
  const std::string library = std::string(bin) + "/" + GetParam().library;
  ASSERT_TRUE(std::filesystem::exists(client));
  ASSERT_TRUE(std::filesystem::exists(library));
  vantor::testing::TempRoot root;
  for (int run = 0; run < 60; ++run) {
    const auto r = vantor::testing::RunProgram(client, {library, GetParam().fourCC}, {{"VANTOR_ROOT", root.Root()}});
    ASSERT_EQ(r.exitCode, 0) << "run " << run << ":\n" << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ExitWithoutClose,
                         ::testing::Values(Codec{"kvdv.so", "KVDV"}, Codec{"kvmj.so", "MJPG"},
                                           Codec{"kvif.so", "KVIF"}, Codec{"vntd.so", "VNTT"}),
                         [](const auto& info) { return std::string(info.param.fourCC); });

}  // namespace
