/*
 * Checks decoding, parsing and lookup through the public calls, mostly on text built in memory.
 * Read collects one Settings from an ini, so that files in different encodings are compared as a
 * whole, and FromBytes joins DecodeIniText and FromText, the steps the file constructor takes
 * after reading. A table of small texts pins the parsing rules, and further tests cover NUL,
 * section listings, numbers and case. The last two use a temporary folder to test the constructor
 * that takes a file name.
 */
#include "platform/mem_ini_file.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/utf16_bytes.h"

namespace {

using sys::TMemIniFile;
using sys::UString;
using Lines = std::vector<UString>;
using sys::testing::Utf16Bytes;

// What one update run reads, to compare files that should mean the same.
struct Settings {
  // The tests fill these members by position in braced lists, so a moved or added field means
  // changing those lists too.
  int32_t waitTime;
  UString versFolder;
  bool notVerify;
  Lines files;
  UString fileName;
  UString operation;
  bool operator==(const Settings&) const = default;
};

// Some names are spelt in another case than in the texts, so this also relies on lookups that
// ignore case. A missing key shows as 0, an empty string, false or "open".
Settings Read(const TMemIniFile& ini) {
  Settings s;
  s.waitTime = ini.ReadInteger(u"VERSSETUP", u"WaitTime", 0);
  s.versFolder = ini.ReadString(u"VERSSETUP", u"VERSFOLDER", u"");
  s.notVerify = ini.ReadBool(u"VERSSETUP", u"NOTVERIFYFILEDATE", false);
  ini.ReadSectionValues(u"VERSFILES", s.files);
  s.fileName = ini.ReadString(u"RUN", u"FILENAME", u"");
  s.operation = ini.ReadString(u"RUN", u"Operation", u"open");
  return s;
}

TMemIniFile FromBytes(const std::string& bytes) {
  return TMemIniFile::FromText(sys::DecodeIniText(bytes));
}

TEST(DecodeIniText, ByteOrderMarksGiveTheSameSettings) {
  // WaitTime = 0x64 is read as 6 * 16 + 4 = 100. There is no Operation line, so the expected
  // "open" is the fallback from Read.
  const UString text = u"[VersSetup]\r\nWaitTime = 0x64\r\nVERSFOLDER=\\\\сервер\\версии\\\r\n"
                       u"NOTVERIFYFILEDATE=1\r\n[VERSFILES]\r\n программа.exe\r\n*.dll\r\n"
                       u"[RUN]\r\nFileName=C:\\Прог\\п.exe\r\n";
  const Settings expected{
      100,    u"\\\\сервер\\версии\\", true, {u"программа.exe", u"*.dll"}, u"C:\\Прог\\п.exe",
      u"open"};
  EXPECT_EQ(Read(FromBytes(Utf16Bytes(text, false))), expected);
  EXPECT_EQ(Read(FromBytes(Utf16Bytes(text, true))), expected);
  EXPECT_EQ(Read(FromBytes("\xEF\xBB\xBF" + sys::ToUtf8(text))), expected);
  // Text without a mark is read in the system's code page; ASCII reads alike in all of them.
  const UString ascii = u"[VERSSETUP]\nWaitTime=100\nVERSFOLDER=\\\\s\\v\\\nNOTVERIFYFILEDATE=1\n"
                        u"[VERSFILES]\np.exe\n*.dll\n[RUN]\nFILENAME=C:\\p.exe\n";
  EXPECT_EQ(Read(FromBytes(sys::ToUtf8(ascii))),
            (Settings{100, u"\\\\s\\v\\", true, {u"p.exe", u"*.dll"}, u"C:\\p.exe", u"open"}));
}

// The UTF-16 case gives its length, 7, because it holds NUL bytes. Its literal is split because
// "A" is a hex digit and would be taken into the escape \xFE before it.
TEST(DecodeIniText, Marks) {
  EXPECT_EQ(sys::DecodeIniText("\xEF\xBB\xBF[A]\xD0\xB6"), u"[A]ж");
  // Invalid UTF-8 after the mark: the whole file is empty.
  EXPECT_EQ(sys::DecodeIniText("\xEF\xBB\xBF[RUN]\nFILENAME=a\n\xC0\xAF"), u"");
  EXPECT_EQ(sys::DecodeIniText("\xEF\xBB\xBF[RUN]\n\xED\xA0\x80"), u""); // a surrogate
  EXPECT_EQ(Read(FromBytes("\xEF\xBB\xBF[RUN]\nFILENAME=a\n\xFF")).fileName, u"");
  // The marks are skipped; an odd last byte of UTF-16 is no character.
  EXPECT_EQ(sys::DecodeIniText(std::string_view("\xFF\xFE"
                                                "A\0B\0C",
                                                7)),
            u"AB");
  // High byte first: 0x04 and 0x36 make U+0436.
  EXPECT_EQ(sys::DecodeIniText("\xFE\xFF\x04\x36"), u"ж");
  EXPECT_EQ(sys::DecodeIniText(""), u"");
  EXPECT_EQ(sys::DecodeIniText("\xEF\xBB\xBF"), u"");
}

struct ValueCase {
  const char16_t* text;
  const char16_t* section;
  const char16_t* ident;
  std::optional<UString> value; // nullopt: the key is missing
};

// In "[A]\n[RUN] x=1\nk=2" the middle line opens with "[" but ends in "1", so it is an entry named
// "[RUN] x", and k still belongs to A.
TEST(TMemIniFile, ReadingRules) {
  const ValueCase cases[] = {
      // Line ends: CR LF, lone CR, lone LF, and mixes.
      {u"[A]\r\nk=1\r\nj=2\r\n", u"A", u"j", u"2"},
      {u"[A]\rk=1\rj=2", u"A", u"j", u"2"},
      {u"[A]\nk=1\nj=2", u"A", u"j", u"2"},
      {u"[A]\n\rk=1\r\r\nj=2", u"A", u"j", u"2"},
      // Trimming of characters up to 0x20; a no-break space stays.
      {u"[A]\n \t k \t = \t 1 2 \t \x01", u"A", u"k", u"1 2"},
      {u"[A]\nWaitTime = 100", u"A", u"WaitTime", u"100"},
      {u"[A]\n\u00A0k=1", u"A", u"k", std::nullopt},
      {u"[A]\nk=\u00A01", u"A", u"k", u"\u00A01"},
      // Comments: ";" only; "#" is an ordinary line.
      {u"[A]\n;k=1", u"A", u"k", std::nullopt},
      {u"[A]\n  ;k=1", u"A", u"k", std::nullopt},
      {u"[A]\n#k=1", u"A", u"#k", u"1"},
      {u"[A]\nk=1 ;not a comment", u"A", u"k", u"1 ;not a comment"},
      // Lines before the first header belong to no section.
      {u"k=1\n[A]\nj=2", u"A", u"k", std::nullopt},
      {u"k=1\n[A]\nj=2", u"", u"k", std::nullopt},
      // Headers: case, blanks inside the brackets, empty name, text after "]".
      {u"[versfiles]\nk=1", u"VERSFILES", u"K", u"1"},
      {u"[ RUN \t]\nk=1", u"RUN", u"k", u"1"},
      {u"[]\nk=1", u"", u"k", u"1"},
      {u"[A]\n[RUN] x=1\nk=2", u"RUN", u"k", std::nullopt},
      {u"[A]\n[RUN] x=1\nk=2", u"A", u"[RUN] x", u"1"},
      {u"[A]\n[RUN] x=1\nk=2", u"A", u"k", u"2"},
      {u"[A]\n[\nk=2", u"A", u"k", u"2"},
      // Names without regard to case, also beyond ASCII; values keep theirs.
      {u"[Run]\nFileName=App.EXE", u"RUN", u"FILENAME", u"App.EXE"},
      {u"[Раздел]\nКлюч=Значение", u"РАЗДЕЛ", u"ключ", u"Значение"},
      // The last section of a name and the last occurrence of a key count.
      {u"[RUN]\nFILENAME=a\nDirectory=x\n[RUN]\nDirectory=d", u"RUN", u"FILENAME", std::nullopt},
      {u"[RUN]\nFILENAME=a\nDirectory=x\n[run]\nDirectory=d", u"RUN", u"Directory", u"d"},
      {u"[A]\nk=1\nK=2\n[B]\nk=3", u"A", u"k", u"2"},
      // The value is everything after the first "="; quotes mean nothing.
      {u"[A]\nk=a=b", u"A", u"k", u"a=b"},
      {u"[A]\nk==", u"A", u"k", u"="},
      {u"[A]\nk=\"q\"", u"A", u"k", u"\"q\""},
      {u"[A]\nOperation=", u"A", u"Operation", u""},
      {u"[A]\nOperation = ", u"A", u"Operation", u""},
      // A line without "=" defines no key; no name holds "=".
      {u"[A]\nk", u"A", u"k", std::nullopt},
      {u"[A]\nk=1\nk", u"A", u"k", u"1"},
      {u"[A]\na=b=c", u"A", u"a=b", std::nullopt},
      {u"[A]\nkk=1", u"A", u"k", std::nullopt},
      {u"[A]\nk=1", u"B", u"k", std::nullopt},
      {u"", u"A", u"k", std::nullopt},
  };
  for (const ValueCase& c : cases) {
    const TMemIniFile ini = TMemIniFile::FromText(c.text);
    // No case has "<default>" as its value, so a missing key cannot be taken for an empty value
    // such as that of "Operation=".
    const UString got = ini.ReadString(c.section, c.ident, u"<default>");
    EXPECT_EQ(got, c.value.value_or(u"<default>"))
        << sys::ToUtf8(c.text) << " / " << sys::ToUtf8(c.section) << " / " << sys::ToUtf8(c.ident);
  }
}

TEST(TMemIniFile, NulEndsTheText) {
  // The length is given because a plain literal would end at its NUL: 7 characters, the NUL, then
  // 4 more make 12. j follows in the same section as k, so only the NUL can hide it.
  const std::u16string_view text(u"[A]\nk=1\0\nj=2", 12);
  const TMemIniFile ini = TMemIniFile::FromText(text);
  EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"1");
  EXPECT_EQ(ini.ReadString(u"A", u"j", u"none"), u"none");
}

