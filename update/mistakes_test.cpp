#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "platform/testing/current_dir.h"
#include "platform/testing/recording_window_system.h"
#include "platform/testing/temp_dir.h"
#include "ui/vers_form.h"
#include "update/update.h"

namespace {

using sys::testing::TempDir;
using sys::testing::TestApplication;
using Lines = std::vector<std::string>;

// Each occurrence of `from` in the lines put as `to`.
Lines Replaced(Lines lines, const std::string& from, const std::string& to) {
  for (std::string& line : lines)
    for (size_t at; (at = line.find(from)) != std::string::npos;)
      line.replace(at, from.size(), to);
  return lines;
}

struct Outcome {
  Lines window; // everything the window system was asked for
  Lines log;    // the log's lines without their times, start and end left out
};

// One run of the action file, with or without a log; "$" in it and in the outcome stands for
// the run's folder.
Outcome RunAction(const std::string& action, bool logged) {
  // A mask entry changes into the versions folder, which goes with `dir`.
  const sys::testing::CurrentDirGuard cwd;
  TempDir dir;
  dir.Write(u"vers/a.dll", "new", 134'000'000'000'000'000);
  const std::string root = sys::ToUtf8(dir / u"");
  std::string text = Replaced({action}, "$", root)[0];
  if (logged) {
    // In the section that is read: the last of its name.
    const std::string setup = "[VERSSETUP]\n", key = "LOGFILE=" + root + "run.log\n";
    const size_t at = text.rfind(setup);
    text = at == std::string::npos ? setup + key + text : text.insert(at + setup.size(), key);
  }
  dir.Write(u"action.ini", text);
  TestApplication t;
  t.rec.shellResult = 42;
  t.app->CreateForm<TVersFm>()->MakeVersControl(dir / u"action.ini");
  Outcome out{Replaced(t.rec.log, root, "$"), {}};
  if (logged) {
    std::istringstream in(dir.Read(u"run.log"));
    for (std::string line; std::getline(in, line);) {
      line = line.substr(20);
      if (!line.starts_with("start:") && !line.starts_with("started"))
        out.log.push_back(line);
    }
    out.log = Replaced(out.log, root, "$");
  }
  return out;
}

TEST(Mistakes, EachIsLoggedAndTheWindowShowsTheSame) {
  const struct {
    const char* action;
    Lines log;
  } cases[] = {
      {"[VERSSETUP]\nVERSFOLDER=$vers/\nLOCALFOLDER=$local/\n[VERSFILE]\na.dll\n",
       {"mistake: section [VERSFILE] is not read, the nearest that is read: [VERSFILES]"}},
      {"[VERSSETUP]\nVERSFOLDR=$vers/\n[run]\nfilename=app\nshowcmd=1\nFILENAM=x\nWAITTIME=1\n",
       {"mistake: key VERSFOLDR in [VERSSETUP] is not read, the nearest that is read: VERSFOLDER",
        "mistake: key FILENAM in [run] is not read, the nearest that is read: FILENAME",
        "mistake: key WAITTIME in [run] is not read: it is read in [VERSSETUP]"}},
      {"[SETTINGS]\nx=1\n[VERSSETUP]\nLOGFILE\n",
       {"mistake: section [SETTINGS] is not read, and none that is read is near it",
        "mistake: line \"LOGFILE\" in [VERSSETUP] is not read: it has no \"=\""}},
      {"[RUN]\nFILENAME=one\n[VERSSETUP]\nVERSFOLDER=$vers/\n[RUN]\nFILENAME=app\n",
       {"mistake: section [RUN] is not read here: only the last section of that name is read"}},
      {"[VERSSETUP]\nVERSFOLDER=$vers\nLOCALFOLDER=$local/\n[VERSFILES]\na.dll\nb.dll\nc\nd\n",
       {"mistake: VERSFOLDER $vers does not end with a separator: the entries are joined to it "
        "as $versa.dll, $versb.dll, $versc, …",
        "not in the versions folder: $versa.dll", "not in the versions folder: $versb.dll",
        "not in the versions folder: $versc", "not in the versions folder: $versd"}},
      {"[VERSSETUP]\nVERSFOLDER=$vers/\nLOCALFOLDER=$local\n[VERSFILES]\na.dll\n",
       {"mistake: LOCALFOLDER $local does not end with a separator: the entries are joined to "
        "it as $locala.dll",
        "copied $vers/a.dll → $locala.dll"}},
      {"[VERSSETUP]\nVERSFOLDER=$vers/\nLOCALFOLDER=$local/\n[VERSFILES]\ngone.dll\n*.none\n",
       {"not in the versions folder: $vers/gone.dll"}},
  };
  for (const auto& c : cases) {
    const Outcome quiet = RunAction(c.action, false);
    const Outcome logged = RunAction(c.action, true);
    EXPECT_EQ(logged.log, c.log) << c.action;
    EXPECT_TRUE(quiet.log.empty());
    // The window is told nothing of it.
    EXPECT_EQ(quiet.window, logged.window) << c.action;
  }
}

TEST(Mistakes, NameDistanceIgnoresCase) {
  EXPECT_EQ(NameDistance(u"VersFile", u"VERSFILES"), 1u);
  EXPECT_EQ(NameDistance(u"", u"RUN"), 3u);
  EXPECT_EQ(NameDistance(u"SYNCDRIS", u"SYNCDIRS"), 2u);
}

} // namespace
