/*
 * The tests drive the plug-in loader as scripts do, by calling its global functions by hash, and
 * check what the plug-in sends back over the channel. The fixture installs its own script
 * environment, starts the channel module and hooks the channel class's message member, so an
 * answer ends up in the received list once the dispatch step has run. Two helpers stand beside it:
 * one swaps in thread pools for the activity watcher, the other reads the plug-in's own record of
 * its life. Loader, channel and hook lists outlive a single test, so a test has to undo what it
 * adds to them.
 */
#include "input/app/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "core/startup/module_entry_points.h"
#include "engine/jobs/core_job.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "input/app/plugin_channel.h"
#include "input/input_settings.h"
#include "input/keyed_handler_lists.h"
#include "platform/os/library.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

// A bare name and the same name behind plugins/ give one path; a refusal comes back as an empty
// string.
TEST(PluginPath, OnlyFilesOfThePluginFolderResolve) {
  EXPECT_EQ(ResolvePluginPath("echo.so", "/game"), "/game/plugins/echo.so");
  EXPECT_EQ(ResolvePluginPath("plugins/echo.so", "/game"), "/game/plugins/echo.so");
  // Refused are an empty name, parent steps, an absolute path, a subfolder, a different folder, a
  // backslash, a folder without a file and a name of 300 letters.
  for (const std::string& refused :
       {std::string(""), std::string(".."), std::string("../echo.so"), std::string("plugins/../echo.so"),
        std::string("/usr/lib/echo.so"), std::string("plugins/sub/echo.so"), std::string("other/echo.so"),
        std::string("a\\echo.so"), std::string("plugins/"), std::string(300, 'a')})
    EXPECT_EQ(ResolvePluginPath(refused, "/game"), "") << refused;
  // Without a program folder even a good name is refused; a plain join would give
  // /plugins/echo.so, at the root of the file system.
  EXPECT_EQ(ResolvePluginPath("echo.so", ""), "");
}

class PluginLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the environment it replaces, which TearDown installs again.
    previous_ = SetScriptEnvironment(&environment_);
    ASSERT_TRUE(PluginChannelModule::Init());
    ClassRef made = environment_.BuildClass("PluginChannelForLoader");
    DefinePluginChannelClass(made.Get());
    // A message is flattened into one list of strings, the text first and then the array's
    // elements: the text "reply" with the array go, a is recorded as reply, go, a. With an
    // argument count other than two the array stays null and the text stands alone.
    ASSERT_TRUE(vm_.ImplementMember(made->Scope(), PluginChannelOnMessageHash,
                                    [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                                      std::vector<std::string> got{std::string(argv[0].AsString()->View())};
                                      const ScriptArrayPayload* array =
                                          argc == 2 ? GetScriptArray(ScriptRef(argv[1].AsObject())) : nullptr;
                                      for (int32_t i = 0; array != nullptr && i < array->Count(); ++i)
                                        got.emplace_back(array->At(i).AsString()->View());
                                      received.push_back(got);
                                      return false;
                                    }));
    environment_.BindGlobalFunctions();
  }
  // The plug-in goes first, because its stop still uses the channel; the channel module follows,
  // and the previous environment comes back last. A test may have unloaded its plug-in already,
  // since unloading with nothing loaded is harmless.
  void TearDown() override {
    UnloadPlugin("test end");
    PluginChannelModule::Shutdown();
    SetScriptEnvironment(previous_);
  }
  // The null object makes this a call of a global function, which BindGlobalFunctions must have
  // bound before. The arguments come by value so that data() gives the machine a writable array.
  bool Call(uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm_.InvokeByHash(nullptr, hash, static_cast<int32_t>(args.size()), args.data(), &result);
    return result.AsBool();
  }
  // The flag decides what the test plug-in answers when asked whether it is active: true makes
  // IsPluginActive true, false leaves it loaded but inactive.
  bool Load(const char* path, bool flag = true) {
    return Call(LoadPluginFunctionHash,
                {ScriptValue::FromString(path), ScriptValue::FromBool(flag), ScriptValue::FromString("--quiet")});
  }

  // The machine is declared before the environment that takes its address, so it is built first
  // and destroyed last.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  std::vector<std::vector<std::string>> received;
};

