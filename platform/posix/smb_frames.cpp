/*
 * Packs fields into length-prefixed frames and unpacks them byte by byte, so the machine's byte
 * order does not matter. A writer reserves four bytes for the length, appends fields in call order
 * and fills the length in last. A reader takes every field through Take, which moves one cursor.
 */
#include "platform/posix/smb_frames.h"

namespace sys::smb {

namespace {

uint64_t Little(const char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(p[i]);
  return value;
}

void PutLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8)
    out.push_back(static_cast<char>(value & 0xFF));
}

} // namespace

FrameWriter::FrameWriter(char type) : bytes_(4, '\0') {
  bytes_.push_back(type);
}

FrameWriter& FrameWriter::U32(uint32_t value) {
  PutLittle(bytes_, value, 4);
  return *this;
}

FrameWriter& FrameWriter::U64(uint64_t value) {
  PutLittle(bytes_, value, 8);
  return *this;
}

FrameWriter& FrameWriter::Str(std::string_view text) {
  U32(static_cast<uint32_t>(text.size()));
  bytes_.append(text);
  return *this;
}

std::string FrameWriter::Done() {
  std::string length;
  // The length leaves out its own four bytes: a frame of the type T alone begins 1, 0, 0, 0. The
  // bytes are then moved out, so a writer gives one frame.
  PutLittle(length, bytes_.size() - 4, 4);
  bytes_.replace(0, 4, length);
  return std::move(bytes_);
}

bool FrameReader::Take(size_t n, const char*& p) {
  // at_ never passes the body's size, so the subtraction cannot wrap, whatever length a field
  // claims.
  if (!ok_ || body_.size() - at_ < n)
    return ok_ = false;
  p = body_.data() + at_;
  at_ += n;
  return true;
}

bool FrameReader::Type(char& type) {
  const char* p;
  if (!Take(1, p))
    return false;
  type = *p;
  return true;
}

bool FrameReader::U32(uint32_t& value) {
  const char* p;
  if (!Take(4, p))
    return false;
  value = static_cast<uint32_t>(Little(p, 4));
  return true;
}

bool FrameReader::I32(int32_t& value) {
  uint32_t raw;
  if (!U32(raw))
    return false;
  value = static_cast<int32_t>(raw);
  return true;
}

bool FrameReader::U64(uint64_t& value) {
  const char* p;
  if (!Take(8, p))
    return false;
  value = Little(p, 8);
  return true;
}

bool FrameReader::Str(std::string& text) {
  uint32_t size;
  const char* p;
  if (!U32(size) || !Take(size, p))
    return false;
  text.assign(p, size);
  return true;
}

} // namespace sys::smb
