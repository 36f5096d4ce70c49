// MatchesMask against a reference matcher of the same rules written the other way round
// (top-down recursion); on long or non-ASCII inputs only that it ends. Input: mask, a NUL byte,
// name (UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/wildcard.h"

namespace {

using sys::UString;

// The mask rewritten as the matcher reads it: '*' any run, '<' any run without the name's last
// dot, '>' one character or none at a dot or the end, '"' a dot or nothing at the end. Any other
// character, also one of these written in the mask, is a literal (kept apart by `literal`).
struct Expr {
  UString text;
  std::basic_string<bool> literal;
};

Expr Rewrite(const UString& mask) {
  Expr e;
  auto add = [&](char16_t c, bool lit) {
    e.text += c;
    e.literal += lit;
  };
  if (mask == u"*" || mask == u"*.*") {
    add(u'*', false);
    return e;
  }
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t c = mask[i];
    const bool last = i + 1 == mask.size();
    if (c == u'.' && last && !e.text.empty() && e.text.back() == u'*' && !e.literal.back()) {
      e.text.back() = u'<';
      add(u'"', false);
    } else if (c == u'.' && !last && (mask[i + 1] == u'?' || mask[i + 1] == u'*')) {
      add(u'"', false);
    } else if (c == u'?') {
      add(u'>', false);
    } else {
      add(c, c != u'*');
    }
  }
  return e;
}

// Top-down over (mask position, name position), remembered, so it stays quick on any input.
class Reference {
public:
  Reference(const Expr& e, const UString& name)
      : e_(e), name_(name), lastDot_(name.rfind(u'.')),
        memo_((e.text.size() + 1) * (name.size() + 1), -1) {}
  bool Match(size_t p, size_t i) {
    signed char& known = memo_[p * (name_.size() + 1) + i];
    if (known < 0)
      known = Compute(p, i) ? 1 : 0;
    return known != 0;
  }

private:
  bool Compute(size_t p, size_t i) {
    if (p == e_.text.size())
      return i == name_.size();
    const bool end = i == name_.size();
    const char16_t c = end ? 0 : name_[i];
    if (e_.literal[p])
      return !end && c == e_.text[p] && Match(p + 1, i + 1);
    switch (e_.text[p]) {
    case u'*':
      return Match(p + 1, i) || (!end && Match(p, i + 1));
    case u'<':
      return Match(p + 1, i) || (!end && i != lastDot_ && Match(p, i + 1));
    case u'>':
      return (end || c == u'.') ? Match(p + 1, i) : Match(p + 1, i + 1);
    default: // '"'
      return end ? Match(p + 1, i) : c == u'.' && Match(p + 1, i + 1);
    }
  }

  const Expr& e_;
  const UString& name_;
  size_t lastDot_;
  std::vector<signed char> memo_;
};

// ASCII letters only, so the reference needs no case tables; others are compared as they are.
UString AsciiUpper(UString s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - 32);
  return s;
}

bool IsAsciiOnly(const UString& s) {
  for (char16_t c : s)
    if (c >= 0x80)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const UString mask = sys::FromUtf8(input.substr(0, split));
  const UString name =
      split == std::string_view::npos ? UString() : sys::FromUtf8(input.substr(split + 1));

  const bool result = sys::MatchesMask(name, mask);
  if (mask.size() <= 64 && name.size() <= 256 && IsAsciiOnly(mask) && IsAsciiOnly(name)) {
    const UString n = AsciiUpper(name);
    const Expr e = Rewrite(AsciiUpper(mask));
    const bool expected = !mask.empty() && Reference(e, n).Match(0, 0);
    if (result != expected)
      abort();
  }
  return 0;
}
