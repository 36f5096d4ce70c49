// ansi.h on Linux: the locale's character set through iconv.
#include "platform/ansi.h"

#include "platform/posix/codeset.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace sys {

namespace {

// "UTF-8", "utf8", "ANSI_X3.4-1968" ...: letters and digits only, upper-cased.
std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 32);
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

bool ReadAsUtf8(const std::string& codeset) {
  const std::string n = Normalized(codeset);
  return n.empty() || n == "UTF8" || n == "ANSIX341968" || n == "ASCII" || n == "USASCII" ||
         n == "646";
}

// The locale name that the environment gives for LC_CTYPE.
std::string EnvironmentLocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0')
      return value;
  }
  return "C";
}

class Converter {
public:
  explicit Converter(const std::string& codeset) {
    const char* target = std::endian::native == std::endian::big ? "UTF-16BE" : "UTF-16LE";
    cd_ = iconv_open(target, codeset.c_str());
  }
  ~Converter() {
    if (ok())
      iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  UString Convert(std::string_view bytes) {
    // Most code pages give one character per byte; the buffer grows for those that give more.
    UString out(bytes.size() + 8, u'\0');
    size_t used = 0; // in bytes of `out`
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    auto room = [&](size_t need) {
      if (out.size() * 2 - used < need)
        out.resize(out.size() + out.size() / 2 + need);
    };
    for (;;) {
      char* outPtr = reinterpret_cast<char*>(out.data()) + used;
      size_t outLeft = out.size() * 2 - used;
      // A null input ends the text: any shift state is written out.
      const size_t r = inLeft > 0 ? iconv(cd_, &in, &inLeft, &outPtr, &outLeft)
                                  : iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
      const int error = errno;
      used = outPtr - reinterpret_cast<char*>(out.data());
      if (r != static_cast<size_t>(-1)) {
        if (inLeft == 0 && in != nullptr) {
          in = nullptr; // now flush
          continue;
        }
        break;
      }
      if (error == E2BIG) {
        room(16);
      } else if ((error == EILSEQ || error == EINVAL) && inLeft > 0) {
        // A byte that the code page does not map, or an incomplete sequence at the end.
        room(2);
        const char16_t replacement = u'\uFFFD';
        std::memcpy(reinterpret_cast<char*>(out.data()) + used, &replacement, 2);
        used += 2;
        ++in;
        --inLeft;
      } else {
        break;
      }
    }
    out.resize(used / 2);
    return out;
  }

private:
  iconv_t cd_;
};

} // namespace

std::string EnvironmentCodeset() {
  const std::string name = EnvironmentLocaleName();
  if (locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return ReadAsUtf8(codeset) ? "UTF-8" : codeset;
  }
  // A locale that is not installed still names its character set: "ru_RU.CP1251@x".
  const size_t dot = name.find('.');
  if (dot == std::string::npos)
    return "UTF-8";
  const std::string codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  return ReadAsUtf8(codeset) ? "UTF-8" : codeset;
}

UString DecodeCodeset(std::string_view bytes, const std::string& codeset) {
  if (ReadAsUtf8(codeset))
    return FromUtf8(bytes);
  Converter converter(codeset);
  if (!converter.ok())
    return FromUtf8(bytes);
  return converter.Convert(bytes);
}

UString DecodeAnsi(std::string_view bytes) {
  static const std::string codeset = EnvironmentCodeset();
  return DecodeCodeset(bytes, codeset);
}

} // namespace sys