TEST(TMemIniFile, SectionValuesAreTheStoredLinesOfTheLastSection) {
  // Only the second VERSFILES counts, so old.exe is absent. Its comment and blank lines are
  // dropped, "a = b.dll" loses the blanks around "=", and "[x] y" stays an entry because it does
  // not end in "]".
  const TMemIniFile ini = TMemIniFile::FromText(
      u"[VERSFILES]\nold.exe\n[VERSSETUP]\nWaitTime=1\n[VERSFILES]\n *.dll\n"
      u"a = b.dll\n; no entry\n\n   \nx y.exe\n#z\n[x] y\n[COMPUTERNAME]\nfor.pc\n");
  // Old content in the list shows that the call empties it first.
  Lines lines{u"left over"};
  ini.ReadSectionValues(u"versfiles", lines);
  EXPECT_EQ(lines, (Lines{u"*.dll", u"a=b.dll", u"x y.exe", u"#z", u"[x] y"}));
  ini.ReadSectionValues(u"COMPUTERNAME", lines);
  EXPECT_EQ(lines, (Lines{u"for.pc"}));
  ini.ReadSectionValues(u"MISSING", lines);
  EXPECT_EQ(lines, Lines{});
  ini.ReadSectionValues(u"VERSSETUP", lines);
  EXPECT_EQ(lines, (Lines{u"WaitTime=1"}));
}

