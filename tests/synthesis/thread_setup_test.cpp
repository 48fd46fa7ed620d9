// The thread setup the engine gets from the machine and from WENDRA_THREADS.

#include "synthesis/thread_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace wendra {
namespace {

TEST(ThreadSetupTest, WendraThreadsTakesWholeNumbersFromOneTo256) {
  struct Case {
    const char* value;
    std::optional<int> threads;
  } cases[] = {
      {"1", 1},
      {"4", 4},
      {" 8\n", 8},
      {"256", 256},
      {"0", std::nullopt},
      {"257", std::nullopt},
      {"-2", std::nullopt},
      {"4x", std::nullopt},
      {"", std::nullopt},
      {"2.5", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parseThreadCount(c.value), c.threads);
  }
}

TEST(ThreadSetupTest, TheDefaultIsThePhysicalCoresUpToTheCapAndAValidOverrideWins) {
  const int cores = physicalCoreCount();
  EXPECT_GE(cores, 1);
  EXPECT_LE(static_cast<unsigned>(cores), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(threadSetupFor(std::nullopt).intraOpThreads, std::min(cores, kMaxUsefulThreads));
  EXPECT_EQ(threadSetupFor("3").intraOpThreads, 3);
  EXPECT_EQ(threadSetupFor("many").intraOpThreads, std::min(cores, kMaxUsefulThreads));  // ignored
  // More spinning workers than the machine has CPUs never pay.
  EXPECT_FALSE(spinningPays(static_cast<int>(std::thread::hardware_concurrency()) + 1));
}

}  // namespace
}  // namespace wendra
