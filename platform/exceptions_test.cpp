/*
 * Checks the last-resort report piece by piece: class name, module, address and the message with
 * its full stop. The address differs between builds, so the first test takes it from the exception
 * itself and the second checks only its form.
 */
#include "platform/exceptions.h"

#include <gtest/gtest.h>

namespace {

std::u16string AddressText(const sys::Exception& e) {
  return sys::IntToHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.Address())), 8);
}

TEST(LastResortText, SentenceMessageAndFullStop) {
  struct Case {
    const char16_t* message;
    const char16_t* shown;
  };
  // A full stop is added unless the message is empty or already ends in one. A trailing blank is
  // kept, and an empty message leaves just its line break.
  const Case cases[] = {
      {u"Cannot open file \"a.ini\". Permission denied",
       u"Cannot open file \"a.ini\". Permission denied."},
      {u"Ends with one.", u"Ends with one."},
      {u"Ends with a blank ", u"Ends with a blank ."},
      {u"", u""},
  };
  for (const Case& c : cases) {
    const sys::EFOpenError e(c.message);
    EXPECT_EQ(sys::LastResortText(e, u"KestrovaVers"),
              u"Exception EFOpenError in module KestrovaVers at " + AddressText(e) + u".\r\n" +
                  c.shown + u"\r\n");
  }
}

TEST(LastResortText, AddressIsEightUpperCaseHexDigitsOfTheRaisingCode) {
  const sys::EInOutError e(u"x", 5);
  EXPECT_NE(e.Address(), nullptr);
  const std::u16string text = sys::LastResortText(e, u"m");
  const std::u16string prefix = u"Exception EInOutError in module m at ";
  // Stops the test on a wrong prefix, because the digits below are cut out by position.
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  const std::u16string digits = text.substr(prefix.size(), 8);
  for (char16_t c : digits)
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << sys::ToUtf8(text);
  EXPECT_EQ(text.substr(prefix.size() + 8), u".\r\nx.\r\n");
}

} // namespace
