/*
 * Checks the file helpers against a real temporary folder and the path helpers against plain text.
 * The fixture owns a fresh folder for each test, and its two helpers turn short names into paths
 * under that folder. Reading, searching and removing are checked on files the same test wrote
 * first, so a broken write fails several tests at once. The path tests need no disk, and the data
 * path test depends only on environment variables it sets itself and on the working directory.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/files.h"
#include "support/test_files.h"

namespace engine {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so nothing runs without a usable
  // folder.
  void SetUp() override { ASSERT_TRUE(folder_.Ok()); }
  std::string Path(std::string_view name) const { return JoinPath(root_, name); }
  // The assertion returns from this helper only: after a failed write the calling test is marked
  // failed but goes on.
  void Write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(WriteWholeFile(Path(name), text.data(), text.size()));
  }

  engine::testing::TempFolder folder_{"files-test"};
  // Refers to the string held by folder_, so folder_ must stay declared above it: members are
  // initialised in declaration order.
  const std::string& root_ = folder_.Path();
};

using engine::testing::ScopedEnv;

TEST_F(FilesTest, MakeDirectoryCreatesParentsAndAcceptsAnExistingFolder) {
  const std::string deep = Path("a/b/c");
  EXPECT_FALSE(FileExists(deep));
  EXPECT_TRUE(MakeDirectory(deep));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(FileExists(deep)) << "folders exist too";
  EXPECT_TRUE(MakeDirectory(deep));
  // A trailing slash names the same folder, so it must not count as an empty last part that fails.
  EXPECT_TRUE(MakeDirectory(deep + "/"));

  Write("plain", "x");
  EXPECT_FALSE(MakeDirectory(Path("plain"))) << "a file is in the way";
  EXPECT_FALSE(MakeDirectory(Path("plain/sub")));
  EXPECT_FALSE(IsDirectory(Path("plain")));
}

TEST_F(FilesTest, WholeFileRoundTripKeepsEveryByte) {
  std::vector<uint8_t> bytes(300);
  // 7 is odd, so the first 256 products modulo 256 are all different and each byte value occurs,
  // zero and line ends included. For example, i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const std::string file = Path("data.bin");
  ASSERT_TRUE(WriteWholeFile(file, bytes.data(), bytes.size()));
  std::vector<uint8_t> read;
  ASSERT_TRUE(ReadWholeFile(file, &read));
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(GetFileSize(file), 300);
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(file, &info));
  EXPECT_EQ(info.size, 300);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_GT(info.modifiedTime, 0);

  // Replacing with less data leaves no tail of the old content and no
  // temporary file beside it.
  const uint8_t shorter[3] = {0, 1, 0};
  ASSERT_TRUE(WriteWholeFile(file, shorter, sizeof(shorter)));
  ASSERT_TRUE(ReadWholeFile(file, &read));
  EXPECT_EQ(read, std::vector<uint8_t>(shorter, shorter + 3));
  EXPECT_EQ(FindFiles(root_, "*"), std::vector<std::string>{file});

  // A null pointer is accepted when the length is zero and leaves an existing, empty file; null
  // with a length of 3 is refused in the next test.
  ASSERT_TRUE(WriteWholeFile(file, nullptr, 0));
  ASSERT_TRUE(ReadWholeFile(file, &read));
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(GetFileSize(file), 0);
}

TEST_F(FilesTest, FailuresReturnFalseAndTouchNothing) {
  // Starts filled so that the emptiness check below proves a failed read clears the vector instead
  // of leaving old bytes.
  std::vector<uint8_t> read{1, 2, 3};
  EXPECT_FALSE(ReadWholeFile(Path("missing"), &read));
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(ReadWholeFile(root_, &read)) << "a folder is not a file";
  // Failure is -1 because 0 is the genuine size of an empty file.
  EXPECT_EQ(GetFileSize(Path("missing")), -1);
  EXPECT_EQ(GetFileSize(root_), -1);
  FileInfo info;
  EXPECT_FALSE(GetFileInfo(Path("missing"), &info));

  const char text[] = "abc";
  // Writing does not create parent folders, and the next check shows that not even the first of
  // them was left behind.
  EXPECT_FALSE(WriteWholeFile(Path("no/such/folder/file"), text, 3));
  EXPECT_FALSE(FileExists(Path("no")));
  EXPECT_FALSE(WriteWholeFile(root_, text, 3)) << "a folder cannot be replaced by a file";
  EXPECT_TRUE(IsDirectory(root_));
  EXPECT_FALSE(WriteWholeFile(Path("x"), nullptr, 3));

  // The explicit length 4 keeps the zero byte and the b after it. Cut at the zero, the path would
  // name "a" in the test folder, which the last check of this test shows was never created.
  const std::string withZero = root_ + std::string("/a\0b", 4);
  for (std::string_view bad : {std::string_view(), std::string_view(withZero)}) {
    EXPECT_FALSE(FileExists(bad));
    EXPECT_FALSE(IsDirectory(bad));
    EXPECT_FALSE(MakeDirectory(bad));
    EXPECT_FALSE(RemoveFile(bad));
    EXPECT_FALSE(WriteWholeFile(bad, text, 3));
    EXPECT_FALSE(ReadWholeFile(bad, &read));
    EXPECT_TRUE(FindFiles(bad, "*").empty());
  }
  EXPECT_FALSE(FileExists(Path("a")));
}

TEST_F(FilesTest, RemoveFileRemovesFilesOnly) {
  Write("f.txt", "x");
  EXPECT_TRUE(RemoveFile(Path("f.txt")));
  EXPECT_FALSE(FileExists(Path("f.txt")));
  EXPECT_FALSE(RemoveFile(Path("f.txt"))) << "nothing left to remove";
  Write("g.txt", "x");
  EXPECT_TRUE(DeleteFile(Path("g.txt")));
  ASSERT_TRUE(MakeDirectory(Path("folder")));
  EXPECT_FALSE(RemoveFile(Path("folder")));
  EXPECT_TRUE(IsDirectory(Path("folder")));
}

TEST_F(FilesTest, FindFilesMatchesFileNamesOnly) {
  Write("b.txt", "1");
  Write("a.txt", "22");
  Write("c.log", "3");
  Write(".hidden.txt", "4");
  ASSERT_TRUE(MakeDirectory(Path("d.txt")));  // a folder whose name matches
  // Results come sorted by name, not in creation order: "." sorts before the letters, and b.txt
  // was written before a.txt. A leading dot does not hide a file from "*".
  const std::vector<std::string> expected = {Path(".hidden.txt"), Path("a.txt"), Path("b.txt")};
  EXPECT_EQ(FindFiles(root_, "*.txt"), expected);
  // With one argument, the part after the last slash is the pattern.
  EXPECT_EQ(FindFiles(root_ + "/*.txt"), expected);
  EXPECT_EQ(FindFiles(root_, "?.log"), std::vector<std::string>{Path("c.log")});
  EXPECT_TRUE(FindFiles(root_, "*.none").empty());
  EXPECT_TRUE(FindFiles(Path("missing"), "*").empty());
}

TEST(PathTextTest, JoinPath) {
  struct Case {
    std::string_view a, b, c, d, expected;
  };
  // Empty parts are skipped without adding a slash, and a slash already present at a joint is not
  // doubled: "a/" and "b" give "a/b".
  const Case cases[] = {
      {"a", "b", "", "", "a/b"},         {"a/", "b", "", "", "a/b"},
      {"a", "/b", "", "", "a/b"},        {"a", "", "", "c", "a/c"},
      {"", "b", "", "", "b"},            {"/", "b", "", "", "/b"},
      {"/root", "x", "y.txt", "", "/root/x/y.txt"},
      {"a", "b", "c", "d", "a/b/c/d"},   {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.a, c.b, c.c, c.d), c.expected) << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
}

TEST(PathTextTest, DirectoryPartAndFilePaths) {
  struct Case {
    std::string_view path, expected;
  };
  // The slashes before the last part are dropped, even two in a row, except that the root keeps
  // its own. A trailing slash means the last part is empty, so "a/b/" gives "a/b".
  const Case cases[] = {
      {"a/b/c.txt", "a/b"}, {"c.txt", ""}, {"/c", "/"}, {"a//b", "a"}, {"a/b/", "a/b"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDirectoryPart(c.path), c.expected) << c.path;

  // Four bytes hold "abc" and its zero exactly; "abcd" would need five, so that call fails and
  // leaves an empty string, not a shortened path.
  char buffer[4];
  EXPECT_TRUE(GetDirectoryPart("abc/d", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(GetDirectoryPart("abcd/e", buffer, sizeof(buffer))) << "no room for the zero byte";
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(GetDirectoryPart("a/b", nullptr, 8));

  EXPECT_EQ(MakeFilePath("store", "entry", ".dat"), "store/entry.dat");
  // The entry must be one plain name, since a separator or a dot name could lead out of the store
  // folder; refusal is an empty result.
  for (std::string_view bad : {"", ".", "..", "../escape", "a/b", "/abs"}) {
    EXPECT_EQ(MakeFilePath("store", bad, ".dat"), "") << bad;
  }
  EXPECT_EQ(MakeFilePath("store", "entry", "/x"), "");
}

TEST(DataPathTest, FollowsTheUserDataLocation) {
  {
    ScopedEnv data("XDG_DATA_HOME", "/custom/data/");
    EXPECT_EQ(MakeDataPath("net"), "/custom/data/gameruntime/net");
    EXPECT_EQ(GetStorageFolder(), "/custom/data/gameruntime/storage");
  }
  {
    // A relative data location is ignored and the folder under HOME is used instead.
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(MakeDataPath("net"), "/home/player/.local/share/gameruntime/net");
  }
  EXPECT_FALSE(GetWorkingDirectory().empty());
  EXPECT_EQ(GetWorkingDirectory(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace engine
