/*
 * Checks folder lookup through environment variables, then directory listing, file removal and
 * name patterns. The lookup tests run over one table of folders and set variables through
 * ScopedEnv before asking for a path. The listing test works on real files below a fresh temporary
 * root, and its steps depend on what earlier ones created or removed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "support/test_files.h"

namespace engine::platform {
namespace {

using engine::testing::ScopedEnv;

struct FolderCase {
  KnownFolder folder;
  const char* variable;
  const char* fallbackUnderHome;  // null: not under the home folder
};

const FolderCase kFolders[] = {
    {KnownFolder::Config, "XDG_CONFIG_HOME", "/.config"},
    {KnownFolder::Data, "XDG_DATA_HOME", "/.local/share"},
    {KnownFolder::Cache, "XDG_CACHE_HOME", "/.cache"},
    {KnownFolder::Documents, "XDG_DOCUMENTS_DIR", "/Documents"},
    {KnownFolder::Temp, "TMPDIR", nullptr},
};

TEST(KnownFolderTest, VariablesWinWhenAbsolute) {
  ScopedEnv home("HOME", "/home/tester");
  for (const FolderCase& c : kFolders) {
    // HOME is set as well, so a wrongly used fallback would show as a path under it. The trailing
    // slashes must be trimmed from the answer.
    ScopedEnv set(c.variable, "/srv/custom//");
    EXPECT_EQ(GetKnownFolder(c.folder), "/srv/custom") << c.variable;
  }
}

TEST(KnownFolderTest, FallbacksWhenVariablesAreUnsetEmptyOrRelative) {
  ScopedEnv home("HOME", "/home/tester/");
  EXPECT_EQ(GetKnownFolder(KnownFolder::Home), "/home/tester");
  // Null stands for an unset variable. The cast gives the list one element type; a bare nullptr
  // beside string literals would not compile here.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    for (const FolderCase& c : kFolders) {
      ScopedEnv set(c.variable, value);
      const std::string expected =
          c.fallbackUnderHome ? std::string("/home/tester") + c.fallbackUnderHome : std::string("/tmp");
      EXPECT_EQ(GetKnownFolder(c.folder), expected) << c.variable << "=" << (value ? value : "(unset)");
    }
  }
}

// The account's home differs between machines and may be missing, so the test checks how the two
// answers relate instead of a fixed path.
TEST(KnownFolderTest, HomeFallsBackToTheAccount) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  const std::string account = GetKnownFolder(KnownFolder::Home);
  if (account.empty()) {
    EXPECT_EQ(GetKnownFolder(KnownFolder::Data), "") << "no home: nothing under it";
  } else {
    EXPECT_EQ(account.front(), '/');
    // A home of "/" adds nothing in front, giving "/.local/share" and not a doubled slash.
    EXPECT_EQ(GetKnownFolder(KnownFolder::Data), (account == "/" ? "" : account) + "/.local/share");
  }
}

TEST(DirectoryListingTest, PatternsAndKinds) {
  std::string root = (std::filesystem::temp_directory_path() / "listing-XXXXXX").string();
  // mkdtemp replaces the X's in place, so root must be writable and holds the real folder name
  // from here on.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const char byte = 'x';
  ASSERT_TRUE(WriteFileBytes(root + "/one.txt", &byte, 1));
  ASSERT_TRUE(WriteFileBytes(root + "/two.txt", &byte, 1));
  EXPECT_FALSE(CreateDirectory(root + "/x/y")) << "one level only";
  ASSERT_TRUE(CreateDirectory(root + "/sub"));
  EXPECT_TRUE(CreateDirectory(root + "/sub")) << "an existing folder is fine";
  // The link's target does not exist: the listing below leaves the link out, yet RemoveFile must
  // still find and delete it.
  ASSERT_EQ(symlink("missing-target", (root + "/dangling.txt").c_str()), 0);

  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(root, "", ListAll, &names));
  // The names are expected in sorted order, not in the order of creation, where "sub" came last.
  EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "sub", "two.txt"}));
  ASSERT_TRUE(ListDirectory(root, "*", ListDirectories, &names));
  EXPECT_EQ(names, std::vector<std::string>{"sub"});
  ASSERT_TRUE(ListDirectory(root, "[o]*", ListFiles, &names));
  EXPECT_EQ(names, std::vector<std::string>{"one.txt"});
  EXPECT_FALSE(ListDirectory(root + "/one.txt", "*", ListAll, &names)) << "not a folder";
  // A failed listing must also clear the names left by the call before, here "one.txt".
  EXPECT_TRUE(names.empty());

  FileStatus status;
  ASSERT_TRUE(GetFileStatus(root + "/sub", &status));
  EXPECT_TRUE(status.isDirectory);
  EXPECT_FALSE(status.isRegularFile);
  EXPECT_TRUE(RemoveFile(root + "/dangling.txt")) << "links are removed, not followed";
  EXPECT_FALSE(RemoveDirectory(root)) << "not empty";
  EXPECT_TRUE(RemoveDirectory(root + "/sub"));
  EXPECT_EQ(GetCurrentDirectory(), std::filesystem::current_path().string());

  // Taking an error code keeps a failed cleanup from throwing out of the test.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

// A "?" stands for exactly one character, so "session-12.rec" fails where "session-1.rec" passes,
// and "*" also takes names with a leading dot.
TEST(DirectoryListingTest, MatchesPattern) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"session-1.rec", "session-*.rec", true}, {"session-1.rec", "session-?.rec", true},
      {"session-12.rec", "session-?.rec", false}, {"a.txt", "", true},
      {".hidden", "*", true},                     {"b.txt", "[ab].txt", true},
      {"c.txt", "[ab].txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace engine::platform
