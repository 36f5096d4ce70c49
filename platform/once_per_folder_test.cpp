/*
 * Checks that work is repeated until it succeeds once for a key, first from one thread with a run
 * counter, then with 32 calls that compete for one key.
 */
#include "platform/once_per_folder.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/task_group.h"

namespace sys {
namespace {

TEST(OncePerFolder, DoneOnceAndItsFlagKeptWhileAFailureIsTriedAgain) {
  TOncePerFolder gate;
  int runs = 0;
  EXPECT_FALSE(gate.Run("a", [&]() -> std::optional<bool> { return ++runs, std::nullopt; }));
  EXPECT_TRUE(gate.Run("a", [&]() -> std::optional<bool> { return ++runs, true; }));
  // This work would give false, but it is not run: the flag kept from the second call comes back
  // and runs stays at 2.
  EXPECT_TRUE(gate.Run("a", [&]() -> std::optional<bool> { return ++runs, false; }));
  EXPECT_EQ(runs, 2);
  // The throw must leave no entry for "b", or the next call would wait for work that has already
  // ended.
  EXPECT_THROW(gate.Run("b", []() -> std::optional<bool> { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_FALSE(gate.Run("b", [&]() -> std::optional<bool> { return ++runs, false; }));
  EXPECT_EQ(runs, 3);
  gate.Forget();
  EXPECT_FALSE(gate.Run("a", [&]() -> std::optional<bool> { return ++runs, false; }));
  EXPECT_EQ(runs, 4);
}

// The others wait for the one doing the work, and see its result; after a failure one of them
// does it instead.
TEST(OncePerFolder, CallersForTheFolderWaitForTheWork) {
  for (const bool firstFails : {false, true}) {
    SCOPED_TRACE(firstFails ? "first fails" : "first succeeds");
    TOncePerFolder gate;
    std::atomic<int> runs{0}, inside{0}, overlapped{0};
    std::atomic<int> sawFlag{0};
    {
      TTaskGroup callers(8, 8);
      for (int i = 0; i < 32; ++i)
        callers.Run([&] {
          const bool flag = gate.Run("folder", [&]() -> std::optional<bool> {
            if (inside++ != 0)
              ++overlapped;
            // Holds the work open so that other callers can arrive while it runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int n = runs++;
            --inside;
            if (firstFails && n == 0)
              return std::nullopt;
            return true;
          });
          sawFlag += flag ? 1 : 0;
        });
      callers.Wait();
    }
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(runs, firstFails ? 2 : 1);
    // When the first run fails, its own caller gets false; the second run succeeds and its flag
    // goes to the other 31.
    EXPECT_EQ(sawFlag, firstFails ? 31 : 32);
  }
}

} // namespace
} // namespace sys
