#include "platform/task_group.h"

#include "platform/file_budget.h"
#include "platform/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <system_error>

namespace sys {

TTaskGroup::TTaskGroup(size_t workers, size_t queued)
    : workers_(std::max<size_t>(workers, 1)), limit_(workers_),
      queued_(std::max<size_t>(queued, 1)) {
  threads_.reserve(workers_);
}

TTaskGroup::~TTaskGroup() {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_)
    t.join();
}

void TTaskGroup::Run(std::function<void()> task) {
  bool start, wake;
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < queued_; });
    queue_.push_back(std::move(task));
    start = queue_.size() > idle_ && threads_.size() < workers_;
    wake = running_ < limit_; // else the worker of a task that ends takes it
  }
  if (!start) {
    if (wake)
      ready_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { Work(); });
    return;
  } catch (const std::system_error&) {
    if (!threads_.empty()) {
      ready_.notify_one(); // the threads there are take it
      return;
    }
  }
  // No thread could be started at all: the work is done here, as without the group.
  {
    std::lock_guard lock(mutex_);
    task = std::move(queue_.back());
    queue_.pop_back();
  }
  task();
}

void TTaskGroup::Wait() {
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    std::swap(error, error_);
  }
  if (error)
    std::rethrow_exception(error);
}

void TTaskGroup::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || (!queue_.empty() && running_ < limit_); });
      --idle_;
      if (queue_.empty())
        return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    room_.notify_all();
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    task = nullptr; // what the task holds goes before it counts as ended
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (error && !error_)
        error_ = error;
    }
    room_.notify_all(); // its worker takes the next task, within the limit
  }
}

void TTaskGroup::Limit(size_t tasks) {
  bool raised;
  {
    const std::lock_guard lock(mutex_);
    tasks = std::max<size_t>(tasks, 1);
    raised = tasks > limit_;
    limit_ = tasks;
  }
  // Waking the workers costs each a request to the system; only a raised limit has work for
  // more of them.
  if (raised)
    ready_.notify_all();
}

TPacedTasks::TPacedTasks(const TSideBySideTrial& pace)
    : pace_(pace), group_(pace.Widest(), pace.Widest()) {}

void TPacedTasks::Run(std::function<void()> task) {
  group_.Run([this, task = std::move(task)] {
    TSideBySideTrial::Timing timing;
    {
      const std::lock_guard lock(mutex_);
      timing = pace_.CopyBegins();
    }
    struct Ended {
      TPacedTasks& p;
      TSideBySideTrial::Timing timing;
      TSideBySideTrial::Clock::time_point began = TSideBySideTrial::Clock::now();
      ~Ended() {
        const TSideBySideTrial::Clock::time_point ended = TSideBySideTrial::Clock::now();
        size_t was, limit;
        {
          const std::lock_guard lock(p.mutex_);
          was = p.pace_.Limit();
          p.pace_.CopyEnded(began, ended, timing);
          limit = p.pace_.Limit();
        }
        if (limit != was)
          p.group_.Limit(limit);
      }
    } ended{*this, timing};
    task();
  });
}

size_t TTaskGroup::FileWorkers() {
  return FileTasksInFlight(std::clamp<size_t>(std::thread::hardware_concurrency(), 4, 8));
}

namespace {

// One piece on the caller's thread where that is all (true); else `piece` at least 1 and
// `workers` no more than there are pieces.
bool OnePiece(size_t count, size_t& piece, size_t& workers,
              const std::function<void(size_t, size_t)>& fn) {
  piece = std::max<size_t>(piece, 1);
  if (count <= piece) {
    if (count > 0)
      fn(0, count);
    return true;
  }
  if (workers == 0)
    workers = TTaskGroup::FileWorkers();
  workers = std::min(workers, (count + piece - 1) / piece);
  return false;
}

} // namespace

void ParallelFor(size_t count, size_t piece, const std::function<void(size_t, size_t)>& fn,
                 size_t workers) {
  if (OnePiece(count, piece, workers, fn))
    return;
  TTaskGroup group(workers, (count + piece - 1) / piece);
  for (size_t begin = 0; begin < count; begin += piece)
    group.Run([&fn, begin, end = std::min(begin + piece, count)] { fn(begin, end); });
  group.Wait();
}

namespace {

struct Pieces {
  Pieces(size_t count, size_t piece, size_t workers) : count(count), piece(piece), pace(workers) {}

  // One worker's share: pieces as long as there are any, within the trial's limit.
  void Work(const std::function<void(size_t, size_t)>& fn) {
    for (;;) {
      size_t begin, end;
      bool alone;
      uint64_t start;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [this] { return next >= count || running < pace.Limit(); });
        if (next >= count)
          return;
        begin = next;
        end = std::min(count, begin + piece);
        next = end;
        ++running;
        alone = running == 1;
        start = ++starts;
      }
      struct Ended {
        Pieces& p;
        size_t items;
        bool alone;
        uint64_t start;
        TSideBySideTrial::Clock::time_point began = TSideBySideTrial::Clock::now();
        ~Ended() {
          const TSideBySideTrial::Clock::time_point ended = TSideBySideTrial::Clock::now();
          {
            const std::lock_guard lock(p.mutex);
            --p.running;
            p.pace.Ended(began, ended, items, alone && p.starts == start);
            if (std::uncaught_exceptions() > 0)
              p.next = p.count; // the rest is not begun
          }
          p.room.notify_all();
        }
      } ended{*this, end - begin, alone, start};
      fn(begin, end);
    }
  }

  const size_t count, piece;
  std::mutex mutex;
  std::condition_variable room; // a piece ended: room for one more, perhaps a new limit
  TSideBySideTrial pace;
  size_t next = 0;
  size_t running = 0;
  uint64_t starts = 0;
};

} // namespace

void PacedFor(size_t count, size_t piece, const std::function<void(size_t, size_t)>& fn,
              size_t workers) {
  if (OnePiece(count, piece, workers, fn))
    return;
  Pieces pieces(count, piece, workers);
  TTaskGroup group(workers, workers);
  for (size_t i = 0; i < workers; ++i)
    group.Run([&pieces, &fn] { pieces.Work(fn); });
  group.Wait();
}

} // namespace sys
