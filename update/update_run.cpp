#include "ui/vers_form.h"

#include <set>
#include <string_view>

#include "platform/copy_file.h"
#include "platform/files.h"
#include "platform/mem_ini_file.h"
#include "update/update.h"

namespace {

// The folders that this run's copies write to, put right first, whether or not the versions
// folder can be reached: a run killed while it replaced a program in use may have left it set
// aside with its name missing. The local folder (where the names that masks find land), the
// folder of each plain entry and the mirroring's target; on Windows the target's subfolders
// are tidied as the mirroring compares them.
void TidyDestinations(const sys::TStringList& VERSFILES, const sys::UString& LOCALFOLDER,
                      const sys::UString& TARGETDIR) {
  std::set<sys::UString> folders{sys::ExtractFileDir(LOCALFOLDER + u"*")};
  // A name without a folder part lands in the local folder, and entries alike up to the last
  // character that may end a folder's name land in one folder: a long list costs little.
  std::u16string_view previous;
  for (size_t i = 0; i < VERSFILES.Count(); ++i) {
    const std::u16string_view entry = VERSFILES[i];
    const size_t cut = entry.find_last_of(u"/\\:");
    if (cut == entry.npos || entry.substr(0, cut + 1) == previous || sys::Contains(entry, u"*"))
      continue;
    previous = entry.substr(0, cut + 1);
    folders.insert(sys::ExtractFileDir(LOCALFOLDER + sys::UString(entry)));
  }
  if (!TARGETDIR.empty())
    folders.insert(TARGETDIR);
  for (const sys::UString& folder : folders)
    sys::TidyFolder(folder);
}

} // namespace

void TVersFm::MakeVersControl(const sys::UString& FileName) {
  // The whole file is read now; later changes to it do not count.
  sys::TMemIniFile ini(FileName);
  ini.SetCaseSensitive(false);
  sys::TStringList VERSFILES;

  pWaitTimeFile = ini.ReadInteger(u"VERSSETUP", u"WaitTimeFile", 0);
  pWaitTime = ini.ReadInteger(u"VERSSETUP", u"WaitTime", 0);
  const sys::UString VERSFOLDER = ini.ReadString(u"VERSSETUP", u"VERSFOLDER", u"");
  const sys::UString LOCALFOLDER = ini.ReadString(u"VERSSETUP", u"LOCALFOLDER", u"");
  NOTVERIFYFILEDATE = ini.ReadBool(u"VERSSETUP", u"NOTVERIFYFILEDATE", false);
  ini.ReadSectionValues(u"VERSFILES", VERSFILES);
  const sys::UString SOURCEDIR = ini.ReadString(u"SYNCDIRS", u"SOURCEDIR", u"");
  const sys::UString TARGETDIR = ini.ReadString(u"SYNCDIRS", u"TARGETDIR", u"");
  TidyDestinations(VERSFILES, LOCALFOLDER, SOURCEDIR.empty() ? sys::UString() : TARGETDIR);
  StartLog(FileName, ini.ReadString(u"VERSSETUP", u"LOGFILE", u""), VERSFOLDER);
  if (app_.Log().Active() || app_.Check())
    for (const sys::UString& mistake : ActionFileMistakes(ini, VERSFILES, VERSFOLDER, LOCALFOLDER))
      TellMistake(app_, mistake);

  if (!VERSFILES.Empty())
    CopyPhase(VERSFILES, VERSFOLDER, LOCALFOLDER);

  if (!SOURCEDIR.empty()) {
    SyncFolders(SOURCEDIR, TARGETDIR);
    ProcessMessages();
  }

  if (pWaitTime > 0)
    sys::Sleep(pWaitTime);

  WriteProgress(u"Запуск программы");
  const sys::UString Directory = ini.ReadString(u"RUN", u"Directory", u"");
  const int32_t ShowCmd = StrToShowCmd(ini.ReadString(u"RUN", u"ShowCmd", u""));
  const sys::UString Operation = ini.ReadString(u"RUN", u"Operation", u"open");
  const sys::UString PARAMETERS = ini.ReadString(u"RUN", u"PARAMETERS", u"");
  const sys::UString FILENAME = ini.ReadString(u"RUN", u"FILENAME", u"");
  RunShell(FILENAME, PARAMETERS, Directory, ShowCmd, Operation);
}
