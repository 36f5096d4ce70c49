// Reads the folders of a tree ahead of a depth-first walk over it, on worker threads, so that
// the walk seldom waits for the file system. The walk takes the listing read ahead for each
// folder it comes to; the subfolders found in a listing are read ahead in turn, those of the
// latest listing first and each listing's in its own order, which is the order the walk comes
// to them. A few folders are held read ahead at most. Portable: how a folder is read and where
// its subfolders are comes from `Reader`:
//
//   using Path = ...;    a folder's path, ordered by <
//   using Listing = ...; a folder read whole, movable
//   static bool Read(const Path& folder, int attr, Listing& out);
//   static void Subfolders(const Path& folder, const Listing& listing, std::vector<Path>& out);
//
// Read leaves out what `attr` passes over, as FindFirst does; a listing read with other
// attributes than the walk asks for is not given to it. A folder that Read cannot read (false,
// or an exception) is left to the walk, which reads it itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/task_group.h"

namespace sys {

template <class Reader> class TReadAheadQueue {
public:
  using Path = typename Reader::Path;
  using Listing = typename Reader::Listing;

  // Folders listed ahead and not yet taken, and being listed, at most: enough to keep the
  // workers busy, little memory.
  static constexpr size_t kHeld = 64;

  explicit TReadAheadQueue(size_t workers = TTaskGroup::FileWorkers())
      : workers_(workers, workers) {
    for (size_t i = 0; i < workers; ++i)
      workers_.Run([this] { Work(); });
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
  // folder not yet begun is taken off the queue, one being read is waited for.
  bool Take(const Path& folder, int attr, Listing& out) {
    std::unique_lock lock(mutex_);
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
    lock.unlock();
    work_.notify_one();
    return same;
  }

  // A listing the walk read itself: its subfolders are read ahead.
  void Read(const Path& folder, int attr, const Listing& listing) {
    bool any;
    {
      const std::lock_guard lock(mutex_);
      any = QueueSubfolders(folder, attr, listing);
    }
    if (any)
      work_.notify_all();
  }

private:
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
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || (!queue_.empty() && held_ < kHeld); });
        if (stopping_)
          return;
        folder = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        Folder& queued = folders_.at(folder);
        queued.state = State::Reading;
        attr = queued.attr;
        ++held_;
      }
      // Whatever ends the reading, the walk does not wait for it: a folder given up on is read
      // by the walk itself.
      struct Finish {
        TReadAheadQueue& ahead;
        const Path& folder;
        Listing listing;
        bool done = false;
        ~Finish() {
          bool more = true;
          {
            const std::lock_guard lock(ahead.mutex_);
            const auto found = ahead.folders_.find(folder);
            if (!done) {
              ahead.folders_.erase(found);
              --ahead.held_;
            } else {
              found->second.state = State::Read;
              found->second.listing = std::move(listing);
              more = ahead.QueueSubfolders(folder, found->second.attr, found->second.listing);
            }
          }
          ahead.read_.notify_all();
          if (more)
            ahead.work_.notify_all();
        }
      } finish{*this, folder, {}};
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
  uint64_t batches_ = 0;
  bool stopping_ = false;
  TTaskGroup workers_; // last: ends before the rest
};

} // namespace sys
