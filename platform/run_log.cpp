#include "platform/run_log.h"

namespace sys {

void TRunLog::Open(const UString& path) {
  file_ = LogFile::Open(path, kRunLogLimit);
}

void TRunLog::Write(std::u16string_view text) {
  if (!file_)
    return;
  std::string line = LocalTimeText();
  line += ' ';
  const size_t start = line.size();
  line += ToUtf8(BoxLines(text));
  for (size_t i = start; i < line.size(); ++i)
    if (line[i] == '\n')
      line[i] = ' ';
  line += '\n';
  const std::lock_guard lock(mutex_);
  file_->Append(line);
}

} // namespace sys
