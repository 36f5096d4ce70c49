// The copy's contract on every system; what only one system does is tested in its own folder.
#include "platform/copy_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/task_group.h"
#include "platform/testing/copy_file_variants.h"
#include "platform/testing/pattern.h"
#include "platform/testing/temp_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using testing::kBaseFileTime;
using testing::Pattern;
using testing::StaleTemporaryName;
using testing::TempDir;

std::vector<UString> Names(const fs::path& dir) {
  std::vector<UString> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().u16string());
  std::sort(names.begin(), names.end());
  return names;
}

// Everything below `root` that a copy could touch: kind, permissions, time, data.
std::map<UString, std::string> Snapshot(const TempDir& t, std::u16string_view root) {
  std::map<UString, std::string> result;
  const fs::path base = t.Fs(root);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(base)) {
    const fs::file_status st = e.symlink_status();
    std::string state = std::to_string(static_cast<int>(st.type())) + " " +
                        std::to_string(static_cast<int>(st.permissions())) + " " +
                        std::to_string(e.last_write_time().time_since_epoch().count());
    const UString relative = fs::relative(e.path(), base).u16string();
    if (st.type() == fs::file_type::regular)
      state += " " + t.Read(UString(root) + u"/" + relative);
    result[relative] = state;
  }
  return result;
}

class CopyFileContractVariant : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override { testing::UseCopyFileVariant(GetParam()); }
  void TearDown() override { testing::EndCopyFileVariant(); }
  TempDir t;
};

INSTANTIATE_TEST_SUITE_P(Temp, CopyFileContractVariant,
                         ::testing::ValuesIn(testing::CopyFileVariants()),
                         [](const auto& info) { return info.param; });

TEST_P(CopyFileContractVariant, EmptySourceGivesEmptyFile) {
  t.Write(u"src", "");
  t.Write(u"dst", "old");
  ASSERT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_EQ(t.Read(u"dst"), "");
}

TEST_P(CopyFileContractVariant, NothingInUseIsCopiedOverWithoutASetAsideFile) {
  t.Write(u"src", "new", kBaseFileTime);
  t.Write(u"dst", "old");
  EXPECT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
  EXPECT_EQ(Names(t.Fs()), (std::vector<UString>{u"dst", u"src"}));
}

// Copies run on several threads at once: the one that reads a folder for stale temporaries must
// not take the temporaries of the others for stale ones, nor may two read it together.
TEST_P(CopyFileContractVariant, ConcurrentCopiesIntoOneFolderAllLand) {
  t.Write(u"sub/" + StaleTemporaryName(u"f0", 0), "stale");
  constexpr int kFiles = 64;
  for (int i = 0; i < kFiles; ++i)
    t.Write(u"s" + IntToStr(i), Pattern(4096 + i, i));
  std::vector<char> copied(kFiles);
  {
    TTaskGroup copies(16, 16);
    for (int i = 0; i < kFiles; ++i)
      copies.Run([&, i] {
        copied[i] = CopyFileReplacing(t / (u"s" + IntToStr(i)), t / (u"sub/f" + IntToStr(i)));
      });
    copies.Wait();
  }
  EXPECT_EQ(std::count(copied.begin(), copied.end(), 1), kFiles);
  EXPECT_EQ(Names(t.Fs(u"sub")).size(), size_t{kFiles}) << "no temporary left, the stale one gone";
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(t.Read(u"sub/f" + IntToStr(i)), Pattern(4096 + i, i));
}

class CopyFileContract : public ::testing::Test {
protected:
  void SetUp() override { testing::UseCopyFileVariant(testing::CopyFileVariants().front()); }
  void TearDown() override { testing::EndCopyFileVariant(); }
  TempDir t;
};

