// The administrator's log of the update run ("LOGFILE" in "VERSSETUP"): the start, each copy,
// the mirroring's sum. Written only when the action file asks for it.
#include <algorithm>

#include "platform/application.h"
#include "platform/check_run.h"
#include "platform/copy_refusal.h"
#include "platform/files.h"
#include "platform/run_log.h"
#include "run/switches.h"
#include "ui/vers_form.h"
#include "update/update.h"

// Settles the path in a fixed order: the names go in for their tokens first, and only the finished
// path is tested for being absolute. With VERSFOLDER "d:/vers/" and computer PC1,
// "logs/[COMPUTERNAME].log" becomes "d:/vers/logs/PC1.log". VERSFOLDER is joined as it stands, so
// it has to bring its trailing separator.
void TVersFm::StartLog(const sys::UString& actionFile, const sys::UString& LOGFILE,
                       const sys::UString& VERSFOLDER) {
  if (LOGFILE.empty())
    return;
  const sys::UString computer = GetLocalComputerName();
  sys::UString path = sys::StringReplaceAll(LOGFILE, kComputerNameToken, computer);
  if (sys::Contains(path, kUserNameToken))
    path = sys::StringReplaceAll(path, kUserNameToken, UserNameForFile(sys::UserName()));
  // A relative name lies where the run's other relative paths do once a mask entry has made
  // the versions folder current.
  if (!sys::IsAbsolutePath(path))
    path = VERSFOLDER + path;
  // A check run only tells the path and leaves before Open, so it creates no file.
  if (sys::TCheckOutput* check = app_.Check()) {
    check->Line(u"log: would append to " + path);
    return;
  }
  sys::TRunLog& log = app_.Log();
  log.Open(path);
  // The user name stands here as the system gives it; only the file name needs the form from
  // UserNameForFile.
  log.Write(u"start: action file " + actionFile + u", computer " + computer + u", user " +
            sys::UserName() + u", " + VersionText());
}

// A user name may come from a directory service: no separator, drive colon, control character
// or dot-only name of it may lead the log into another folder.
sys::UString UserNameForFile(sys::UString name) {
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c < u' ')
      c = u'_';
  // True for an empty name as well, which becomes "_", while ".." becomes "_..". A name such as
  // ".._x" has another character and stays as it is.
  if (name.find_first_not_of(u'.') == sys::UString::npos)
    name.insert(0, 1, u'_');
  return name;
}

// Must follow the copy directly: on failure the reason is the system's last error, which any later
// system call may replace.
void LogCopy(sys::TRunLog& log, bool copied, const sys::UString& source,
             const sys::UString& destination) {
  if (!log.Active())
    return;
  if (copied) {
    log.Write(u"copied " + source + u" → " + destination);
    return;
  }
  // Fetched before the write for the same reason, as writing to the file may set an error of its
  // own.
  const sys::UString reason = sys::LastErrorText();
  log.Write(u"copy failed " + source + u" → " + destination + u": " + reason);
}

void LogMirror(sys::TRunLog& log, const sys::UString& srcPath, const sys::UString& dstPath,
               size_t compared, size_t copied, size_t failed) {
  log.Write(u"mirroring " + srcPath + u" → " + dstPath + u": compared " +
            sys::IntToStr(static_cast<int64_t>(compared)) + u", copied " +
            sys::IntToStr(static_cast<int64_t>(copied)) + u", failed " +
            sys::IntToStr(static_cast<int64_t>(failed)));
}

// In a check run the mistake also goes to the check's output, where it counts as a failure.
void TellMistake(sys::TApplication& app, const sys::UString& text) {
  app.Log().Write(u"mistake: " + text);
  if (sys::TCheckOutput* check = app.Check())
    check->Line(u"mistake: " + text, sys::TCheckOutput::kWouldFail);
}

// For an entry that was not copied. A missing source is worth a line in the log and fails a check,
// while a file that is up to date is told only in a check run, which keeps the log to the events.
void TellNotCopied(sys::TApplication& app, const sys::UString& source,
                   const sys::UString& destination, bool sourceFound) {
  sys::TCheckOutput* check = app.Check();
  if (!sourceFound) {
    app.Log().Write(u"not in the versions folder: " + source);
    if (check)
      check->Line(u"not in the versions folder: " + source, sys::TCheckOutput::kWouldFail);
  } else if (check) {
    check->Line(u"up to date: " + destination);
  }
}

void TellCopy(sys::TCheckOutput& check, const sys::UString& source,
              const sys::UString& destination) {
  const sys::UString what = source + u" → " + destination;
  // Asked before the destination, so a missing source is named as the cause even where the
  // destination would refuse the copy too.
  if (!sys::FileExists(source)) {
    check.Line(u"would fail: copy " + what + u": not in the versions folder",
               sys::TCheckOutput::kWouldFail);
  } else if (const std::optional<sys::UString> refusal = sys::CopyRefusal(destination, false)) {
    check.Line(u"would fail: copy " + what + u": " + *refusal, sys::TCheckOutput::kWouldFail);
  } else {
    check.Line(u"copy " + what, sys::TCheckOutput::kWouldCopy);
  }
}

namespace {

// Files of the mirroring told one by one; the rest only counted.
constexpr size_t kMirrorFilesShown = 10;

} // namespace

// Sorts the differing files by whether their destination would refuse the copy, then tells one
// summary line and a sample of each group. The entries of DifList are appended directly to both
// folders, so the separator has to come from one of the two sides.
void TellMirror(sys::TCheckOutput& check, const sys::UString& srcPath, const sys::UString& dstPath,
                size_t compared, const sys::TStringList& DifList) {
  std::vector<sys::UString> copies, failures;
  for (size_t i = 0; i < DifList.Count(); ++i) {
    const sys::UString R(DifList[i]);
    const sys::UString what = srcPath + R + u" → " + dstPath + R;
    if (const std::optional<sys::UString> refusal = sys::CopyRefusal(dstPath + R, true))
      failures.push_back(what + u": " + *refusal);
    else
      copies.push_back(what);
  }
  // One refusal makes the whole mirroring a failure, even if every other file could be copied.
  const auto outcome = !failures.empty() ? sys::TCheckOutput::kWouldFail
                       : !copies.empty() ? sys::TCheckOutput::kWouldCopy
                                         : sys::TCheckOutput::kNothing;
  // Only this line carries the outcome; the file lines below are given none, so the mirroring is
  // rated once, however many files it lists.
  check.Line(u"mirroring " + srcPath + u" → " + dstPath + u": compared " +
                 sys::IntToStr(static_cast<int64_t>(compared)) + u", would copy " +
                 sys::IntToStr(static_cast<int64_t>(copies.size())) + u", would fail " +
                 sys::IntToStr(static_cast<int64_t>(failures.size())),
             outcome);
  for (size_t i = 0; i < std::min(copies.size(), kMirrorFilesShown); ++i)
    check.Line(u"  copy " + copies[i]);
  // With 13 copies ten are listed and "… and 3 more" follows; with exactly ten there is no such
  // line. Copies and failures each have their own ten.
  if (copies.size() > kMirrorFilesShown)
    check.Line(u"  … and " +
               sys::IntToStr(static_cast<int64_t>(copies.size() - kMirrorFilesShown)) + u" more");
  for (size_t i = 0; i < std::min(failures.size(), kMirrorFilesShown); ++i)
    check.Line(u"  would fail: copy " + failures[i]);
  if (failures.size() > kMirrorFilesShown)
    check.Line(u"  … and " +
               sys::IntToStr(static_cast<int64_t>(failures.size() - kMirrorFilesShown)) +
               u" more that would fail");
}
