#include <string>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/wildcard.h"

namespace sys {
namespace {

struct Case {
  const char16_t* mask;
  const char16_t* name;
  bool matches;
};

// The Windows rules for long names; there are no short names, so "*.dll" never finds "a.dllx".
const Case kCases[] = {
    {u"*", u"a", true},
    {u"*", u".profile", true},
    {u"*", u".", true},
    {u"*", u"..", true},
    {u"*.*", u"noext", true},
    {u"*.*", u"a.b.c", true},
    {u"*.*", u".", true},
    // "*." : names without an extension.
    {u"*.", u"noext", true},
    {u"*.", u"a.b", false},
    {u"*.", u"a.b.c", false},
    {u"*.", u"a.", true},
    {u"x*.", u"xyz", true},
    {u"x*.", u"xy.z", false},
    // A trailing ".*" also takes names without a dot, but only where the dot would be.
    {u"a.*", u"a", true},
    {u"a.*", u"a.b", true},
    {u"a.*", u"a.b.c", true},
    {u"a.*", u"ab", false},
    {u"*.txt*", u"a.txt", true},
    {u"*.txt*", u"a.txtx", true},
    // "*" followed by text: the text must end the name.
    {u"*.dll", u"a.dll", true},
    {u"*.dll", u"x.y.dll", true},
    {u"*.dll", u".dll", true},
    {u"*.dll", u"a.dllx", false},
    {u"*.dll", u"a.dll.bak", false},
    {u"*.dll", u"adll", false},
    {u"a*b*c", u"abc", true},
    {u"a*b*c", u"aXbYbZc", true},
    {u"a*b*c", u"aXbYcZ", false},
    // "?" : one character, or none before a "." or at the end.
    {u"a?.txt", u"a.txt", true},
    {u"a?.txt", u"ab.txt", true},
    {u"a?.txt", u"abc.txt", false},
    {u"??.txt", u"a.txt", true},
    {u"a??", u"a", true},
    {u"a??", u"abc", true},
    {u"a??", u"abcd", false},
    {u"a?c", u"abc", true},
    {u"a?c", u"ac", false},
    {u"?", u"a", true},
    {u"?", u"ab", false},
    {u"*.?", u"x.c", true},
    {u"*.?", u"x", true},
    {u"x.?", u"x.cc", false},
    {u"*.?", u"x.cc", true}, // the "*" takes it all; ".?" then matches nothing at the end
    {u"a?b", u"a.b", false},
    // Letters without regard to case, beyond ASCII too.
    {u"*.DLL", u"lib.dll", true},
    {u"README*", u"readme.md", true},
    {u"ФАЙЛ*.TXT", u"файл1.txt", true},
    {u"äbc.*", u"ÄBC.TXT", true},
    {u"*PC01*.def", u"cfg-pc01-x.DEF", true},
    {u"*PC01*.def", u"cfg-pc02-x.def", false},
    // The mask is one pattern: ";" and blanks are plain characters (splitting is the caller's).
    {u"*.dll;", u"a.dll", false},
    {u"*.dll;", u"a.dll;", true},
    {u"*.dll;*.exe", u"a.exe", false},
    {u" *.exe", u"a.exe", false},
    {u" *.exe", u" a.exe", true},
    // Characters that are wildcards to the Windows kernel are plain ones in a mask.
    {u"a<", u"abc", false},
    {u"a<", u"a<", true},
    {u"a\"b", u"a\"b", true},
    {u"a>", u"ab", false},
    // An empty mask finds nothing.
    {u"", u"a", false},
};

TEST(MatchesMask, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches)
        << "mask \"" << ToUtf8(c.mask) << "\", name \"" << ToUtf8(c.name) << "\"";
  }
}

// A matcher that backtracks would take exponential time on these.
TEST(MatchesMask, ManyStarsStayFast) {
  const UString name(20000, u'a');
  UString mask;
  for (int i = 0; i < 100; ++i)
    mask += u"*a";
  EXPECT_FALSE(MatchesMask(name, mask + u"b"));
  EXPECT_TRUE(MatchesMask(name, mask));
  UString qms(300, u'?');
  EXPECT_FALSE(MatchesMask(name, qms + u"*b"));
}

} // namespace
} // namespace sys
