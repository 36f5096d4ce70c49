// The action file reader over raw bytes, against a plain reference of the same rules that keeps
// every section and line as its own string. Every section name and key found is looked up in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/mem_ini_file.h"

namespace {

using sys::UString;

// RefParse fills the last two fields once all lines are read; upperKeys then runs parallel to
// lines.
struct RefSection {
  UString name;
  std::vector<UString> lines;
  UString upperName;
  std::vector<std::optional<UString>> upperKeys; // per line; none without "="
};

std::vector<RefSection> RefParse(UString text) {
  text = text.substr(0, text.find(u'\0'));
  text = sys::StringReplaceAll(text, u"\r\n", u"\n");
  text = sys::StringReplaceAll(text, u"\r", u"\n");
  std::vector<RefSection> sections;
  size_t start = 0;
  // An empty text still passes once, as one empty line. The last line sets start to size() + 1,
  // which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == UString::npos)
      end = text.size();
    const UString line = sys::Trim(std::u16string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == u';')
      continue;
    if (line.front() == u'[' && line.back() == u']' && line.size() >= 2) {
      sections.push_back({sys::Trim(std::u16string_view(line).substr(1, line.size() - 2)), {}});
    } else if (!sections.empty()) {
      const size_t eq = line.find(u'=');
      sections.back().lines.push_back(eq == UString::npos ? line
                                                          : sys::Trim(line.substr(0, eq)) + u"=" +
                                                                sys::Trim(line.substr(eq + 1)));
    }
  }
  for (RefSection& s : sections) {
    s.upperName = sys::UnicodeUpperCase(s.name);
    for (const UString& line : s.lines) {
      // The first "=" of a rebuilt line is still the one after the name: "a = b=c" is stored as
      // "a=b=c" and has the key "A".
      const size_t eq = line.find(u'=');
      s.upperKeys.push_back(eq == UString::npos
                                ? std::nullopt
                                : std::optional(sys::UnicodeUpperCase(line.substr(0, eq))));
    }
  }
  return sections;
}

// Each match overwrites the one before, which leaves the last section of a name, the same result
// that TMemIniFile::Find gets by searching backwards.
const RefSection* RefFind(const std::vector<RefSection>& sections, const UString& name) {
  const RefSection* found = nullptr;
  const UString upper = sys::UnicodeUpperCase(name);
  for (const RefSection& s : sections)
    if (s.upperName == upper)
      found = &s;
  return found;
}

std::optional<UString> RefValue(const RefSection* s, const UString& key) {
  std::optional<UString> value;
  if (s == nullptr)
    return value;
  const UString upper = sys::UnicodeUpperCase(key);
  // A line without "=" has no key and never equals upper; a later match replaces an earlier one.
  // The cut at upper.size() counts on upper-casing to keep the length.
  for (size_t i = 0; i < s->lines.size(); ++i)
    if (s->upperKeys[i] == upper)
      value = s->lines[i].substr(upper.size() + 1);
  return value;
}

// Unlike assert, this also stops a build with NDEBUG, and libFuzzer reports the abort as a crash.
void Check(bool ok) {
  if (!ok)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UString text =
      sys::DecodeIniText(std::string_view(reinterpret_cast<const char*>(data), size));
  const sys::TMemIniFile ini = sys::TMemIniFile::FromText(text);
  const std::vector<RefSection> ref = RefParse(text);
  std::vector<UString> lines;
  for (const RefSection& s : ref) {
    // Not null, since s matches its own name. Where a name comes again, s may be an earlier
    // section, whose keys are then asked of the last one.
    const RefSection* last = RefFind(ref, s.name);
    ini.ReadSectionValues(s.name, lines);
    Check(lines == last->lines);
    for (const UString& line : s.lines) {
      // A line without "=" is looked up whole and must be missing, unless another line defines
      // that key.
      const UString key = line.substr(0, line.find(u'='));
      const std::optional<UString> want = RefValue(last, key);
      const UString got = ini.ReadString(s.name, key, u"\uFFFF<missing>");
      Check(want ? got == *want : got == u"\uFFFF<missing>");
      Check(ini.ReadInteger(s.name, key, 7) == (want ? sys::StrToIntDef(*want, 7) : 7));
    }
  }
  // Asked for by a fixed name as well, so that inputs without this section test the empty result.
  ini.ReadSectionValues(u"VERSFILES", lines);
  Check(lines.empty() ==
        (RefFind(ref, u"VERSFILES") == nullptr || RefFind(ref, u"VERSFILES")->lines.empty()));
  return 0;
}
