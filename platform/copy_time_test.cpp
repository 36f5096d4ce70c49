#include "platform/copy_file.h"
#include "platform/copy_time.h"
#include "platform/dates.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace {

constexpr int64_t kSecond = 10'000'000;
// 2026-12-21 12:00:00 UTC as a file time; the copy begins a quarter second later.
constexpr int64_t kNoon = 13'442'328'000LL * kSecond;
constexpr int64_t kStart = kNoon + kSecond / 4;

TEST(DatedBackCopyTime, OnlyASourceWrittenAroundTheCopyIsDatedBack) {
  struct Case {
    const char* what;
    int64_t sourceFromStart; // ticks
    bool datedBack;
  } const cases[] = {
      {"a day older", -86400 * kSecond, false},
      {"settled: two steps older", -4 * kSecond, false},
      {"just short of two steps older", -4 * kSecond + 1, true},
      {"in the second before the copy", -kSecond, true},
      {"the copy's start itself", 0, true},
      {"written during the copy", kSecond / 2, true},
      {"a server clock an hour ahead", 3600 * kSecond, true},
      {"two days ahead: set on purpose", 2 * 86400 * kSecond, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t source = static_cast<uint64_t>(kStart + c.sourceFromStart);
    const std::optional<uint64_t> dated = sys::DatedBackCopyTime(source, kStart);
    ASSERT_EQ(dated.has_value(), c.datedBack);
    if (!dated)
      continue;
    // Older than the source for the mirroring and by a two-second step for the date rule, on
    // an even second that any file system keeps as it is, and not far from the source's time.
    EXPECT_LT(*dated, source);
    EXPECT_LT(*sys::FileTimeToDosDateTime(*dated), *sys::FileTimeToDosDateTime(source));
    EXPECT_EQ(*dated % (2 * kSecond), 0u);
    EXPECT_GE(*dated + 6 * kSecond, source);
  }
}

TEST(DatedBackCopyTime, ARoundedUpSourceTimeStillLeavesTheCopyAStepBehind) {
  // The source at 12:00:01.5; the time looked at rounded up to 12:00:02 by a file system of
  // two-second steps. The copy must still fall in a step before the source's true one.
  const uint64_t source = static_cast<uint64_t>(kNoon + kSecond + kSecond / 2);
  const uint64_t rounded = static_cast<uint64_t>(kNoon + 2 * kSecond);
  const std::optional<uint64_t> dated = sys::DatedBackCopyTime(rounded, kStart);
  ASSERT_TRUE(dated);
  EXPECT_LT(*sys::FileTimeToDosDateTime(*dated), *sys::FileTimeToDosDateTime(source));
}

TEST(DatedBackCopyTime, TheCopyOfAFileJustWrittenIsDatedBackAnOldOneKeepsItsTime) {
  namespace fs = std::filesystem;
  sys::testing::TempDir t;
  t.Write(u"settled", "old", sys::testing::kBaseFileTime);
  t.Write(u"fresh", "just written");
  // Read-only, as many programs are: the copy carries that and must still be dated back.
  fs::permissions(t.Fs(u"fresh"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_TRUE(sys::CopyFileReplacing(t / u"settled", t / u"settled.copy"));
  ASSERT_TRUE(sys::CopyFileReplacing(t / u"fresh", t / u"fresh.copy"));
  EXPECT_EQ(sys::FileWriteTime(t / u"settled.copy"), sys::testing::kBaseFileTime);
  const uint64_t fresh = *sys::FileWriteTime(t / u"fresh");
  const uint64_t copy = *sys::FileWriteTime(t / u"fresh.copy");
  EXPECT_LT(*sys::FileTimeToDosDateTime(copy), *sys::FileTimeToDosDateTime(fresh));
  EXPECT_GE(copy + 6 * kSecond, fresh);
  EXPECT_EQ(t.Read(u"fresh.copy"), "just written");
  for (const char16_t* name : {u"fresh", u"fresh.copy"})
    fs::permissions(t.Fs(name), fs::perms::owner_write, fs::perm_options::add);
}

} // namespace
