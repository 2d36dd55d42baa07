#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "gameobjects/world/world_scripts.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

struct WorldScriptsTest : ::testing::Test {
  std::string root;
  std::vector<std::string> files;
  void SetUp() override {
    char pattern[] = "/tmp/world_scripts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_EQ(mkdir((root + "/lib").c_str(), 0700), 0);
  }
  void TearDown() override {
    for (const std::string& file : files) std::remove(file.c_str());
    rmdir((root + "/lib").c_str());
    rmdir(root.c_str());
  }
  void Write(const std::string& name, const char* text) {
    const std::string path = root + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
    files.push_back(path);
  }
};

// Scripts run in name order on the environment's VM, load modules from
// their folder and say what they did; a broken one fails alone.
TEST_F(WorldScriptsTest, TheFoldersScriptsRunInOrderOnTheEnvironmentAndSayWhatTheyDid) {
  Write("lib/names.lua", "return { first = 'a' }");
  Write("a.lua", "local names = require('lib.names')\n"
                 "order = names.first\n"
                 "function OnWorldLoaded(objects) return 'a saw ' .. objects end");
  Write("b.lua", "local = broken");
  Write("c.lua", "order = order .. 'c'\nfunction OnWorldLoaded() return 'c after ' .. order end");
  Write("notes.txt", "not a script");
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(7);
  const WorldScriptsResult result = RunWorldScripts(root, 5);
  SetLogLevelLimit(limit);
  SetScriptEnvironment(previous);
  EXPECT_TRUE(result.sharedEnvironment);
  EXPECT_EQ(result.scripts, 3);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.said, "a saw 5; c after ac");
  EXPECT_EQ(RunWorldScripts(root + "/missing", 0).scripts, 0);
}

TEST(WorldScriptsFolderTest, ScriptsLieBesideTheWorldsFolder) {
  EXPECT_EQ(WorldScriptsFolderOf("data/worlds/start"), "data/scripts");
  EXPECT_EQ(WorldScriptsFolderOf("/games/a/worlds/start"), "/games/a/scripts");
  EXPECT_EQ(WorldScriptsFolderOf("worlds/start"), "scripts");
  EXPECT_EQ(WorldScriptsFolderOf("start"), "scripts");
}

}  // namespace
}  // namespace engine
