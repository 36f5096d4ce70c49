/*
 * Makes a folder with a random name under the system's temporary folder and deletes it with its
 * contents on destruction. The location is held twice, as a filesystem path for the file helpers
 * here and as UTF-16 text for code that takes path strings.
 */
#include "platform/testing/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"

namespace sys::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kvtest-" + std::to_string(rd()));
    std::error_code ec;
    // True only if the folder was newly made, so a name already taken leads to another number and
    // two tests never share a folder.
    if (fs::create_directory(p, ec)) {
      root_ = p;
      break;
    }
  }
  path_ = root_.u16string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders without write or read permission left by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Done before the iterator advances, because advancing is what opens the folder just visited.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

UString TempDir::operator/(std::u16string_view relative) const {
  UString rel(relative);
  for (auto& c : rel)
    if (c == u'/')
      c = PathDelim;
  return path_ + PathDelim + rel;
}

fs::path TempDir::Fs(std::u16string_view relative) const {
  return relative.empty() ? root_ : root_ / fs::path(std::u16string(relative));
}

void TempDir::Write(std::u16string_view relative, const std::string& content) {
  fs::path p = Fs(relative);
  fs::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // other overload sets its time.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

void TempDir::Write(std::u16string_view relative, const std::string& content, uint64_t fileTime) {
  Write(relative, content);
  SetFileWriteTime(*this / relative, fileTime);
}

std::string TempDir::Read(std::u16string_view relative) const {
  // A file that cannot be opened reads as an empty string; Exists tells the two apart.
  std::ifstream in(Fs(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::Exists(std::u16string_view relative) const {
  std::error_code ec;
  return fs::exists(Fs(relative), ec);
}

} // namespace sys::testing
