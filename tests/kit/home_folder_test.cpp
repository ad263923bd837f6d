// The home folder as root sees it: $HOME only when root alone controls it,
// else root's own home from the password database; an ordinary user's
// $HOME as it is. Runs as root; the other user is uid 65534.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Environment.h"
#include "QXDefaults.h"
#include "QXFileSystem.h"
#include "TempDir.h"
#include "Unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder tree and puts HOME back afterwards, since the environment is
// shared by the whole process. The old value is optional, which keeps an unset HOME apart from an
// empty one.
class RootHome : public ::testing::Test {
 protected:
  // The other user must be able to pass through this folder to reach the ones inside it.
  RootHome() : oldHome_(environmentValue("HOME")) { chmod(dir_.path().c_str(), 0755); }
  ~RootHome() override { setEnvironmentValue("HOME", oldHome_); }

  static std::string rootsOwnHome() { return getpwuid(0)->pw_dir; }
  std::string folder(const std::string& relative, mode_t mode) const {
    const std::string path = dir_ / relative;
    fs::create_directories(path);
    // The mode given at creation is cut by the umask, so it is set again here exactly, including
    // the sticky bit of 01777.
    chmod(path.c_str(), mode);
    return path;
  }

  TempDir dir_;
  std::optional<std::string> oldHome_;
};

TEST_F(RootHome, TakesHomeOnlyWhereRootAloneCanChangeIt) {
  ASSERT_EQ(geteuid(), 0u) << "these cases need root";
  const std::string own = folder("own", 0700);
  const std::string theirs = folder("theirs", 0755);
  giveToNobody(theirs);
  // Made by root after the outer folder was given away, so it belongs to root but lies where
  // another user can rename or replace it.
  const std::string rootsInTheirs = folder("theirs/inner", 0700);
  fs::create_directory_symlink(own, dir_ / "theirs/link");
  // lchown changes the owner of the link itself; chown would follow it and give away root's own
  // folder.
  lchown((dir_ / "theirs/link").c_str(), kNobody, kNobody);
  fs::create_directory_symlink(own, dir_ / "rootslink");
  struct Case {
    std::string home;
    std::string taken;
  };
  // A taken HOME comes back without its last slash and with links resolved. A missing folder is
  // judged by the folders above it: missing/home lies in root's folder and is taken, while
  // sticky/inner could be created by anyone and is not. The calls to folder() run while the table
  // is built, so these folders exist before the loop.
  const Case cases[] = {
      {own, own},
      {own + "/", own},
      {dir_ / "missing/home", dir_ / "missing/home"},
      {dir_ / "rootslink", own},
      {theirs, rootsOwnHome()},
      {rootsInTheirs, rootsOwnHome()},
      {dir_ / "theirs/link", rootsOwnHome()},
      {dir_ / "theirs/missing", rootsOwnHome()},
      {folder("open", 0777), rootsOwnHome()},
      {folder("group", 0770), rootsOwnHome()},
      {folder("sticky", 01777) + "/inner", rootsOwnHome()},
      {own + "/../theirs", rootsOwnHome()},
      {"relative/home", rootsOwnHome()},
  };
  for (const Case& c : cases) {
    setEnvironmentValue("HOME", c.home);
    EXPECT_EQ(qx_home_folder(), c.taken) << c.home;
  }
  // A root-owned folder inside a sticky one stays root's.
  const std::string inSticky = folder("sticky/roots", 0700);
  setEnvironmentValue("HOME", inSticky);
  EXPECT_EQ(qx_home_folder(), inSticky);
}

TEST_F(RootHome, RootNeverReadsAnotherUsersSettings) {
  const std::string theirs = folder("theirs", 0755);
  const std::string settings = dir_.write("theirs/Library/Preferences/org.example.test.plist",
                                          R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>IndexURL</key><string>http://evil.test/packages.json</string></dict></plist>
)");
  giveToNobody(theirs);
  setEnvironmentValue("HOME", theirs);
  EXPECT_NE(QXDefaults::pathFor("org.example.test"), settings);
  // Root falls back to its own home, where this test expects no such list with an IndexURL.
  EXPECT_EQ(QXDefaults(QXDefaults::pathFor("org.example.test")).string("IndexURL"), std::nullopt);

  // The user who owns it reads it as before.
  const ChildOutcome asThem = runInChild([&] {
    // HOME still names the same folder here; only the user differs. The word "none" lets a failed
    // read show up as text in the comparison below.
    return QXDefaults(QXDefaults::pathFor("org.example.test")).string("IndexURL").value_or("none");
  });
  EXPECT_EQ(asThem.status, 0);
  EXPECT_EQ(asThem.result, "http://evil.test/packages.json");
}

}  // namespace
