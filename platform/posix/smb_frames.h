// The frames of the SMB helper's protocol (docs/smb-helper-protocol.md): a little-endian u32
// length, then a type byte and its fields. Building a frame cannot fail; reading a field past
// the frame's end answers false, and so does every later read of that frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys::smb {

// The largest frame body the protocol allows.
constexpr uint32_t kMaxFrame = uint32_t(1) << 24;

class FrameWriter {
public:
  explicit FrameWriter(char type);
  FrameWriter& U32(uint32_t value);
  FrameWriter& U64(uint64_t value);
  FrameWriter& Str(std::string_view text);
  // The whole frame with its length in front.
  std::string Done();

private:
  std::string bytes_;
};

// Reads the fields of one frame's body, the type byte first.
class FrameReader {
public:
  explicit FrameReader(std::string_view body) : body_(body) {}
  bool Type(char& type);
  bool U32(uint32_t& value);
  bool I32(int32_t& value);
  bool U64(uint64_t& value);
  bool Str(std::string& text);
  bool AtEnd() const { return ok_ && at_ == body_.size(); }
  // What is left, for a data frame.
  std::string_view Rest() const { return body_.substr(at_); }

private:
  bool Take(size_t n, const char*& p);
  std::string_view body_;
  size_t at_ = 0;
  bool ok_ = true;
};

} // namespace sys::smb
