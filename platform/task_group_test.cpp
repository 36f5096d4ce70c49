#include "platform/task_group.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(ParallelFor, EveryIndexOnceInPiecesOfTheSize) {
  struct Case {
    size_t count, piece;
  };
  for (const auto forEach : {ParallelFor, PacedFor})
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{5, 4}, Case{1000, 7}, Case{3, 0},
                         Case{10000, 512}}) {
      std::vector<std::atomic<int>> seen(c.count);
      std::atomic<size_t> largest{0};
      forEach(
          c.count, c.piece,
          [&](size_t begin, size_t end) {
            ASSERT_LT(begin, end);
            size_t was = largest.load();
            while (end - begin > was && !largest.compare_exchange_weak(was, end - begin)) {
            }
            for (size_t i = begin; i < end; ++i)
              ++seen[i];
          },
          0);
      for (size_t i = 0; i < c.count; ++i)
        ASSERT_EQ(seen[i], 1) << c.count << "/" << c.piece << " at " << i;
      EXPECT_LE(largest.load(), std::max<size_t>(c.piece, 1));
    }
}

TEST(PacedFor, AnErrorReachesTheCaller) {
  EXPECT_THROW(PacedFor(100, 10,
                        [](size_t begin, size_t) {
                          if (begin == 50)
                            throw std::runtime_error("piece");
                        }),
               std::runtime_error);
}

// A file system that answers one request at a time and grows slower the more wait there (as
// smbnetfs does): once the first pieces have shown that several at once do not pay, the rest go
// one at a time. The slowing keeps the two apart by far more than a busy machine's delays.
TEST(PacedFor, OneAtATimeWhereSideBySideDoesNotPay) {
  std::mutex server;
  std::atomic<int> running{0}, mostLate{0};
  std::atomic<size_t> done{0};
  constexpr size_t kPieces = 60;
  PacedFor(
      kPieces, 1,
      [&](size_t, size_t) {
        const int now = ++running;
        if (done.load() >= kPieces / 2)
          mostLate = std::max(mostLate.load(), now);
        {
          const std::lock_guard lock(server);
          std::this_thread::sleep_for(std::chrono::milliseconds(2) * running.load());
        }
        --running;
        ++done;
      },
      4);
  EXPECT_EQ(mostLate.load(), 1);
}

TEST(TaskGroup, RunsTasksTogetherWithinItsLimits) {
  std::atomic<int> running{0}, most{0}, done{0};
  TTaskGroup group(4, 2);
  for (int i = 0; i < 40; ++i)
    group.Run([&] {
      const int now = ++running;
      int was = most.load();
      while (now > was && !most.compare_exchange_weak(was, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      ++done;
    });
  group.Wait();
  EXPECT_EQ(done, 40);
  EXPECT_GT(most, 1) << "tasks ran one after another";
  EXPECT_LE(most, 4);
}

// An error in a task reaches the thread that waits, once; the other tasks still run, and the
// group can be used again.
TEST(TaskGroup, WaitRaisesTheFirstErrorOfItsTasks) {
  std::atomic<int> done{0};
  TTaskGroup group(3, 3);
  for (int i = 0; i < 10; ++i)
    group.Run([&, i] {
      if (i == 4)
        throw std::runtime_error("task 4");
      ++done;
    });
  EXPECT_THROW(group.Wait(), std::runtime_error);
  EXPECT_EQ(done, 9);
  group.Run([&] { ++done; });
  EXPECT_NO_THROW(group.Wait());
  EXPECT_EQ(done, 10);
}

TEST(TaskGroup, EndingTheGroupWaitsForItsTasks) {
  std::atomic<int> done{0};
  {
    TTaskGroup group(2, 8);
    for (int i = 0; i < 8; ++i)
      group.Run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
      });
  }
  EXPECT_EQ(done, 8);
}

// Copies that queue at one server, each the slower the more wait there: after the trial the
// few run at once, the tasks still begin in about the order given, and an error reaches Wait.
TEST(PacedTasks, FewAtOnceWhereManyOnlyQueueAndInOrder) {
  std::mutex record;
  std::vector<int> order;
  std::atomic<int> running{0}, most{0}, mostLate{0};
  constexpr int kTasks = 3 * static_cast<int>(TSideBySideTrial::kTrialCopies);
  TPacedTasks tasks(TSideBySideTrial::ForCopies(TSideBySideTrial::kCopies));
  for (int i = 0; i < kTasks; ++i)
    tasks.Run([&, i] {
      const int now = ++running;
      {
        const std::lock_guard lock(record);
        order.push_back(i);
        most = std::max(most.load(), now);
        if (i >= kTasks - kTasks / 6)
          mostLate = std::max(mostLate.load(), now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + now * now / 8));
      --running;
      if (i == kTasks - 1)
        throw std::runtime_error("last");
    });
  EXPECT_THROW(tasks.Wait(), std::runtime_error);
  // Each once, and in about their order: a worker may be held up between taking its task and
  // recording it while others run, so only a queue out of order (last first, say) goes further.
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i)
    EXPECT_LT(std::abs(order[i] - i), 4 * static_cast<int>(TSideBySideTrial::kCopies)) << i;
  std::sort(order.begin(), order.end());
  EXPECT_EQ(std::unique(order.begin(), order.end()), order.end());
  EXPECT_EQ(most.load(), static_cast<int>(TSideBySideTrial::kCopies));
  EXPECT_LE(mostLate.load(), static_cast<int>(TSideBySideTrial::kCopiesFew));
}

} // namespace
} // namespace sys
