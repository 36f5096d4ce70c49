/*
 * Checks the help screen at three levels: the stored lines of kHelpLines, the dialog that
 * PrepareHelp makes of the form, and the text that WriteHelp leaves in the memo. The window tests
 * read the log of a recording window system, so they compare exact positions, sizes and the order
 * of calls without a real screen. The order matters in every test that shows text: the form's
 * constructor leaves Memo null, so PrepareHelp has to run before the first WriteHelp. Line numbers
 * here count from 1, as in the messages, so the array index is the number less one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/testing/recording_window_system.h"
#include "ui/help_text.h"
#include "ui/vers_form.h"

namespace {

using sys::UString;

// The program's own path with `name` as its file name, in this platform's path form.
UString ProgramPath(std::u16string_view name) {
  // The folder in front makes the form cut the path down to its file name: for upd.exe the
  // expected lines hold only "upd.exe" and nothing of "kv".
  return UString(u"kv") + sys::PathDelim + UString(name);
}

// An empty string counts as blank too, because the search finds no other character in it.
bool OnlyBlanks(std::u16string_view s) {
  return s.find_first_not_of(u' ') == s.npos;
}

// For an empty or all-blank line this gives npos, not the length, so callers must sort such lines
// out first.
size_t LeadingBlanks(std::u16string_view s) {
  return s.find_first_not_of(u' ');
}

// The whole text, line by line as the screen shows it before the replacements: a change to any
// character shows here with its line. Line 65, 72 and 105 carry the example server name, 87 and
// 91 an example value. Each line ends in "|", so that its trailing blanks show and stay.
// clang-format off
constexpr std::string_view kGoldenText = R"golden(
 -------------------------------VERS-------------------------------------|
 Программа контроля версий и обновления рабочих мест. |
 Копирует новые файлы и запускает указанное приложение. |
 ------------------------------------------------------------------------|
 Программа понимает один параметр - имя actions-ini файла, |
 в котором содержаться параметры обновления и запуска. |
 Этот параметр может быть передан посредством командной строки или взят из дефолтного ini файла.|
 Дефолтный  ini файл,  это файл расположенный в каталоге в котором находится запускаемая программа,|
 имеет такое же наименование и расширение .ini.|
 Этот ini файл должен содержать путь до actions-ini файла. |
 ------------------------------------------------------------------------|
 Структура KestrovaVers.ini ini файла: |
 [PATH]|
 ACTIONSFILE= <путь до action-ini файла>|
 PAUSEONSTART= <секунды>|
 ------------------------------------------------------------------------|
 Пример of KestrovaVers.ini ini-file: |
 [PATH] |
 ACTIONSFILE = c:\Kestrova\VersAction.ini |
 PAUSEONSTART = 0 |
 ------------------------------------------------------------------------|
 ------------------------------------------------------------------------|
 Структура action-ini файла: |
 [VERSSETUP] |
 VERSFOLDER = <Folder of new files versions> |
 LOCALFOLDER = <Folder of old files versions> |
 NOTVERIFYFILEDATE = <Not verify file date (True,False)> |
 Caption = <Progress window caption>|
 WaitTime = <Wait time to run program>|
 WaitTimeFile = <Wait time to copy one file>|
 [RUN]|
 FileName = <File to run>|
 Parameters = <Parameters to run file>|
 Directory = <Start folder>|
 ShowCmd = <Show command>|
 Operation = <Operation to run file>|
 [VERSFILES] |
 <file name 1> |
 <file name 2 *.*> |
 <file name 3 [COMPUTERNAME]> |
 . . .       |
 <file name N> |
        |
 ------------------------------------------------------------------------|
 ShowCmd values:|
   SW_HIDE|
   SW_MINIMIZE|
   SW_RESTORE|
   SW_SHOW|
   SW_SHOWDEFAULT|
   SW_SHOWMAXIMIZED|
   SW_SHOWMINNOACTIVE|
   SW_SHOWNA|
   SW_SHOWNOACTIVE|
   SW_SHOWNORMAL|
Operation values:|
   open|
   print|
   explore|
WaitTime and WaitTimeFile mast be set in milliseconds.|
 ------------------------------------------------------------------------|
 Пример файла  (VersAction.ini): |
 |
 [VERSSETUP] |
 VERSFOLDER = \\fileserver\INSTALL\ |
 LOCALFOLDER=c:\Kestrova\ |
 NOTVERIFYFILEDATE=0|
 Caption = Files versions  coordination...|
 WaitTime = 100|
 WaitTimeFile = 100|
 [SYNCDIRS]|
 SOURCEDIR=\\fileserver\INSTALL\DATA|
 TARGETDIR=c:\Kestrova\DATA|
 [RUN]|
 FileName = c:\Kestrova\Kestro.exe|
 Parameters = c:\mm.rar |
 Directory = c:\Kestrova\|
 ShowCmd = SW_SHOWNORMAL|
 Operation = open|
 [VERSFILES]|
 Kestro.exe|
 *.dll|
 [DELETEFILES]|
 *[COMPUTERNAME]*.def|
 *[COMPUTERNAME]*.log|
  |
 [VERSBYPASSWORD=123]|
 0*[COMPUTERNAME]*.def|
 1*[COMPUTERNAME]*.def|
 2*[COMPUTERNAME]*.def|
 [VERSBYPASSWORD=456]|
 1*[COMPUTERNAME]*.def|
 2*[COMPUTERNAME]*.def|
        |
 ------------------------------------------------------------------------|
 Пример запуска с параметром в командной строке: |
 c:\Kestrova\KestrovaVers.exe c:\Kestrova\VersAction.ini |
        |
 Пример запуска без параметров: |
 c:\Kestrova\KestrovaVers.exe|
        |
 ------------------------------------------------------------------------|
 Запуск программы с такими параметрами выполнит следующие действия:|
 Файлы Kestro.exe и *.dll в папке c:\Kestrova\ |
 будут заменены новыми версиями из каталога \\fileserver\INSTALL\|
 Если Kestro.exe и *.dll в каталое c:\Kestrova\ отсутствуют |
 тогда они будут созданы. После копирования будет запущена программа Kestro.exe |
)golden";
// clang-format on

TEST(HelpText, IsTheGoldenText) {
  // Cut apart at run time rather than kept as an array, so that the expected text above reads as
  // the screen does.
  std::vector<UString> golden;
  std::string_view rest = kGoldenText.substr(1); // after the opening line break
  while (!rest.empty()) {
    // The mark is "|" together with the line break, so a "|" inside a line would not end it. A
    // line that lost its mark would run into the next one, and a missing last mark stops the test
    // here.
    const size_t end = rest.find("|\n");
    ASSERT_NE(end, rest.npos) << "line " << golden.size() + 1 << " without its end mark";
    golden.push_back(sys::FromUtf8(rest.substr(0, end)));
    // Two characters go, the "|" and the line break. After the last line nothing is left, which
    // ends the loop.
    rest.remove_prefix(end + 2);
  }
  // Must hold before the loop below, which indexes golden up to kHelpLineCount.
  ASSERT_EQ(golden.size(), kHelpLineCount);
  for (size_t i = 0; i < kHelpLineCount; ++i)
    EXPECT_EQ(kHelpLines[i], golden[i]) << "line " << i + 1;
}

// Checks the layout apart from the golden text, so that a slip made in both places, such as a lost
// leading blank, still shows.
TEST(HelpText, BlanksRulesAndLines) {
  // One blank and then dashes; the nine lines listed below must be equal to it to the character.
  // The first line differs, as it carries the title between its dashes.
  const std::u16string_view rule =
      u" ------------------------------------------------------------------------";
  EXPECT_EQ(kHelpLines[0],
            u" -------------------------------VERS-------------------------------------");
  for (int no : {4, 11, 16, 21, 22, 44, 61, 95, 102})
    EXPECT_EQ(kHelpLines[no - 1], rule) << "line " << no;

  const std::map<int, size_t> blankOnly = {{43, 8}, {63, 1}, {86, 2}, {94, 8}, {98, 8}, {101, 8}};
  for (int no = 1; no <= static_cast<int>(kHelpLineCount); ++no) {
    const std::u16string_view line = kHelpLines[no - 1];
    // Blank lines leave the loop here, because LeadingBlanks would give npos for them and no
    // indent could match.
    if (blankOnly.count(no)) {
      EXPECT_TRUE(OnlyBlanks(line)) << "line " << no;
      continue;
    }
    // The other way round: a line that is blank without being listed above stops the test.
    ASSERT_FALSE(OnlyBlanks(line)) << "line " << no;
    size_t lead = 1;
    if ((no >= 46 && no <= 55) || (no >= 57 && no <= 59))
      lead = 3;
    else if (no == 56 || no == 60)
      lead = 0;
    EXPECT_EQ(LeadingBlanks(line), lead) << "line " << no;
  }
  // Inner double blanks that are easy to lose.
  EXPECT_EQ(kHelpLines[7].substr(0, 22), u" Дефолтный  ini файл, ");
  EXPECT_TRUE(kHelpLines[7].find(u"файл,  это") != std::u16string_view::npos);
  EXPECT_EQ(kHelpLines[40], u" . . .       ");
  EXPECT_EQ(kHelpLines[61], u" Пример файла  (VersAction.ini): ");
  EXPECT_EQ(kHelpLines[67], u" Caption = Files versions  coordination...");
}

TEST(HelpText, ExampleServerAndValues) {
  const std::u16string_view head65 = u" VERSFOLDER = \\\\", tail65 = u"\\INSTALL\\ ";
  const std::u16string_view head72 = u" SOURCEDIR=\\\\", tail72 = u"\\INSTALL\\DATA";
  const std::u16string_view head105 = u" будут заменены новыми версиями из каталога \\\\",
                            tail105 = u"\\INSTALL\\";
  auto middle = [](std::u16string_view line, std::u16string_view head,
                   std::u16string_view tail) -> std::u16string_view {
    // The length is tested first: the subtraction further on is unsigned and would wrap for a
    // short line, and head and tail could otherwise match overlapping characters.
    if (line.size() < head.size() + tail.size() || line.substr(0, head.size()) != head ||
        line.substr(line.size() - tail.size()) != tail)
      return u"?";
    return line.substr(head.size(), line.size() - head.size() - tail.size());
  };
  // The name itself is free to change as long as the three lines agree. If all three failed to fit
  // they would agree on "?", which the character check then refuses.
  const std::u16string_view server = middle(kHelpLines[64], head65, tail65);
  EXPECT_EQ(middle(kHelpLines[71], head72, tail72), server);
  EXPECT_EQ(middle(kHelpLines[104], head105, tail105), server);
  ASSERT_FALSE(server.empty());
  for (char16_t c : server)
    EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
        << "a plain host name";

  const std::u16string_view value87 = middle(kHelpLines[86], u" [VERSBYPASSWORD=", u"]");
  const std::u16string_view value91 = middle(kHelpLines[90], u" [VERSBYPASSWORD=", u"]");
  // The size is asserted before the digits, so an empty value cannot slip through a loop that has
  // nothing to look at.
  for (std::u16string_view v : {value87, value91}) {
    ASSERT_EQ(v.size(), 3u);
    for (char16_t c : v)
      EXPECT_TRUE(c >= u'0' && c <= u'9');
  }
  // The example shows two sections with different values, so equal ones would spoil its point.
  EXPECT_NE(value87, value91);
}

// Each test calls Start itself, since the program's name and the moment of starting vary. The
// recorder belongs to the application in t_, so a further Start brings a fresh recorder and drops
// whatever was set on the old one.
class HelpScreen : public ::testing::Test {
protected:
  // A form as the entry shows it, before the help branch.
  void Start(std::u16string_view exeName = u"KestrovaVers.exe") {
    // On a repeated Start the new application is built before the old one is destroyed; form_ is
    // then set anew, as the earlier pointer belongs to the earlier application.
    t_ = std::make_unique<sys::testing::TestApplication>(ProgramPath(exeName));
    form_ = t_->app->CreateForm<TVersFm>();
    form_->Show();
    // Creating and showing the form is logged too. Clearing it here lets the tests compare the
    // whole log with what PrepareHelp alone does.
    rec().log.clear();
  }
  sys::testing::Recorder& rec() { return t_->rec; }

  std::unique_ptr<sys::testing::TestApplication> t_;
  TVersFm* form_ = nullptr;
};

// The log shows the window placed twice: first by the size of the memo, then, once the dialog
// border is on, by the outer size with the frame. The outer size is 683 + 2 * 8 = 699 by 384 + 30
// + 8 = 422. Any change in the order of the calls fails the comparison, even if the final window
// is the same.
TEST_F(HelpScreen, PrepareHelpTurnsTheWindowIntoTheHelpDialog) {
  Start();
  rec().dialogFrameX = 8;
  rec().dialogFrameTop = 30;
  rec().dialogFrameBottom = 8;
  form_->PrepareHelp();
  // 683 x 384 centred: top (768 - 384) / 2, left (1366 - 683) / 2 = 341.5 to even. With the
  // frame, 699 x 422: top 173, left 333.5 to even.
  const std::vector<std::string> expected = {
      "label destroy", "bar destroy",       "autosize on", "memo Courier 8",
      "memo clear",    "memo size 683x384", "top 192",     "left 342",
      "border dialog", "top 173",           "left 334",    "caption Vers - Program Help "};
  EXPECT_EQ(rec().log, expected);
  // Taking the frame off the outer size must give back the memo's size: 699 - 16 = 683 and, below,
  // 422 - 38 = 384.
  EXPECT_EQ(rec().FormWidth() - 2 * rec().dialogFrameX, 683);
  EXPECT_EQ(rec().FormHeight() - rec().dialogFrameTop - rec().dialogFrameBottom, 384);
  // The pointers themselves must be null, not only the controls hidden, because the form's
  // destructor asks ProgressBar1 before it unlinks the taskbar progress.
  EXPECT_FALSE(form_->Label1);
  EXPECT_FALSE(form_->ProgressBar1);
  EXPECT_FALSE(form_->dxTaskbarProgress1); // it referred to the bar
  ASSERT_TRUE(form_->Memo);
  EXPECT_TRUE(form_->Memo->Lines().empty());
}

TEST_F(HelpScreen, HalfTheScreenRoundedHalfToEvenAndCentredWithTheFrame) {
  struct Case {
    int screenWidth, screenHeight, width, height;
  };
  // Odd sizes give the halves that matter. Rounding half up would turn 1365 into 683 and 801 into
  // 401, and rounding down would turn 1367 into 683, so only half to even passes the whole table.
  const Case cases[] = {
      {1366, 768, 683, 384}, {1365, 768, 682, 384}, // 682.5 to even
      {1367, 767, 684, 384},                        // 683.5 and 383.5 up to even
      {1920, 769, 960, 384},                        // 384.5 down to even
      {801, 601, 400, 300},
  };
  for (const Case& c : cases) {
    // Has to come before the screen and frame values are set, as they live in the recorder that
    // Start replaces.
    Start();
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    rec().screenWidth = c.screenWidth;
    rec().screenHeight = c.screenHeight;
    rec().dialogFrameX = 3;
    rec().dialogFrameTop = 23;
    rec().dialogFrameBottom = 3;
    form_->PrepareHelp();
    // Comparing with a list of one also refuses a second sizing of the memo.
    EXPECT_EQ(rec().Only("memo size"),
              std::vector<std::string>{"memo size " + std::to_string(c.width) + "x" +
                                       std::to_string(c.height)});
    // The outer rectangle, caption bar included, is in the middle up to rounding.
    const int w = rec().FormWidth(), h = rec().FormHeight();
    // The frame set above adds 2 * 3 = 6 to the width and 23 + 3 = 26 to the height.
    EXPECT_EQ(w, c.width + 6);
    EXPECT_EQ(h, c.height + 26);
    // Doubling avoids fractions. For 1365 the outer width is 682 + 6 = 688, the exact left edge
    // 338.5, and either neighbour gives 2 * 338 + 688 = 1364 or 2 * 339 + 688 = 1366, one off the
    // screen's width.
    EXPECT_LE(std::abs(2 * rec().FormLeft() + w - c.screenWidth), 1);
    EXPECT_LE(std::abs(2 * rec().FormTop() + h - c.screenHeight), 1);
  }
}

// The help text as shown, all 107 lines, for a program called `exeName`.
std::vector<UString> Shown(std::u16string_view exeName) {
  // A separate application for each call, so no lines of an earlier program name are left in the
  // memo.
  sys::testing::TestApplication t(ProgramPath(exeName));
  TVersFm* form = t.app->CreateForm<TVersFm>();
  form->PrepareHelp();
  for (std::u16string_view line : kHelpLines)
    form->WriteHelp(UString(line));
  // The control's own list and what reached the window system must be the same, so the tests below
  // may rely on either.
  EXPECT_EQ(t.rec.memoLines, form->Memo->Lines());
  return form->Memo->Lines();
}

TEST(WriteHelp, ShowsTheTextWithTheFoldersAndNamesReplaced) {
  const std::vector<UString> shown = Shown(u"KestrovaVers.exe");
  ASSERT_EQ(shown.size(), kHelpLineCount);
  const std::map<int, std::u16string_view> changed = {
      {19, u" ACTIONSFILE = c:\\Marvane\\VersAction.ini "},
      {66, u" LOCALFOLDER=c:\\Marvane\\ "},
      {73, u" TARGETDIR=c:\\Marvane\\DATA"},
      {75, u" FileName = c:\\Marvane\\Marvanex.exe"},
      {77, u" Directory = c:\\Marvane\\"},
      {81, u" Marvanex.exe"},
      {97, u" c:\\Marvane\\KestrovaVers.exe c:\\Marvane\\VersAction.ini "},
      {100, u" c:\\Marvane\\KestrovaVers.exe"},
      {104, u" Файлы Marvanex.exe и *.dll в папке c:\\Marvane\\ "},
      {106, u" Если Marvanex.exe и *.dll в каталое c:\\Marvane\\ отсутствуют "},
      {107, u" тогда они будут созданы. После копирования будет запущена программа Marvanex.exe "},
  };
  for (int no = 1; no <= static_cast<int>(kHelpLineCount); ++no) {
    auto it = changed.find(no);
    EXPECT_EQ(shown[no - 1], it != changed.end() ? it->second : kHelpLines[no - 1])
        << "line " << no;
  }
}

TEST(WriteHelp, TheProgramsOwnName) {
  struct Case {
    std::u16string_view exeName;
    int line;
    std::u16string_view expected;
  };
  // In the last row the name goes in twice. "KestrovaVers" becomes the base name
  // "KestrovaVers.exe", which turns "KestrovaVers.exe" into "KestrovaVers.exe.exe"; the first part
  // of that matches the full name once more and becomes "KestrovaVers.exe.exe", with the remaining
  // ".exe" behind it.
  const Case cases[] = {
      {u"upd.exe", 97, u" c:\\Marvane\\upd.exe c:\\Marvane\\VersAction.ini "},
      {u"upd.exe", 100, u" c:\\Marvane\\upd.exe"},
      {u"upd.exe", 12, u" Структура upd.ini ini файла: "},
      {u"upd.exe", 17, u" Пример of upd.ini ini-file: "},
      {u"upd.exe", 75, u" FileName = c:\\Marvane\\Marvanex.exe"},
      // Extension in capitals: only the last step puts it in.
      {u"KestrovaVers.EXE", 97, u" c:\\Marvane\\KestrovaVers.EXE c:\\Marvane\\VersAction.ini "},
      {u"KestrovaVers.EXE", 100, u" c:\\Marvane\\KestrovaVers.EXE"},
      {u"KestrovaVers.EXE", 12, u" Структура KestrovaVers.ini ini файла: "},
      // Nothing left of the name: "KestrovaVers" disappears.
      {u".exe", 97, u" c:\\Marvane\\.exe c:\\Marvane\\VersAction.ini "},
      {u".exe", 12, u" Структура .ini ini файла: "},
      // Each step works on what the one before gave: the name put in by the second step is
      // replaced by the third.
      {u"Kestro.exe", 97, u" c:\\Marvane\\Marvanex.exe c:\\Marvane\\VersAction.ini "},
      {u"KestrovaVers.exe.exe", 100, u" c:\\Marvane\\KestrovaVers.exe.exe.exe"},
  };
  // Keeps the shown text for each program name, so the rows for upd.exe share one run. The keys
  // are views of string literals, which live as long as the program.
  std::map<std::u16string_view, std::vector<UString>> byName;
  for (const Case& c : cases) {
    auto [it, fresh] = byName.try_emplace(c.exeName);
    if (fresh)
      it->second = Shown(c.exeName);
    // With at() a text that came out too short throws and fails the test instead of reading past
    // the end.
    EXPECT_EQ(it->second.at(c.line - 1), c.expected)
        << sys::ToUtf8(c.exeName) << " line " << c.line;
  }
}

TEST(WriteHelp, NameWithoutExtensionFollowsThePlatformsRule) {
  // Where the platforms differ ("KestrovaVers" without an extension), the settings file line
  // names the platform's base name.
  // Windows cuts four characters from any name longer than four, Linux only a "." and three.
  const struct {
    std::u16string_view exeName, windows, posix;
  } cases[] = {
      {u"KestrovaVers", u" Структура Kestrova.ini ini файла: ",
       u" Структура KestrovaVers.ini ini файла: "},
      {u"upd", u" Структура .ini ini файла: ", u" Структура upd.ini ini файла: "},
      {u"a.sh", u" Структура .ini ini файла: ", u" Структура a.sh.ini ini файла: "},
  };
  // "KestrovaVers" has twelve characters, so the Windows rule leaves "Kestrova". "upd" and "a.sh"
  // are not longer than four and leave nothing, hence ".ini" alone. By the other rule "a.sh" stays
  // whole, as only two letters follow its dot.
  for (const auto& c : cases) {
    const std::vector<UString> shown = Shown(c.exeName);
    EXPECT_EQ(shown[11], sys::kNativePathStyle == sys::PathStyle::windows ? c.windows : c.posix)
        << sys::ToUtf8(c.exeName);
  }
}

TEST(WriteHelp, LetterCaseMustMatchAndEveryLineIsShown) {
  sys::testing::TestApplication t(ProgramPath(u"upd.exe"));
  TVersFm* form = t.app->CreateForm<TVersFm>();
  form->PrepareHelp();
  // The first line has the folder and both program names, each with some letter in the wrong case,
  // so none may be replaced. The program is called upd.exe so that a wrong match would show.
  const std::vector<UString> in = {u" C:\\Kestrova\\kestrovavers.EXE KESTRO.EXE c:\\kestrova\\",
                                   u"", u"no pattern here"};
  for (const UString& line : in)
    form->WriteHelp(line);
  EXPECT_EQ(form->Memo->Lines(), in);
  // One call for each line: the empty line must be added too, and none may be joined or skipped.
  EXPECT_EQ(t.rec.Only("memo add").size(), in.size());
}

} // namespace
