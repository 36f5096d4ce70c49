// The default settings reader over raw bytes, against a reference that first collects every
// section and key and then takes the first of each. Every name found is looked up in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mem_ini_file.h"
#include "platform/profile_text.h"

namespace {

using sys::UString;

// One section header as met in the text. Repeated sections and repeated keys stay as separate
// entries in text order, so that RefFind can pick the first.
struct RefSection {
  UString name;
  std::vector<std::pair<UString, UString>> keys;
};

// Turns all line ends into "\n" before splitting, where FindProfileString steps over "\r\n" as it
// goes; the two thus reach the same lines by different ways.
std::vector<RefSection> RefParse(UString text) {
  text = text.substr(0, text.find(u'\0'));
  text = sys::StringReplaceAll(text, u"\r\n", u"\n");
  text = sys::StringReplaceAll(text, u"\r", u"\n");
  std::vector<RefSection> sections;
  size_t start = 0;
  // start may equal the size, which gives one last empty line that is skipped; start then passes
  // the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == UString::npos)
      end = text.size();
    const UString line = sys::Trim(std::u16string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == u';')
      continue;
    const size_t close = line.find(u']');
    if (line[0] == u'[' && close != UString::npos) {
      sections.push_back({sys::Trim(line.substr(1, close - 1)), {}});
      continue;
    }
    const size_t eq = line.find(u'=');
    if (sections.empty() || eq == UString::npos)
      continue;
    UString value = sys::Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    sections.back().keys.emplace_back(sys::Trim(line.substr(0, eq)), value);
  }
  return sections;
}

// Upper-cases both names whole, where the reader under test compares character by character. The
// section match comes first, so a key found only in a later section of the same name gives
// nullopt.
std::optional<UString> RefFind(const std::vector<RefSection>& sections, const UString& section,
                               const UString& key) {
  for (const RefSection& s : sections) {
    if (sys::UnicodeUpperCase(s.name) != sys::UnicodeUpperCase(section))
      continue;
    for (const auto& [k, v] : s.keys)
      if (sys::UnicodeUpperCase(k) == sys::UnicodeUpperCase(key))
        return v;
    return std::nullopt; // only the first section of a name
  }
  return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UString text =
      sys::DecodeIniText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<RefSection> ref = RefParse(text);
  // Repeated sections and keys are looked up again by the same names; both sides must then give
  // the first value, not the one held in this entry.
  for (const RefSection& s : ref) {
    for (const auto& [key, value] : s.keys) {
      const std::optional<UString> got = sys::FindProfileString(text, s.name, key);
      if (got != RefFind(ref, s.name, key))
        std::abort();
      // The result is dropped: this call only runs the integer reader over whatever values the
      // input yields.
      if (got)
        sys::ProfileInteger(*got);
    }
  }
  // Looked up whatever the input holds, so a missing section or key is compared too, even when the
  // loops above had nothing to look up.
  if (sys::FindProfileString(text, u"PATH", u"ACTIONSFILE") !=
      RefFind(ref, u"PATH", u"ACTIONSFILE"))
    std::abort();
  return 0;
}
