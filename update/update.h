// Free routines of the update run that have no place in the form.
//
// Failure: ListFilesByMask raises EInOutError when the folder cannot be made current; the others
// throw nothing (GetLocalComputerName gives an empty name, the log routines write nothing
// while the log is off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/mem_ini_file.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace sys {
class TApplication;
class TCheckOutput;
class TRunLog;
} // namespace sys

// Routines of unit VersU.
inline constexpr std::u16string_view kComputerNameToken = u"[COMPUTERNAME]";
// In LOGFILE only: the running user's name, as one plain file name.
inline constexpr std::u16string_view kUserNameToken = u"[USERNAME]";
sys::UString UserNameForFile(sys::UString name);
void ListFilesByMask(const sys::UString& folder, const sys::UString& mask,
                     std::vector<sys::UString>& list);
sys::UString GetLocalComputerName();
sys::UString FileTimeToHex(uint64_t time);

// The administrator's log; nothing is written while it is off. A copy's line: copied, or failed
// with the system's reason, which is read at once on the copying thread. Safe from any thread.
void LogCopy(sys::TRunLog& log, bool copied, const sys::UString& source,
             const sys::UString& destination);
void LogMirror(sys::TRunLog& log, const sys::UString& srcPath, const sys::UString& dstPath,
               size_t compared, size_t copied, size_t failed);

// What in the action file the run reads otherwise than its writer may have meant, one text
// each: sections and keys that nothing reads (with the nearest name that is read), a section
// that a later one of its name hides, and a folder value that the entries are joined to
// without a separator (with the names that gives).
std::vector<sys::UString> ActionFileMistakes(const sys::TMemIniFile& ini,
                                             const sys::TStringList& VERSFILES,
                                             const sys::UString& VERSFOLDER,
                                             const sys::UString& LOCALFOLDER);

// The edit distance of the two names, letters compared without regard to case.
size_t NameDistance(std::u16string_view a, std::u16string_view b);

// What the log (when on) and a check run are told besides the copies; nothing in a real run
// without a log. A mistake of the action file; an entry that was not copied: missing from the
// versions folder, or up to date.
void TellMistake(sys::TApplication& app, const sys::UString& text);
void TellNotCopied(sys::TApplication& app, const sys::UString& source,
                   const sys::UString& destination, bool sourceFound);
// A check run's copy: would copy, or would fail with the reason.
void TellCopy(sys::TCheckOutput& check, const sys::UString& source,
              const sys::UString& destination);
// A check run's mirroring: the counts, then the first files it would copy and would fail on.
void TellMirror(sys::TCheckOutput& check, const sys::UString& srcPath, const sys::UString& dstPath,
                size_t compared, const sys::TStringList& DifList);
