// SPDX-License-Identifier: GPL-3.0-or-later
// The credentials file of the hello request: `username=`, `password=` and `domain=` lines,
// as mount.cifs reads them. Nothing here throws; a file that may not or cannot be read gives
// a reason instead. The reasons never hold the file's contents.
#pragma once

#include <string>
#include <string_view>

namespace kvsmb {

struct Credentials {
  std::string username, password, domain;
};

// Parses the file's text. Unknown lines are passed over; `user=` and `pass=` are taken too.
Credentials parse_credentials(std::string_view text);

// Reads the file when it is a regular file owned by this user or root that neither group nor
// others may read or write; else leaves `out` alone and returns why not.
// Returns an empty string on success.
std::string read_credentials(const std::string& path, Credentials& out);

} // namespace kvsmb
