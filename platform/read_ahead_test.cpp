#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A tree in memory: each folder's entries, subfolders ending in "/". The reader records what
// it reads and can be held at one folder or made to fail there.
struct FakeTree {
  std::map<std::string, std::vector<std::string>> folders;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reads;
  std::string holdAt;
  bool holding = false;
  std::string failAt;
  // Each read takes this long; with oneAtATime reads wait for each other and each takes
  // twice as long while others wait, as on a client that answers one request at a time (smbnetfs),
  // so that a busy machine's delays cannot make side by side look faster. Reads at once are
  // counted.
  std::chrono::milliseconds readTime{0};
  bool oneAtATime = false;
  std::mutex server;
  int reading = 0;
  int mostAtOnce = 0; // since the count was last reset

  std::vector<std::string> Reads() {
    const std::lock_guard lock(mutex);
    return reads;
  }
  void Release() {
    const std::lock_guard lock(mutex);
    holdAt.clear();
    changed.notify_all();
  }
  bool WaitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), ready);
  }
};

FakeTree* tree = nullptr;

struct Listing {
  int attr = 0;
  std::vector<std::string> names;
};

struct FakeReader {
  using Path = std::string;
  using Listing = ::Listing;
  static bool Read(const std::string& folder, int attr, Listing& out) {
    if (tree->readTime.count() > 0) {
      {
        const std::lock_guard lock(tree->mutex);
        tree->mostAtOnce = std::max(tree->mostAtOnce, ++tree->reading);
      }
      if (tree->oneAtATime) {
        const std::lock_guard one(tree->server);
        bool others;
        {
          const std::lock_guard lock(tree->mutex);
          others = tree->reading > 1;
        }
        std::this_thread::sleep_for(tree->readTime * (others ? 2 : 1));
      } else {
        std::this_thread::sleep_for(tree->readTime);
      }
      const std::lock_guard lock(tree->mutex);
      --tree->reading;
    }
    {
      std::unique_lock lock(tree->mutex);
      if (folder == tree->holdAt) {
        tree->holding = true;
        tree->changed.notify_all();
        tree->changed.wait(lock, [] { return tree->holdAt.empty(); });
      }
      tree->reads.push_back(folder);
      tree->changed.notify_all();
      if (folder == tree->failAt)
        throw std::runtime_error("cannot read");
    }
    out.attr = attr;
    out.names = tree->folders[folder];
    return true;
  }
  static size_t Entries(const Listing& listing) { return listing.names.size(); }
  static void Subfolders(const std::string& folder, const Listing& listing,
                         std::vector<std::string>& out) {
    for (const std::string& name : listing.names)
      if (name.back() == '/')
        out.push_back(folder + name);
  }
};

using Queue = sys::TReadAheadQueue<FakeReader>;

class ReadAheadQueue : public ::testing::Test {
protected:
  ReadAheadQueue() {
    tree = &fake;
    // /a/ with /a/x/ and /a/y/, /b/ with /b/z/; files beside them.
    fake.folders = {{"/", {"a/", "f1", "b/"}}, {"/a/", {"x/", "y/", "f2"}},
                    {"/a/x/", {"f3"}},         {"/a/y/", {}},
                    {"/b/", {"z/"}},           {"/b/z/", {"f4"}}};
  }
  ~ReadAheadQueue() override { tree = nullptr; }

  // A depth-first walk that takes what was read ahead and reads the rest itself.
  void Walk(Queue& queue, const std::string& folder, int attr, std::vector<std::string>& out,
            std::vector<std::string>& readByWalk) {
    Listing listing;
    if (!queue.Take(folder, attr, listing)) {
      readByWalk.push_back(folder);
      FakeReader::Read(folder, attr, listing);
      queue.Read(folder, attr, listing);
    }
    for (const std::string& name : listing.names) {
      out.push_back(folder + name);
      if (name.back() == '/')
        Walk(queue, folder + name, attr, out, readByWalk);
    }
  }

  FakeTree fake;
};

const std::vector<std::string> kWalkOrder = {"/a/", "/a/x/", "/a/x/f3", "/a/y/",  "/a/f2",
                                             "/f1", "/b/",   "/b/z/",   "/b/z/f4"};

TEST_F(ReadAheadQueue, WalkFindsTheTreeInItsOrderAndEachFolderIsReadOnce) {
  for (size_t workers : {1, 4}) {
    fake.reads.clear();
    Queue queue(workers);
    std::vector<std::string> found, readByWalk;
    Walk(queue, "/", 0, found, readByWalk);
    EXPECT_EQ(found, kWalkOrder);
    std::vector<std::string> reads = fake.Reads();
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"/", "/a/", "/a/x/", "/a/y/", "/b/", "/b/z/"}));
    EXPECT_EQ(readByWalk.front(), "/");
  }
}

