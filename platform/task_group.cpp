#include "platform/task_group.h"

#include "platform/file_budget.h"

#include <algorithm>
#include <system_error>

namespace sys {

TTaskGroup::TTaskGroup(size_t workers, size_t queued)
    : workers_(std::max<size_t>(workers, 1)), queued_(std::max<size_t>(queued, 1)) {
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
  bool start;
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < queued_; });
    queue_.push_back(std::move(task));
    start = queue_.size() > idle_ && threads_.size() < workers_;
  }
  if (!start) {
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
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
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
    room_.notify_all();
  }
}

size_t TTaskGroup::FileWorkers() {
  return FileTasksInFlight(std::clamp<size_t>(std::thread::hardware_concurrency(), 4, 8));
}

void ParallelFor(size_t count, size_t piece, const std::function<void(size_t, size_t)>& fn,
                 size_t workers) {
  piece = std::max<size_t>(piece, 1);
  if (count <= piece) {
    if (count > 0)
      fn(0, count);
    return;
  }
  const size_t pieces = (count + piece - 1) / piece;
  if (workers == 0)
    workers = TTaskGroup::FileWorkers();
  TTaskGroup group(std::min(workers, pieces), pieces);
  for (size_t begin = 0; begin < count; begin += piece)
    group.Run([&fn, begin, end = std::min(begin + piece, count)] { fn(begin, end); });
  group.Wait();
}

} // namespace sys
