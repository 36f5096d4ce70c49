/*
 * Matches one argument against fixed spellings: question-mark forms as typed, word forms after
 * upper-casing.
 */
#include "run/help_switch.h"

bool IsHelpSwitch(const sys::UString& argument) {
  if (argument == u"/?" || argument == u"\\?" || argument == u"?")
    return true;
  const sys::UString upper = sys::UpperCase(argument);
  for (std::u16string_view s : {u"\\HELP", u"/HELP", u"-HELP", u"\\H", u"/H", u"-H"})
    if (upper == s)
      return true;
  return false;
}
