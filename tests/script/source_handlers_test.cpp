/*
 * Tests how script sources reach the VM: through handlers that compile a stream, filter by
 * extension, read below a root folder or queue items on the script environment. The global
 * ScriptLoadingSwitch decides who acts: the filtered and source file handlers work while it is
 * set, the rooted handler and the logging of script errors while it is clear. The fixture
 * therefore installs the environment and sets the switch for each test, and puts both back
 * afterwards. Further tests cover the registration of the named handlers, resource handles that
 * reopen on each Get, and names opened as paths below the data folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/log_capture.h"
#include "engine/paths.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "engine/stream.h"
#include "platform/host/host_services.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/source_handlers.h"

namespace engine {
// This id is the key under which a test below enters the host's settings record in the service
// table.
int32_t GetAudioTypeIdB();
}

namespace {

using namespace engine;
using script::ScriptLoadingSwitch;

struct SourceHandlersTest : ::testing::Test {
  // Declared before the environment, which is given its address: members are constructed in this
  // order and destroyed in reverse, so the VM outlives the environment.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};

  void SetUp() override {
    // 1024 bytes, ample for the short sources whose kept text the tests compare.
    vm.SetSourceBytesKept(1 << 10);
    SetScriptEnvironment(&environment);
    ScriptLoadingSwitch = 1;
  }
  // Both settings are global. The environment pointer has to go before the member it points at is
  // destroyed.
  void TearDown() override {
    ScriptLoadingSwitch = 0;
    SetScriptEnvironment(nullptr);
  }
  // strlen leaves out the terminator, so the compiled bytes equal the literal's visible text.
  static MemoryStream Source(const char* text) { return MemoryStream(text, std::strlen(text)); }
};

TEST_F(SourceHandlersTest, TheCompilingHandlerRecordsTheSourceAndKeepsTheVmsError) {
  script::CompilingSourceHandler handler(&vm, nullptr);
  MemoryStream good = Source("local a = 1");
  // Load returns 0 for success. A failure returns 1 and also leaves its mark on this handler, in
  // `failed` and `errorText`.
  EXPECT_EQ(handler.Load("a.script", good), 0);
  ASSERT_EQ(vm.CompiledSourceCount(), 1);
  EXPECT_EQ(vm.CompiledSource(0).name.View(), "a.script");
  EXPECT_EQ(vm.CompiledSource(0).bytes.View(), "local a = 1");
  EXPECT_EQ(handler.failed, 0);

  // Refused, and accepted with an error state afterwards, both fail.
  for (VmCompileFailure failure : {VmCompileFailure::Reject, VmCompileFailure::ErrorAfterAccept}) {
    // A new handler for each kind of failure, so that `failed` and the text cannot be left over
    // from the round before.
    script::CompilingSourceHandler failing(&vm, nullptr);
    vm.InjectCompileFailure(failure, "line 3: unexpected end");
    // Opened inside the loop so that each round sees just its own entry.
    LogCapture log;
    MemoryStream bad = Source("x");
    EXPECT_EQ(failing.Load("b.script", bad), 1);
    EXPECT_EQ(failing.failed, 1);
    EXPECT_EQ(failing.errorText.View(), "line 3: unexpected end");
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 5u);
    EXPECT_TRUE(log.Contains("unexpected end"));
  }
  vm.InjectCompileFailure(VmCompileFailure::None);
  // A stale error left by an earlier call does not fail the next source.
  ScriptError stale;
  // Sits in the VM before Load runs. A handler that merely looked for an error after compiling
  // would blame this one on a good source.
  ScriptVm::MakeError(&stale, "old");
  vm.SetError(stale);
  MemoryStream again = Source("local y = 2");
  EXPECT_EQ(handler.Load("c.script", again), 0);
}

TEST_F(SourceHandlersTest, TheFilteredHandlersListQueryAsksTheHostAndKeepsNothing) {
  // The host functions are global, so they are reset here and again at the end to keep the list
  // given below out of other tests.
  platform::ResetHostFunctions();
  platform::SetHostList(script::FilteredSourceHandler::ListKey, {"a.script", "a long entry beyond the inline text"});
  script::FilteredSourceHandler handler(1, nullptr, &environment);
  handler.QueryList();
  // The second call shows that no list is cached: the host counts two queries, and nothing is
  // compiled.
  handler.QueryList();
  EXPECT_EQ(platform::HostListQueries(script::FilteredSourceHandler::ListKey), 2);
  EXPECT_EQ(handler.failed, 0);
  EXPECT_EQ(handler.Mode(), 1);
  EXPECT_EQ(vm.CompiledSourceCount(), 0);
  platform::ResetHostFunctions();
}

TEST_F(SourceHandlersTest, TheFilteredHandlerTakesOnlyItsModesExtensionWhileTheSwitchIsSet) {
  // Each mode takes one extension: 0 takes .script, 1 takes .scriptbin and 2 takes .scriptlib.
  struct Case {
    int32_t mode;
    const char* item;
    uint8_t loading;
    int32_t compiled;
  };
  const Case cases[] = {
      {1, "x.scriptbin", 1, 1}, {1, "X.SCRIPTBIN", 1, 1},  // case-blind
      {1, "x.script", 1, 0},                               // mode 0's extension
      {0, "x.script", 1, 1},    {2, "lib.scriptlib", 1, 1}, {2, "lib.script", 1, 0},
      {0, "x.script", 0, 0},  // switch clear: nothing read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Drops what the last case recorded, so the count below is 0 or 1.
    vm.ClearRecords();
    ScriptLoadingSwitch = c.loading;
    script::FilteredSourceHandler handler(c.mode, nullptr, &environment);
    MemoryStream stream = Source("x=1;");
    // Passing an item over is not a failure, so the result is 0 whether or not the source was
    // compiled.
    EXPECT_EQ(handler.Load(c.item, stream), 0);
    EXPECT_EQ(vm.CompiledSourceCount(), c.compiled);
    // The stream's position tells whether it was read: 4 is the whole length of "x=1;", and an
    // item passed over leaves it at 0.
    EXPECT_EQ(stream.Position(), c.compiled != 0 ? 4 : 0);
  }
  ScriptLoadingSwitch = 1;
  script::FilteredSourceHandler handler(0, nullptr, &environment);
  // The two failures leave different traces. A refused compile returns 1 but does not set
  // `failed`; an error state after an accepted one returns 1 and sets both `failed` and the text.
  vm.InjectCompileFailure(VmCompileFailure::Reject, "bad");
  MemoryStream refused = Source("z");
  EXPECT_EQ(handler.Load("r.script", refused), 1);
  EXPECT_EQ(handler.failed, 0);  // the base load's refusal is passed on as it is
  vm.InjectCompileFailure(VmCompileFailure::ErrorAfterAccept, "runtime");
  MemoryStream failing = Source("z");
  EXPECT_EQ(handler.Load("f.script", failing), 1);
  EXPECT_EQ(handler.failed, 1);
  EXPECT_EQ(handler.errorText.View(), "runtime");
  vm.InjectCompileFailure(VmCompileFailure::None);
}

// Adds a real folder with one file, a/b, because the rooted handler opens the file itself and does
// not compile the stream it is given.
struct RootedTest : SourceHandlersTest {
  std::string root;
  void SetUp() override {
    SourceHandlersTest::SetUp();
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/rooted_sources_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0700), 0);
    FILE* file = std::fopen((root + "/a/b").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("local b = 1", file);
    std::fclose(file);
  }
  void TearDown() override {
    // rmdir removes only empty folders, so the order is the file, the inner folder, then the root.
    std::remove((root + "/a/b").c_str());
    rmdir((root + "/a").c_str());
    rmdir(root.c_str());
    SourceHandlersTest::TearDown();
  }
};

TEST_F(RootedTest, ARootMatchesOnlyAtASeparatorAfterNormalisation) {
  script::RootedSourceHandler handler(root, "");
  // The root is kept with a trailing separator, and that is what stops a match in the middle of a
  // folder name: "r/" begins "r/a" but not "rx/a".
  EXPECT_EQ(handler.Root(0).View(), root + "/");
  EXPECT_TRUE(handler.Root(1).Empty());
  struct Case {
    std::string item;
    const char* relative;  // null: outside
  };
  // Paths are normalised before they are compared with the root. Backslashes become slashes, "."
  // and empty parts vanish, and ".." takes away the part before it, so a/../a/b comes out as a/b.
  const Case cases[] = {
      {root + "\\a\\b", "a/b"},
      {root + "/./a//b", "a/b"},
      {root + "/a/../a/b", "a/b"},
      {root + "/../x", nullptr},       // climbs out before the root test
      {root + "x/a", nullptr},         // a longer folder name is not the root
      {"/etc/passwd", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EngineString relative;
    EXPECT_EQ(handler.Resolve(c.item, &relative), c.relative != nullptr);
    if (c.relative != nullptr) {
      EXPECT_EQ(relative.View(), c.relative);
    }
  }
  // The second root is tried too; an unset root serves nothing.
  script::RootedSourceHandler second("", root + "/a");
  EngineString relative;
  // The first root is empty and has to be passed over. If it were treated as "/", it would match
  // this absolute path first and the result would not be just "b".
  EXPECT_TRUE(second.Resolve(root + "/a/b", &relative));
  EXPECT_EQ(relative.View(), "b");
}

TEST_F(RootedTest, TheRootedHandlerServesWhileTheSwitchIsClear) {
  script::RootedSourceHandler handler(root, "");
  MemoryStream unused = Source("");
  ScriptLoadingSwitch = 1;
  // With the switch set the handler stands aside: it reports success and compiles nothing.
  EXPECT_EQ(handler.Load(root + "/a/b", unused), 0);
  EXPECT_EQ(vm.CompiledSourceCount(), 0);

  ScriptLoadingSwitch = 0;
  // The VM gets the name relative to the root, with forward slashes, and the text of the file on
  // disk.
  EXPECT_EQ(handler.Load(root + "\\a\\b", unused), 0);
  ASSERT_EQ(vm.CompiledSourceCount(), 1);
  EXPECT_EQ(vm.CompiledSource(0).name.View(), "a/b");
  EXPECT_EQ(vm.CompiledSource(0).bytes.View(), "local b = 1");

  struct Case {
    std::string item;
    const char* fragment;
  };
  // Stays in force for all three cases, but only the last gets as far as compiling; the other two
  // fail earlier with a message of their own.
  vm.InjectCompileFailure(VmCompileFailure::ErrorAfterAccept, "boom");
  const Case cases[] = {{"/elsewhere/x", "outside"}, {root + "/a/missing", "could not be opened"},
                        {root + "/a/b", "boom"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    script::RootedSourceHandler failing(root, "");
    EXPECT_EQ(failing.Load(c.item, unused), 1);
    EXPECT_EQ(failing.failed, 1);
    EXPECT_NE(failing.errorText.View().find(c.fragment), std::string_view::npos) << failing.errorText.View();
  }
  vm.InjectCompileFailure(VmCompileFailure::None);
}

TEST_F(SourceHandlersTest, TheErrorCallbackLogsUnlessTheVmTakesItOrScriptsComeThroughResources) {
  ScriptError error;
  ScriptVm::MakeError(&error, "undefined name q");
  // The callback is passed only a kind, a line and a source name. The message it logs comes from
  // the error held by the VM.
  vm.SetError(error);
  LogCapture log;
  ScriptLoadingSwitch = 1;
  script::ReportScriptError(1, 2, "a.script");
  EXPECT_EQ(log.Count(), 0u);
  ScriptLoadingSwitch = 0;
  script::ReportScriptError(1, 2, "a.script");
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 6u);
  EXPECT_TRUE(log.Contains("undefined name q"));
  int32_t asked = 0;
  vm.SetErrorHandler([&](int32_t kind, int32_t line, const char* source) {
    ++asked;
    return kind == 1 && line == 2 && std::string_view(source) == "a.script";
  });
  script::ReportScriptError(1, 2, "a.script");
  EXPECT_EQ(log.Count(), 1u);
  script::ReportScriptError(1, 3, "a.script");  // not taken
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_EQ(asked, 2);
  // The handler refers to the local `asked`, so it is removed before that goes out of scope.
  vm.SetErrorHandler({});
}

// ---- the named resource handlers ----------------------------------------------------

std::vector<std::string>* g_calls = nullptr;
bool RecordRegister(std::string_view name, NamedHandler* handler) {
  g_calls->push_back("+" + std::string(name));
  delete handler;
  return true;
}
bool RecordUnregister(std::string_view name) {
  g_calls->push_back("-" + std::string(name));
  return true;
}

// First a recorder in place of the registry checks the sequence of names, then the real registry
// shows which kind of handler sits under which name. Registration also adds one callable to the
// host's list.
TEST_F(SourceHandlersTest, NineHandlersGoInInOrderAndOutInReverseWithTheCallable) {
  script::LibraryHostService service;
  std::vector<std::string> calls;
  g_calls = &calls;
  const script::HandlerRegistryCalls recorder{&RecordRegister, &RecordUnregister};
  script::SetHandlerRegistryCalls(&recorder);
  ASSERT_TRUE(script::RegisterResourceHandlers(&service));
  script::HostCallableList* list = service.Find(script::kResourceModuleName);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->ids.size(), 1u);
  // The id is kept so that unregistering can take out this callable. After that the kept id is the
  // invalid one and the list is empty.
  EXPECT_EQ(script::ResourceCallableId(), list->ids[0]);
  EXPECT_EQ(list->nextId, 1);
  script::UnregisterResourceHandlers(&service);
  // Null brings the real registry back, which the second half of the test needs.
  script::SetHandlerRegistryCalls(nullptr);
  EXPECT_TRUE(list->ids.empty());
  EXPECT_TRUE(list->callables.empty());
  EXPECT_EQ(script::ResourceCallableId(), script::kInvalidCallableId);
  // Nine registrations and nine removals. Entry i is handler i going in and entry 17 - i the same
  // one coming out, so the first name stands at 0 and at 17.
  ASSERT_EQ(calls.size(), 18u);
  for (int32_t i = 0; i < script::kResourceHandlerCount; ++i) {
    EXPECT_EQ(calls[static_cast<size_t>(i)], std::string("+") + script::kResourceHandlerNames[i]);
    EXPECT_EQ(calls[static_cast<size_t>(17 - i)], std::string("-") + script::kResourceHandlerNames[i]);
  }

  // Through the registry itself: the kinds sit under their names.
  script::SetResourceHandlerSettings({1, &service});
  // The settings must be in place by now, because the handlers take them up when registered: mode
  // 1 and the service turn up in the filtered handler.
  script::RegisterResourceHandlers(&service);
  // The index into the name table fixes the kind: 3 is filtered, 4 rooted, 7 source file, 8
  // compiling and 0 plain. The cast gives null for a missing handler as well as for one of another
  // kind.
  auto* filtered = dynamic_cast<script::FilteredSourceHandler*>(NamedHandlerRegistry::Find(script::kResourceHandlerNames[3]));
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->Mode(), 1);
  EXPECT_EQ(filtered->EngineObject(), &service);
  EXPECT_NE(dynamic_cast<script::RootedSourceHandler*>(NamedHandlerRegistry::Find(script::kResourceHandlerNames[4])), nullptr);
  EXPECT_NE(dynamic_cast<script::SourceFileHandler*>(NamedHandlerRegistry::Find(script::kResourceHandlerNames[7])), nullptr);
  auto* compiling = dynamic_cast<script::CompilingSourceHandler*>(NamedHandlerRegistry::Find(script::kResourceHandlerNames[8]));
  ASSERT_NE(compiling, nullptr);
  EXPECT_EQ(compiling->Vm(), &vm);
  EXPECT_NE(dynamic_cast<script::PlainResourceHandler*>(NamedHandlerRegistry::Find(script::kResourceHandlerNames[0])), nullptr);
  // The host's callable reaches the error callback.
  ScriptError error;
  ScriptVm::MakeError(&error, "through the host");
  vm.SetError(error);
  ScriptLoadingSwitch = 0;
  LogCapture log;
  // Calls the entry as the host would. The switch was cleared above because the callback logs
  // nothing while it is set.
  service.Find(script::kResourceModuleName)->callables[0](0, 0, "");
  EXPECT_TRUE(log.Contains("through the host"));
  // The filtered handler and the settings both point at the local `service`, so both are undone
  // before it goes.
  script::UnregisterResourceHandlers(&service);
  script::SetResourceHandlerSettings({});
  for (const char* name : script::kResourceHandlerNames) EXPECT_FALSE(NamedHandlerRegistry::Contains(name));
}

TEST_F(SourceHandlersTest, TheSourceFileHandlerHandsItemsToTheEnvironment) {
  script::HostSettingsRecord settings;
  struct Shared : CountedObject {};
  auto* shared = new Shared();
  // Adopt takes over the count that `new` gave, so the settings own the object and the test has
  // nothing to release.
  settings.shared = CountedRef::Adopt(shared);
  settings.flags[3] = 1;
  script::SourceItemList extra;
  ServiceRegistry table;
  table.SetEntry(GetAudioTypeIdB(), nullptr, &settings);
  table.SetEntry(script::SourceItemListTypeId(), nullptr, &extra);

  script::SourceFileHandler handler(1, &environment);
  const char* refused[] = {"x.script", "x.scriptlib"};
  // Mode 1 takes .scriptbin alone. This refusal and the two after it, for a clear switch and for
  // an environment that loads no sources, return 0 like a success; only the item count tells that
  // nothing was queued.
  for (const char* name : refused) EXPECT_EQ(handler.Handle(EngineString(name), nullptr, &table), 0);
  EXPECT_EQ(environment.SourceItemCount(), 0);
  ScriptLoadingSwitch = 0;
  EXPECT_EQ(handler.Handle(EngineString("a.scriptbin"), nullptr, &table), 0);
  EXPECT_EQ(environment.SourceItemCount(), 0);
  ScriptLoadingSwitch = 1;
  environment.SetLoadsSources(false);
  EXPECT_EQ(handler.Handle(EngineString("a.scriptbin"), nullptr, &table), 0);
  EXPECT_EQ(environment.SourceItemCount(), 0);
  environment.SetLoadsSources(true);

  EXPECT_EQ(handler.Handle(EngineString("A.SCRIPTBIN"), nullptr, &table), 0);
  ASSERT_EQ(environment.SourceItemCount(), 1);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint8_t immediate = 9;
  auto* item = static_cast<script::SourceItem*>(environment.SourceItemAt(0, &immediate));
  EXPECT_EQ(item->fileName.View(), "A.SCRIPTBIN");
  EXPECT_EQ(item->shared.Get(), shared);
  EXPECT_EQ(immediate, 0);  // the global functions are not bound yet
  ASSERT_EQ(extra.items.size(), 1u);
  EXPECT_EQ(extra.items[0].Get(), item);
  EXPECT_EQ(item->RefCount(), 2);  // the environment's and the list's

  // Without the host's record: a default one (no shared object, no list).
  ServiceRegistry empty;
  script::SourceFileHandler any(7, &environment);  // other modes take every name
  // The same query now reports 1 for `immediate`, where the item queued before the binding gave 0.
  environment.BindGlobalFunctions();
  EXPECT_EQ(any.Handle(EngineString("plain.txt"), nullptr, &empty), 0);
  ASSERT_EQ(environment.SourceItemCount(), 2);
  auto* second = static_cast<script::SourceItem*>(environment.SourceItemAt(1, &immediate));
  EXPECT_EQ(second->shared.Get(), nullptr);
  EXPECT_EQ(immediate, 1);
  // Still 1, since the second item was handled with a table that has no list in it.
  EXPECT_EQ(extra.items.size(), 1u);
  // The entries are bare addresses of the locals `settings` and `extra`, so they are taken out
  // before those go.
  table.SetEntry(GetAudioTypeIdB(), nullptr, nullptr);
  table.SetEntry(script::SourceItemListTypeId(), nullptr, nullptr);
}

// ---- resource handles -------------------------------------------------------------------

struct TestResource : script::NamedResource {
  static inline int32_t live = 0;
  // Belongs to the provider, so notices can still be read once the resource is gone; the provider
  // has to outlive its resources.
  std::vector<int32_t>* told;
  explicit TestResource(std::vector<int32_t>* told) : told(told) { ++live; }
  ~TestResource() override { --live; }
  void Notify(int32_t what) override { told->push_back(what); }
};

struct TestProvider : script::ResourceProvider {
  static inline int32_t live = 0;
  bool opens = true;
  std::vector<std::string> asked;
  std::vector<int32_t> told;
  TestProvider() { ++live; }
  ~TestProvider() override { --live; }
  // Notes each request as name and flag, "meshes/box:0" for flag 0. With `opens` false it returns
  // an empty reference, which is how a resource that cannot be opened looks to the handle.
  CountedRef OpenByName(std::string_view name, int32_t flag) override {
    asked.push_back(std::string(name) + ":" + std::to_string(flag));
    return opens ? CountedRef::Adopt(new TestResource(&told)) : CountedRef();
  }
};

TEST(ResourceHandleTest, AHandleReopensOnEveryGetAndReleasesWhatItHeld) {
  auto* provider = new TestProvider();
  // The count from `new` goes to the handle below. This second one keeps `asked` and `told`
  // readable after the handle is destroyed.
  provider->AddRef();  // the test's own count
  {
    auto* handle = new script::ResourceHandle("meshes/box", CountedRef::Adopt(provider));
    EXPECT_EQ(provider->RefCount(), 2);  // the caller's count went to the handle
    EXPECT_FALSE(handle->OpenFailed());
    EXPECT_EQ(TestResource::live, 1);
    // The constructor has already opened the resource once. Get opens it again, which makes two
    // requests; the first resource is told Detach and released, so one stays alive.
    const script::ResourceHandle::Value first = handle->Get();
    EXPECT_EQ(first.handle, handle);
    EXPECT_NE(first.value, 0u);
    EXPECT_EQ(TestResource::live, 1);  // the old one let go
    EXPECT_EQ(provider->told, std::vector<int32_t>({script::NamedResource::Detach}));
    EXPECT_EQ(provider->asked.size(), 2u);
    EXPECT_EQ(provider->asked[0], "meshes/box:0");

    // When the reopen fails, the resource held before is still released, and the caller gets an
    // empty result instead of the old one.
    provider->opens = false;
    const script::ResourceHandle::Value none = handle->Get();
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_EQ(none.value, 0u);
    EXPECT_TRUE(handle->OpenFailed());
    EXPECT_EQ(TestResource::live, 0);
    provider->opens = true;
    handle->Get();
    // Drops the handle's only count, which destroys it together with the resource it holds and
    // gives back its count on the provider.
    CountedObject::Release(handle);
  }
  EXPECT_EQ(TestResource::live, 0);
  // The third Get adds no notice, because the failed one before it had left nothing to detach.
  EXPECT_EQ(provider->told.size(), 3u);  // reopen, reopen, destruction
  EXPECT_EQ(provider->RefCount(), 1);
  CountedObject::Release(provider);
  EXPECT_EQ(TestProvider::live, 0);
}

// Remembers how it was opened, so the test can tell the routes apart: OpenDirect marks its results
// with -1, while the file system passes on the flag it was given.
struct Opened : CountedObject {
  std::string path;
  int32_t flag;
  Opened(std::string path, int32_t flag) : path(std::move(path)), flag(flag) {}
};
CountedRef OpenDirect(std::string_view path) { return CountedRef::Adopt(new Opened(std::string(path), -1)); }
struct TestFileSystem : script::ResourceFileSystem {
  CountedRef Open(std::string_view path, int32_t flag) override {
    return CountedRef::Adopt(new Opened(std::string(path), flag));
  }
};

TEST(OpenResourceByNameTest, NamesBecomeDataPathsOpenedDirectlyOrThroughTheFileSystem) {
  TestFileSystem files;
  script::ResourceOpenHooks hooks;
  hooks.openDirect = &OpenDirect;
  hooks.fileSystem = &files;
  script::SetResourceOpenHooks(&hooks);
  // The path settings are global, so the old folder is saved here and put back at the end.
  const std::string base = GetPathSettings().dataFolder;
  GetPathSettings().dataFolder = "data";
  CountedRef out;
  // The name is placed below the data folder with its backslash turned into a slash, and this
  // route opens it with flag 1.
  script::OpenResourceByName(&out, "ui\\menu.movie");
  ASSERT_NE(out.Get(), nullptr);
  EXPECT_EQ(static_cast<Opened*>(out.Get())->path, "data/ui/menu.movie");
  EXPECT_EQ(static_cast<Opened*>(out.Get())->flag, 1);
  hooks.directOpen = true;
  // Set again after the change to `directOpen`, so the test holds whether the hooks are kept by
  // address or as a copy.
  script::SetResourceOpenHooks(&hooks);
  script::OpenResourceByName(&out, "ui/menu.movie");
  EXPECT_EQ(static_cast<Opened*>(out.Get())->flag, -1);
  // Names that leave the data folder open nothing.
  for (const char* name : {"../secret", "/etc/passwd", ""}) {
    // `out` still holds the menu opened above when the first of these names is tried, so null also
    // shows that a refusal empties it.
    script::OpenResourceByName(&out, name);
    EXPECT_EQ(out.Get(), nullptr) << name;
  }
  // `hooks` and `files` are locals, so the global setting is cleared before they go.
  script::SetResourceOpenHooks(nullptr);
  GetPathSettings().dataFolder = base;
}

}  // namespace
