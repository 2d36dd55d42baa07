/*
 * Checks that making a process's temporary folder also removes those whose name carries the pid of
 * an ended process, and leaves the others.
 */
#include "platform/os/run_folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace engine::platform {
namespace {

namespace fs = std::filesystem;

// A pid no process has now: a child that has ended and been reaped.
pid_t DeadPid() {
  // An ended child keeps its pid until waitpid reaps it, so without the wait the pid would still
  // look taken.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(RunFolders, AFolderOfADeadRunIsRemovedByTheNextAndEachRemovesItsOwn) {
  const std::string prefix = "run-folder-test-" + std::to_string(getpid());
  const fs::path root = fs::temp_directory_path();
  const fs::path dead = root / (prefix + "-" + std::to_string(DeadPid()) + "-abcdef");
  // The parent is surely another process and still running; the x in the next name is no pid at
  // all.
  const fs::path live = root / (prefix + "-" + std::to_string(getppid()) + "-abcdef");
  const fs::path other = root / (prefix + "-x-abcdef");
  for (const fs::path& p : {dead, live, other}) {
    // Files two folders down make sure that the removal goes through the whole tree.
    fs::create_directories(p / "subtitles" / "en");
    std::ofstream(p / "subtitles" / "en" / "demo.srt") << "1\n";
  }
  const std::string mine = MakeProcessTempFolder(prefix);
  ASSERT_FALSE(mine.empty());
  EXPECT_TRUE(fs::is_directory(mine));
  EXPECT_EQ(fs::path(mine).filename().string().rfind(prefix + "-" + std::to_string(getpid()) + "-", 0), 0u) << mine;
  EXPECT_FALSE(fs::exists(dead)) << "a dead run's folder goes";
  EXPECT_TRUE(fs::exists(live)) << "a running process's folder stays";
  EXPECT_TRUE(fs::exists(other)) << "a name not of the form stays";
  fs::create_directories(fs::path(mine) / "a" / "b");
  std::ofstream(fs::path(mine) / "a" / "b" / "file") << "x";
  EXPECT_TRUE(RemoveFolderTree(mine));
  EXPECT_FALSE(fs::exists(mine));
  for (const fs::path& p : {live, other}) EXPECT_TRUE(RemoveFolderTree(p.string()));
}

}  // namespace
}  // namespace engine::platform
