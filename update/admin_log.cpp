// The administrator's log of the update run ("LOGFILE" in "VERSSETUP"): the start, each copy,
// the mirroring's sum. Written only when the action file asks for it.
#include "platform/files.h"
#include "platform/run_log.h"
#include "ui/vers_form.h"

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
  sys::TRunLog& log = app_.Log();
  log.Open(path);
  log.Write(u"start: action file " + actionFile + u", computer " + computer + u", user " +
            sys::UserName());
}

// A user name may come from a directory service: no separator, drive colon, control character
// or dot-only name of it may lead the log into another folder.
sys::UString UserNameForFile(sys::UString name) {
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c < u' ')
      c = u'_';
  if (name.find_first_not_of(u'.') == sys::UString::npos)
    name.insert(0, 1, u'_');
  return name;
}

void LogCopy(sys::TRunLog& log, bool copied, const sys::UString& source,
             const sys::UString& destination) {
  if (!log.Active())
    return;
  if (copied) {
    log.Write(u"copied " + source + u" → " + destination);
    return;
  }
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
