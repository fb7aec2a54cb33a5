// The engines allocate from the library's private heap, which the library
// entry creates; the test programs create it once for all their tests.
#include <gtest/gtest.h>

#include "codecs/common/codec_heap.h"

namespace {

class CodecHeapEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(CodecHeapCreate(0x40000)); }
  void TearDown() override { CodecHeapDestroy(); }
};

[[maybe_unused]] testing::Environment* const g_heap = testing::AddGlobalTestEnvironment(new CodecHeapEnvironment);

}  // namespace
