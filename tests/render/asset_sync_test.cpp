/*
 * Covers the service that brings changed assets and scripts into a running program. Sync rules are
 * registered through a sink. A changed file is led by its extension to a class reload, a document
 * reload or a script compile, according to the hooks in place and the mode flags in
 * AssetSyncState. Script texts and replaced sources run in the script VM, while settings documents
 * and object texts are written into a scene. The hooks, the VM and the script environment are set
 * process-wide, so a test that sets them puts them back before its local objects end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/reflection/class_desc.h"
#include "core/scene/scene.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/asset_sync.h"
#include "support/test_files.h"

namespace engine {
namespace {

// Stands in for the real rule receiver. Of the two pattern lists it keeps just the sizes, which is
// enough to tell which list a rule's patterns went to.
struct RecordingSink : AssetRuleSink {
  struct Registration {
    std::string rule, path;
    int32_t kind;
    size_t first, second;
  };
  std::vector<Registration> registrations;
  void RegisterRule(std::string_view rule, std::string_view path, int32_t kind, const std::vector<AssetPattern>& first,
                    const std::vector<AssetPattern>& second) override {
    registrations.push_back({std::string(rule), std::string(path), kind, first.size(), second.size()});
  }
  // Building a pattern from its text is left to the sink; this one stores the text and leaves the
  // other parts empty.
  void AddPattern(std::vector<AssetPattern>* list, std::string_view pattern) override {
    list->push_back({std::string(pattern), {}, {}});
  }
};

// A text that does not parse fails the test, but the document is still returned and the test goes
// on.
MemberDocument Parse(std::string_view text) {
  MemberDocument out;
  EngineString error;
  EXPECT_TRUE(MemberDocument::ParseText(out, text, error)) << error.View();
  return out;
}

TEST(AssetSyncTest, RulesRegisterEachPathWithTheirKindAndPatterns) {
  RecordingSink sink;
  LogCapture log;
  const MemberDocument rules = Parse(R"([
    {"name": "art", "paths": "data/art", "kind": "assets", "include": ["*.png"], "patterns": ["*.jpg"]},
    {"name": "code", "paths": ["a", "b"], "kind": "scripts", "exclude": ["tmp*"]},
    {"name": "odd", "paths": "c", "kind": "other"}])");
  // Counts registrations and not rules: one path for "art" and two for "code" make 3, while "odd"
  // has an unknown kind, is logged and registers nothing.
  EXPECT_EQ(ApplyAssetSyncRules(&sink, rules), 3);
  ASSERT_EQ(sink.registrations.size(), 3u);
  EXPECT_EQ(sink.registrations[0].path, "data/art");
  EXPECT_EQ(sink.registrations[0].kind, 1);
  EXPECT_EQ(sink.registrations[0].first, 2u);  // the listed one and the extra one
  EXPECT_EQ(sink.registrations[1].path, "a");
  EXPECT_EQ(sink.registrations[2].path, "b");
  EXPECT_EQ(sink.registrations[2].kind, 2);
  // The "exclude" entries arrive in the second list, the "include" and "patterns" entries together
  // in the first.
  EXPECT_EQ(sink.registrations[2].second, 1u);
  EXPECT_TRUE(log.Contains("unknown kind other"));
  // A lone object where a list of rules is expected registers nothing.
  EXPECT_EQ(ApplyAssetSyncRules(&sink, Parse(R"({"name": "x"})")), 0);
}

// The recording hooks below have no test object to write to, so they use globals, which a test
// clears before it reads them.
std::vector<std::string> g_compiled;
std::vector<std::string> g_reloaded;
bool Compile(std::string_view path) {
  g_compiled.emplace_back(path);
  return true;
}
// Gives two answers: `known` says whether some class handles the extension, the return value
// whether the reload was done. Here they agree; RefuseAll below separates them.
bool Reload(std::string_view extension, std::string_view name, bool* known) {
  *known = extension == "model";
  if (*known) g_reloaded.emplace_back(name);
  return *known;
}

TEST(AssetSyncTest, ChangedFilesReloadTheirAssetOrScriptAndUnknownExtensionsAreIgnored) {
  g_compiled.clear();
  g_reloaded.clear();
  AssetSyncHooks hooks;
  hooks.compileFile = &Compile;
  hooks.reloadByName = &Reload;
  SetAssetSyncHooks(&hooks);
  AssetSyncState state;
  // No class claims this extension, and it is a script's, so the file goes to the compile hook
  // with its full path.
  OnAssetFileChanged(state, "scripts/door.script");
  // The reload hook receives the bare name "crate", without folder or extension.
  OnAssetFileChanged(state, "models/crate.model");
  OnAssetFileChanged(state, "notes/readme.txt");
  EXPECT_EQ(g_compiled, std::vector<std::string>{"scripts/door.script"});
  EXPECT_EQ(g_reloaded, std::vector<std::string>{"crate"});
  // With this flag set a changed script file is no longer compiled, so the count stays at 1.
  state.scriptReloadMode = true;
  OnAssetFileChanged(state, "scripts/door.script");
  EXPECT_EQ(g_compiled.size(), 1u);
  LogCapture log;
  // With hostMode set as well, even an asset whose class is known is not reloaded, and a log line
  // says so.
  state.hostMode = true;
  OnAssetFileChanged(state, "models/crate.model");
  EXPECT_TRUE(log.Contains("ignored in this state"));
  // The hooks were given by address and live in this test, so they are taken away before it
  // returns.
  SetAssetSyncHooks(nullptr);
}

// While scripts reload with their modules, a changed module file compiles
// nothing: its class is looked up among the environment's class handlers,
// and one the environment does not know is reported.
TEST(AssetSyncTest, WithScriptReloadAModuleFileOnlyChecksItsClassIsKnown) {
  g_compiled.clear();
  AssetSyncHooks hooks;
  hooks.compileFile = &Compile;
  // Claims the module extension but reloads nothing, which leaves the module file to the check
  // against the environment.
  hooks.reloadByName = [](std::string_view extension, std::string_view, bool* known) {
    *known = extension == kScriptModuleExtension;
    return false;
  };
  SetAssetSyncHooks(&hooks);
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // The handler does nothing; what counts is that it is registered under the hash of "Gate".
  const ScriptEnvironmentHandler handler([](ScriptClass*) {});
  environment.Register(NameHash("Gate"), &handler);
  AssetSyncState state;
  state.scriptReloadMode = true;
  LogCapture log;
  // The test writes no such file, so the class name comes from the file's name: Gate is
  // registered, Ghost is not.
  OnAssetFileChanged(state, "ui/Gate.module");
  EXPECT_FALSE(log.Contains("no script class named"));
  OnAssetFileChanged(state, "ui/Ghost.module");
  EXPECT_TRUE(log.Contains("no script class named Ghost"));
  EXPECT_TRUE(g_compiled.empty());
  // Put back before `environment` and `vm` are destroyed, since the process-wide pointer refers to
  // the local one.
  SetScriptEnvironment(previous);
  SetAssetSyncHooks(nullptr);
}

// A class of its own: it refuses every name and is not bound to scripts.
std::vector<std::string> g_documents;
// Answers that the extension is known but that the reload was refused, which forces the service to
// its next choice: the document for "def", the compiler for "model".
bool RefuseAll(std::string_view extension, std::string_view, bool* known) {
  *known = extension == "def" || extension == "model";
  return false;
}
bool BoundUnlessDefinition(std::string_view extension) { return extension != "def"; }
// Joins the name and the parsed size, as in "asset_sync_crate:7", so one comparison shows that the
// right entry was named and that the file's contents were read.
bool TakeDocument(std::string_view, std::string_view name, const MemberDocument& document) {
  g_documents.push_back(std::string(name) + ":" + std::to_string(MemberDocument::GetInt(MemberDocument::GetMember(&document, "size"))));
  return true;
}

TEST(AssetSyncTest, AClassNotBoundToScriptsReloadsFromTheFilesDocument) {
  g_compiled.clear();
  g_documents.clear();
  AssetSyncHooks hooks;
  hooks.compileFile = &Compile;
  hooks.reloadByName = &RefuseAll;
  hooks.boundToScripts = &BoundUnlessDefinition;
  hooks.reloadFromDocument = &TakeDocument;
  SetAssetSyncHooks(&hooks);
  const std::string dir = ::testing::TempDir();
  // Real files are needed here, because the service reads the document from disk before it calls
  // the hook.
  const std::string good = dir + "asset_sync_crate.def", bad = dir + "asset_sync_broken.def";
  {
    std::FILE* f = std::fopen(good.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("{\"size\": 7}", f);
    std::fclose(f);
    f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Ends before the value, so the file can be opened but not parsed.
    std::fputs("{\"size\": ", f);
    std::fclose(f);
  }
  AssetSyncState state;
  OnAssetFileChanged(state, good);
  EXPECT_EQ(g_documents, std::vector<std::string>{"asset_sync_crate:7"});
  EXPECT_TRUE(g_compiled.empty());  // not compiled as a bound class would be
  LogCapture log;
  OnAssetFileChanged(state, bad);
  // A file that does not exist ends like the broken one: the hook is not called and the list keeps
  // its single entry.
  OnAssetFileChanged(state, dir + "asset_sync_missing.def");
  EXPECT_EQ(g_documents.size(), 1u);
  EXPECT_TRUE(log.Contains("no readable document"));
  // A bound class that refuses is compiled as before.
  OnAssetFileChanged(state, "models/crate.model");
  // The path need not exist, as the Compile hook only records it.
  EXPECT_EQ(g_compiled, std::vector<std::string>{"models/crate.model"});
  std::remove(good.c_str());
  std::remove(bad.c_str());
  SetAssetSyncHooks(nullptr);
}

// Without hooks of their own, the service's script texts and replaced
// sources run as Lua in the process-wide VM; a failing text is logged with
// its line and reported as fatal, and nothing runs in the states that
// forbid it or without a VM.
TEST(AssetSyncTest, ScriptTextsAndReplacedSourcesRunAsLuaInTheScriptVm) {
  SetAssetSyncHooks(nullptr);
  AssetSyncState state;
  // Script texts run only while hostMode is set; the same call is ignored further down once the
  // flag is off.
  state.hostMode = true;
  EXPECT_EQ(RunAssetScriptText(state, "console", "ran = 1"), 0) << "no VM: nothing to run";
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  // Calls a script function and gives its integer result, or -1 when the call fails, so a missing
  // function is told apart from the values the tests expect.
  auto global = [&vm](const char* function) {
    ScriptValue value;
    return vm.CallScriptFunction(function, 0, nullptr, &value) ? value.AsInt() : -1;
  };
  // `ran` is still nil in the new VM, so it becomes 0 + 1 = 1. The text also defines Ran, through
  // which later steps read the counter.
  ASSERT_EQ(RunAssetScriptText(state, "console", "ran = (ran or 0) + 1 function Ran() return ran end"), 0);
  EXPECT_EQ(global("Ran"), 1);
  {
    LogCapture log;
    // A syntax error: the text does not compile, so no part of it runs and the counter stays at 1.
    EXPECT_EQ(RunAssetScriptText(state, "console", "local x = = 1"), 1);
    // This one compiles. Its first line raises the counter from 1 to 2 before the second line
    // stops it, and nothing is rolled back.
    EXPECT_EQ(RunAssetScriptText(state, "console", "ran = ran + 1\nerror('stop')"), 1);
    EXPECT_TRUE(log.Contains("console:2: stop"));
    size_t fatals = 0;
    for (const LogEntry& entry : log.Entries()) fatals += entry.category == "fatal";
    // One fatal entry for the text that did not compile and one for the text that stopped while
    // running.
    EXPECT_EQ(fatals, 2u);
  }
  EXPECT_EQ(global("Ran"), 2) << "the failing text ran up to its error";
  state.hostMode = false;
  {
    LogCapture log;
    // An ignored text returns 0, just like one that ran; only the log and the unchanged counter
    // tell them apart.
    EXPECT_EQ(RunAssetScriptText(state, "console", "ran = 100"), 0);
    EXPECT_TRUE(log.Contains("asset message console ignored in this state"));
  }
  EXPECT_EQ(global("Ran"), 2);

  // Unlike a console text, a replaced source is run with hostMode off.
  ReplaceAssetScriptSource(state, "scripts/door.script", "function Door() return 1 end");
  EXPECT_EQ(global("Door"), 1);
  ReplaceAssetScriptSource(state, "scripts/door.script", "function Door() return 2 end");
  EXPECT_EQ(global("Door"), 2);
  {
    LogCapture log;
    // The extra `end` is a syntax error. Lua compiles a whole text before running it, so the
    // earlier Door is not touched.
    ReplaceAssetScriptSource(state, "scripts/door.script", "function Door() return end end");
    EXPECT_TRUE(log.Contains("scripts/door.script:1:"));
  }
  EXPECT_EQ(global("Door"), 2) << "a source that does not compile leaves the old one";
  // With this flag set a replaced source is not run at all: Door goes on returning 2 and not 3.
  state.scriptReloadMode = true;
  ReplaceAssetScriptSource(state, "scripts/door.script", "function Door() return 3 end");
  EXPECT_EQ(global("Door"), 2);
  SetScriptVm(previous);
}

SpawnRecord Record(const char* name) {
  SpawnRecord record;
  record.name = EngineString(name);
  return record;
}

// Gives null when the key is absent, which the tests use to show that an object was left alone.
const MemberDocument* Setting(const MemberDocument& settings, std::string_view key) {
  return MemberDocument::GetMember(&settings, key);
}

TEST(AssetSyncTest, DocumentsAndTextsReachTheFirstObjectOfEachName) {
  Scene world;
  // Two records share the name "lamp", to show that a setting goes to the first of them only.
  world.spawnRecords.push_back(Record("lamp"));
  world.spawnRecords.push_back(Record("lamp"));
  world.spawnRecords.push_back(Record("door"));
  world.descriptors.push_back({EngineString("sky"), MemberDocument::NewObject()});
  AssetSyncState state;
  // "ghost" names no object in the scene and is passed over without disturbing the rest.
  ApplySettingsDocument(state, &world, "doc", R"({"lamp": {"on": true}, "ghost": {"x": 1}})");
  EXPECT_TRUE(MemberDocument::GetBool(Setting(world.spawnRecords[0].fields, "on")));
  EXPECT_EQ(Setting(world.spawnRecords[1].fields, "on"), nullptr);
  LogCapture log;
  ApplySettingsDocument(state, &world, "broken", "{\"lamp\": ");
  EXPECT_TRUE(log.Contains("broken is not valid"));

  MemoryStream out;
  {
    TaggedBinaryWriter writer(out);
    // The shared text comes first, then one text for each object: the three spawn records in
    // order, then the descriptor.
    for (const char* text : {"shared", "t0", "t1", "t2", "t3"}) writer.WriteString(text);
  }
  ApplyObjectTexts(state, &world, "texts", out.Data(), out.ByteSize());
  // The door is the third record and takes "t2": the second lamp uses up "t1" although its name is
  // a repeat.
  EXPECT_EQ(MemberDocument::GetStringView(Setting(world.spawnRecords[2].fields, kObjectTextOwnKey)), "t2");
  EXPECT_TRUE(MemberDocument::GetBool(Setting(world.spawnRecords[0].fields, "on"))) << "the other settings stay";
  EXPECT_EQ(MemberDocument::GetStringView(Setting(world.descriptors[0].document, kObjectTextSharedKey)), "shared");
  EXPECT_EQ(MemberDocument::GetStringView(Setting(world.descriptors[0].document, kObjectTextOwnKey)), "t3");
  // A stream that ends early stops at its end.
  Scene more;
  more.spawnRecords.push_back(Record("lamp"));
  // Six bytes cannot hold both the shared text and the lamp's own, as "shared" alone has six
  // characters. The lamp therefore gets no text of its own.
  ApplyObjectTexts(state, &more, "short", out.Data(), 6);
  EXPECT_EQ(Setting(more.spawnRecords[0].fields, kObjectTextOwnKey), nullptr);
  // With both guards set the whole message is dropped and logged, even though the stream is now
  // complete.
  state.guardA = state.guardB = true;
  log.Clear();
  ApplyObjectTexts(state, &more, "late", out.Data(), out.ByteSize());
  EXPECT_TRUE(log.Contains("late ignored"));
  EXPECT_EQ(Setting(more.spawnRecords[0].fields, kObjectTextOwnKey), nullptr);
}

// The program's hooks: script and module files compile in the script VM, a
// module file that compiles to nothing is recorded with its class's name,
// and a class of the global class list takes the changed file's document
// for its entry of that name.
class SyncedEntry : public ClassEntry {
 public:
  using ClassEntry::ClassEntry;
  // A document without "size" is refused, and the entry keeps its value.
  bool UpdateFrom(const MemberDocument* first, const MemberDocument*) override {
    const MemberDocument* size = MemberDocument::GetMember(first, "size");
    if (size == nullptr) return false;
    value = MemberDocument::GetInt(size);
    return true;
  }
  // The cast relies on the other entry coming from the same class, whose CreateEntry makes only
  // SyncedEntry objects.
  void TakeContentFrom(ClassEntry& other) override { value = static_cast<SyncedEntry&>(other).value; }
  int64_t value = 0;
};
// The class's name is also the file extension by which a changed file finds it:
// "crate.syncedasset" leads to the entry "crate" here.
class SyncedClass : public ClassDesc {
 public:
  SyncedClass() : ClassDesc("syncedasset", "", true, 0) {}
  ClassEntry* CreateEntry(std::string_view name) override { return new SyncedEntry(name); }
};

TEST(AssetSyncTest, TheProgramsHooksCompileScriptsAndReloadClassEntriesFromTheChangedFile) {
  testing::TempFolder folder("asset-sync");
  ASSERT_TRUE(folder.Ok());
  // Returns the path, so that a file can be written and reported as changed in one expression.
  auto write = [&folder](const char* name, const char* text) {
    const std::string path = folder.Path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fputs(text, f);
      std::fclose(f);
    }
    return path;
  };
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  SetAssetSyncHooks(&ProgramAssetSyncHooks());
  auto global = [&vm](const char* function) {
    ScriptValue value;
    return vm.CallScriptFunction(function, 0, nullptr, &value) ? value.AsInt() : -1;
  };
  AssetSyncState state;
  OnAssetFileChanged(state, write("door.script", "function Door() return 4 end"));
  EXPECT_EQ(global("Door"), 4);
  // A module file reloads by the class it declares.
  const std::string module = write("gate_file.module", "-- class Gate\nfunction Gate() return 5 end");
  // The name is read from the "-- class" line, not from "gate_file"; a module without that line,
  // as next, falls back to its file name.
  EXPECT_EQ(ModuleClassNameOf(module), "Gate");
  EXPECT_EQ(ModuleClassNameOf(write("plain.module", "x = 1")), "plain");
  {
    LogCapture log;
    OnAssetFileChanged(state, module);
    EXPECT_EQ(global("Gate"), 5);
    // Does not compile, so there is nothing to run and the failure is recorded instead.
    OnAssetFileChanged(state, write("broken.module", "-- class Broken\nfunction ("));
    bool recorded = false;
    // A single entry must carry both names. The search is case-sensitive, so "broken" can only
    // match the file's name and "Broken" only the class's.
    for (const LogEntry& entry : log.Entries())
      recorded |= entry.level == 6 && entry.text.find("broken") != std::string::npos &&
                  entry.text.find("Broken") != std::string::npos;
    EXPECT_TRUE(recorded) << "the file's and the class's names at level 6";
  }

  SyncedClass* classDesc = new SyncedClass();
  auto* entry = new SyncedEntry("crate");
  // A starting value other than the file's 9, so that the update is visible.
  entry->value = 1;
  ASSERT_TRUE(classDesc->AddEntry(entry));
  OnAssetFileChanged(state, write("crate.syncedasset", "{\"size\": 9}"));
  EXPECT_EQ(static_cast<SyncedEntry*>(classDesc->FindByName("crate"))->value, 9);
  // Same entry name but an extension without a class; had it been matched by name alone, the value
  // would now be 2.
  OnAssetFileChanged(state, write("crate.otherasset", "{\"size\": 2}"));
  // The class exists but has no entry "ghost", and a changed file does not create one.
  OnAssetFileChanged(state, write("ghost.syncedasset", "{\"size\": 3}"));
  EXPECT_EQ(static_cast<SyncedEntry*>(classDesc->FindByName("crate"))->value, 9) << "no class or no entry: ignored";
  EXPECT_EQ(classDesc->FindByName("ghost"), nullptr);
  delete classDesc;
  SetAssetSyncHooks(nullptr);
  // `vm` is a local, so the process-wide pointer must leave it before the test returns.
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
