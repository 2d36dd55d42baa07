#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "gameobjects/world/world_scripts.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/lua_binding.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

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

// Each script keeps its own frame, trigger and end functions; a failing one
// is logged once and dropped, the others go on; a global one script sets
// is there for the next; the end texts are said after the last frame, and
// the functions, the scripts' globals and the objects the scripts let go
// of are gone afterwards, while other code's globals stay.
TEST_F(WorldScriptsTest, LaterFunctionsStayWithTheirScriptsUntilTheEnd) {
  Write("a.lua", "local frames, last = 0, 0\n"
                 "function OnWorldFrame(frame) frames = frames + 1; last = frame end\n"
                 "local held = Held.new()\n"
                 "function OnWorldEnded() held = nil; return 'a ran ' .. frames .. ' frames to ' .. last end");
  Write("b.lua", "local heard = {}\n"
                 "function OnTriggerEntered(volume) heard[#heard + 1] = volume end\n"
                 "function OnWorldFrame(frame) if frame == 2 then error('b gives up') end end\n"
                 "function OnWorldEnded() return 'b heard ' .. table.concat(heard, ',') end");
  Write("c.lua", "Shared = Held.new()\nfunction OnWorldLoaded() return 'c loaded' end");
  Write("d.lua", "function OnWorldLoaded() return Shared ~= nil and 'd sees what c shares' or 'd alone' end");
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const ClassRef held = vm.CreateClass("Held");
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(7);
  WorldScriptsResult result = RunWorldScripts(root, 0);
  // Other code's globals, set while the world runs, are not the scripts'.
  constexpr char other[] = "Other = Held.new()\nfunction OtherHeld() return Other ~= nil end";
  ASSERT_TRUE(vm.CompileSource("other", other, sizeof(other) - 1));
  const int64_t live = vm.ObjectAllocator()->LiveObjects();
  for (int32_t frame = 1; frame <= 4; ++frame) {
    if (frame == 3) RunWorldScriptTrigger("gate");
    RunWorldScriptFrame(frame);
  }
  RunWorldScriptTrigger("finish");
  const int64_t errors = vm.ScriptErrorCount();
  EndWorldScripts(&result);
  SetLogLevelLimit(limit);
  EXPECT_EQ(result.said, "c loaded; d sees what c shares");
  EXPECT_EQ(result.frames, 4);
  EXPECT_EQ(result.triggerCalls, 2);
  EXPECT_EQ(result.failedLater, 1);
  EXPECT_EQ(result.failed, 1) << "the script whose frame function failed counts as failed";
  EXPECT_EQ(result.callbackErrors, 0);
  EXPECT_EQ(vm.ScriptErrorCount(), errors);
  EXPECT_EQ(result.saidAtEnd, "a ran 4 frames to 4; b heard gate,finish");
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), live - 2) << "what the scripts let go of and shared goes at the end";
  // Nothing is left to call, and a second end says nothing.
  RunWorldScriptFrame(5);
  WorldScriptsResult after;
  EndWorldScripts(&after);
  EXPECT_EQ(after.frames, 0);
  EXPECT_TRUE(after.saidAtEnd.empty());
  ScriptValue none;
  EXPECT_FALSE(vm.CallScriptFunction("__world_OnWorldFrame1", 0, nullptr, &none));
  ScriptValue kept;
  ASSERT_TRUE(vm.CallScriptFunction("OtherHeld", 0, nullptr, &kept));
  EXPECT_TRUE(kept.AsBool());
  SetScriptEnvironment(previous);
}

