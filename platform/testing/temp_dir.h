// A temporary folder for tests, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

#include "platform/text.h"

namespace sys::testing {

class TempDir {
public:
  TempDir();
  ~TempDir();
  // The folder, without a trailing delimiter.
  const UString& Path() const { return path_; }
  // Path() + delimiter + relative (relative written with "/", converted).
  UString operator/(std::u16string_view relative) const;
  std::filesystem::path Fs(std::u16string_view relative = u"") const;
  // Writes a file (folders created), optionally with a last-write time.
  void Write(std::u16string_view relative, const std::string& content);
  void Write(std::u16string_view relative, const std::string& content, uint64_t fileTime);
  std::string Read(std::u16string_view relative) const;
  bool Exists(std::u16string_view relative) const;

private:
  std::filesystem::path root_;
  UString path_;
};

// 2020-06-15 12:00:00 UTC as a file time, a base for time tests (an even second).
constexpr uint64_t kBaseFileTime = 132366960000000000ULL;
constexpr uint64_t kSecond = 10'000'000ULL;

} // namespace sys::testing
