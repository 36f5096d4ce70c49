#include "ui/vers_form.h"

#include "platform/mem_ini_file.h"
#include "update/update.h"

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
