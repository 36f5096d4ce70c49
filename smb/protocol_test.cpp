// SPDX-License-Identifier: GPL-3.0-or-later
#include "smb/protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kvsmb {
namespace {

// Little-endian fields, as a peer writes them.
std::string u32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s.push_back(char(v >> (8 * i) & 0xff));
  return s;
}
std::string u64(uint64_t v) {
  // Low half first, the order in which `Fields::u64` reads it.
  return u32(uint32_t(v)) + u32(uint32_t(v >> 32));
}
std::string str(std::string_view s) {
  // The length is in bytes, not characters: `ü` in UTF-8 counts as 2.
  return u32(uint32_t(s.size())) + std::string(s);
}
std::string frame(std::string body) {
  return u32(uint32_t(body.size())) + body;
}

// All seven request types stand back to back in one stream, so a parser that took a byte too many
// or too few would spoil the frames after it as well.
TEST(SmbFrames, RequestsAreReadFieldByField) {
  std::string stream =
      frame("H" + u32(1) + str("/home/u/.smbcred") + u32(5000)) +
      frame("L" + str("smb://srv/share/dir/")) +
      frame("S" + u32(2) + str("smb://srv/share/a") + str("smb://srv/share/ü")) +
      frame("R" + str("smb://srv/share/a")) +
      frame("P" + str("smb://srv/share/b") + u64(0x10000) + u64(0x0102030405060708u)) + frame("T") +
      frame("Q");
  std::vector<Request> got;
  // The loop ends when `take_frame` finds fewer than four bytes, here none: the stream is used up
  // exactly.
  while (auto f = take_frame(stream))
    got.push_back(parse_request(*f));
  EXPECT_TRUE(stream.empty());
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].type, 'H');
  EXPECT_EQ(got[0].version, 1u);
  EXPECT_EQ(got[0].credentials, "/home/u/.smbcred");
  EXPECT_EQ(got[0].timeout_ms, 5000u);
  EXPECT_EQ(got[1].paths, std::vector<std::string>{"smb://srv/share/dir/"});
  EXPECT_EQ(got[2].paths, (std::vector<std::string>{"smb://srv/share/a", "smb://srv/share/ü"}));
  EXPECT_EQ(got[3].type, 'R');
  EXPECT_EQ(got[4].type, 'P');
  EXPECT_EQ(got[4].paths, std::vector<std::string>{"smb://srv/share/b"});
  EXPECT_EQ(got[4].size, 0x10000u);
  // Eight different bytes, so that a swapped byte or half would show.
  EXPECT_EQ(got[4].time, 0x0102030405060708u);
  EXPECT_EQ(got[5].type, 'T');
  EXPECT_EQ(got[6].type, 'Q');
}

TEST(SmbFrames, TheHelloAgreesOnTheLowerVersion) {
  // A program of version 1 never sends `P`, and refuses a hello of another version.
  EXPECT_EQ(agreed_version(1), 1u);
  EXPECT_EQ(agreed_version(kVersion), kVersion);
  // A peer newer than this side is answered with our version, not its own.
  EXPECT_EQ(agreed_version(kVersion + 5), kVersion);
  EXPECT_EQ(agreed_version(0), 1u);
}

// The stream grows byte by byte, as a pipe may deliver it. Each try before the last byte must give
// nothing and also leave the stream as it was, or the final frame would not match.
TEST(SmbFrames, AFrameComesWholeOrNotAtAll) {
  const std::string whole = frame("L" + str("smb://srv/share/"));
  std::string stream;
  for (char c : whole) {
    EXPECT_FALSE(take_frame(stream)) << "after " << stream.size() << " bytes";
    stream.push_back(c);
  }
  auto f = take_frame(stream);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, whole.substr(4));
}

TEST(SmbFrames, BadFramesAreRefused) {
  // Lengths out of range are refused as soon as the length is in.
  for (uint32_t n : {0u, kMaxFrame + 1, 0xffffffffu}) {
    // Only the four length bytes are there: a length in range would give nullopt here, so the
    // throw shows that the range is checked first.
    std::string stream = u32(n);
    EXPECT_THROW(take_frame(stream), BadFrame) << n;
  }
  // These bodies go straight to `parse_request`, so they have no length in front. Each breaks a
  // rule of its own: an unknown type, a field cut short, bytes left over or an impossible count.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"unknown type", "X"},
      {"an answer's type", "h" + u32(1)},
      {"hello cut short", "H" + u32(1) + str("")},
      {"string longer than the frame", "L" + u32(100) + "smb://"},
      {"bytes left over", "R" + str("smb://srv/share/a") + "!"},
      {"listed read without its time", "P" + str("smb://srv/share/a") + u64(1)},
      {"quit with fields", "Q" + u32(0)},
      {"a link round trip with fields", "T" + u32(0)},
      {"more names counted than sent", "S" + u32(3) + str("smb://srv/share/a")},
      {"a count no frame can hold", "S" + u32(0xffffffffu)},
  };
  for (const auto& c : cases)
    EXPECT_THROW(parse_request(c.body), BadFrame) << c.what;
}