TEST_F(ReadAheadQueue, LatestListingsSubfoldersComeFirstAsTheWalkWillMeetThem) {
  Queue queue(1);
  Listing root;
  FakeReader::Read("/", 0, root);
  queue.Read("/", 0, root);
  // Nothing taken: the one worker reads on until everything is held.
  ASSERT_TRUE(fake.WaitFor([&] { return fake.reads.size() == 6; }));
  EXPECT_EQ(fake.Reads(), (std::vector<std::string>{"/", "/a/", "/a/x/", "/a/y/", "/b/", "/b/z/"}));
}

TEST_F(ReadAheadQueue, FolderNotBegunIsLeftToTheWalkAndOneBeingReadIsWaitedFor) {
  fake.holdAt = "/a/";
  Queue queue(1);
  Listing root;
  FakeReader::Read("/", 0, root);
  queue.Read("/", 0, root);
  ASSERT_TRUE(fake.WaitFor([&] { return fake.holding; }));
  Listing listing;
  EXPECT_FALSE(queue.Take("/b/", 0, listing)) << "still queued: the walk reads it";
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake.Release();
  });
  EXPECT_TRUE(queue.Take("/a/", 0, listing));
  release.join();
  EXPECT_EQ(listing.names, fake.folders["/a/"]);
  EXPECT_FALSE(queue.Take("/a/", 0, listing)) << "taken once";
}

TEST_F(ReadAheadQueue, ListingWithOtherAttributesOrAFailedReadIsNotGiven) {
  fake.failAt = "/b/";
  Queue queue(2);
  Listing root;
  FakeReader::Read("/", 0x10, root);
  queue.Read("/", 0x10, root);
  ASSERT_TRUE(fake.WaitFor([&] {
    return std::count(fake.reads.begin(), fake.reads.end(), "/b/") == 1 &&
           std::count(fake.reads.begin(), fake.reads.end(), "/a/") == 1;
  }));
  Listing listing;
  EXPECT_FALSE(queue.Take("/a/", 0x12, listing)) << "read for other attributes";
  EXPECT_TRUE(listing.names.empty());
  // The failed folder is given up: the walk reads it, and does not wait for it.
  EXPECT_FALSE(queue.Take("/b/", 0x10, listing));
  std::vector<std::string> found, readByWalk;
  Walk(queue, "/a/", 0x10, found, readByWalk);
  EXPECT_EQ(readByWalk.front(), "/a/");
}

TEST_F(ReadAheadQueue, WorkersReadOneAtATimeWhereSideBySideIsNoFasterAndWiderWhereReadsWait) {
  // 40 folders; each read as slow as a share's. Side by side: 100 files each, read fast per
  // entry and yet each read waits (big folders on a far server). One at a time: 3 files each,
  // as slow per entry side by side as alone. Where the reader paces itself (a client that keeps
  // its server's pace), as wide as allowed whatever the reads take.
  const struct {
    bool oneAtATime, selfPaced;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    const bool oneAtATime = c.oneAtATime;
    const size_t files = oneAtATime ? 3 : 100;
    fake.folders = {{"/", {}}};
    for (int i = 0; i < 40; ++i) {
      const std::string sub = "/d" + std::to_string(i) + "/";
      fake.folders["/"].push_back(sub.substr(1));
      for (size_t f = 0; f < files; ++f)
        fake.folders[sub].push_back("f" + std::to_string(f));
    }
    fake.readTime = std::chrono::milliseconds(8);
    fake.oneAtATime = oneAtATime;
    Queue queue(4, 12);
    if (c.selfPaced)
      queue.SelfPaced();
    Listing root;
    FakeReader::Read("/", 0, root);
    queue.Read("/", 0, root);
    // Four side by side (then, with 3 files, alone until 16 entries); decided by the time 12
    // are read.
    ASSERT_TRUE(fake.WaitFor([&] { return fake.reads.size() >= 13; }));
    EXPECT_EQ(queue.SideBySide(), !oneAtATime || c.selfPaced);
    {
      const std::lock_guard lock(fake.mutex);
      fake.mostAtOnce = fake.reading;
    }
    std::vector<std::string> found, readByWalk;
    Walk(queue, "/", 0, found, readByWalk);
    EXPECT_EQ(found.size(), 40 * (files + 1));
    const std::lock_guard lock(fake.mutex);
    if (oneAtATime && !c.selfPaced)
      EXPECT_EQ(fake.mostAtOnce, 1) << "one at a time once decided, the walk's own reads too";
    else
      EXPECT_GT(fake.mostAtOnce, 5) << "side by side, more at once as each read waits";
    fake.reads.clear();
  }
}

} // namespace
