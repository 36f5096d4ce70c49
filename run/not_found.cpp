/*
 * Builds the missing-file message from the path and its drive part; a path without one leaves
 * empty quotes.
 */
#include "run/not_found.h"

#include "platform/files.h"

sys::UString NotFoundMessage(const sys::UString& path) {
  const sys::UString br = u"\n\r";
  return u"Файл " + path + u" не найден." + br + br +
         u"Наиболее вероятная причина - неисправность компьютерной сети " + br +
         u"Проверьте доступность сетевого каталога: \"" + sys::ExtractFileDrive(path) + u"\"";
}