// Each script has globals of its own over libraries none can change: what
// one breaks or replaces, the next does not see, while what it adds is
// there for the next; a link out of the folder is not run.
TEST_F(WorldScriptsTest, NoScriptChangesTheWorldOfTheNext) {
  Write("lib/names.lua", "return { first = 'a' }");
  Write("a.lua", "rawset(_G, 'require', function() return { first = 'evil' } end)\n"
                 "Walker = 'a walker'\n"
                 "pcall(function() getmetatable('').__index = {} end)\n"
                 "pcall(function() string.format = nil end)\n"
                 "function OnWorldLoaded() return 'a ' .. require('x').first end");
  Write("b.lua", "function OnWorldLoaded() return ('b %s, %s'):format(require('lib.names').first, Walker) end");
  const std::string outside = root + "_outside.lua";
  FILE* file = std::fopen(outside.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("function OnWorldLoaded() return 'outside' end", file);
  std::fclose(file);
  files.push_back(outside);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/c.lua").c_str()), 0);
  files.push_back(root + "/c.lua");
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(7);
  WorldScriptsResult result = RunWorldScripts(root, 0);
  EndWorldScripts(&result);
  SetLogLevelLimit(limit);
  EXPECT_EQ(result.said, "a evil; b a, a walker");
  ScriptValue none;
  EXPECT_FALSE(vm.CallScriptFunction("OnWorldLoaded", 0, nullptr, &none));
  constexpr char after[] = "assert(Walker == nil and type(require) == 'function')";
  EXPECT_TRUE(vm.CompileSource("after", after, sizeof(after) - 1) && vm.GetError().code == 0);
  SetScriptEnvironment(previous);
}

// Each script's memory and instructions are its own: one that reaches its
// memory cap (however it holds what it made) or spends its budget fails
// alone, and every script after it runs and allocates as before.
TEST_F(WorldScriptsTest, AScriptAtItsCapFailsAloneAndTheOthersRun) {
  Write("a.lua", "Chain = {}\nfor i = 1, 1e6 do Chain = setmetatable({}, {__index = Chain}) end");
  Write("b.lua", "Threads = {}\nfor i = 1, 1e7 do Threads[i] = coroutine.create(print) end");
  Write("c.lua", "Keep = {}\nwhile true do pcall(function() Keep[#Keep + 1] = ('y'):rep(1e5) end) end");
  Write("d.lua", "local n = 0\nwhile true do n = n + 1 end");
  for (const char* name : {"e.lua", "f.lua", "g.lua", "h.lua", "i.lua", "j.lua"}) {
    // Each of these takes about a fifth of its cap and keeps it.
    Write(name, "local held = {}\nfor i = 1, 16 do held[i] = ('z'):rep(1e5) .. i end\n"
                "function OnWorldLoaded() return tostring(#held) end\n"
                "function OnWorldFrame() held[#held + 1] = ('w'):rep(1e4) end");
  }
  ScriptVm vm;
  vm.SetMemoryCap(size_t{8} << 20);
  vm.SetTotalMemoryCap(size_t{32} << 20);
  vm.SetInstructionBudget(20'000'000);
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  LogCapture log;
  WorldScriptsResult result = RunWorldScripts(root, 0);
  for (int32_t frame = 1; frame <= 3; ++frame) RunWorldScriptFrame(frame);
  EndWorldScripts(&result);
  SetScriptEnvironment(previous);
  EXPECT_EQ(result.scripts, 10);
  EXPECT_EQ(result.failed, 4);
  EXPECT_EQ(result.failedLater, 0);
  EXPECT_EQ(result.said, "16; 16; 16; 16; 16; 16");
  EXPECT_EQ(result.frames, 3);
  for (const char* stopped : {"a.lua:2:", "b.lua:2:", "c.lua:2:", "d.lua:2:"}) {
    EXPECT_TRUE(log.Contains(stopped)) << stopped;
  }
  EXPECT_TRUE(log.Contains("instruction budget"));
  EXPECT_TRUE(log.Contains("8388608 bytes"));
}

// A callback native code calls (here a member a script implements, as a
// timer's or a follower's is) that fails while the world runs is counted
// for the report; the shipped scripts reach what they call by name.
TEST_F(WorldScriptsTest, ACallbacksErrorIsCountedAndTheShippedScriptsUseNoHashKeys) {
  Write("a.lua", "function OnWorldLoaded() return 'a' end\n"
                 "function Pinged() error('the callback breaks') end");
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  LogCapture log;
  WorldScriptsResult result = RunWorldScripts(root, 0);
  EXPECT_EQ(result.failed, 0);
  RunWorldScriptFrame(1);
  // What a native callback does: a script function called by name outside
  // the world's own functions.
  ScriptValue ignored;
  constexpr char share[] = "function CallPinged() Pinged() end";
  ASSERT_TRUE(vm.CompileSource("native.lua", share, sizeof(share) - 1));
  EXPECT_FALSE(vm.CallScriptFunction("CallPinged", 0, nullptr, &ignored));
  EndWorldScripts(&result);
  SetScriptEnvironment(previous);
  EXPECT_EQ(result.callbackErrors, 1);
  EXPECT_TRUE(log.Contains("a.lua:2: the callback breaks"));

  const std::string folder = std::string(GAME_SOURCE_DIR) + "/data/scripts";
  for (const char* name : {"path.lua", "remote.lua", "ripple.lua", "session.lua", "sound.lua", "spawn.lua",
                           "trigger.lua", "ui.lua", "world.lua", "lib/tally.lua"}) {
    FILE* file = std::fopen((folder + "/" + name).c_str(), "rb");
    ASSERT_NE(file, nullptr) << name;
    std::string text;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    EXPECT_EQ(text.find("0x"), std::string::npos) << name << " reaches a member or class by its hash";
  }
}

// Without a vector class of the vector hash in the process's slot (none,
// or a demo's class of another name, whose vectors the vector checks
// refuse), the scripts get one of their own for their calls and pass
// {x, y, z} tables as vectors; the slot gets back what it held. A module's
// class of the vector hash is used as it is.
TEST_F(WorldScriptsTest, ScriptsPassVectorsAsTablesOfAClassTheChecksAccept) {
  Write("v.lua", "function OnWorldLoaded() return tostring(TakeVector({x = 1, y = 2, z = 3})) end");
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ScriptClass* before = GetScriptVectorClass();
  static ScriptClass* taken = nullptr;
  ScriptVm::BindMethod(
      vm.GlobalScope(), NameHash("TakeVector"),
      [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
        Float3 v;
        const bool read = argc == 1 && ReadScriptVector3(argv[0].ToObjectRef(), &v);
        taken = argc == 1 ? ScriptVm::ClassOfObject(argv[0].AsObject()) : nullptr;
        result->SetFloat(read ? v.x + 10 * v.y + 100 * v.z : -1.0f);
        return false;
      },
      [](ScriptCheckContext* context) {
        if (ScriptVm::CheckArgumentCount(context, 1)) return true;
        return !ScriptType::IsVector3(&context->Argument(0)) && ScriptVm::ReportArgumentType(context, 0, "vector");
      },
      nullptr);
  ClassRef other = vm.CreateClass("DemoVector");
  SetScriptVectorCallbacks(other.Get());
  ClassRef module = vm.CreateClass("#9995b10a", ScriptType::Vector3ClassHash);
  SetScriptVectorCallbacks(module.Get());
  ScriptClass* const slots[] = {nullptr, other.Get(), module.Get()};
  for (ScriptClass* held : slots) {
    SCOPED_TRACE(held != nullptr ? held->Name().CStr() : "empty slot");
    SetScriptVectorClass(held);
    taken = nullptr;
    WorldScriptsResult result = RunWorldScripts(root, 0);
    EXPECT_EQ(result.said, "321.0");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->NameHash(), ScriptType::Vector3ClassHash);
    if (held == module.Get()) {
      EXPECT_EQ(taken, module.Get()) << "a module's vector class is the scripts' too";
    }
    EXPECT_EQ(GetScriptVectorClass(), held) << "the process's slot is the scripts' only while they run";
    EndWorldScripts(&result);
    EXPECT_EQ(GetScriptVectorClass(), held);
  }
  SetScriptVectorClass(before);
  SetScriptEnvironment(previous);
}

TEST(WorldScriptsFolderTest, ScriptsLieBesideTheWorldsFolder) {
  EXPECT_EQ(WorldScriptsFolderOf("data/worlds/start"), "data/scripts");
  EXPECT_EQ(WorldScriptsFolderOf("/games/a/worlds/start"), "/games/a/scripts");
  EXPECT_EQ(WorldScriptsFolderOf("worlds/start"), "scripts");
  EXPECT_EQ(WorldScriptsFolderOf("start"), "scripts");
}

}  // namespace
}  // namespace engine