TEST(SmbFrames, AnswersHaveTheDocumentedLayout) {
  // The two flags are 0x20 and 0x02, hence the 0x22 in the expected fields.
  const Attributes a{0, kArchive | kHidden, 0x0102030405060708u, 0x1122334455667788u};
  const std::string fields = u32(0x22) + u64(0x0102030405060708u) + u64(0x1122334455667788u);
  EXPECT_EQ(hello_answer(1), frame("h" + u32(1)));
  EXPECT_EQ(end_answer(11), frame("z" + u32(11)));
  EXPECT_EQ(opened_answer(a), frame("o" + u32(0) + fields));
  // `Attributes{2}` sets the error alone; the failed item still takes its full 24 bytes, with
  // zeros, so that the items keep a fixed size.
  EXPECT_EQ(attributes_answer({a, Attributes{2}}),
            frame("s" + u32(0) + fields + u32(2) + u32(0) + u64(0) + u64(0)));
  EXPECT_EQ(data_answer("abc"), frame("dabc"));
  EXPECT_EQ(link_answer(2150), frame("t" + u32(2150)));

  EntryBatch batch;
  // One small entry is far below the batch size, so it is held back until `flush`.
  EXPECT_EQ(batch.add("ä.txt", a), "");
  EXPECT_EQ(batch.flush(), frame("e" + u32(1) + str("ä.txt") + fields));
  // The first `flush` emptied the batch; a second one gives no bytes at all rather than a frame
  // with a count of 0.
  EXPECT_EQ(batch.flush(), "") << "nothing left";
}

// An entry takes 30 to 34 bytes here (4 for the length, 6 to 10 for the name, 20 for the
// attributes), over 600,000 in all, so batches of 64 KiB must fill several times.
TEST(SmbFrames, ManyEntriesComeInSeveralFramesWithNoneLost) {
  EntryBatch batch;
  std::string stream;
  for (int i = 0; i < 20000; ++i)
    stream += batch.add("file-" + std::to_string(i), Attributes{0, kArchive, uint64_t(i), 1});
  // The entries since the last full batch come only with this call; without it the total would
  // fall short.
  stream += batch.flush();
  uint32_t total = 0, frames = 0;
  while (auto f = take_frame(stream)) {
    ASSERT_EQ((*f)[0], 'e');
    // The type byte is skipped; the next four hold the frame's count of entries.
    const auto* p = reinterpret_cast<const unsigned char*>(f->data() + 1);
    total += uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    ++frames;
  }
  EXPECT_EQ(total, 20000u);
  EXPECT_GT(frames, 1u);
}

TEST(SmbTimes, FileTimesAreExactTo100Nanoseconds) {
  // The first moment that can be told gives 0, the same value as the times before it.
  EXPECT_EQ(file_time(-11644473600, 0), 0u) << "1601-01-01";
  EXPECT_EQ(file_time(0, 0), 116444736000000000u) << "1970-01-01";
  // 2026-12-20 12:00:00.1234567: the last digit is a 100-ns tick, the part a rounding loses.
  EXPECT_EQ(file_time(1797768000, 123456700), 134422416001234567u);
  // The last 99 ns are cut off, not rounded up, which would carry into the next second.
  EXPECT_EQ(file_time(1797768000, 999999999), 134422416009999999u);
  EXPECT_EQ(file_time(-20000000000, 0), 0u) << "before 1601";
}

TEST(SmbAttributes, ModeBitsGiveTheDosAttributes) {
  // The regular files start from 0644, which gives no attribute, and change one thing each. The
  // folders have execute bits set that must not come out as archive, system or hidden.
  const struct {
    uint32_t mode, attr;
  } cases[] = {
      {S_IFREG | 0644, 0},
      {S_IFREG | 0444, kReadOnly},
      {S_IFREG | 0744, kArchive},
      {S_IFREG | 0654, kSystem},
      {S_IFREG | 0645, kHidden},
      {S_IFDIR | 0755, kDirectory},
      {S_IFDIR | 0555, kDirectory | kReadOnly},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attributes_of_mode(c.mode), c.attr) << std::oct << c.mode;
}

TEST(SmbUrls, ComponentsAreEscapedAndSlashesKept) {
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"smb://srv/share/dir/", "smb://srv/share/dir/"},
      {"smb://srv/share/a b/100%.txt", "smb://srv/share/a%20b/100%25.txt"},
      {"smb://srv/share/user@x;y:z/#?+&=", "smb://srv/share/user%40x%3By%3Az/%23%3F%2B%26%3D"},
      {"smb://srv/share/Größe.txt", "smb://srv/share/Gr%C3%B6%C3%9Fe.txt"},
      {"smb://srv/share/.hidden~1", "smb://srv/share/.hidden~1"},
  };
  // A path wrongly refused shows as `(none)` in the failure instead of throwing.
  for (const auto& c : cases)
    EXPECT_EQ(smb_url(c.path).value_or("(none)"), c.url) << c.path;
  // In turn: no scheme, no server before the slash, nothing after the scheme, another scheme.
  for (std::string_view bad : {"//srv/share/a", "smb:///share", "smb://", "file:///etc/passwd"})
    EXPECT_FALSE(smb_url(bad)) << bad;
  // The length is given because a view made from the literal alone would end at the NUL: 17 bytes
  // up to `a`, the NUL and `b` make 19.
  EXPECT_FALSE(smb_url(std::string_view("smb://srv/share/a\0b", 19)));

  for (std::string_view folder :
       {"smb://srv", "smb://srv/", "smb://srv/share", "smb://srv/share/", "smb://srv/share/dir/"})
    EXPECT_TRUE(names_folder(folder)) << folder;
  // The first path is the shortest kind that may be a file: one name below the share, with no
  // slash at its end.
  for (std::string_view file : {"smb://srv/share/a", "smb://srv/share/dir/a.txt"})
    EXPECT_FALSE(names_folder(file)) << file;
}

} // namespace
} // namespace kvsmb