TEST(TMemIniFile, IntegersAndBooleans) {
  // "$" marks hex as "0x" does. $FFFFFFFF has all 32 bits set and comes back as -1, while decimal
  // 2147483648 is one past the int32_t maximum and gives the fallback, as "100ms" does.
  const TMemIniFile ini = TMemIniFile::FromText(
      u"[S]\nhex=0x64\ndollar=$64\nneg=-5\nms=100ms\nempty=\nall=$FFFFFFFF\nbig=2147483648\n"
      u"True=True\nFalse=False\none=1\nminus=-1\nhexone=0x1\nzero=0\n");
  struct Case {
    const char16_t* ident;
    int32_t integer; // with default 7
    bool boolean;    // with default false
  };
  const Case cases[] = {
      {u"hex", 100, true},  {u"dollar", 100, true}, {u"neg", -5, true},   {u"ms", 7, false},
      {u"empty", 7, false}, {u"all", -1, true},     {u"big", 7, false},   {u"True", 7, false},
      {u"False", 7, false}, {u"one", 1, true},      {u"minus", -1, true}, {u"hexone", 1, true},
      {u"zero", 0, false},  {u"missing", 7, false},
  };
  // ReadBool goes through ReadInteger, so the word True is no number and yields the fallback,
  // while -5 and -1 are not zero and count as true.
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadInteger(u"S", c.ident, 7), c.integer) << sys::ToUtf8(c.ident);
    EXPECT_EQ(ini.ReadBool(u"S", c.ident, false), c.boolean) << sys::ToUtf8(c.ident);
  }
  EXPECT_TRUE(ini.ReadBool(u"S", u"missing", true));
}

TEST(TMemIniFile, CaseSensitiveWhenAsked) {
  TMemIniFile ini = TMemIniFile::FromText(u"[Run]\nFileName=a");
  // Set after the parse, which works because stored names keep their case. The first lookup then
  // fails on the section, the second on the key.
  ini.SetCaseSensitive(true);
  EXPECT_EQ(ini.ReadString(u"RUN", u"FileName", u"-"), u"-");
  EXPECT_EQ(ini.ReadString(u"Run", u"FILENAME", u"-"), u"-");
  EXPECT_EQ(ini.ReadString(u"Run", u"FileName", u"-"), u"a");
}

TEST(TMemIniFile, ReadsTheFileOnceWhenCreated) {
  sys::testing::TempDir dir;
  dir.Write(u"a.ini", "\xEF\xBB\xBF[RUN]\r\nFILENAME=first.exe\r\n");
  const TMemIniFile ini(dir / u"a.ini");
  // The file changes after the constructor has read it; a lookup that went back to the disk would
  // not find first.exe.
  dir.Write(u"a.ini", "[RUN]\r\nFILENAME=second.exe\r\n");
  EXPECT_EQ(ini.ReadString(u"RUN", u"FILENAME", u""), u"first.exe");
}

TEST(TMemIniFile, MissingFileIsEFOpenError) {
  sys::testing::TempDir dir;
  // Caught by hand because the message is checked as well as the type. Only its start is compared,
  // as the rest depends on the system.
  try {
    TMemIniFile ini(dir / u"none.ini");
    FAIL() << "no error";
  } catch (const sys::EFOpenError& e) {
    const UString start = u"Cannot open file \"" + (dir / u"none.ini") + u"\". ";
    EXPECT_EQ(e.Message().substr(0, start.size()), start);
    EXPECT_GT(e.Message().size(), start.size()); // the system's reason follows
  }
}

} // namespace
