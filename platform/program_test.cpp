/*
 * Runs RunBlock on small blocks that return or throw, with a recorder standing in for the window
 * system, clock and shell at once. Each case compares the exit code and the fatal box recorded,
 * and checks that the global Application pointer is cleared again.
 */
#include "platform/program.h"

#include <gtest/gtest.h>

#include <new>

#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/testing/recording_window_system.h"

namespace {

using Log = std::vector<std::string>;

struct Case {
  void (*block)();
  int exitCode;
  // Empty when no box may appear at all.
  std::string box; // what the last-resort box says, up to the address
};

TEST(RunBlock, LastResortHandlerShowsWhatEscapedAndGivesExitCode1) {
  const Case cases[] = {
      {[] {}, 0, ""},
      {[] { throw sys::EInOutError(u"No such file or directory", 2); }, 1,
       "fatal box Application Error: Exception EInOutError in module KestrovaVers.exe at "},
      {[] { throw sys::EFOpenError(u"Cannot open file \"a.ini\"."); }, 1,
       "fatal box Application Error: Exception EFOpenError in module KestrovaVers.exe at "},
      {[] { throw std::bad_alloc(); }, 1,
       "fatal box Application Error: Exception EOutOfMemory in module KestrovaVers.exe at "},
  };
  for (const Case& c : cases) {
    sys::testing::Recorder rec;
    // The directory in front checks that the box names the module by its file name alone.
    sys::SetProgramArguments(sys::UString(u"kv") + sys::PathDelim + u"KestrovaVers.exe", {});
    EXPECT_EQ(sys::RunBlock(rec, rec, rec, c.block), c.exitCode);
    EXPECT_EQ(sys::Application, nullptr);
    const Log boxes = rec.Only("fatal box");
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // Only the beginning is compared, since the address after it varies.
    EXPECT_EQ(boxes[0].substr(0, c.box.size()), c.box);
    EXPECT_TRUE(boxes[0].ends_with(".\r\n")) << boxes[0];
  }
}

} // namespace
