// Work done once per folder and process, such as removing what killed runs left there: the
// first caller for a folder does it while the others for that folder wait, so that none of
// their files is taken for a stale one meanwhile. Once it has been done, every such file there
// is this process's own, so the folder is not read again: reading it for every copy would make
// the first mirroring of a large folder quadratic. Work that could not read the folder counts
// as not done and is tried again by the next caller: until the folder has been read, nothing
// says that what stands in it is ours.
//
// Portable (once_per_folder.cpp). Throws only what the work throws; that also counts as not
// done, and the callers waiting go on.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sys {

class TOncePerFolder {
public:
  // Runs `work` for the folder named by `key` unless it has been done for it; the work returns
  // what it learned of the folder (a flag), or nullopt when it could not read it. Returns the
  // flag of the run that did it, false while none has.
  bool Run(const std::string& key, const std::function<std::optional<bool>()>& work);
  // Forgets every folder, as a new process would start.
  void Forget();

private:
  struct Folder {
    bool done = false; // false while being read
    bool flag = false;
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, Folder> folders_;
};

} // namespace sys
