/*
 * Checks how bytes are decoded in a named character set, and how that set is chosen from the
 * environment. The choice is tested through EnvironmentCodeset, which reads the variables at each
 * call, whereas DecodeAnsi keeps the first answer for the whole process.
 */
#include "platform/posix/codeset.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(DecodeCodeset, EightBitCodePagesAndWhatTheyDoNotMap) {
  EXPECT_EQ(sys::DecodeCodeset("\xCF\xF0\xEE\xE3 A", "CP1251"), u"Прог A");
  EXPECT_EQ(sys::DecodeCodeset("\xF0\xD2\xCF\xC7", "KOI8-R"), u"Прог");
  EXPECT_EQ(sys::DecodeCodeset("\xE9\xFF", "ISO-8859-1"), u"éÿ");
  // 0x98 has no character in windows-1251.
  EXPECT_EQ(sys::DecodeCodeset("a\x98z", "CP1251"), u"a\uFFFDz");
  EXPECT_EQ(sys::DecodeCodeset("", "CP1251"), u"");
}

TEST(DecodeCodeset, MultiByteCodePagesReplaceBrokenSequences) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\xE3a" would
  // be read as one escape.
  EXPECT_EQ(sys::DecodeCodeset("\xC4\xE3"
                               "a",
                               "GBK"),
            u"你a");
  EXPECT_EQ(sys::DecodeCodeset("a\xC4", "GBK"), u"a\uFFFD"); // cut short at the end
}

TEST(DecodeCodeset, Utf8AsciiAndUnknownReadAsUtf8) {
  // The byte 0xFF never occurs in valid UTF-8, so it shows what happens to broken input as well.
  for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ASCII", "NO-SUCH-CODESET"})
    EXPECT_EQ(sys::DecodeCodeset("\xD0\xB6 \xFF", codeset), u"ж \uFFFD") << codeset;
}

class Environment : public ::testing::Test {
protected:
  void Set(const char* lcAll, const char* lcCtype, const char* lang) {
    SetOrUnset("LC_ALL", lcAll);
    SetOrUnset("LC_CTYPE", lcCtype);
    SetOrUnset("LANG", lang);
  }
  ~Environment() override {
    for (auto& [name, value] : saved_)
      SetOrUnset(name.c_str(), value ? value->c_str() : nullptr);
  }

private:
  void SetOrUnset(const char* name, const char* value) {
    // Only the value from before the first change is saved; later calls of Set in the same test
    // would otherwise save the test's own values.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Environment, CodesetOfTheLocaleThatTheEnvironmentNames) {
  Set(nullptr, nullptr, nullptr);
  EXPECT_EQ(sys::EnvironmentCodeset(), "UTF-8");
  Set("C", nullptr, "ru_RU.CP1251");
  EXPECT_EQ(sys::EnvironmentCodeset(), "UTF-8"); // LC_ALL comes first
  Set(nullptr, "POSIX", nullptr);
  EXPECT_EQ(sys::EnvironmentCodeset(), "UTF-8");
  Set(nullptr, "C.UTF-8", "ru_RU.CP1251");
  EXPECT_EQ(sys::EnvironmentCodeset(), "UTF-8");
  // A locale that is not installed still names its character set.
  Set(nullptr, nullptr, "xx_XX.CP1251@euro");
  EXPECT_EQ(sys::EnvironmentCodeset(), "CP1251");
  // An empty LC_CTYPE counts as unset, so LANG decides.
  Set(nullptr, "", "xx_XX.KOI8-R");
  EXPECT_EQ(sys::EnvironmentCodeset(), "KOI8-R");
  // Without a dot the name gives no character set, and UTF-8 is the fallback.
  Set(nullptr, nullptr, "xx_XX");
  EXPECT_EQ(sys::EnvironmentCodeset(), "UTF-8");
}

} // namespace
