// The action file's reader, TMemIniFile: the whole file read once, then looked up in memory.
// Portable (mem_ini_file.cpp); it reads the file through read_file.h and decodes through ansi.h.
#pragma once

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/string_list.h"
#include "platform/text.h"

namespace sys {

// Decodes an ini file's bytes: byte-order marks for UTF-8 and UTF-16, else the ANSI code page.
// A UTF-8 file with its mark but invalid data reads as empty.
UString DecodeIniText(std::string_view bytes);

// A section as stored, for telling what a file holds that nobody reads.
struct TIniSection {
  UString name;
  std::vector<UString> lines; // "name=value" or a line without "="
};

class TMemIniFile {
public:
  // Reads the whole file now; EFOpenError when it cannot be opened.
  explicit TMemIniFile(const UString& fileName);
  static TMemIniFile FromText(std::u16string_view text);

  void SetCaseSensitive(bool on) { caseSensitive_ = on; }
  UString ReadString(std::u16string_view section, std::u16string_view ident,
                     const UString& fallback) const;
  int32_t ReadInteger(std::u16string_view section, std::u16string_view ident,
                      int32_t fallback) const;
  bool ReadBool(std::u16string_view section, std::u16string_view ident, bool fallback) const;
  // Empties `strings`, then every stored entry of the section in file order.
  void ReadSectionValues(std::u16string_view section, std::vector<UString>& strings) const;
  void ReadSectionValues(std::u16string_view section, TStringList& strings) const;
  // Every section in file order, one of a name that comes again included.
  std::vector<TIniSection> Sections() const;

private:
  TMemIniFile() = default;
  void Parse(UString text);
  std::u16string_view Record(size_t index) const;
  bool SameName(std::u16string_view stored, std::u16string_view upperName) const;
  // The entries of the last section of that name as records [first, last); empty when none.
  std::pair<size_t, size_t> Find(std::u16string_view section) const;
  // One buffer holds every record (a section name, or a stored line: "name=value" or a line
  // without "="), one after another, so a large file costs little more than its text.
  UString text_;
  std::vector<uint32_t> ends_;     // where each record ends in text_
  std::vector<uint32_t> sections_; // the record of each section's name, in file order
  bool caseSensitive_ = false;
};

} // namespace sys
