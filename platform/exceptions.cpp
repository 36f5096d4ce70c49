#include "platform/exceptions.h"

namespace sys {

// Not inlined, so the return address is the code that raised the error.
[[gnu::noinline]] Exception::Exception(UString message)
    : message_(std::move(message)), address_(__builtin_return_address(0)) {}

UString LastResortText(const Exception& e, std::u16string_view moduleName) {
  UString message = e.Message();
  if (!message.empty() && message.back() != u'.')
    message += u'.';
  // The address as a 32-bit program would print it: eight hex digits.
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.Address()));
  UString text = u"Exception ";
  text += FromUtf8(e.ClassName());
  text += u" in module ";
  text += moduleName;
  text += u" at ";
  text += IntToHex(address, 8);
  text += u".\r\n";
  text += message;
  text += u"\r\n";
  return text;
}

} // namespace sys
