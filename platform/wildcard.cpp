// The mask is first rewritten the way the Windows file search rewrites it for long names, into
// the three DOS wildcards beside "*", then run as a set of positions over the mask, one step
// per character of the name: O(name x mask), whatever the mask holds.
#include "platform/wildcard.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace sys {

namespace {

enum class Kind : unsigned char {
  Literal,
  Star,    // any run
  DosStar, // any run that does not take the name's last "."
  DosQm,   // one character; none at a "." or at the end of the name
  DosDot,  // a "."; nothing at the end of the name
};

struct Token {
  Kind kind;
  char16_t c = 0;
};

std::vector<Token> Translate(std::u16string_view mask) {
  std::vector<Token> tokens;
  if (mask == u"*" || mask == u"*.*") {
    tokens.push_back({Kind::Star});
    return tokens;
  }
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t c = mask[i];
    const bool last = i + 1 == mask.size();
    if (c == u'.' && last && !tokens.empty() && tokens.back().kind == Kind::Star) {
      // A trailing "*.": names without an extension.
      tokens.back().kind = Kind::DosStar;
      tokens.push_back({Kind::DosDot});
    } else if (c == u'.' && !last && (mask[i + 1] == u'?' || mask[i + 1] == u'*')) {
      tokens.push_back({Kind::DosDot});
    } else if (c == u'?') {
      tokens.push_back({Kind::DosQm});
    } else if (c == u'*') {
      tokens.push_back({Kind::Star});
    } else {
      tokens.push_back({Kind::Literal, c});
    }
  }
  return tokens;
}

} // namespace

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (mask.empty())
    return false;
  if (mask == u"*" || mask == u"*.*")
    return true; // the folder walk's mask, asked for every entry
  const UString upperName = UnicodeUpperCase(name);
  const std::vector<Token> tokens = Translate(UnicodeUpperCase(mask));
  const size_t m = tokens.size();
  const size_t lastDot = upperName.rfind(u'.');

  // live[p]: the mask up to position p has matched the name so far. A step may move on along
  // the mask without taking a character (live[p + 1] in the same step), or take the
  // character (next[...]).
  std::vector<unsigned char> live(m + 1, 0), next(m + 1, 0);
  live[0] = 1;
  for (size_t i = 0;; ++i) {
    const bool end = i == upperName.size();
    const char16_t c = end ? 0 : upperName[i];
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    auto take = [&](size_t q) {
      next[q] = 1;
      any = true;
    };
    for (size_t p = 0; p < m; ++p) {
      if (!live[p])
        continue;
      const Token& t = tokens[p];
      switch (t.kind) {
      case Kind::Star:
        live[p + 1] = 1;
        if (!end)
          take(p);
        break;
      case Kind::DosStar:
        live[p + 1] = 1;
        if (!end && i != lastDot)
          take(p);
        break;
      case Kind::DosQm:
        if (end || c == u'.')
          live[p + 1] = 1;
        else
          take(p + 1);
        break;
      case Kind::DosDot:
        if (end)
          live[p + 1] = 1;
        else if (c == u'.')
          take(p + 1);
        break;
      case Kind::Literal:
        if (!end && c == t.c)
          take(p + 1);
        break;
      }
    }
    if (end)
      return live[m] != 0;
    if (!any)
      return false;
    live.swap(next);
  }
}

} // namespace sys
