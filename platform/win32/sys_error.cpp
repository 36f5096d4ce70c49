// sys_error.h on Windows: FormatMessageW.
#include "platform/sys_error.h"

#include "platform/win32/wide.h"

namespace sys {

UString SysErrorMessage(int error) {
  const DWORD code = static_cast<DWORD>(error);
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  UString text = n ? U(buffer, n) : UString();
  if (buffer)
    LocalFree(buffer);
  // Trailing blanks, line breaks and full stops go: the caller adds its own punctuation.
  while (!text.empty() && (text.back() <= u' ' || text.back() == u'.'))
    text.pop_back();
  if (text.empty())
    text = u"System error " + IntToStr(static_cast<int64_t>(code));
  return text;
}

} // namespace sys
