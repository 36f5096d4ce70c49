/*
 * Checks ReadWholeFile on regular files, whose bytes must come back unchanged, and on paths it has
 * to refuse. Refusals go through OpenError, which turns the exception into its message, so the
 * tests compare the quoted path and the system's reason as text.
 */
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/posix/native_path.h"
#include "platform/read_file.h"
#include "platform/sys_error.h"
#include "platform/testing/temp_dir.h"

namespace {

using sys::UString;

// The message of the EFOpenError that reading `path` raises, or "no error".
UString OpenError(const UString& path) {
  // Only EFOpenError is caught. Another exception, such as the EInOutError of a failed read,
  // passes through and fails the test.
  try {
    sys::ReadWholeFile(path);
  } catch (const sys::EFOpenError& e) {
    return e.Message();
  }
  return u"no error";
}

TEST(ReadWholeFile, ReadsEveryByte) {
  sys::testing::TempDir dir;
  // A megabyte filled with i * 7: as 7 is odd, each run of 256 bytes holds every byte value once,
  // zero and line ends among them.
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  dir.Write(u"файл.ini", data);
  EXPECT_EQ(sys::ReadWholeFile(dir / u"файл.ini"), data);
  dir.Write(u"empty.ini", "");
  // For a size of 0 the reader still tries a read with a 4096-byte buffer, gets 0 bytes and cuts
  // the result to nothing.
  EXPECT_EQ(sys::ReadWholeFile(dir / u"empty.ini"), "");
}

TEST(ReadWholeFile, FilesThatCannotBeOpened) {
  sys::testing::TempDir dir;
  const UString missing = dir / u"missing.ini";
  EXPECT_EQ(OpenError(missing),
            u"Cannot open file \"" + missing + u"\". " + sys::SysErrorMessage(ENOENT));
  // A folder can be opened for reading, so the refusal comes from the file type that fstat
  // reports.
  EXPECT_EQ(OpenError(dir.Path()),
            u"Cannot open file \"" + dir.Path() + u"\". " + sys::SysErrorMessage(EISDIR));
  dir.Write(u"a.ini", "[A]");
  // The part before the NUL names a file that exists. Passed on to open, this path would yield the
  // text of a.ini instead of an error.
  const UString withNul = dir / u"a.ini" + UString(1, u'\0') + u"x";
  EXPECT_EQ(OpenError(withNul),
            u"Cannot open file \"" + withNul + u"\". " + sys::SysErrorMessage(EINVAL));
  if (geteuid() != 0) { // root reads anything
    dir.Write(u"locked.ini", "[A]");
    chmod(sys::ToNativePath(dir / u"locked.ini").c_str(), 0);
    EXPECT_EQ(OpenError(dir / u"locked.ini"), u"Cannot open file \"" + (dir / u"locked.ini") +
                                                  u"\". " + sys::SysErrorMessage(EACCES));
  }
}

TEST(ReadWholeFile, FifoAndSocketFailAtOnceInsteadOfWaiting) {
  sys::testing::TempDir dir;
  const UString fifo = dir / u"fifo";
  // No one ever opens this FIFO for writing, so a plain open for reading would wait without end.
  ASSERT_EQ(mkfifo(sys::ToNativePath(fifo).c_str(), 0600), 0);
  const UString socketPath = dir / u"sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string native = sys::ToNativePath(socketPath);
  // sun_path is a short fixed array, so a long temporary path must stop the test before the copy.
  // The strict comparison leaves room for the closing NUL, which addr{} has already put there.
  ASSERT_LT(native.size(), sizeof(addr.sun_path));
  native.copy(addr.sun_path, native.size());
  // bind is what creates the socket's entry in the folder.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

  // Run where a hang shows as a failure instead of stopping the tests.
  auto fifoResult = std::async(std::launch::async, [&] { return OpenError(fifo); });
  auto socketResult = std::async(std::launch::async, [&] { return OpenError(socketPath); });
  ASSERT_EQ(fifoResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(socketResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const UString fifoStart = u"Cannot open file \"" + fifo + u"\". ";
  // Only the part up to the path is compared; the system's reason after it is left open.
  EXPECT_EQ(fifoResult.get().substr(0, fifoStart.size()), fifoStart);
  const UString socketStart = u"Cannot open file \"" + socketPath + u"\". ";
  EXPECT_EQ(socketResult.get().substr(0, socketStart.size()), socketStart);
  close(fd);
}

} // namespace
