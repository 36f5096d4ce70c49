// The action file's mistakes that would otherwise pass without a word: for the log and the
// check run.
#include "update/update.h"

#include <algorithm>
#include <numeric>

#include "platform/files.h"

namespace {

// The views refer to string literals in the table below, so they stay valid for the whole run; a
// section or key held here must not be built from a temporary string.
struct Known {
  std::u16string_view section;
  std::vector<std::u16string_view> keys; // none: any lines (the entries of VERSFILES)
};

// What the run reads; [PATH] is read where the settings file is its own action file.
const std::vector<Known>& Read() {
  // Built once and returned by reference: callers pair begin() and end() from separate calls,
  // which only works on one and the same vector.
  static const std::vector<Known> known = {
      {u"VERSSETUP",
       {u"WaitTimeFile", u"WaitTime", u"VERSFOLDER", u"LOCALFOLDER", u"NOTVERIFYFILEDATE",
        u"LOGFILE"}},
      {u"VERSFILES", {}},
      {u"SYNCDIRS", {u"SOURCEDIR", u"TARGETDIR"}},
      {u"RUN", {u"Directory", u"ShowCmd", u"Operation", u"PARAMETERS", u"FILENAME"}},
      {u"PATH", {u"ACTIONSFILE", u"PAUSEONSTART"}},
  };
  return known;
}

bool Same(std::u16string_view a, std::u16string_view b) {
  return sys::UnicodeUpperCase(a) == sys::UnicodeUpperCase(b);
}

// ", the nearest that is read: NAME", when one is near enough to be a slip.
sys::UString Nearest(std::u16string_view name, const std::vector<std::u16string_view>& names,
                     std::u16string_view open, std::u16string_view close) {
  // Only a strictly smaller distance replaces the best, so on a tie the candidate listed first is
  // named.
  size_t best = SIZE_MAX;
  std::u16string_view nearest;
  for (std::u16string_view candidate : names) {
    const size_t d = NameDistance(name, candidate);
    if (d < best) {
      best = d;
      nearest = candidate;
    }
  }
  // The allowed distance grows with the name: 2 edits up to 11 characters, 3 from 12. VERSFILE is
  // 1 edit from VERSFILES and gets the hint.
  if (best > std::max<size_t>(2, name.size() / 4))
    return u", and none that is read is near it";
  return u", the nearest that is read: " + sys::UString(open) + sys::UString(nearest) +
         sys::UString(close);
}

// A slash counts even where the platform's own delimiter is another character.
bool EndsWithSeparator(const sys::UString& folder) {
  return folder.ends_with(sys::PathDelim) || folder.ends_with(u'/');
}

constexpr size_t kJoinedShown = 3;

} // namespace

// Edit distance without regard to case, where inserting, dropping or replacing a character costs
// 1. Two swapped neighbours therefore cost 2, as in SYNCDRIS for SYNCDIRS. One row of the table is
// enough: after pass i, row[j] is the distance between the first i characters of x and the first j
// of y.
size_t NameDistance(std::u16string_view a, std::u16string_view b) {
  const sys::UString x = sys::UnicodeUpperCase(a), y = sys::UnicodeUpperCase(b);
  std::vector<size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), size_t(0));
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // Saved before it is overwritten, since the next column needs the previous row's value as
      // its diagonal.
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[y.size()];
}

// Only reports: section mistakes come first, in the order of the file, then those of the two
// folders.
std::vector<sys::UString> ActionFileMistakes(const sys::TMemIniFile& ini,
                                             const sys::TStringList& VERSFILES,
                                             const sys::UString& VERSFOLDER,
                                             const sys::UString& LOCALFOLDER) {
  std::vector<sys::UString> mistakes;
  std::vector<std::u16string_view> sectionNames;
  for (const Known& k : Read())
    sectionNames.push_back(k.section);
  const std::vector<sys::TIniSection> sections = ini.Sections();
  for (size_t s = 0; s < sections.size(); ++s) {
    const sys::TIniSection& section = sections[s];
    const auto known = std::find_if(Read().begin(), Read().end(),
                                    [&](const Known& k) { return Same(k.section, section.name); });
    if (known == Read().end()) {
      mistakes.push_back(u"section [" + section.name + u"] is not read" +
                         Nearest(section.name, sectionNames, u"[", u"]"));
      continue;
    }
    // Looks only at later sections, so of three [RUN] sections the first two are reported and the
    // last has its keys checked.
    if (std::any_of(sections.begin() + s + 1, sections.end(), [&](const sys::TIniSection& later) {
          return Same(later.name, section.name);
        })) {
      mistakes.push_back(u"section [" + section.name +
                         u"] is not read here: only the last section of that name is read");
      continue;
    }
    if (known->keys.empty())
      continue;
    for (const sys::UString& line : section.lines) {
      // The first "=" ends the key, so a value may contain more of them.
      const size_t eq = line.find(u'=');
      if (eq == sys::UString::npos) {
        mistakes.push_back(u"line \"" + line + u"\" in [" + section.name +
                           u"] is not read: it has no \"=\"");
        continue;
      }
      const std::u16string_view key = std::u16string_view(line).substr(0, eq);
      if (std::any_of(known->keys.begin(), known->keys.end(),
                      [&](std::u16string_view k) { return Same(k, key); }))
        continue;
      sys::UString text = u"key " + sys::UString(key) + u" in [" + section.name + u"] is not read";
      // This section's own keys were ruled out above, so a match is in another section. An exact
      // match there says more than a similar name here: WAITTIME in [RUN] is reported as read in
      // [VERSSETUP].
      const auto elsewhere = std::find_if(Read().begin(), Read().end(), [&](const Known& k) {
        return std::any_of(k.keys.begin(), k.keys.end(),
                           [&](std::u16string_view n) { return Same(n, key); });
      });
      if (elsewhere != Read().end())
        text += u": it is read in [" + sys::UString(elsewhere->section) + u"]";
      else
        text += Nearest(key, known->keys, u"", u"");
      mistakes.push_back(std::move(text));
    }
  }

  // The first pair spells out its type because the element type cannot be deduced from the second,
  // which is only braces.
  for (auto [name, folder] :
       {std::pair<std::u16string_view, const sys::UString*>{u"VERSFOLDER", &VERSFOLDER},
        {u"LOCALFOLDER", &LOCALFOLDER}}) {
    // Without a folder or entries nothing is joined, so a missing separator does no harm.
    if (folder->empty() || EndsWithSeparator(*folder) || VERSFILES.Empty())
      continue;
    sys::UString text = sys::UString(name) + u" " + *folder +
                        u" does not end with a separator: the entries are joined to it as ";
    // Shows the joined paths as they really come out: folder "vers" and entry "a.dll" give
    // "versa.dll". With four entries, three are shown and an ellipsis follows.
    for (size_t i = 0; i < std::min(VERSFILES.Count(), kJoinedShown); ++i)
      text += (i > 0 ? u", " : u"") + *folder + sys::UString(VERSFILES[i]);
    if (VERSFILES.Count() > kJoinedShown)
      text += u", …";
    mistakes.push_back(std::move(text));
  }
  return mistakes;
}
