// Reads the folders of a tree ahead of a depth-first walk over it, on worker threads, so that
// the walk seldom waits for the file system. The walk takes the listing read ahead for each
// folder it comes to; the subfolders found in a listing are read ahead in turn, those of the
// latest listing first and each listing's in its own order, which is the order the walk comes
// to them. A few folders are held read ahead at most. Whether the workers read side by side or
// one at a time, and how many at once, is learnt from the first reads (side_by_side.h). Portable:
// how a folder is read and where its subfolders are comes from `Reader`:
//
//   using Path = ...;    a folder's path, ordered by <
//   using Listing = ...; a folder read whole, movable
//   static bool Read(const Path& folder, int attr, Listing& out);
//   static void Subfolders(const Path& folder, const Listing& listing, std::vector<Path>& out);
//   static size_t Entries(const Listing& listing);
//
// Read leaves out what `attr` passes over, as FindFirst does; a listing read with other
// attributes than the walk asks for is not given to it. A folder that Read cannot read (false,
// or an exception) is left to the walk, which reads it itself.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_budget.h"
#include "platform/side_by_side.h"
#include "platform/task_group.h"

namespace sys {

template <class Reader> class TReadAheadQueue {
public:
  using Path = typename Reader::Path;
  using Listing = typename Reader::Listing;

  // Folders listed ahead and not yet taken, and being listed, at most: enough to keep the
  // workers busy, little memory.
  static constexpr size_t kHeld = 64;

  explicit TReadAheadQueue(size_t workers = TTaskGroup::FileWorkers(),
                           size_t wide = FileTasksInFlight(TSideBySideTrial::kFarReads))
      : pace_(workers, wide), workers_(std::max(workers, wide), std::max(workers, wide)) {
    StartWorkers(workers);
  }
  ~TReadAheadQueue() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    // workers_ ends here, before the rest
  }
  TReadAheadQueue(const TReadAheadQueue&) = delete;
  TReadAheadQueue& operator=(const TReadAheadQueue&) = delete;

  // The listing of `folder` read ahead, into `out`; false when the caller is to read it. A
  // folder not yet begun is taken off the queue, one being read is waited for. The walk is one
  // thread: until its next call here or to Read, a folder it reads itself counts as being read,
  // so that reading one at a time stays one at a time.
  bool Take(const Path& folder, int attr, Listing& out) {
    std::unique_lock lock(mutex_);
    const bool taken = TakeLocked(lock, folder, attr, out);
    walkReading_ = !taken;
    // One at a time: the walk waits for the read in progress instead of reading beside it.
    if (!taken && pace_.OneAtATime())
      read_.wait(lock, [this] { return reading_ == 0; });
    starts_ += taken ? 0 : 1;
    const size_t limit = pace_.Limit();
    lock.unlock();
    StartWorkers(limit);
    work_.notify_all();
    return taken;
  }

  // Whether reading side by side paid off here; true until known otherwise.
  bool SideBySide() {
    const std::lock_guard lock(mutex_);
    return pace_.SideBySide();
  }

  // A listing the walk read itself: its subfolders are read ahead.
  void Read(const Path& folder, int attr, const Listing& listing) {
    size_t limit;
    {
      const std::lock_guard lock(mutex_);
      walkReading_ = false;
      QueueSubfolders(folder, attr, listing);
      limit = pace_.Limit();
    }
    StartWorkers(limit);
    work_.notify_all();
  }

private:
  // Threads start from the walk's thread, as the trial allows more reads at once.
  void StartWorkers(size_t count) {
    for (; started_ < count; ++started_)
      workers_.Run([this] { Work(); });
  }

