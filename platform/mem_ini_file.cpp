/*
 * Decodes ini bytes, packs the text in place into records and answers lookups by scanning them.
 * The file constructor and FromText hand the text to Parse, which fills text_, ends_ and sections_
 * together; no lookup changes them. Record cuts a view out of text_, Find turns a section name
 * into a range of record indexes, and the reading methods walk that range. Stored names keep their
 * case and are folded only while comparing, so the case switch works after parsing too.
 */
#include "platform/mem_ini_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/ansi.h"
#include "platform/exceptions.h"
#include "platform/read_file.h"

namespace sys {

namespace {

bool IsBlank(char16_t c) {
  return c <= 0x20;
}

// UTF-16 of either byte order; an odd last byte is no character.
UString DecodeUtf16(std::string_view bytes, bool bigEndian) {
  UString out(bytes.size() / 2, u'\0');
  // Unsigned, because a negative char would extend its sign into the other half. The little-endian
  // bytes 36 04 give 0x04 << 8 | 0x36 = 0x0436.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < out.size(); ++i, p += 2)
    out[i] = static_cast<char16_t>(bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

} // namespace

UString DecodeIniText(std::string_view bytes) {
  // The marks differ in their first byte, so at most one test holds. A mark left in the text would
  // stand before the "[" of a first header and make that line no header.
  if (StartsWith(bytes, "\xEF\xBB\xBF"))
    return TryFromUtf8(bytes.substr(3)).value_or(UString());
  if (StartsWith(bytes, "\xFF\xFE"))
    return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF"))
    return DecodeUtf16(bytes.substr(2), true);
  return DecodeAnsi(bytes);
}

TMemIniFile::TMemIniFile(const UString& fileName) {
  // The raw bytes are gone before the parse, which keeps the peak low for large files.
  Parse(DecodeIniText(ReadWholeFile(fileName)));
}

TMemIniFile TMemIniFile::FromText(std::u16string_view text) {
  TMemIniFile ini;
  ini.Parse(UString(text));
  return ini;
}

// The records are written back into the text's own buffer: every record is made of characters
// of its line in their order, so the write position never passes the read position.
void TMemIniFile::Parse(UString text) {
  text_ = std::move(text);
  ends_.clear();
  sections_.clear();
  const size_t n = std::min(text_.find(u'\0'), text_.size());
  if (n >= std::numeric_limits<uint32_t>::max())
    throw EInOutError(u"The ini text is too large", EFBIG);
  // A line gives at most one record, so line breaks plus one is room enough for the loop; CR LF
  // counts twice, which only reserves more.
  ends_.reserve(std::count_if(text_.begin(), text_.begin() + n,
                              [](char16_t c) { return c == u'\n' || c == u'\r'; }) +
                1);
  char16_t* const buffer = text_.data();
  size_t write = 0;
  // The first record stored is a header, which drops its "[", so write stays behind from and a
  // forward copy is right even where the ranges overlap.
  auto put = [&](size_t from, size_t to) {
    std::copy(buffer + from, buffer + to, buffer + write);
    write += to - from;
  };
  size_t pos = 0;
  while (pos < n) {
    size_t lineEnd = pos, eq = n; // the first "=" of the line, if any
    for (char16_t c; lineEnd < n && (c = buffer[lineEnd]) != u'\r' && c != u'\n'; ++lineEnd)
      if (c == u'=' && eq == n)
        eq = lineEnd;
    size_t next = lineEnd;
    if (next < n)
      next += buffer[next] == u'\r' && next + 1 < n && buffer[next + 1] == u'\n' ? 2 : 1;

    size_t b = pos, e = lineEnd;
    while (b < e && IsBlank(buffer[b]))
      ++b;
    while (e > b && IsBlank(buffer[e - 1]))
      --e;
    pos = next;
    if (b == e || buffer[b] == u';')
      continue;

    // A lone "[" fails the second test, so both brackets exist and nb <= ne. "[RUN] x=1" ends in
    // "1" and goes on as an entry.
    if (buffer[b] == u'[' && buffer[e - 1] == u']') {
      size_t nb = b + 1, ne = e - 1;
      while (nb < ne && IsBlank(buffer[nb]))
        ++nb;
      while (ne > nb && IsBlank(buffer[ne - 1]))
        --ne;
      put(nb, ne);
      // Taken before the push to ends_, the size is the index of the name being added. The lines
      // "[A]", "k=1", "[B]" give the text "Ak=1B", ends_ 1, 4, 5 and sections_ 0, 2.
      sections_.push_back(static_cast<uint32_t>(ends_.size()));
      ends_.push_back(static_cast<uint32_t>(write));
      continue;
    }
    if (sections_.empty())
      continue; // before the first section header

    if (eq == n) {
      put(b, e);
    } else {
      size_t ne = eq, vb = eq + 1;
      while (ne > b && IsBlank(buffer[ne - 1]))
        --ne;
      while (vb < e && IsBlank(buffer[vb]))
        ++vb;
      put(b, ne);
      buffer[write++] = u'=';
      put(vb, e);
    }
    ends_.push_back(static_cast<uint32_t>(write));
  }
  text_.resize(write);
  text_.shrink_to_fit();
  ends_.shrink_to_fit();
  sections_.shrink_to_fit();
}

std::u16string_view TMemIniFile::Record(size_t index) const {
  const size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::u16string_view(text_).substr(begin, ends_[index] - begin);
}

// The caller passes upperName in upper case already, or unchanged when case matters; only the
// stored side is folded here, without building a string for each record.
bool TMemIniFile::SameName(std::u16string_view stored, std::u16string_view upperName) const {
  if (stored.size() != upperName.size())
    return false;
  if (caseSensitive_)
    return stored == upperName;
  for (size_t i = 0; i < stored.size(); ++i)
    if (UnicodeUpperChar(stored[i]) != upperName[i])
      return false;
  return true;
}

std::pair<size_t, size_t> TMemIniFile::Find(std::u16string_view section) const {
  const UString name = caseSensitive_ ? UString(section) : UnicodeUpperCase(section);
  for (size_t k = sections_.size(); k-- > 0;) {
    if (SameName(Record(sections_[k]), name)) {
      // Entries run up to the next section's name, or to the last record. With sections_ 0, 2 and
      // three records, "A" gives [1, 2) and "B" the empty [3, 3).
      const size_t last = k + 1 < sections_.size() ? sections_[k + 1] : ends_.size();
      return {sections_[k] + 1, last};
    }
  }
  return {0, 0};
}

UString TMemIniFile::ReadString(std::u16string_view section, std::u16string_view ident,
                                const UString& fallback) const {
  // A stored name holds no "=", so such an ident names no key.
  if (ident.find(u'=') != std::u16string_view::npos)
    return fallback;
  const auto [first, last] = Find(section);
  const UString name = caseSensitive_ ? UString(ident) : UnicodeUpperCase(ident);
  for (size_t r = last; r-- > first;) { // the last occurrence counts
    const std::u16string_view line = Record(r);
    // The name holds no "=", so one found right after it is the line's first and the whole stored
    // name has matched: "kk=1" has "k" at that place when "k" is sought.
    if (line.size() > name.size() && line[name.size()] == u'=' &&
        SameName(line.substr(0, name.size()), name))
      return UString(line.substr(name.size() + 1));
  }
  return fallback;
}

int32_t TMemIniFile::ReadInteger(std::u16string_view section, std::u16string_view ident,
                                 int32_t fallback) const {
  // A missing key reads as an empty string, which is no number, so it ends in the fallback just as
  // bad text does.
  return TryStrToInt(ReadString(section, ident, UString())).value_or(fallback);
}

bool TMemIniFile::ReadBool(std::u16string_view section, std::u16string_view ident,
                           bool fallback) const {
  return ReadInteger(section, ident, fallback ? 1 : 0) != 0;
}

void TMemIniFile::ReadSectionValues(std::u16string_view section,
                                    std::vector<UString>& strings) const {
  // Emptied before section is used, so section must not be a view of one of these strings.
  strings.clear();
  const auto [first, last] = Find(section);
  for (size_t r = first; r < last; ++r)
    strings.emplace_back(Record(r));
}

void TMemIniFile::ReadSectionValues(std::u16string_view section, TStringList& strings) const {
  strings.Clear();
  const auto [first, last] = Find(section);
  size_t chars = 0;
  for (size_t r = first; r < last; ++r)
    chars += Record(r).size();
  strings.Reserve(last - first, chars);
  for (size_t r = first; r < last; ++r)
    strings.Add(Record(r));
}

std::vector<TIniSection> TMemIniFile::Sections() const {
  std::vector<TIniSection> sections(sections_.size());
  for (size_t k = 0; k < sections_.size(); ++k) {
    sections[k].name = Record(sections_[k]);
    const size_t last = k + 1 < sections_.size() ? sections_[k + 1] : ends_.size();
    for (size_t r = sections_[k] + 1; r < last; ++r)
      sections[k].lines.emplace_back(Record(r));
  }
  return sections;
}

} // namespace sys
