#include "platform/posix/settings_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace sys {
namespace {

using testing::TempDir;

// Each case: the files that stand in the program's folder and in the system's folder, and
// which of the two folders the answer lies in.
TEST(DefaultSettingsFile, BesideTheProgramWinsThenTheSystemsFolder) {
  struct Case {
    const char16_t* program;
    const char16_t* beside; // a file in the program's folder, or nullptr
    const char16_t* system; // a file in the system's folder, or nullptr
    const char16_t* answer; // "opt/..." or "etc/..."
  } cases[] = {
      {u"KestrovaVers", nullptr, nullptr, u"opt/KestrovaVers.ini"},
      {u"KestrovaVers", nullptr, u"KestrovaVers.ini", u"etc/KestrovaVers.ini"},
      {u"KestrovaVers", u"KestrovaVers.ini", u"KestrovaVers.ini", u"opt/KestrovaVers.ini"},
      {u"KestrovaVers", u"KestrovaVers.ini", nullptr, u"opt/KestrovaVers.ini"},
      // A link's own name counts, and a three-letter extension is replaced.
      {u"upd", nullptr, u"upd.ini", u"etc/upd.ini"},
      {u"upd", nullptr, u"KestrovaVers.ini", u"opt/upd.ini"},
      {u"upd.bin", nullptr, u"upd.ini", u"etc/upd.ini"},
      // A folder of that name is no settings file, in either place.
      {u"upd", u"upd.ini/", u"upd.ini", u"etc/upd.ini"},
      {u"upd", nullptr, u"upd.ini/", u"opt/upd.ini"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SCOPED_TRACE(ToUtf8(UString(c.program) + u" " + (c.beside ? c.beside : u"-") + u" " +
                        (c.system ? c.system : u"-")));
    std::filesystem::create_directories(dir.Fs(u"opt"));
    std::filesystem::create_directories(dir.Fs(u"etc"));
    for (const auto& [folder, name] : {std::pair{u"opt/", c.beside}, {u"etc/", c.system}}) {
      if (!name)
        continue;
      const UString path = UString(folder) + name;
      if (path.back() == u'/')
        std::filesystem::create_directories(dir.Fs(path));
      else
        dir.Write(path, "[PATH]\n");
    }
    EXPECT_EQ(DefaultSettingsFile(dir / (UString(u"opt/") + c.program), dir / u"etc"),
              dir / c.answer);
  }
}

} // namespace
} // namespace sys