  bool TakeLocked(std::unique_lock<std::mutex>& lock, const Path& folder, int attr, Listing& out) {
    walkReading_ = false; // whatever it read before is done
    auto found = folders_.find(folder);
    if (found == folders_.end())
      return false;
    if (found->second.state == State::Queued) {
      queue_.erase(found->second.order);
      folders_.erase(found);
      return false;
    }
    read_.wait(lock, [&] {
      found = folders_.find(folder);
      return found == folders_.end() || found->second.state == State::Read;
    });
    if (found == folders_.end())
      return false;
    const bool same = found->second.attr == attr;
    if (same)
      out = std::move(found->second.listing);
    folders_.erase(found);
    --held_;
    return same;
  }

  enum class State { Queued, Reading, Read };
  struct Order {
    uint64_t batch;
    size_t index;
    bool operator<(const Order& o) const {
      return batch != o.batch ? batch > o.batch : index < o.index;
    }
  };
  struct Folder {
    State state;
    int attr;
    Order order;
    Listing listing;
  };

  // The caller holds the lock. True when there were any.
  bool QueueSubfolders(const Path& folder, int attr, const Listing& listing) {
    const uint64_t batch = ++batches_;
    subfolders_.clear();
    Reader::Subfolders(folder, listing, subfolders_);
    bool any = false;
    for (size_t i = 0; i < subfolders_.size(); ++i) {
      Path& sub = subfolders_[i];
      if (folders_.count(sub) != 0)
        continue;
      const Order order{batch, i};
      folders_.emplace(sub, Folder{State::Queued, attr, order, {}});
      queue_.emplace(order, std::move(sub));
      any = true;
    }
    return any;
  }

  void Work() {
    for (;;) {
      Path folder;
      int attr;
      bool alone;     // nothing else was being read when this began
      uint64_t start; // the number of this read's start
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] {
          return stopping_ || (!queue_.empty() && held_ < kHeld &&
                               reading_ + (walkReading_ ? 1 : 0) < pace_.Limit());
        });
        if (stopping_)
          return;
        folder = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        Folder& queued = folders_.at(folder);
        queued.state = State::Reading;
        attr = queued.attr;
        ++held_;
        ++reading_;
        alone = reading_ == 1 && !walkReading_;
        start = ++starts_;
      }
      // Whatever ends the reading, the walk does not wait for it: a folder given up on is read
      // by the walk itself.
      struct Finish {
        TReadAheadQueue& ahead;
        const Path& folder;
        bool alone;
        uint64_t start;
        TSideBySideTrial::Clock::time_point began;
        Listing listing;
        bool done = false;
        ~Finish() {
          const TSideBySideTrial::Clock::time_point ended = TSideBySideTrial::Clock::now();
          {
            const std::lock_guard lock(ahead.mutex_);
            --ahead.reading_;
            const auto found = ahead.folders_.find(folder);
            if (!done) {
              ahead.folders_.erase(found);
              --ahead.held_;
            } else {
              ahead.pace_.Ended(began, ended, Reader::Entries(listing),
                                alone && ahead.starts_ == start);
              found->second.state = State::Read;
              found->second.listing = std::move(listing);
              ahead.QueueSubfolders(folder, found->second.attr, found->second.listing);
            }
          }
          ahead.read_.notify_all();
          ahead.work_.notify_all(); // a read fewer, perhaps more folders, perhaps a new limit
        }
      } finish{*this, folder, alone, start, TSideBySideTrial::Clock::now(), {}};
      finish.done = Reader::Read(folder, attr, finish.listing);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_; // a folder queued, room to read one more, or the end
  std::condition_variable read_; // a folder read or given up on
  std::map<Path, Folder> folders_;
  std::map<Order, Path> queue_;
  std::vector<Path> subfolders_; // scratch of QueueSubfolders
  size_t held_ = 0;
  size_t reading_ = 0;  // folders being read by the workers
  uint64_t starts_ = 0; // reads begun so far, the walk's own too
  bool walkReading_ = false;
  TSideBySideTrial pace_;
  uint64_t batches_ = 0;
  bool stopping_ = false;
  size_t started_ = 0; // worker threads, counted by the walk's thread alone
  TTaskGroup workers_; // last: ends before the rest
};

} // namespace sys
