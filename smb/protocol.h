// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's side of its pipe protocol (docs/smb-helper-protocol.md): cutting frames out of
// the byte stream, reading requests, writing answers, and the conversions every answer needs
// (file times, DOS attributes, URLs for libsmbclient). Pure functions, no I/O. A frame that
// cannot be parsed throws BadFrame; nothing else here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvsmb {

// 2 added `P`, a file read as its folder's listing gave it; 3 `T`, the link's round trip.
constexpr uint32_t kVersion = 3;
constexpr uint32_t kMaxFrame = 1u << 24; // bytes after the length field
constexpr size_t kMaxData = 1u << 20;    // file bytes per `d` frame

// DOS attributes the protocol carries.
constexpr uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kDirectory = 0x10,
                   kArchive = 0x20, kReparse = 0x400;
constexpr uint32_t kKnownAttributes =
    kReadOnly | kHidden | kSystem | kDirectory | kArchive | kReparse;

struct BadFrame : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a folder entry, a named path or an opened file answers.
struct Attributes {
  int32_t error = 0;
  uint32_t attr = 0;
  uint64_t size = 0;
  uint64_t time = 0; // 100-ns ticks since 1601-01-01 UTC
};

struct Request {
  char type = 0; // 'H', 'L', 'S', 'R', 'P', 'T', 'Q'
  uint32_t version = 0;
  std::string credentials; // H: path of the credentials file, may be empty
  uint32_t timeout_ms = 0;
  std::vector<std::string> paths; // L, R, P: one; S: any number
  uint64_t size = 0, time = 0;    // P: as listed
};

// The version both sides speak: the lower of the peer's and ours, at least 1.
uint32_t agreed_version(uint32_t asked);

// Takes the first whole frame (type and fields, without the length) off the front of
// `stream`; nullopt while it is incomplete. Throws BadFrame on a length out of range.
std::optional<std::string> take_frame(std::string& stream);

// Parses a frame as a request. Throws BadFrame on an unknown type, a field that runs past
// the end or bytes left over.
Request parse_request(std::string_view frame);

// Answers, each a whole frame with its length.
std::string hello_answer(uint32_t version);
std::string end_answer(int32_t error);
std::string opened_answer(const Attributes& a);
std::string attributes_answer(const std::vector<Attributes>& all);
std::string data_answer(std::string_view bytes);
std::string link_answer(uint32_t microseconds);

// Collects folder entries into `e` frames of a moderate size.
class EntryBatch {
public:
  // Adds one entry; returns a whole frame when the batch is full, else an empty string.
  std::string add(std::string_view name, const Attributes& a);
  // The frame of what is left (empty string when nothing is).
  std::string flush();

private:
  std::string fields_;
  uint32_t count_ = 0;
};

// Windows file time of a POSIX time, exact to the 100 ns that SMB carries; times before 1601
// give 0.
uint64_t file_time(int64_t seconds, long nanoseconds);

// The DOS attributes that libsmbclient folds into a stat's mode: archive as the owner's
// execute bit, system as the group's, hidden as the others', read-only as no owner write.
// A folder's mode tells only that it is one and whether it is read-only.
uint32_t attributes_of_mode(uint32_t mode);

// The libsmbclient URL of a protocol path (`smb://server/share/dir/name`), every component
// %-escaped; nullopt when it is not such a path or holds a NUL.
std::optional<std::string> smb_url(std::string_view path);

// Whether a protocol path can only name a folder: it ends in `/` or names a server or a
// share. (libsmbclient opens such a path as a folder even when a file is asked for.)
bool names_folder(std::string_view path);

} // namespace kvsmb
