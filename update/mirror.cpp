// Folder mirroring: every source file whose counterpart in the target tree is missing or has
// another last-write time is copied over it, with the folders it needs. Nothing is deleted.
#include "ui/vers_form.h"
#include "update/update.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/check_run.h"
#include "platform/copy_file.h"
#include "platform/dir_walk.h"
#include "platform/file_budget.h"
#include "platform/files.h"
#include "platform/side_by_side.h"
#include "platform/task_group.h"

namespace {

// A time stamp: the low half of the file time as 8 upper-case hex digits, then the high half.
struct Stamp {
  char16_t text[16];
  explicit Stamp(uint64_t time) {
    Half(static_cast<uint32_t>(time), text);
    Half(static_cast<uint32_t>(time >> 32), text + 8);
  }
  std::u16string_view View() const { return std::u16string_view(text, 16); }

private:
  static void Half(uint32_t value, char16_t* out) {
    for (int i = 7; i >= 0; --i, value >>= 4)
      out[i] = u"0123456789ABCDEF"[value & 15];
  }
};

// The folder part of a relative path as ExtractFileDir gives it ("/a/b" of "/a/b/f", "/" of
// "/f"), and the name after it. A relative path always begins with the delimiter.
std::u16string_view FolderOf(std::u16string_view relative) {
  const size_t cut = relative.rfind(sys::PathDelim);
  return relative.substr(0, cut == 0 ? 1 : cut);
}

std::u16string_view NameOf(std::u16string_view relative) {
  return relative.substr(relative.rfind(sys::PathDelim) + 1);
}

} // namespace

struct TVersFm::Mirroring {
  // The source folders, read ahead of the walk while it lasts.
  std::unique_ptr<sys::TFolderReadAhead> sourceReadAhead;
  bool sourceSideBySide = true; // several requests at a time paid off on the source tree
  // Files that the last CompareDirs compared, for the log.
  size_t compared = 0;
};

void TVersFm::MirroringDeleter::operator()(Mirroring* mirroring) const {
  delete mirroring;
}

sys::UString FileTimeToHex(uint64_t time) {
  return sys::UString(Stamp(time).View());
}

void TVersFm::SyncFolders(const sys::UString& srcPath, const sys::UString& dstPath) {
  // An empty folder path would make its tree the root of the file system: an empty target
  // would be written from the root, an empty source would mirror the whole system.
  if (srcPath.empty() || dstPath.empty())
    return;
  sys::TStringList DifList;
  CompareDirs(srcPath, dstPath, DifList);
  if (sys::TCheckOutput* check = app_.Check()) {
    TellMirror(*check, srcPath, dstPath, mirroring_->compared, DifList);
    return;
  }
  if (DifList.Empty()) {
    LogMirror(app_.Log(), srcPath, dstPath, mirroring_->compared, 0, 0);
    return;
  }

  ProgressBar1->SetMax(static_cast<double>(DifList.Count()));
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  dxTaskbarProgress1->SetActive(true);
  std::atomic<size_t> copied{0}, failed{0};
  {
    // Each copy waits for its data to reach the disk; several in flight let the file system
    // write them out together, as many as the first copies find to pay. The steps and the
    // folders still come in the list's order.
    sys::TPacedTasks copies(
        sys::TSideBySideTrial::ForCopies(sys::FileTasksInFlight(sys::TSideBySideTrial::Copies(
            mirroring_->sourceSideBySide, sys::InMemoryFileSystem(dstPath)))));
    for (size_t i = 0; i < DifList.Count(); ++i) {
      const sys::UString R(DifList[i]);
      WriteProgress(u"Сравнение каталогов: " + R);
      ProgressBar1->SetPosition(ProgressBar1->Position() + 1);
      const sys::UString folder = dstPath + sys::ExtractFileDir(R);
      if (!sys::DirectoryExists(folder))
        sys::ForceDirectories(folder);
      copies.Run([from = srcPath + R, to = dstPath + R, &log = app_.Log(), &copied, &failed] {
        const bool done = sys::CopyFileReplacing(from, to);
        LogCopy(log, done, from, to);
        ++(done ? copied : failed);
      });
    }
    copies.Wait();
  }
  LogMirror(app_.Log(), srcPath, dstPath, mirroring_->compared, copied, failed);
  dxTaskbarProgress1->SetActive(false);
}

void TVersFm::CompareDirs(const sys::UString& srcPath, const sys::UString& dstPath,
                          sys::TStringList& DifList) {
  sys::TStringList FileList;
  sys::TStringList TimeList;
  if (!mirroring_)
    mirroring_.reset(new Mirroring);
  mirroring_->sourceReadAhead = std::make_unique<sys::TFolderReadAhead>();
  ListSource(srcPath, sys::UString(1, sys::PathDelim), FileList, TimeList);
  mirroring_->sourceSideBySide = mirroring_->sourceReadAhead->SideBySide();
  mirroring_->sourceReadAhead.reset();
  mirroring_->compared = FileList.Count();

  // The target tree is not walked: each counterpart is looked up by its path, several look-ups
  // in flight, as each mostly waits for the file system. The files of one folder come together
  // in the listing, so each piece of it opens a target folder once for them.
  std::vector<unsigned char> differs(FileList.Count());
  sys::ParallelFor(FileList.Count(), 512, [&](size_t begin, size_t end) {
    std::u16string_view openFolder;
    std::optional<sys::TFolderSearch> target;
    sys::TFolderEntry found;
    for (size_t i = begin; i < end; ++i) {
      const std::u16string_view R = FileList[i];
      const std::u16string_view folder = FolderOf(R);
      if (!target || folder != openFolder) {
        // What killed or ended runs left there is set right before its files are compared.
        sys::TidyComparedFolder(sys::UString(dstPath).append(folder));
        target.emplace(sys::UString(dstPath).append(folder));
        openFolder = folder;
      }
      differs[i] = !target->Find(NameOf(R), found) || Stamp(found.Time).View() != TimeList[i];
    }
  });
  for (size_t i = 0; i < FileList.Count(); ++i)
    if (differs[i])
      DifList.Add(FileList[i]);
}

void TVersFm::ListSource(const sys::UString& path, const sys::UString& subfolder,
                         sys::TStringList& FileList, sys::TStringList& TimeList) {
  // A folder that cannot be opened or read adds nothing.
  sys::TFolderSearch search(path + subfolder,
                            mirroring_ ? mirroring_->sourceReadAhead.get() : nullptr);
  sys::TFolderEntry rec;
  while (search.FindNext(sys::faDirectory, rec)) {
    if (rec.Name == u"." || rec.Name == u"..")
      continue;
    if (rec.Attr & sys::faDirectory) {
      ListSource(path, subfolder + rec.Name + sys::PathDelim, FileList, TimeList);
    } else {
      FileList.Add(subfolder, rec.Name);
      TimeList.Add(Stamp(rec.Time).View());
    }
  }
}
