// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/protocol.h"

#include <algorithm>
#include <sys/stat.h>

namespace kvsmb {
namespace {

// The bytes are read as unsigned, since a signed char of 0x80 or more would smear its sign over
// the higher bits. Putting them together by shifts works on a host of any byte order and at any
// alignment. The caller makes sure that four bytes are there.
uint32_t load_u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A cursor over one frame: each read takes its bytes off the front, so the order of the calls is
// the layout of the request. It holds a view, so the frame must outlive it.
class Fields {
public:
  explicit Fields(std::string_view bytes) : rest_(bytes) {}

  uint32_t u32() { return load_u32(take(4).data()); }
  uint64_t u64() {
    // The low half is read in a statement of its own: the operands of one `|` may be evaluated in
    // either order, which could swap the halves.
    const uint64_t low = u32();
    return low | uint64_t(u32()) << 32;
  }
  std::string str() {
    const uint32_t n = u32();
    return std::string(take(n));
  }
  size_t left() const { return rest_.size(); }
  void end() const {
    if (!rest_.empty())
      throw BadFrame("bytes left over after the fields");
  }

private:
  std::string_view take(size_t n) {
    // Every read passes through this check, so a length sent by the peer is measured against what
    // is left before anything is copied.
    if (n > rest_.size())
      throw BadFrame("a field runs past the end of its frame");
    std::string_view head = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return head;
  }
  std::string_view rest_;
};

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(char(v >> (8 * i) & 0xff));
}
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(char(v >> (8 * i) & 0xff));
}
// Twenty bytes: 4 of attributes, 8 of size, 8 of time. The error is not among them, because folder
// entries go without one; the answers that carry it put it in front.
void put_attributes(std::string& out, const Attributes& a) {
  put_u32(out, uint32_t(a.attr));
  put_u64(out, a.size);
  put_u64(out, a.time);
}

// A frame of the given type whose fields follow; the length is filled in by `framed`.
std::string start(char type) {
  std::string out(4, '\0');
  out.push_back(type);
  return out;
}
std::string framed(std::string out) {
  // The length counts the type and the fields but not its own four bytes: an end answer is 9 bytes
  // long and says 5.
  const uint32_t n = uint32_t(out.size() - 4);
  for (int i = 0; i < 4; ++i)
    out[i] = char(n >> (8 * i) & 0xff);
  return out;
}

// Entries stay in frames of about this size: big enough that a folder of thousands of files
// takes a few writes, small enough that the reader starts on them early.
constexpr size_t kBatchBytes = 64 * 1024;

} // namespace

std::optional<std::string> take_frame(std::string& stream) {
  if (stream.size() < 4)
    return std::nullopt;
  const uint32_t n = load_u32(stream.data());
  // Checked before the body is waited for, so that a bad length is refused at once instead of
  // piling up input. The least is 1, the type byte.
  if (n < 1 || n > kMaxFrame)
    throw BadFrame("frame length out of range");
  // The size is at least 4 here, so the subtraction cannot wrap. An incomplete frame stays in the
  // stream untouched, for the next call.
  if (stream.size() - 4 < n)
    return std::nullopt;
  std::string frame = stream.substr(4, n);
  stream.erase(0, 4 + size_t(n));
  return frame;
}

Request parse_request(std::string_view frame) {
  if (frame.empty())
    throw BadFrame("empty frame");
  Request r;
  r.type = frame[0];
  Fields f(frame.substr(1));
  switch (r.type) {
  case 'H':
    r.version = f.u32();
    r.credentials = f.str();
    r.timeout_ms = f.u32();
    break;
  case 'L':
  case 'R':
    r.paths.push_back(f.str());
    break;
  case 'P':
    r.paths.push_back(f.str());
    r.size = f.u64();
    r.time = f.u64();
    break;
  case 'S': {
    const uint32_t count = f.u32();
    // Each path takes at least its length field: a count the frame cannot hold is a lie.
    if (count > f.left() / 4)
      throw BadFrame("more paths counted than the frame holds");
    r.paths.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      r.paths.push_back(f.str());
    break;
  }
  case 'T':
  case 'Q':
    break;
  default:
    throw BadFrame("unknown request type");
  }
  f.end();
  return r;
}

