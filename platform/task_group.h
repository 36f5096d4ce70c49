// A few worker threads for work whose cost is waiting: file look-ups and copies, each of which
// spends most of its time in the file system (or on the network, for a share), so several in
// flight finish far sooner than one after another. Tasks start in the order given; Wait returns
// once all have ended and raises the first exception a task raised, so an error reaches the
// caller's thread as if the work had been done there.
#pragma once

#include "platform/side_by_side.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sys {

class TTaskGroup {
public:
  // Up to `workers` threads, started as tasks come; at most `queued` tasks wait for one, beyond
  // that Run waits, so the tasks given ahead of the workers hold little memory. Run and Wait
  // are called from one thread.
  explicit TTaskGroup(size_t workers, size_t queued);
  // Waits for the tasks given; an exception they raised is dropped here.
  ~TTaskGroup();
  TTaskGroup(const TTaskGroup&) = delete;
  TTaskGroup& operator=(const TTaskGroup&) = delete;

  void Run(std::function<void()> task);
  void Wait();
  // At most `tasks` begin while that many or more run (never fewer than one); those running go
  // on. Any thread may call it.
  void Limit(size_t tasks);

  // Threads for file system work on this machine: the processors, but at least a few, since a
  // look-up that waits for a share holds no processor; fewer where the open-file limit is low.
  static size_t FileWorkers();

private:
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_; // a task queued, or the group ends
  std::condition_variable room_;  // a task taken off the queue, or one ended
  std::deque<std::function<void()>> queue_;
  size_t workers_;
  size_t limit_;
  size_t queued_;
  size_t running_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

// Tasks that mostly wait for the file system (copies), started in the order given, as many at
// once as `pace` allows: it times the first (each as a read of no entries) and keeps the width
// that paid. Run and Wait are called from one thread; Wait raises as TTaskGroup's.
class TPacedTasks {
public:
  explicit TPacedTasks(const TSideBySideTrial& pace);
  void Run(std::function<void()> task);
  void Wait() { group_.Wait(); }

private:
  std::mutex mutex_;
  TSideBySideTrial pace_;
  TTaskGroup group_; // ends first: its end waits for the tasks, which use the above
};

// fn(begin, end) over [0, count) in pieces of about `piece` items, on at most `workers` threads
// (FileWorkers when 0); the caller's thread waits. Pieces are handed out in order.
void ParallelFor(size_t count, size_t piece, const std::function<void(size_t, size_t)>& fn,
                 size_t workers = 0);

// As ParallelFor, for pieces that mostly wait for the file system (the stats of a large folder's
// entries, say): as many at once as a trial over the first pieces finds to pay (side_by_side.h),
// several where the file system answers side by side, one at a time where it does not. After a
// piece raised an exception, those not yet begun are not done.
void PacedFor(size_t count, size_t piece, const std::function<void(size_t, size_t)>& fn,
              size_t workers = 0);

} // namespace sys