// Each case ends with a failed copy that changed nothing at all in the folder.
TEST_F(CopyFileContract, FailsAndTouchesNothing) {
  const auto files = [](TempDir& t, const UString& d) {
    t.Write(d + u"/src", "new");
    t.Write(d + u"/dst", "old");
  };
  const struct {
    const char* what;
    void (*prepare)(TempDir& t, const UString& d);
    const char16_t* source;
    const char16_t* destination;
  } cases[] = {
      {"read-only destination",
       [](TempDir& t, const UString& d) {
         t.Write(d + u"/src", "new");
         t.Write(d + u"/dst", "old");
         fs::permissions(t.Fs(d + u"/dst"),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       u"src", u"dst"},
      {"destination folder missing", files, u"src", u"missing/dst"},
      {"destination is a folder",
       [](TempDir& t, const UString& d) {
         t.Write(d + u"/src", "new");
         t.Write(d + u"/dst/inner", "inside");
       },
       u"src", u"dst"},
      {"destination written as a folder", files, u"src", u"dst/"},
      {"source missing", files, u"nothing", u"dst"},
      {"source missing, no destination",
       [](TempDir& t, const UString& d) { fs::create_directory(t.Fs(d)); }, u"nothing", u"dst"},
      {"source is a folder",
       [](TempDir& t, const UString& d) {
         fs::create_directories(t.Fs(d + u"/src"));
         t.Write(d + u"/dst", "old");
       },
       u"src", u"dst"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UString d = IntToStr(n++);
    c.prepare(t, d);
    const auto before = Snapshot(t, d);

    EXPECT_FALSE(CopyFileReplacing(t / (d + u"/" + c.source), t / (d + u"/" + c.destination)));

    EXPECT_EQ(Snapshot(t, d), before);
  }
  EXPECT_FALSE(CopyFileReplacing(u"", t / u"0/dst"));
  EXPECT_FALSE(CopyFileReplacing(t / u"0/src", u""));
}

// The reader reads on in the file it opened, whatever the copy could do.
TEST_F(CopyFileContract, OpenDestinationIsReplacedAndTheReaderKeepsItsCopy) {
  t.Write(u"src", "new");
  t.Write(u"dst", "old");
  std::ifstream reader(t.Fs(u"dst"), std::ios::binary);

  if (testing::OpenFileIsReplaced()) {
    ASSERT_TRUE(CopyFileReplacing(t / u"src", t / u"dst"));
    EXPECT_EQ(t.Read(u"dst"), "new");
  } else {
    EXPECT_FALSE(CopyFileReplacing(t / u"src", t / u"dst"));
    EXPECT_EQ(t.Read(u"dst"), "old");
    EXPECT_EQ(Names(t.Fs()), (std::vector<UString>{u"dst", u"src"}));
  }
  std::string seen;
  reader >> seen;
  EXPECT_EQ(seen, "old");
}

// A run tidies the folders it writes to whether it copies into them or not, each once.
TEST_F(CopyFileContract, TidyingAFolderRemovesItsStaleTemporariesOnce) {
  t.Write(u"sub/" + StaleTemporaryName(u"app", 0), "stale");
  t.Write(u"sub/keep", "keep");
  TidyFolder(t / u"sub");
  EXPECT_EQ(Names(t.Fs(u"sub")), std::vector<UString>{u"keep"});

  const UString live = u"sub/" + StaleTemporaryName(u"dst", 1);
  t.Write(live, "in progress");
  t.Write(u"src", "new");
  ASSERT_TRUE(CopyFileReplacing(t / u"src", t / u"sub/dst"));
  EXPECT_EQ(t.Read(live), "in progress");
}

// A folder that could not be read when it was to be tidied (here: not there yet) is tidied at
// the first copy into it, not taken for done.
TEST_F(CopyFileContract, FolderThatCouldNotBeTidiedIsTidiedAtTheFirstCopyIntoIt) {
  TidyFolder(t / u"sub");
  t.Write(u"sub/" + StaleTemporaryName(u"app", 0), "stale");
  t.Write(u"src", "new");
  ASSERT_TRUE(CopyFileReplacing(t / u"src", t / u"sub/dst"));
  EXPECT_EQ(Names(t.Fs(u"sub")), std::vector<UString>{u"dst"});
}

} // namespace
} // namespace sys
