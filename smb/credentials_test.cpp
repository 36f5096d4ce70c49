// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/credentials.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kvsmb {
namespace {

TEST(SmbCredentials, TheMountCifsFormatIsRead) {
  // The comment line has no equals sign and is skipped. The password is split at its first `=`
  // only, so the second stays in the value.
  const Credentials c = parse_credentials("# comment\nusername = alice\r\npassword= p=ss \n"
                                          "domain=EXAMPLE\nother=1\n");
  EXPECT_EQ(c.username, "alice");
  EXPECT_EQ(c.password, " p=ss ") << "a password is taken as written";
  EXPECT_EQ(c.domain, "EXAMPLE");
}

TEST(SmbCredentials, OnlyAFileOfTheUserAloneIsRead) {
  char dir[] = "/tmp/kv-smb-cred-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/cred";
  std::ofstream(file) << "username=bob\npassword=secret\n";
  const struct {
    mode_t mode;
    bool read;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0660, false}};
  for (const auto& c : cases) {
    // chmod sets the exact bits, whatever umask the file was created under.
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    // Fresh in each round, so a refused file cannot pass with the name read in the round before.
    Credentials got;
    const std::string why = read_credentials(file, got);
    EXPECT_EQ(why.empty(), c.read) << std::oct << c.mode << ": " << why;
    EXPECT_EQ(got.username, c.read ? "bob" : "") << std::oct << c.mode;
    EXPECT_EQ(why.find("secret"), std::string::npos) << "the reason shows no contents";
  }
  Credentials got;
  EXPECT_FALSE(read_credentials(dir, got).empty()) << "a folder";
  EXPECT_FALSE(read_credentials(file + ".missing", got).empty());
  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A blocking read-only open would wait for a writer, and this FIFO has none.
  EXPECT_FALSE(read_credentials(fifo, got).empty()) << "a FIFO, refused without blocking";
  // The same object went through all three refusals, so none of them wrote to it.
  EXPECT_EQ(got.username, "");
  // rmdir removes only an empty folder, so its files go first.
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir);
}

} // namespace
} // namespace kvsmb
