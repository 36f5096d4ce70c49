// The default settings file through GetPrivateProfileStringW, and the action file's reading.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/ansi.h"
#include "platform/exceptions.h"
#include "platform/ini_file.h"
#include "platform/mem_ini_file.h"
#include "platform/read_file.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/utf16_bytes.h"
#include "platform/win32/wide.h"

namespace sys {
namespace {

using testing::TempDir;

// Sections and keys match in any letter case, the first of two equal names wins, and blanks and
// one matching pair of quotes around a value are taken off.
TEST(Win32IniFile, PrivateProfileRules) {
  TempDir dir;
  // UTF-16 with its mark, as the system reader takes Unicode files.
  const UString text = u"[path]\r\nactionsfile =  \"\\\\сервер\\общий\\действия.ini\"  \r\n"
                       u"ACTIONSFILE=second.ini\r\nQuoted='single'\r\nHalf=\"open\r\n"
                       u"[PATH]\r\nPAUSEONSTART=9\r\n[OTHER]\r\nPAUSEONSTART=0x10\r\n";
  dir.Write(u"k.ini", testing::Utf16Bytes(text, false));
  TIniFile ini(dir / u"k.ini");
  // The first of the two keys is read, without the blanks outside its quotes and without the
  // quotes.
  EXPECT_EQ(ini.ReadString(u"PATH", u"ACTIONSFILE", u""), u"\\\\сервер\\общий\\действия.ini");
  EXPECT_EQ(ini.ReadString(u"PATH", u"QUOTED", u""), u"single");
  // A quote with no partner at the end of the value is kept.
  EXPECT_EQ(ini.ReadString(u"PATH", u"Half", u""), u"\"open");
  // The 9 stands in the second section, so the key counts as absent and the fallback 0 comes back.
  EXPECT_EQ(ini.ReadInteger(u"PATH", u"PAUSEONSTART", 0), 0); // only the first PATH counts
  EXPECT_EQ(ini.ReadInteger(u"other", u"pauseonstart", 0), 16);
  EXPECT_EQ(ini.ReadString(u"PATH", u"MISSING", u"dflt"), u"dflt");
  EXPECT_EQ(ini.ReadString(u"NONE", u"ACTIONSFILE", u"dflt"), u"dflt");
}

// ReadInteger takes decimal and hexadecimal text, the latter after $ or 0x, and gives the fallback
// for text that is not wholly a number.
TEST(Win32IniFile, PauseValuesAndTheBufferOf2048Characters) {
  struct Case {
    const char* value;
    int32_t pause;
  };
  // "5s" yields the fallback 0, not 5, and 0xFFFFFFFF wraps to -1 in 32 bits.
  const Case cases[] = {{"3", 3},   {"$A", 10}, {"0xA", 10},        {"  10  ", 10}, {"\"10\"", 10},
                        {"-5", -5}, {"5s", 0},  {"0xFFFFFFFF", -1}, {"", 0}};
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write(u"k.ini", std::string("[PATH]\r\nPAUSEONSTART=") + c.value + "\r\n");
    TIniFile ini(dir / u"k.ini");
    EXPECT_EQ(ini.ReadInteger(u"PATH", u"PAUSEONSTART", 0), c.pause) << c.value;
  }
  // Of 5000 characters 2047 come back: the buffer holds 2048 and the last is the terminating null.
  dir.Write(u"k.ini", "[PATH]\r\nACTIONSFILE=" + std::string(5000, 'p') + "\r\n");
  TIniFile ini(dir / u"k.ini");
  EXPECT_EQ(ini.ReadString(u"PATH", u"ACTIONSFILE", u""), UString(2047, u'p'));
  // A missing file raises no error here; it acts like a missing key and gives the fallback 4.
  TIniFile missing(dir / u"missing.ini");
  EXPECT_EQ(missing.ReadInteger(u"PATH", u"PAUSEONSTART", 4), 4);
}

// ReadWholeFile shares reading only, so its open succeeds beside another reader and fails while a
// handle with write access exists.
TEST(Win32ReadWholeFile, OtherReadersAllowedNoWriters) {
  TempDir dir;
  dir.Write(u"a.ini", "[RUN]\r\nFILENAME=x\r\n");
  const UString path = dir / u"a.ini";
  {
    // Another reader: fine.
    const HANDLE reader =
        CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadWholeFile(path), "[RUN]\r\nFILENAME=x\r\n");
    CloseHandle(reader);
  }
  // A writer that lets others read: the file cannot be opened "allowing no writers".
  const HANDLE writer = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // Without this handle the open below would succeed and the test would prove nothing.
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  try {
    TMemIniFile ini(path);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    // Only the start is compared, since the system's error text follows it and depends on the
    // language of Windows.
    EXPECT_TRUE(e.Message().starts_with(u"Cannot open file \"" + path + u"\". "))
        << ToUtf8(e.Message());
  }
  CloseHandle(writer);
  EXPECT_THROW(ReadWholeFile(dir / u"missing.ini"), EFOpenError);
  // CreateFileW does not open a folder without FILE_FLAG_BACKUP_SEMANTICS, so a folder fails at
  // the open and not at the first read.
  EXPECT_THROW(ReadWholeFile(dir.Path()), EFOpenError);
}

TEST(Win32DecodeAnsi, TheSystemsCodePage) {
  // Every code page keeps ASCII; the rest follows GetACP, without rejecting a byte.
  EXPECT_EQ(DecodeAnsi("[RUN]\r\nFILENAME=a.exe"), u"[RUN]\r\nFILENAME=a.exe");
  // The meaning of bytes above 0x7F depends on the machine's code page, so the expected text comes
  // from the same system call.
  const std::string high = "\xC0\xE9\x98\xFF";
  wchar_t expected[8];
  const int n = MultiByteToWideChar(GetACP(), 0, high.data(), 4, expected, 8);
  EXPECT_EQ(DecodeAnsi(high), U(expected, static_cast<size_t>(n)));
  // Fixed expectations are possible only where the code page is known; on other systems the
  // comparison above is the whole check.
  if (GetACP() == 1251) {
    EXPECT_EQ(DecodeAnsi("\xC0\xE1"), u"Аб");
  } else if (GetACP() == 1252) {
    EXPECT_EQ(DecodeAnsi("\x80\xE9"), u"€é");
  }
}

} // namespace
} // namespace sys
