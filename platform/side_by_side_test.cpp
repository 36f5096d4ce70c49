#include "platform/side_by_side.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using sys::TSideBySideTrial;
using Clock = TSideBySideTrial::Clock;
using std::chrono::microseconds;

struct Read {
  int startUs, endUs;
  size_t entries;
  bool alone;
};

struct Case {
  const char* what;
  size_t workers;
  std::vector<Read> reads;
  bool decided, sideBySide;
  size_t limit; // with room for four times the workers where the reads wait long
};

void Check(const Case& c, TSideBySideTrial::Order order) {
  const Clock::time_point t0 = Clock::now();
  TSideBySideTrial trial(c.workers, 4 * c.workers, order);
  const bool aloneFirst = order == TSideBySideTrial::Order::AloneFirst;
  EXPECT_EQ(trial.Limit(), aloneFirst ? 1 : c.workers) << c.what;
  for (const Read& r : c.reads)
    trial.Ended(t0 + microseconds(r.startUs), t0 + microseconds(r.endUs), r.entries, r.alone);
  EXPECT_EQ(trial.Decided(), c.decided) << c.what;
  EXPECT_EQ(trial.SideBySide(), c.sideBySide) << c.what;
  EXPECT_EQ(trial.Limit(), c.limit) << c.what;
  EXPECT_EQ(trial.OneAtATime(), c.workers > 1 && c.limit == 1) << c.what;
}