TEST_F(PluginLoaderTest, ScriptsLoadOnePluginAndExchangeMessagesWithIt) {
  EXPECT_FALSE(Call(IsPluginLoadedFunctionHash, {}));
  EXPECT_FALSE(Call(SendPluginCommandFunctionHash, {ScriptValue::FromString("early")}));
  ASSERT_TRUE(Load("plugins/testplugin.so")) << platform::GetDynamicLibraryError();
  PluginInterface* first = LoadedPlugin();
  EXPECT_TRUE(Call(IsPluginLoadedFunctionHash, {}));
  EXPECT_TRUE(Call(IsPluginActiveFunctionHash, {}));
  // The capture begins after the first load, so the "load" entry looked for at the end has to come
  // from the refused second call: the loader traces a request before it decides on it.
  LogCapture log;
  EXPECT_FALSE(Load("testplugin.so")) << "a second load is refused";
  EXPECT_EQ(LoadedPlugin(), first);
  EXPECT_TRUE(log.Contains("loaded already"));

  ScriptRef channel;
  ASSERT_NE(GetPluginChannelObject(&channel), nullptr);
  EXPECT_TRUE(Call(SendPluginCommandFunctionHash, {ScriptValue::FromString("hi")}));
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::String()));
  GetScriptArray(array)->PushBack(ScriptValue::FromString("a"));
  ScriptValue send[2] = {ScriptValue::FromString("go"), ScriptValue::FromObject(array.Get())};
  ScriptValue none;
  vm_.InvokeByHash(channel.Get(), PluginChannelSendHash, 2, send, &none);
  // The test runs the dispatch step by hand, as no frame loop is running, and looks at the
  // received list only afterwards. The command's echo comes before the reply to Send, in the order
  // they were caused.
  PluginChannelModule::DispatchStep();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], (std::vector<std::string>{"echo", "hi"}));
  EXPECT_EQ(received[1], (std::vector<std::string>{"reply", "go", "a"}));

  Call(UnloadPluginFunctionHash, {ScriptValue::FromString("done")});
  EXPECT_EQ(LoadedPlugin(), nullptr);
  EXPECT_FALSE(Call(IsPluginLoadedFunctionHash, {}));
  EXPECT_EQ(ProcessPluginChannel()->Handler(), nullptr) << "the plug-in let go of the channel";
  Call(UnloadPluginFunctionHash, {ScriptValue::FromString("again")});  // only logs
  for (const char* message : {"load", "command", "message from the plug-in", "unload"}) {
    bool traced = false;
    for (const LogEntry& entry : log.Entries()) traced |= entry.message == message && entry.level == 3;
    EXPECT_TRUE(traced) << message << " is traced at level 3";
  }
}

TEST_F(PluginLoaderTest, RefusedLoadsLeaveNothingLoaded) {
  LogCapture log;
  // The first two paths lie outside the plug-in folder, the third names no existing file, and the
  // last names a library that lacks an entry point. Clearing the log in each round ties the level
  // 6 entry to the path just tried.
  for (const char* path : {"../tests/plugins/testplugin.so", "/tmp/testplugin.so", "plugins/none.so",
                           "testplugin_noentry.so"}) {
    log.Clear();
    EXPECT_FALSE(Load(path)) << path;
    EXPECT_EQ(LoadedPlugin(), nullptr) << path;
    bool level6 = false;
    for (const LogEntry& entry : log.Entries()) level6 |= entry.level == 6;
    EXPECT_TRUE(level6) << path;
  }
  // The library without its destroy entry was let go: the next load works.
  EXPECT_TRUE(Load("testplugin.so", false));
  EXPECT_FALSE(Call(IsPluginActiveFunctionHash, {}));
}

