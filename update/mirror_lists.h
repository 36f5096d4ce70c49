// The string lists of the folder mirroring: the source listing and the difference list.
// A tree of 100,000 files gives lists of 100,000 entries; one buffer per list keeps them to
// the characters themselves and an end offset each, instead of one allocation per entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

class TPackedList {
public:
  void Add(std::u16string_view s) {
    chars_.append(s);
    ends_.push_back(chars_.size());
  }
  // Adds the two texts joined as one entry.
  void Add(std::u16string_view a, std::u16string_view b) {
    chars_.append(a);
    chars_.append(b);
    ends_.push_back(chars_.size());
  }
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // Valid until the next Add.
  std::u16string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::u16string_view(chars_).substr(begin, ends_[i] - begin);
  }
  std::vector<sys::UString> Strings() const {
    std::vector<sys::UString> out;
    out.reserve(Count());
    for (size_t i = 0; i < Count(); ++i)
      out.emplace_back((*this)[i]);
    return out;
  }

private:
  std::u16string chars_;
  std::vector<size_t> ends_;
};
