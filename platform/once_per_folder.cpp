/*
 * Keeps one map entry per key under a mutex: no entry means not done, an entry without done means
 * a caller is at work, and a done one holds the flag. The work itself runs unlocked.
 */
#include "platform/once_per_folder.h"

namespace sys {

bool TOncePerFolder::Run(const std::string& key, const std::function<std::optional<bool>()>& work) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = folders_.find(key);
    if (found == folders_.end())
      break;
    if (found->second.done)
      return found->second.flag;
    // One condition variable serves every key and may also wake without cause, so the entry is
    // looked up afresh.
    ended_.wait(lock);
  }
  folders_.emplace(key, Folder{});
  lock.unlock();
  // Whatever ends the work, the callers waiting for it go on.
  struct Finish {
    TOncePerFolder& gate;
    const std::string& key;
    std::optional<bool> result;
    ~Finish() {
      const std::lock_guard lock(gate.mutex_);
      if (result)
        gate.folders_[key] = {true, *result};
      else
        gate.folders_.erase(key); // the next caller tries again
      gate.ended_.notify_all();
    }
  } finish{*this, key, std::nullopt};
  finish.result = work();
  return finish.result.value_or(false);
}

void TOncePerFolder::Forget() {
  const std::lock_guard lock(mutex_);
  folders_.clear();
}

} // namespace sys