// Pools standing in for the program's worker and background pools, and the
// activity settings, for one test.
class PluginActivityScope {
 public:
  // After the swaps the globals point to the test's pools, and worker_ and background_ hold the
  // pointers that were there before.
  PluginActivityScope(int32_t onA, int32_t offA, int32_t onB, int32_t offB)
      : saved_{PoolValueOnA.Value(), PoolValueOffA.Value(), PoolValueOnB.Value(), PoolValueOffB.Value()} {
    PoolValueOnA.SetValue(onA);
    PoolValueOffA.SetValue(offA);
    PoolValueOnB.SetValue(onB);
    PoolValueOffB.SetValue(offB);
    std::swap(WorkerPool, worker_);
    std::swap(BackgroundPool, background_);
  }
  // Swapping back has to come before the deletes: until then the two members hold the program's
  // own pools, and deleting them would destroy those instead of the test's.
  ~PluginActivityScope() {
    std::swap(WorkerPool, worker_);
    std::swap(BackgroundPool, background_);
    PoolValueOnA.SetValue(saved_[0]);
    PoolValueOffA.SetValue(saved_[1]);
    PoolValueOnB.SetValue(saved_[2]);
    PoolValueOffB.SetValue(saved_[3]);
    delete worker_;
    delete background_;
  }

 private:
  int32_t saved_[4];
  ThreadPool* worker_ = new ThreadPool("activity worker", 1, 0, 16, -1, 0, false);
  ThreadPool* background_ = new ThreadPool("activity background", 1, 0, 16, -1, 0, false);
};

// The pools follow the plug-in's active answer only when it changes, a pair
// of equal values is left alone, and unloading an active plug-in brings the
// inactive values back.
TEST_F(PluginLoaderTest, TheActivityWatcherFollowsThePluginsAnswer) {
  // The worker pool gets 1 while active and 0 otherwise. The background pair is 5 and 5, so its
  // pool must keep its initial 0 and never show a 5.
  PluginActivityScope scope(1, 0, 5, 5);
  StartPluginActivityWatcher();
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &PluginActivityStep), 1);
  PluginActivityStep();
  EXPECT_EQ(WorkerPool->GetAffinity(), 0) << "no plug-in: inactive as before";
  ASSERT_TRUE(Load("testplugin.so", true)) << platform::GetDynamicLibraryError();
  PluginActivityStep();
  EXPECT_EQ(WorkerPool->GetAffinity(), 1);
  EXPECT_EQ(BackgroundPool->GetAffinity(), 0) << "its two values are equal";
  // The 3 is a marker set behind the watcher's back: a step that wrote its value again without a
  // change would turn it back into 1.
  WorkerPool->SetAffinity(3);
  PluginActivityStep();
  EXPECT_EQ(WorkerPool->GetAffinity(), 3) << "the same answer changes nothing";
  // Stopping unloads the plug-in itself and applies the inactive value at once, so the marker 3
  // becomes 0 without another step.
  StopPluginActivityWatcher();
  EXPECT_EQ(LoadedPlugin(), nullptr);
  EXPECT_EQ(WorkerPool->GetAffinity(), 0);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &PluginActivityStep), 0);
}

// The start-up's two input handlers tell a loaded plug-in, the first true and
// the second false; without a plug-in they tell no one.
TEST_F(PluginLoaderTest, TheStartupsInputHandlersNotifyTheLoadedPlugin) {
  ClearInputKeyedHandlers();
  AddInputEnableHandlers();
  RunInputKeyedHandlers(1);  // nothing loaded yet
  ASSERT_TRUE(Load("testplugin.so")) << platform::GetDynamicLibraryError();
  ScriptRef channel;
  ASSERT_NE(GetPluginChannelObject(&channel), nullptr);
  RunInputKeyedHandlers(1);
  RunInputKeyedHandlers(0);
  PluginChannelModule::DispatchStep();
  // The run with 1 gives "off" and the run with 0 gives "on". The run made before the load must
  // add nothing, or there would be three entries.
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"notice", "off"}, {"notice", "on"}}));
  UnloadPlugin("done");
  RunInputKeyedHandlers(0);
  PluginChannelModule::DispatchStep();
  EXPECT_EQ(received.size(), 2u) << "an unloaded plug-in is told nothing";
  ClearInputKeyedHandlers();
}

