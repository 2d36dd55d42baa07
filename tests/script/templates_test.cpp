/*
 * Creates and saves template objects on a real script VM, with a fake class registry and a
 * temporary folder standing in for the engine's. A name such as "Door" passes through
 * CreateTemplateObject to a file in that folder and to the registry, and the tests then compare
 * the registry's records, the files on disk, the log and the VM's error. The script environment,
 * registry, hooks and folder setting are shared by the whole process. SetUp must therefore install
 * the fakes before a test creates anything, and TearDown takes them out again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/objects/template_registry.h"
#include "core/reflection/class_desc.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/global_functions.h"
#include "script/utility/source_handlers.h"
#include "script/utility/templates.h"
#include "script/utility/unit_globals.h"

namespace engine {
namespace {

// A registry that knows one type and makes plain objects of a class.
struct FakeRegistry : TemplateClassRegistry {
  // Set by SetUp before any creation, as CreateInstance uses it without a check.
  ScriptVm* vm = nullptr;
  ClassRef objectClass;
  // Holds the full class name with its marker, so "DoorTemplate" and not the "Door" that a test
  // passes to Create.
  std::string knownType;
  std::set<std::string> entries;
  std::vector<std::string> removed, instanceNames;
  std::vector<MemberDocument> documents;
  // makeNone wins over makeDead, because CreateInstance returns before it has an object to kill.
  bool makeNone = false, makeDead = false;

  bool HasEntry(std::string_view name) const override { return entries.count(std::string(name)) != 0; }
  bool RemoveEntry(std::string_view name) override {
    removed.emplace_back(name);
    return entries.erase(std::string(name)) != 0;
  }
  // The registry's own address stands for the type. Any non-null pointer would do, and this one
  // lets CreateInstance check that it is handed back unchanged.
  const void* FindType(std::string_view name) const override { return name == knownType ? this : nullptr; }
  // The name and the document are recorded before the outcome is chosen, so failed creations show
  // up in the lists too.
  ScriptRef CreateInstance(std::string_view name, const void* type, const MemberDocument& document) override {
    EXPECT_EQ(type, this);
    instanceNames.emplace_back(name);
    documents.push_back(document);
    ScriptRef out;
    if (makeNone) return out;
    vm->CreateObject(vm->ObjectAllocator(), objectClass, &out);
    // The object is killed while the reference is still held, so the caller is handed a killed
    // object, a different case from the empty reference above.
    if (makeDead) vm->KillObject(out.Get());
    return out;
  }
};

// The VM is declared before the environment that takes its address, so it is built first and
// destroyed last.
struct TemplateFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  FakeRegistry registry;
  TemplateClassRegistry* previousRegistry = nullptr;
  std::string folder;

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    // mkdtemp writes the real name over the six X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/templatesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    script::TemplateFolderSetting.SetValue(folder.c_str(), "");
    registry.vm = &vm;
    registry.objectClass = vm.CreateClass("Panel");
    previousRegistry = SetTemplateClassRegistry(&registry);
  }
  void TearDown() override {
    // The tests pass the address of a local hooks object, which is gone once the test body ends,
    // so the hooks are dropped before anything else here.
    script::SetTemplateHooks(nullptr);
    SetTemplateClassRegistry(previousRegistry);
    // rmdir removes a directory only when it is empty, so the files go first.
    for (const std::string& file : FindFiles(folder, "*")) RemoveFile(JoinPath(folder, file));
    RemoveFile(folder);
    rmdir(folder.c_str());
    script::TemplateFolderSetting.SetValue("", "");
    SetScriptEnvironment(previous);
  }
  // Clears the old error first, so whatever the VM holds afterwards comes from this creation. The
  // result is an empty reference when nothing was created.
  ScriptRef Create(std::string_view name) {
    vm.ClearError();
    ScriptRef out;
    script::CreateTemplateObject(&vm, name, &out);
    return out;
  }
  // Uses the name as given and adds no marker: "Door" gives Door.template and "PanelTemplate"
  // gives PanelTemplate.template.
  std::string Path(std::string_view className) { return folder + "/" + std::string(className) + ".template"; }
};

TEST_F(TemplateFixture, AMissingFileIsCreatedAndEachInstanceTakesTheNextFreeName) {
  // The names taken are the process's: a repeated run gives back its own.
  ClassDesc* taken = script::TemplateInstanceNames();
  for (int32_t i = 0; i < 16; ++i) {
    if (ClassEntry* e = taken->FindByName("DoorTemplate_" + std::to_string(i))) taken->RemoveEntry(e);
  }
  // Creation is asked for "Door", but the registry is queried with the marker added, so type and
  // entry are both set up as "DoorTemplate".
  registry.knownType = "DoorTemplate";
  registry.entries.insert("DoorTemplate");
  ASSERT_FALSE(FileExists(Path("Door")));
  ScriptRef first = Create("Door");
  ASSERT_NE(first.Get(), nullptr);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_TRUE(FileExists(Path("Door")));  // the file of the name, read as the class
  // The old entry went before the file was loaded; the default content
  // names the class.
  EXPECT_EQ(registry.removed, std::vector<std::string>{"DoorTemplate"});
  ASSERT_EQ(registry.documents.size(), 1u);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&registry.documents[0], "class")),
            "DoorTemplate");

  // The same name again, now with the file on disk. The first instance still holds the suffix 0,
  // so this one becomes DoorTemplate_1.
  ScriptRef second = Create("Door");
  ASSERT_NE(second.Get(), nullptr);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(registry.instanceNames, (std::vector<std::string>{"DoorTemplate_0", "DoorTemplate_1"}));
}

TEST_F(TemplateFixture, NamesThatAreNotFileNamesAreRefused) {
  registry.knownType = "xTemplate";
  // "../x" and ".." climb out of the folder, "a/b" points into a subfolder, "." is the folder
  // itself and the empty name names nothing.
  for (const char* name : {"../x", "a/b", "..", ".", ""}) {
    SCOPED_TRACE(name);
    LogCapture log;
    EXPECT_EQ(Create(name).Get(), nullptr);
    EXPECT_EQ(vm.GetError().message.View(), script::kTemplateError);
    EXPECT_EQ(log.Count(), 1u);
  }
  // The refusal has to come before the registry is asked for an instance and before default
  // content is written, so both the list and the folder stay empty.
  EXPECT_TRUE(registry.instanceNames.empty());
  EXPECT_TRUE(FindFiles(folder, "*").empty());
}

TEST_F(TemplateFixture, AMissingTypeAFailedCreationOrADeadObjectIsAnError) {
  struct Case {
    const char* name;
    // known lets FindType succeed; none and dead then choose how CreateInstance fails, so each row
    // stops at a different stage.
    bool known, none, dead;
  } cases[] = {{"Unknown", false, false, false}, {"Nothing", true, true, false}, {"Dead", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry.knownType = c.known ? std::string(c.name) + "Template" : "";
    registry.makeNone = c.none;
    registry.makeDead = c.dead;
    // Made anew for each case, so the count of one below belongs to that case alone.
    LogCapture log;
    // In the "Dead" row the fake did hand back an object, so an empty result means that the
    // creation call checked for life and dropped it.
    EXPECT_EQ(Create(c.name).Get(), nullptr);
    EXPECT_EQ(vm.GetError().code, platform::ScriptErrorRaised);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Entries()[0].level, 5u);
  }
}

// The hook lambdas capture nothing, so they reach these lists as globals.
std::vector<std::string> g_loaded, g_reports;
TEST_F(TemplateFixture, AMissingClassIsLoadedOnlyWhileTheLoadingSwitchIsOff) {
  g_loaded.clear();  // repeated runs collect afresh
  g_reports.clear();
  script::TemplateHooks hooks;
  hooks.loadClass = [](std::string_view name) {
    g_loaded.emplace_back(name);
    return EngineString("load message");
  };
  hooks.report = [](std::string_view text) { g_reports.emplace_back(text); };
  script::SetTemplateHooks(&hooks);
  registry.knownType = "LampTemplate";
  // The switch belongs to the process, so its value is kept here and put back before the checks.
  const uint8_t saved = script::ScriptLoadingSwitch;
  script::ScriptLoadingSwitch = 0;
  // The registry's entries are left empty, so HasEntry is false for both calls and only the switch
  // differs. With 0 the load hook gets "LampTemplate" and its returned text goes to the report
  // hook; with 1 neither hook runs.
  Create("Lamp");
  script::ScriptLoadingSwitch = 1;
  Create("Lamp");
  script::ScriptLoadingSwitch = saved;
  EXPECT_EQ(g_loaded, std::vector<std::string>{"LampTemplate"});
  EXPECT_EQ(g_reports, std::vector<std::string>{"load message"});
}

TEST_F(TemplateFixture, SavingWritesTheFieldsAndTheSourceIntoTheClassTemplate) {
  script::TemplateHooks hooks;
  hooks.objectToDocument = [](ScriptObject*, MemberDocument* out) {
    return MemberDocument::SetMember(out, "width", MemberDocument::FromInt(4));
  };
  // The two hooks return different texts, so the "source" member of the saved file shows which of
  // them was used.
  hooks.classSource = [](ScriptObject*) { return EngineString("source text"); };
  hooks.classData = [](ScriptObject*) { return EngineString("data text"); };
  script::SetTemplateHooks(&hooks);
  // Reads the template back from disk, so the checks see what was written. It uses EXPECT because
  // the ASSERT macros need a function that returns void.
  auto saved = [&](const char* className) {
    MemberDocument document;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(Path(className), &bytes)) << className;
    EXPECT_TRUE(MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          document));
    return document;
  };

  // A class without the marker: after the last separator, with the marker,
  // and its data as the source.
  ClassRef plain = vm.CreateClass("ui::Panel");
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), plain, &object);
  ASSERT_TRUE(script::SaveObjectTemplate(&vm, object.Get()));
  MemberDocument document = saved("PanelTemplate");
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(&document, "width")), 4);
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&document, "source")), "data text");

  // A template class keeps its name and its source.
  ClassRef marked = vm.CreateClass("GateTemplate");
  vm.CreateObject(vm.ObjectAllocator(), marked, &object);
  ASSERT_TRUE(script::SaveObjectTemplate(&vm, object.Get()));
  document = saved("GateTemplate");
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&document, "source")), "source text");
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&document, "class")), "GateTemplate");
  EXPECT_FALSE(script::SaveObjectTemplate(&vm, nullptr));
}

TEST_F(TemplateFixture, TheScriptFunctionsCreateAndSave) {
  ASSERT_TRUE(script::RegisterGlobalUtilityFunctions());
  // Binding follows registration, so that the functions are there to be bound when the VM is asked
  // for them by hash.
  environment.BindGlobalFunctions();
  registry.knownType = "CrateTemplate";
  ScriptValue argv[1] = {ScriptValue::FromString("Crate")};
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0x1a9b06e6u, 1, argv, &result));
  ASSERT_NE(result.AsObject(), nullptr);
  // The created object gets an argument array of its own, because the next call writes its result
  // into the variable that held it.
  ScriptValue object[1] = {result};
  // No hooks are installed in this test, and saving still has to write the file.
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0xfa5f7a37u, 1, object, &result));
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_TRUE(FileExists(Path("PanelTemplate")));  // the instance is of the registry's class
}

}  // namespace
}  // namespace engine
