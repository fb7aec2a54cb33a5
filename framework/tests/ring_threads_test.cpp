// The temporary ring under the thread sanitizer: threads that format texts at
// full speed must share no ring bytes (a shared ring is a data race here).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/strings.h"

namespace {

TEST(FwRingThreads, FourThreadsWrapTheirOwnRings) {
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      const char fill = static_cast<char>('a' + t);
      for (int i = 0; i < 5000; ++i) {
        aStrd text = TempStrd(std::string(1 + (i * 37) % 3000, fill));  // wraps the 10 000 bytes often
        aStrd number = IntText(i * (t + 1), -8);
        for (int k = 0; k < text.n; ++k)
          if (text.p[k] != fill) ++bad;
        if (number.Str() != IntText(i * (t + 1), -8).Str()) ++bad;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