// The plug-in's life as it reports it; the test holds the library open so
// that its record outlives the loader's unload.
class PluginEvents {
 public:
  // Opening a library that is loaded already gives the same instance with one more reference, so
  // this handle and the loader's see the same record.
  PluginEvents() : library_(platform::OpenDynamicLibrary(platform::GetProgramFolder() + "/plugins/testplugin.so")) {}
  ~PluginEvents() { platform::CloseDynamicLibrary(library_); }
  std::string Get() const {
    using Events = const char* (*)();
    auto events = reinterpret_cast<Events>(platform::FindLibrarySymbol(library_, "TestPluginEvents"));
    return events != nullptr ? events() : "no record";
  }

 private:
  platform::DynamicLibrary* library_;
};

// The program's shutdown takes the script side down before the activity
// watcher unloads a plug-in still loaded: the plug-in's Stop still finds
// its channel (with its handler), not a freed one.
TEST_F(PluginLoaderTest, TheChannelOutlivesAPluginLoadedAtShutdown) {
  PluginEvents events;
  ASSERT_TRUE(Load("testplugin.so")) << platform::GetDynamicLibraryError();
  ShutdownInputModule6(nullptr);
  ShutdownInputModule5(nullptr);
  EXPECT_EQ(LoadedPlugin(), nullptr);
  EXPECT_EQ(events.Get(), "start;stop attached;detached;");
  // TearDown shuts the channel module down once more, so it is started again to give that call its
  // counterpart.
  ASSERT_TRUE(PluginChannelModule::Init());  // for the fixture's end
}

// A plug-in that leaves its handler attached is detached before its library
// goes, so a later Send reaches no unloaded code.
TEST_F(PluginLoaderTest, AHandlerThePluginLeftAttachedGoesWithIt) {
  PluginEvents events;
  ASSERT_TRUE(Load("testplugin.so")) << platform::GetDynamicLibraryError();
  // This command makes the plug-in skip its own detaching at the stop, which leaves that to the
  // loader. It is echoed like other commands, so the echo is dispatched and dropped before the
  // real check.
  EXPECT_TRUE(SendPluginCommand("keep-handler"));
  ScriptRef channel;
  ASSERT_NE(GetPluginChannelObject(&channel), nullptr);
  PluginChannelModule::DispatchStep();
  received.clear();  // the command's echo
  UnloadPlugin("done");
  // The record reads the same as for a plug-in that detaches itself: the handler still hears of
  // its detaching, while its code is loaded.
  EXPECT_EQ(events.Get(), "start;stop attached;detached;");
  EXPECT_EQ(ProcessPluginChannel()->Handler(), nullptr);
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::String()));
  ScriptValue send[2] = {ScriptValue::FromString("late"), ScriptValue::FromObject(array.Get())};
  ScriptValue none;
  vm_.InvokeByHash(channel.Get(), PluginChannelSendHash, 2, send, &none);
  PluginChannelModule::DispatchStep();
  EXPECT_TRUE(received.empty()) << "no plug-in answered";
}

// The load and unload lists run at their steps; a refused path runs none.
TEST_F(PluginLoaderTest, LoadAndUnloadListsRunAroundTheLibrary) {
  std::vector<std::string> steps;
  // The address of this variable, not its value, identifies the entries for removal, so it has to
  // live until the Remove calls.
  const int key = 0;
  PluginBeforeLoadCallables().Add(&key, [&] { steps.push_back("before"); });
  PluginAfterLoadCallables().Add(&key, [&](platform::DynamicLibrary* library) {
    steps.push_back(library != nullptr ? "after" : "after null");
  });
  PluginAfterUnloadCallables().Add(&key, [&] { steps.push_back("unloaded"); });
  EXPECT_FALSE(Load("../testplugin.so"));
  ASSERT_TRUE(Load("testplugin.so"));
  UnloadPlugin("done");
  UnloadPlugin("again");
  // One run of the three steps is expected: the refused path adds no second "before", and the
  // repeated unload no second "unloaded".
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "after", "unloaded"}));
  // The callables hold a reference to the local steps list, so they must leave the lists before
  // the test returns.
  PluginBeforeLoadCallables().Remove(&key);
  PluginAfterLoadCallables().Remove(&key);
  PluginAfterUnloadCallables().Remove(&key);
}

}  // namespace
}  // namespace engine
