#include "platform/posix/smb_frames.h"

#include <gtest/gtest.h>

namespace {

using sys::smb::FrameReader;
using sys::smb::FrameWriter;

TEST(SmbFrames, RoundTripAndNoReadPastTheEnd) {
  const std::string frame = FrameWriter('S').U32(2).Str("smb://s/x/Ä").Str("").Done();
  ASSERT_EQ(frame.size(), 4u + 1 + 4 + 4 + 12 + 4);
  EXPECT_EQ(frame.substr(0, 5), std::string("\x19\0\0\0S", 5)); // little-endian length
  FrameReader body(std::string_view(frame).substr(4));
  char type;
  uint32_t count;
  std::string a, b;
  ASSERT_TRUE(body.Type(type) && body.U32(count) && body.Str(a) && body.Str(b));
  EXPECT_EQ(type, 'S');
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(a, "smb://s/x/Ä");
  EXPECT_EQ(b, "");
  EXPECT_TRUE(body.AtEnd());

  // An answer whose text claims more bytes than the frame holds is refused, and so is every
  // later field of it, even one that would fit.
  const std::string cut = std::string("e\x01\0\0\0\xff\0\0\0ab", 11) + std::string(8, '\0');
  FrameReader bad(cut);
  std::string name;
  uint64_t wide;
  ASSERT_TRUE(bad.Type(type) && bad.U32(count));
  EXPECT_FALSE(bad.Str(name));
  EXPECT_FALSE(bad.U64(wide));
  EXPECT_FALSE(bad.AtEnd());
  int32_t error;
  const std::string end("z\xf5\xff\xff\xff", 5);
  FrameReader z(end);
  ASSERT_TRUE(z.Type(type) && z.I32(error));
  EXPECT_EQ(error, -11);
}

} // namespace