TEST(SideBySideTrial, DecidesFromTheTimesPerEntry) {
  // Four workers; a read of 9 entries costs 10 units (the listing counts as one).
  const Case cases[] = {
      {"side by side clearly fast: settled at once",
       4,
       {{0, 50, 9, false}, {0, 60, 9, false}, {5, 70, 9, false}, {5, 80, 9, false}},
       true,
       true,
       4},
      {"fast per entry, but each read waits for a server: wider at once (big folders, far)",
       4,
       {{0, 5'000, 99, false}, {0, 5'000, 99, false}, {0, 5'500, 99, false}, {0, 6'000, 99, false}},
       true,
       true,
       16},
      {"not yet as many reads as workers",
       4,
       {{0, 50'000, 9, false}, {0, 60'000, 9, false}, {5, 70'000, 9, false}},
       false,
       true,
       4},
      {"slow side by side: reads run alone next",
       4,
       {{0, 40'000, 9, false}, {0, 40'000, 9, false}, {0, 40'000, 9, false}, {0, 40'000, 9, false}},
       false,
       true,
       1},
      {"alone four times slower per entry: side by side stays (a far server)",
       4,
       {{0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {40'000, 80'000, 9, true},
        {80'000, 120'000, 9, true}},
       true,
       true,
       16},
      {"alone twice as slow per entry: side by side stays, no wider",
       4,
       {{0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {0, 40'000, 9, false},
        {40'000, 60'000, 9, true},
        {60'000, 80'000, 9, true}},
       true,
       true,
       4},
      {"alone as fast per entry: one at a time (a client that serialises)",
       4,
       {{0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {160'000, 200'000, 9, true},
        {200'000, 240'000, 9, true}},
       true,
       false,
       1},
      {"reads that overlapped others in the alone phase do not count",
       4,
       {{0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {0, 160'000, 9, false},
        {0, 170'000, 9, false},
        {160'000, 200'000, 9, false},
        {200'000, 240'000, 9, true}},
       false,
       true,
       1},
      {"empty folders cost their listing",
       2,
       {{0, 10'000, 0, false},
        {0, 10'000, 0, false},
        {20'000, 30'000, 0, true},
        {30'000, 40'000, 0, true},
        {40'000, 50'000, 0, true},
        {50'000, 60'000, 0, true},
        {60'000, 70'000, 0, true},
        {70'000, 80'000, 0, true},
        {80'000, 90'000, 0, true},
        {90'000, 100'000, 0, true},
        {100'000, 110'000, 0, true},
        {110'000, 120'000, 0, true},
        {120'000, 130'000, 0, true},
        {130'000, 140'000, 0, true},
        {140'000, 150'000, 0, true},
        {150'000, 160'000, 0, true},
        {160'000, 170'000, 0, true},
        {170'000, 180'000, 0, true}},
       true,
       true,
       2},
      {"one worker: nothing to learn", 1, {{0, 40'000, 9, true}}, true, true, 1},
  };
  for (const Case& c : cases)
    Check(c, TSideBySideTrial::Order::SideBySideFirst);
}

TEST(SideBySideTrial, AloneFirstComparesTheTwoWhateverTheirSpeed) {
  // Four workers; reads of one entry (a look-up of two files), three alone first, then four side
  // by side.
  const Case cases[] = {
      {"side by side far faster per entry than alone, each read waiting: wider at once",
       4,
       {{0, 2'000, 1, true},
        {2'000, 4'000, 1, true},
        {4'000, 6'000, 1, true},
        {6'000, 8'000, 1, false},
        {6'000, 8'000, 1, false},
        {6'000, 8'000, 1, false},
        {6'000, 8'000, 1, false}},
       true,
       true,
       16},
      {"alone fast (a local disk) and side by side no faster per entry: one at a time",
       4,
       {{0, 5, 1, true},
        {5, 10, 1, true},
        {10, 15, 1, true},
        {15, 65, 1, false},
        {15, 65, 1, false},
        {15, 65, 1, false},
        {15, 65, 1, false}},
       true,
       false,
       1},
      {"alone done, side by side not yet: as many as the workers",
       4,
       {{0, 2'000, 1, true},
        {2'000, 4'000, 1, true},
        {4'000, 6'000, 1, true},
        {6'000, 8'000, 1, false}},
       false,
       true,
       4},
      {"not yet enough alone: one at a time",
       4,
       {{0, 2'000, 1, true}, {2'000, 4'000, 1, true}},
       false,
       true,
       1},
  };
  for (const Case& c : cases)
    Check(c, TSideBySideTrial::Order::AloneFirst);
}

} // namespace

TEST(SideBySideTrial, CopiesKeepTheWidthThatWasClearlyFasterPerCopy) {
  // Copies one after another in rounds at each width, each copy of a round taking the same time.
  struct CopyCase {
    const char* what;
    size_t copies;
    int manyUs, fewUs; // one copy's time at the width asked for, then at the few
    size_t fewCopies;  // copies timed at the few
    bool decided;
    size_t limit;
    int firstUs; // one copy's time in the first round at the width asked for, where not manyUs
  };
  const size_t many = 16, few = TSideBySideTrial::kCopiesFew,
               timed = TSideBySideTrial::kTrialCopies;
  const CopyCase cases[] = {
      {"a disk that flushes many together: the few are slower per copy, the many stay", many, 8'000,
       4'000, timed, true, many, 0},
      {"one server for every request: the few clearly faster per copy, they stay", many, 8'000,
       1'000, timed, true, few, 0},
      {"the few a little faster only: the many stay", many, 8'000, 1'900, timed, true, many, 0},
      {"the few not all timed yet", many, 8'000, 1'000, timed - 1, false, few, 0},
      {"clearly fast at once: settled without the few", many, 800, 0, 0, true, many, 0},
      {"as many as the few or fewer: nothing to learn", few, 0, 0, 0, true, few, 0},
      {"one at a time: nothing to learn", 1, 0, 0, 0, true, 1, 0},
      {"a slow first round, while the threads start, is not timed: the many stay", many, 8'000,
       4'000, timed, true, many, 160'000},
  };
  for (const CopyCase& c : cases) {
    TSideBySideTrial trial = TSideBySideTrial::ForCopies(c.copies);
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(trial.Limit(), c.copies) << c.what;
    int at = 0;
    const auto rounds = [&](size_t width, int us, size_t count, bool alone) {
      for (size_t i = 0; i < count; ++i) {
        const int start = at + static_cast<int>(i / width) * us;
        trial.Ended(t0 + microseconds(start), t0 + microseconds(start + us), 0, alone);
      }
      at += static_cast<int>((count + width - 1) / width) * us;
    };
    if (c.manyUs > 0) {
      rounds(c.copies, c.firstUs > 0 ? c.firstUs : c.manyUs, c.copies, false);
      rounds(c.copies, c.manyUs, timed, false);
      // Copies begun at the many that end after the change count for nothing.
      rounds(c.copies, c.manyUs * 10, c.copies, false);
      rounds(few, c.fewUs, c.fewCopies, true);
    }
    EXPECT_EQ(trial.Decided(), c.decided) << c.what;
    EXPECT_EQ(trial.Limit(), c.limit) << c.what;
    EXPECT_FALSE(trial.OneAtATime()) << c.what;
  }
}

// Where the many go on to the few, the copies of the many still going hold part of what the few
// would be timed on: a copy begun beside them is not timed, whatever it took.
TEST(SideBySideTrial, CopiesBegunWhileTheManyStillGoAreNotTimedAtTheFew) {
  using Timing = TSideBySideTrial::Timing;
  const size_t many = 16, few = TSideBySideTrial::kCopiesFew,
               timed = TSideBySideTrial::kTrialCopies;
  const struct {
    const char* what;
    int besideUs; // one copy's time at the few while the many still go
    int fewUs;    // one copy's time at the few after them
    size_t limit;
  } cases[] = {
      {"slow beside the many, clearly faster after: the few stay", 40'000, 1'000, few},
      {"fast beside the many, a little faster only after: the many stay", 100, 1'900, many},
  };
  for (const auto& c : cases) {
    TSideBySideTrial trial = TSideBySideTrial::ForCopies(many);
    const Clock::time_point t0 = Clock::now();
    int at = 0;
    std::vector<Timing> going;
    const auto begin = [&](size_t count) {
      for (size_t i = 0; i < count; ++i)
        going.push_back(trial.CopyBegins());
    };
    // The copies begun first, in the order begun, each `us` long from `at`, `width` at once.
    const auto end = [&](size_t count, size_t width, int us) {
      for (size_t i = 0; i < count; ++i) {
        const int start = at + static_cast<int>(i / width) * us;
        trial.CopyEnded(t0 + microseconds(start), t0 + microseconds(start + us), going.front());
        going.erase(going.begin());
      }
      at += static_cast<int>((count + width - 1) / width) * us;
    };
    begin(many); // the first round, untimed
    end(many, many, 8'000);
    for (size_t done = 0; done < timed; done += many) {
      begin(many);
      if (done + many >= timed)
        begin(many); // these go on beyond the change
      end(many, many, 8'000);
    }
    ASSERT_EQ(trial.Limit(), few) << c.what;
    begin(few - 1);
    EXPECT_EQ(going.back(), Timing::Untimed) << c.what;
    end(many, many, 8'000);
    end(few - 1, few, c.besideUs);
    begin(timed);
    EXPECT_EQ(going.back(), Timing::Few) << c.what;
    end(timed, few, c.fewUs);
    EXPECT_TRUE(trial.Decided()) << c.what;
    EXPECT_EQ(trial.Limit(), c.limit) << c.what;
  }
}
