/*
 * Checks the mapping between file-name bytes and UTF-16: by a table in both directions, by round
 * trips over all two-byte strings and random longer ones, and with real files that a search finds
 * and FileExists must reach again. The promise is one-sided: any bytes come back exactly, but text
 * with a lone surrogate outside U+DC80..U+DCFF goes out as U+FFFD and is lost. A last test covers
 * the texts of SysErrorMessage.
 */
#include "platform/posix/native_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/find.h"
#include "platform/sys_error.h"
#include "platform/testing/temp_dir.h"

namespace sys {
namespace {

// Some literals in the table are split because \x takes every hex digit that follows: "a\xff" and
// "b" written as one would read as \xffb.
struct Case {
  std::string bytes;
  UString text;
};

// Valid UTF-8 reads as its characters; every other byte as U+DC80..U+DCFF.
const Case kCases[] = {
    {"plain.txt", u"plain.txt"},
    {"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb", u"файл"},
    {"\xf0\x9f\x98\x80", u"\U0001F600"},
    {"\xef\xbf\xbd", u"\uFFFD"}, // a real U+FFFD stays one
    {"a\xff"
     "b",
     u"a\xDCFF"
     "b"},
    {"\x80", u"\xDC80"},
    {"\xe2\x82", u"\xDCE2\xDC82"}, // cut short
    {"\xe2\x82"
     "A",
     u"\xDCE2\xDC82"
     "A"},
    {"\xc0\xaf", u"\xDCC0\xDCAF"},                     // overlong "/"
    {"\xe0\x80\xaf", u"\xDCE0\xDC80\xDCAF"},           // overlong "/"
    {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
    {"\xed\xb2\x80", u"\xDCED\xDCB2\xDC80"},           // the encoding of U+DC80 itself
    {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
    {"\xf5\x80", u"\xDCF5\xDC80"},
    {"new\nline", u"new\nline"},
    {"back\\slash", u"back\\slash"},
};

TEST(NativePath, BytesAndTextMapBothWays) {
  for (const Case& c : kCases) {
    EXPECT_EQ(FromNativePath(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ToNativePath(c.text), c.bytes) << c.bytes;
  }
}

TEST(NativePath, EveryByteStringSurvivesTheRoundTrip) {
  // The string has a length of its own, so zero bytes are part of the 65536 pairs and must survive
  // as well.
  std::string two(2, '\0');
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      two[0] = static_cast<char>(a);
      two[1] = static_cast<char>(b);
      ASSERT_EQ(ToNativePath(FromNativePath(two)), two) << a << " " << b;
    }
  }
  // Longer strings, from bytes that often start or continue sequences.
  std::mt19937 random(12345);
  // Several values sit at the limits for a second byte: after 0xE0 it starts at 0xA0, after 0xED
  // it ends at 0x9F, after 0xF0 it starts at 0x90 and after 0xF4 it ends at 0x8F. Random strings
  // thus hit both sides of each limit.
  const unsigned char alphabet[] = {'a',  '/',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xDF,
                                    0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xC0, 0xE1};
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 11, the empty string included.
    std::string s(random() % 12, '\0');
    for (char& c : s)
      c = static_cast<char>(alphabet[random() % sizeof alphabet]);
    ASSERT_EQ(ToNativePath(FromNativePath(s)), s);
  }
}

TEST(NativePath, TextNoNameHoldsGoesOutAsReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  EXPECT_EQ(ToNativePath(u"a\xD800"), "a" + fffd); // a lone high surrogate
  EXPECT_EQ(ToNativePath(u"\xD800"
                         "b"),
            fffd + "b");
  // U+DC7F is one below the range that stands for bytes, and U+DD00 in the next line one above it.
  EXPECT_EQ(ToNativePath(u"\xDC7F"), fffd); // low, but not a byte's
  EXPECT_EQ(ToNativePath(u"\xDD00"), fffd);
  // The highest pair: 0x10000 + (0x3FF << 10) + 0x3FF is 0x10FFFF, the last code point.
  EXPECT_EQ(ToNativePath(u"\xDBFF\xDFFF"), "\xf4\x8f\xbf\xbf"); // a pair is a character
}

TEST(NativePath, NamesThatAreNoUtf8ReachTheFileAgain) {
  testing::TempDir t;
  const std::string folder = ToNativePath(t.Path()) + "/";
  const std::string names[] = {"\xff\xfe.txt", "caf\xe9.txt", "new\nline.txt", "back\\slash.txt",
                               "\xed\xb2\x80.txt"};
  for (const std::string& n : names) {
    // The name goes to the system as raw bytes, so the files exist under these names whatever
    // ToNativePath would make of them.
    const int fd = open((folder + n).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  int count = 0;
  TSearchRec rec;
  for (int r = FindFirst(t / u"*.txt", 0, rec); r == 0; r = FindNext(rec)) {
    ++count;
    EXPECT_NE(std::find(std::begin(names), std::end(names), ToNativePath(rec.Name)),
              std::end(names));
    // Reaches the file only if the found name turns back into the very bytes it was made with.
    EXPECT_TRUE(FileExists(t / rec.Name)) << ToNativePath(rec.Name);
  }
  FindClose(rec);
  // The check in the loop notices only names that do not belong; the count notices one that was
  // left out.
  EXPECT_EQ(count, 5);
}

TEST(NativePath, SysErrorMessageIsTheSystemsText) {
  EXPECT_EQ(SysErrorMessage(ENOENT), u"No such file or directory");
  EXPECT_EQ(SysErrorMessage(ENOTDIR), u"Not a directory");
  EXPECT_FALSE(SysErrorMessage(99999).empty());
}

} // namespace
} // namespace sys