uint32_t agreed_version(uint32_t asked) {
  // Asked for 0 it gives 1, for 2 it gives 2, for 8 it gives 3.
  return std::clamp(asked, 1u, kVersion);
}

std::string hello_answer(uint32_t version) {
  std::string out = start('h');
  put_u32(out, version);
  return framed(std::move(out));
}

std::string end_answer(int32_t error) {
  std::string out = start('z');
  put_u32(out, uint32_t(error));
  return framed(std::move(out));
}

std::string opened_answer(const Attributes& a) {
  std::string out = start('o');
  put_u32(out, uint32_t(a.error));
  put_attributes(out, a);
  return framed(std::move(out));
}

std::string attributes_answer(const std::vector<Attributes>& all) {
  std::string out = start('s');
  // 24 bytes an item: the error's 4 and the 20 of `put_attributes`.
  out.reserve(out.size() + all.size() * 24);
  for (const Attributes& a : all) {
    put_u32(out, uint32_t(a.error));
    put_attributes(out, a);
  }
  return framed(std::move(out));
}

std::string data_answer(std::string_view bytes) {
  std::string out = start('d');
  out.append(bytes);
  return framed(std::move(out));
}

std::string link_answer(uint32_t microseconds) {
  std::string out = start('t');
  put_u32(out, microseconds);
  return framed(std::move(out));
}

std::string EntryBatch::add(std::string_view name, const Attributes& a) {
  put_u32(fields_, uint32_t(name.size()));
  fields_.append(name);
  put_attributes(fields_, a);
  ++count_;
  // The entry is added before the size is looked at, so an entry is never split and a frame may
  // run somewhat over kBatchBytes. The caller must call `flush` after the last entry, or the rest
  // is lost.
  return fields_.size() >= kBatchBytes ? flush() : std::string();
}

std::string EntryBatch::flush() {
  if (count_ == 0)
    return {};
  std::string out = start('e');
  // The count comes before the entries but is known only now, which is why they are gathered apart
  // in `fields_`.
  put_u32(out, count_);
  out.append(fields_);
  fields_.clear();
  count_ = 0;
  return framed(std::move(out));
}

uint64_t file_time(int64_t seconds, long nanoseconds) {
  constexpr int64_t kEpochDelta = 11644473600; // seconds from 1601 to 1970
  // Without this the negative sum would turn into a huge unsigned number.
  if (seconds < -kEpochDelta)
    return 0;
  // A second has 10,000,000 ticks; 123,456,700 ns add 1,234,567 of them, and a remainder under 100
  // ns is cut off.
  return uint64_t(seconds + kEpochDelta) * 10'000'000u + uint64_t(nanoseconds / 100);
}

uint32_t attributes_of_mode(uint32_t mode) {
  uint32_t attr = 0;
  if (S_ISDIR(mode)) {
    // A folder's mode has every execute bit whatever its attributes.
    return kDirectory | (mode & S_IWUSR ? 0 : kReadOnly);
  }
  if (mode & S_IXUSR)
    attr |= kArchive;
  if (mode & S_IXGRP)
    attr |= kSystem;
  if (mode & S_IXOTH)
    attr |= kHidden;
  if (!(mode & S_IWUSR))
    attr |= kReadOnly;
  return attr;
}

std::optional<std::string> smb_url(std::string_view path) {
  constexpr std::string_view kScheme = "smb://";
  if (path.substr(0, kScheme.size()) != kScheme || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  path.remove_prefix(kScheme.size());
  if (path.empty() || path[0] == '/')
    return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kScheme);
  // Unsigned, because the byte indexes kHex below: 0xC3 gives `%C3`, while a negative char would
  // index before the table.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url.push_back(char(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

bool names_folder(std::string_view path) {
  if (path.empty() || path.back() == '/')
    return true;
  path.remove_prefix(std::min(path.size(), std::string_view("smb://").size()));
  const size_t server_end = path.find('/');
  return server_end == std::string_view::npos ||
         path.find('/', server_end + 1) == std::string_view::npos;
}

} // namespace kvsmb
