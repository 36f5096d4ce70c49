// An ordered list of strings kept in one buffer: the characters themselves and an end offset
// each, instead of one allocation per entry, so a list of a million names stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace sys {

class TStringList {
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
  void Reserve(size_t count, size_t chars) {
    ends_.reserve(count);
    chars_.reserve(chars);
  }
  void Clear() {
    chars_.clear();
    ends_.clear();
  }
  size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  // Valid until the next Add.
  std::u16string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::u16string_view(chars_).substr(begin, ends_[i] - begin);
  }
  std::vector<UString> Strings() const {
    std::vector<UString> out;
    out.reserve(Count());
    for (size_t i = 0; i < Count(); ++i)
      out.emplace_back((*this)[i]);
    return out;
  }

private:
  std::u16string chars_;
  std::vector<size_t> ends_;
};

} // namespace sys
