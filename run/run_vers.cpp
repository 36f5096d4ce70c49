/*
 * Picks one of three runs from the command line and the settings file. A first argument that is no
 * help switch is the action file's path; with no arguments, an existing settings file supplies the
 * path and an optional pause; otherwise the help is shown. Both file routes end in SearchStep,
 * which launches or reports a missing file, and RunVers returns true for either outcome.
 */
#include "ui/help_text.h"
#include "ui/vers_form.h"

#include "platform/command_line.h"
#include "platform/dates.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/settings_file.h"
#include "run/help_switch.h"
#include "run/not_found.h"

bool TVersFm::RunVers() {
  sys::FormatSettings.DateSeparator = u'.';
  sys::FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  const sys::UString settingsFile = sys::DefaultSettingsFile(sys::ParamStr(0));

  if (sys::ParamCount() >= 1 && !IsHelpSwitch(sys::ParamStr(1))) {
    const sys::UString path = sys::ParamStr(1);
    ProgressBar1->SetPosition(0);
    SearchStep(path);
    return true;
  }

  if (sys::ParamCount() == 0 && sys::FileExists(settingsFile)) {
    sys::UString actionsFile;
    {
      // Released before the search, so the file is not held during the run.
      sys::TIniFile ini(settingsFile);
      actionsFile = ini.ReadString(u"PATH", u"ACTIONSFILE", u"");
      const int32_t pause = ini.ReadInteger(u"PATH", u"PAUSEONSTART", 0);
      if (pause > 0)
        StartupPause(pause);
    }
    // Without ACTIONSFILE the settings file doubles as the action file.
    const sys::UString path = actionsFile.empty() ? settingsFile : actionsFile;
    ProgressBar1->SetPosition(0);
    ProgressBar1->Refresh();
    SearchStep(path);
    return true;
  }

  PrepareHelp();
  for (std::u16string_view line : kHelpLines)
    WriteHelp(sys::UString(line));
  Memo->SetSelStart(1);
  Memo->SetFocus();
  return false;
}

void TVersFm::StartupPause(int32_t seconds) {
  WriteCaption(u"Ожидание загрузки системы " + sys::IntToStr(seconds) + u" сек.");
  ProgressBar1->SetMax(seconds);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetPosition(0);
  ProcessMessages();
  // Counted in sleeps only; a close request does not cut it short.
  while (seconds > ProgressBar1->Position()) {
    // The bar's position is the loop counter, so the range must be set first: 3 seconds give
    // positions 1, 2 and 3, with one sleep after each.
    ProgressBar1->SetPosition(ProgressBar1->Position() + 1);
    ProcessMessages();
    sys::Sleep(1000);
  }
}

void TVersFm::SearchStep(const sys::UString& path) {
  WriteCaption(u"Поиск файла " + path);
  if (sys::FileExists(path))
    MakeVersControl(path);
  else
    sys::MessageDlgError(NotFoundMessage(path));
}
