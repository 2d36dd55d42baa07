#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "registration_ledger.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"
#include "startup_seam.h"
#include "tests/support/program_modules.h"

namespace engine {
namespace {

using platform::VmMemberKind;

// The modules that register script classes and whether their classes bind
// properties, methods and declared members; the other 27 modules register
// no class. Each step below runs on the module's first class that has such
// a member, with the class's first member of that kind (for methods, the
// first class and method that take no arguments, where there is one, so
// that a thunk runs): a choice that is safe for every module today.
struct ModuleRow {
  int32_t position;
  const char* module;
  bool property;
  bool method;
  bool declared;
};

// clang-format off
const ModuleRow kModules[] = {
    {11, "scripts",            true,  true,  true},
    {16, "tool windows",       true,  true,  true},
    {17, "crash reports",      true,  true,  true},
    {19, "service client",     true,  true,  true},
    {21, "input 2",            true,  true,  true},
    {23, "input 3",            false, true,  true},
    {26, "input 6",            false, true,  true},
    {27, "service documents",  true,  true,  true},
    {28, "message session 1",  true,  true,  true},
    {31, "physics",            true,  true,  true},
    {32, "animation",          true,  true,  true},
    {34, "replication",        true,  true,  true},
    {35, "particle effects",   true,  true,  true},
    {37, "effect types",       true,  true,  true},
    {38, "audio",              true,  true,  true},
    {39, "UI",                 true,  true,  true},
    {41, "map HUD",            true,  true,  true},
    {43, "voice chat",         false, true,  true},
    {46, "navigation",         true,  true,  true},
    {47, "timeline",           true,  true,  true},
    {48, "bootstrap",          true,  true,  true},
};
// clang-format on

// What one step did, as a text to compare the two paths by: the objects
// made and still alive, the thunk entries, the calls that reached a
// script-implemented member, the reports recorded, and what the call
// answered.
struct Tally {
  ScriptVm* vm;
  int64_t made;
  int64_t live;
  int64_t entered;
  int32_t invoked;
  int32_t reports;

  explicit Tally(ScriptVm* v)
      : vm(v),
        made(v->ObjectAllocator()->TotalObjects()),
        live(v->ObjectAllocator()->LiveObjects()),
        entered(v->EnterCallCount()),
        invoked(v->InvocationCount()),
        reports(v->ReportCount()) {}

  std::string Since(const std::string& outcome) const {
    std::string text;
    char line[160];
    std::snprintf(line, sizeof(line), "made %" PRId64 ", alive %" PRId64 ", entered %" PRId64 ", invoked %d",
                  vm->ObjectAllocator()->TotalObjects() - made, vm->ObjectAllocator()->LiveObjects() - live,
                  vm->EnterCallCount() - entered, vm->InvocationCount() - invoked);
    text = line;
    for (int32_t i = reports; i < vm->ReportCount(); ++i) {
      const platform::VmReport& report = vm->Report(i);
      std::snprintf(line, sizeof(line), "; report %d%s given %d expected %d argument %d %s",
                    static_cast<int>(report.kind), report.fromChecker ? " (checker)" : "", report.given,
                    report.expected, report.index, report.typeName.CStr());
      text += line;
    }
    if (!outcome.empty()) text += "; " + outcome;
    return text;
  }
};

// A value as Lua sees its kind.
std::string KindOf(const ScriptValue& value) {
  switch (value.Tag()) {
    case ScriptValueTag::Empty: return "nil";
    case ScriptValueTag::Int:
    case ScriptValueTag::Float: return "number";
    case ScriptValueTag::Bool: return "boolean";
    case ScriptValueTag::String: return "string";
    case ScriptValueTag::Object: return value.AsObject() != nullptr ? "object" : "nil";
    default: return "object";
  }
}

// What a call answered: its failure, or the kind of its value.
std::string Answer(bool failed, const ScriptValue& value) { return failed ? "failed nil" : "ok " + KindOf(value); }

constexpr char kHelpers[] = R"(
  function Kind(v)
    local t = type(v)
    if t == "table" or t == "userdata" then return "object" end
    return t
  end
  -- What a protected call answered, as the native side writes it.
  function Answer(ok, v) outcome = (ok and "ok " or "failed ") .. (ok and Kind(v) or "nil") end
  function Outcome() return outcome end
  function Runs() return runs .. " seen " .. tostring(seen) end
  function Declared() return declared end
)";

// One program start with every module's classes built from Lua.
class ModuleLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.StartEnvironment());
    environment_ = program_.Environment();
    vm_ = program_.Vm();
    vm_->SetRecordLimit(size_t{1} << 20);
    ledger_ = std::make_unique<RegistrationLedger>(environment_);
    ASSERT_TRUE(program_.StartAllModules());
    ledger_->Finish();
    ASSERT_TRUE(Run(kHelpers));
  }
  void TearDown() override {
    ledger_.reset();
    if (vm_ == nullptr) return;
    Run("classes, declared, outcome = nil, nil, nil");
    vm_->CollectScriptGarbage();
    program_.Stop();
  }

  bool Run(const std::string& source) {
    vm_->ClearError();
    return vm_->CompileSource("module.lua", source.data(), source.size()) && vm_->GetError().code == 0;
  }
  std::string Error() const { return std::string(vm_->GetError().message.View()); }
  // Runs a step's chunk, which ends in Answer(...), and lets its objects
  // go: what it did.
  std::string LuaStep(const std::string& source) {
    const Tally lua(vm_);
    EXPECT_TRUE(Run(source)) << Error();
    vm_->CollectScriptGarbage();
    return lua.Since(LuaText("Outcome"));
  }
  std::string LuaText(const char* function) {
    ScriptValue value;
    if (!vm_->CallScriptFunction(function, 0, nullptr, &value) || value.AsString() == nullptr) return "(none)";
    return std::string(value.AsString()->View());
  }

  // The first member of that kind in the class's scope, in binding order;
  // of methods, the first whose signature takes no arguments when there is
  // one, so that its thunk runs.
  uint32_t FirstMember(const ClassRef& scriptClass, VmMemberKind kind, bool* takesNone = nullptr) const {
    uint32_t first = 0;
    for (int32_t i = 0; i < vm_->BindingCount(); ++i) {
      const platform::VmBinding& binding = vm_->Binding(i);
      if (binding.scope != scriptClass->Scope() || binding.kind != kind) continue;
      const platform::VmMemberInfo member = vm_->FindMember(scriptClass->Scope(), binding.nameHash);
      if (member.kind != kind) continue;
      if (kind != VmMemberKind::Method) return binding.nameHash;
      if (first == 0) first = binding.nameHash;
      const ScriptType none = ScriptType::Void();
      ScriptCheckContext trial(vm_, &none, nullptr, 0, false);
      trial.SetQuiet();
      if (member.checker != nullptr && !member.checker(&trial)) {
        if (takesNone != nullptr) *takesNone = true;
        return binding.nameHash;
      }
    }
    return first;
  }
  // The class of a step and its member: the module's first class with such
  // a member (for methods, with one that takes no arguments, when a class
  // has one), its index among the module's classes (-1: none).
  struct Choice {
    int32_t index = -1;
    uint32_t member = 0;
    ClassRef scriptClass;
    explicit operator bool() const { return index >= 0; }
  };
  Choice Choose(const std::vector<uint32_t>& hashes, VmMemberKind kind) const {
    Choice choice;
    for (size_t i = 0; i < hashes.size(); ++i) {
      bool takesNone = false;
      const ClassRef scriptClass = environment_->Find(hashes[i]);
      const uint32_t first = FirstMember(scriptClass, kind, &takesNone);
      if (first == 0 || (choice && !takesNone)) continue;
      choice = Choice{static_cast<int32_t>(i), first, scriptClass};
      if (kind != VmMemberKind::Method || takesNone) break;
    }
    return choice;
  }

  QuietLog quiet_;
  LogCapture capture_;
  testing::ProgramModules program_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptVm* vm_ = nullptr;
  std::unique_ptr<RegistrationLedger> ledger_;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// For every module, from Lua: its classes are built by their hashes, one
// object of each is made and let go, and one property is read, one method
// called (as it comes, with a wrong argument list, without its object) and one
// declared member implemented by a Lua class derived from the native one,
// which native code calls through the event queue. Each step's objects,
// thunk entries, member calls, reports and answer are those of the same
// step through the C++ path.
TEST_F(ModuleLuaTest, EachModulesClassesServeLuaAsTheyServeNativeCode) {
  std::vector<int32_t> listed;
  for (const ModuleRow& row : kModules) listed.push_back(row.position);
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    if (std::find(listed.begin(), listed.end(), position) == listed.end()) {
      EXPECT_TRUE(ledger_->ClassesOf(position).empty()) << GetModulePositionTexts(position)->shortText;
    }
  }
  for (const ModuleRow& row : kModules) {
    SCOPED_TRACE(row.module);
    const std::vector<uint32_t> hashes = ledger_->ClassesOf(row.position);
    ASSERT_FALSE(hashes.empty());
    // The classes, built by Lua.
    std::string build = "classes = {}\n";
    for (size_t i = 0; i < hashes.size(); ++i) build += Format("classes[%zu] = _G[%u]\n", i + 1, hashes[i]);
    ASSERT_TRUE(Run(build)) << Error();
    for (uint32_t hash : hashes) ASSERT_TRUE(environment_->Find(hash)) << hash;

    // One object of each class.
    {
      const Tally native(vm_);
      for (uint32_t hash : hashes) {
        ScriptRef object;
        vm_->CreateObject(vm_->ObjectAllocator(), environment_->Find(hash), &object);
      }
      const std::string expected = native.Since("");
      const Tally lua(vm_);
      ASSERT_TRUE(Run("for _, class in ipairs(classes) do class.new() end")) << Error();
      vm_->CollectScriptGarbage();
      EXPECT_EQ(lua.Since(""), expected);
      // Some natives make objects of their own (vectors, lists).
      EXPECT_GE(vm_->ObjectAllocator()->TotalObjects() - lua.made, static_cast<int64_t>(hashes.size()));
      EXPECT_EQ(vm_->ObjectAllocator()->LiveObjects(), native.live);
    }

    // One property read.
    const Choice property = Choose(hashes, VmMemberKind::Property);
    EXPECT_EQ(static_cast<bool>(property), row.property);
    if (property) {
      SCOPED_TRACE(Format("class %08x property %08x", hashes[property.index], property.member));
      const Tally native(vm_);
      std::string outcome;
      {
        ScriptRef object;
        vm_->CreateObject(vm_->ObjectAllocator(), property.scriptClass, &object);
        ScriptValue value;
        outcome = Answer(vm_->GetProperty(object.Get(), property.member, &value), value);
      }
      const std::string expected = native.Since(outcome);
      EXPECT_EQ(LuaStep(Format("local o = classes[%d].new()\n"
                               "Answer(pcall(function() return o[%u] end))",
                               property.index + 1, property.member)),
                expected);
    }

    // One method call: as it comes, with six texts too many, and without
    // its object (which a script's call refuses first).
    const Choice method = Choose(hashes, VmMemberKind::Method);
    EXPECT_EQ(static_cast<bool>(method), row.method);
    if (method) {
      SCOPED_TRACE(Format("class %08x method %08x", hashes[method.index], method.member));
      const ClassRef& scriptClass = method.scriptClass;
      struct Call {
        int32_t argc;
        bool self;
      };
      for (const Call call : {Call{0, true}, Call{6, true}, Call{0, false}}) {
        const int32_t argc = call.argc;
        SCOPED_TRACE(Format("%d arguments%s", argc, call.self ? "" : ", nil self"));
        const Tally native(vm_);
        std::string outcome;
        {
          ScriptRef object;
          vm_->CreateObject(vm_->ObjectAllocator(), scriptClass, &object);
          std::vector<ScriptType> types(static_cast<size_t>(argc), ScriptType::String());
          std::vector<ScriptValue> argv;
          for (int32_t i = 0; i < argc; ++i) argv.push_back(ScriptValue::FromString("wrong"));
          // A script's call without its object is refused as a bad self
          // before the checker looks at its arguments.
          bool failed = !call.self
                            ? vm_->ReportBadSelf(nullptr, argc, argv.data())
                            : vm_->CheckCallSite(scriptClass->Scope(), method.member, ScriptType::Void(), types.data(),
                                                 argc, false);
          ScriptValue result;
          if (!failed) {
            const platform::VmMemberInfo member = vm_->FindMember(scriptClass->Scope(), method.member);
            failed = vm_->CallThunk(member.thunk, call.self ? object.Get() : nullptr, argc, argv.data(), &result);
          }
          outcome = Answer(failed, result);
        }
        const std::string expected = native.Since(outcome);
        EXPECT_EQ(LuaStep(Format("local o = classes[%d].new()\n"
                                 "Answer(pcall(o[%u], %s%s))",
                                 method.index + 1, method.member, call.self ? "o" : "nil",
                                 argc == 0 ? "" : ", 'wrong', 'wrong', 'wrong', 'wrong', 'wrong', 'wrong'")),
                  expected);
      }
    }

    // One declared member: native code implements it, then a Lua class
    // derived from the native one; an event calls it on an object of each.
    const Choice declared = Choose(hashes, VmMemberKind::Declared);
    EXPECT_EQ(static_cast<bool>(declared), row.declared);
    if (declared) {
      SCOPED_TRACE(Format("class %08x declared %08x", hashes[declared.index], declared.member));
      const ClassRef& scriptClass = declared.scriptClass;
      const uint32_t handle = vm_->FindMember(scriptClass->Scope(), declared.member).handle;
      const Tally native(vm_);
      int32_t runs = 0;
      int32_t seen = 0;
      {
        ASSERT_TRUE(vm_->ImplementMember(
            scriptClass->Scope(), declared.member,
            [&runs, &seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
              ++runs;
              seen = argc == 1 ? argv[0].AsInt() : -1;
              return true;
            }));
        ScriptRef object;
        vm_->CreateObject(vm_->ObjectAllocator(), scriptClass, &object);
        ASSERT_TRUE(PostScriptEventInt(&vm_->EventQueue(), object.Get(), handle, 7));
        vm_->EventQueue().Pump();
      }
      const std::string expected = native.Since(Format("runs %d seen %d", runs, seen));
      EXPECT_EQ(runs, 1);
      const Tally lua(vm_);
      ASSERT_TRUE(Run(Format("local Derived = derive(classes[%d])\n"
                             "runs, seen = 0, nil\n"
                             "Derived[%u] = function(self, n) runs = runs + 1; seen = n end\n"
                             "declared = Derived.new()",
                             declared.index + 1, declared.member)))
          << Error();
      {
        ScriptValue object;
        ASSERT_TRUE(vm_->CallScriptFunction("Declared", 0, nullptr, &object));
        ASSERT_NE(object.AsObject(), nullptr);
        ASSERT_TRUE(PostScriptEventInt(&vm_->EventQueue(), object.AsObject(), handle, 7));
      }
      vm_->EventQueue().Pump();
      const std::string luaRuns = LuaText("Runs");
      ASSERT_TRUE(Run("declared = nil"));
      vm_->CollectScriptGarbage();
      EXPECT_EQ(lua.Since("runs " + luaRuns), expected);
    }
    ASSERT_TRUE(Run("classes = nil"));
    vm_->CollectScriptGarbage();
  }
}

// An array one member gives is an array to every member that takes one: the
// layer numbers of a LayerSet, handed to a TupleCounter as its tuple, pass
// the counter's argument check, count, and read back the same count; a Lua
// table in the array's place is refused by the check, naming the argument.
TEST_F(ModuleLuaTest, AnArrayAMemberGivesPassesTheCheckOfAMemberTakingAnArray) {
  ASSERT_TRUE(Run(R"(
    local set = _G[0x7ab45c30].new()
    set[0x84c87a49](set, 3)
    set[0x84c87a49](set, 5)
    local tuple = set[0xcb7d9037](set)
    local counter = _G[0x83e7bae8].new()
    local added, why = pcall(counter[0x97e85999], counter, tuple, 2)
    local count = added and counter[0xd41d0a1f](counter, set[0xcb7d9037](set)) or -1
    local _, refusal = pcall(counter[0x97e85999], counter, {3, 5}, 2)
    outcome = string.format("%d layers %d,%d; added %s %s; count %d; table: %s", #tuple, tuple[1], tuple[2],
                            tostring(added), tostring(why), count, tostring(refusal))
  )")) << Error();
  const std::string outcome = LuaText("Outcome");
  EXPECT_NE(outcome.find("2 layers 3,5; added true nil; count 2; table: "), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("argument 1: Array expected, got table"), std::string::npos) << outcome;
  ASSERT_TRUE(Run("outcome = nil"));
}

// A document one global function gives is a document to the one that takes
// it: the JSON form of a layer tuple passes the argument check of the
// function reading forms back, which then refuses it for what it holds (a
// type list whose int elements name no class), not for its class; scripts
// read the form's class as Document, and an array in the document's place
// is refused by the check, naming the argument.
TEST_F(ModuleLuaTest, AJsonFormOneFunctionGivesPassesTheCheckOfTheOneReadingItBack) {
  ASSERT_TRUE(Run(R"(
    local set = _G[0x7ab45c30].new()
    set[0x84c87a49](set, 3)
    set[0x84c87a49](set, 5)
    local tuple = set[0xcb7d9037](set)
    local form = _G[0x5346b2de](tuple)
    local made, back = pcall(_G[0x44a6bd25], form)
    local _, refusal = pcall(_G[0x44a6bd25], tuple)
    outcome = string.format("%s; made %s: %s; array: %s", tostring(form):match("^%a+"), tostring(made),
                            tostring(back), tostring(refusal))
  )")) << Error();
  const std::string outcome = LuaText("Outcome");
  EXPECT_NE(outcome.find("Document; made false: ScriptObjectFromJsonObject: the JSON object could not be read"),
            std::string::npos)
      << outcome;
  EXPECT_EQ(outcome.find("expected, got Document"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("argument 1: Document expected, got Array"), std::string::npos) << outcome;
  ASSERT_TRUE(Run("outcome = nil"));
}

// A map read from its JSON form is a map to every member that takes one: the
// form (of a map of documents), handed to a script, becomes a map through the function reading forms
// back, and the map passes the argument check of the event-values check; a
// Lua table in the map's place is refused by the check, naming the argument.
TEST_F(ModuleLuaTest, AMapReadFromItsJsonFormPassesTheCheckOfAMemberTakingAMap) {
  ASSERT_TRUE(Run(R"(
    function TakeForm(form)
      local map = _G[0x44a6bd25](form)
      local checked, why = pcall(_G[0xcfc1793c], "level_done", map)
      local _, refusal = pcall(_G[0xcfc1793c], "level_done", {})
      return string.format("%s; checked %s %s; table: %s", tostring(map):match("^%a+"), tostring(checked),
                           tostring(why), tostring(refusal))
    end
  )")) << Error();
  MemberDocument form;
  ParseResult parsed;
  // A map of documents: the document class is built once the form is made.
  ASSERT_TRUE(MemberDocument::Parse(R"({"class":"dict","types":["dict","Json"],"data":{}})", form, parsed));
  ScriptRef document;
  ASSERT_TRUE(NewScriptDocument(&document, form));
  ScriptValue argument = ScriptValue::FromObject(document.Get());
  ScriptValue told;
  ASSERT_TRUE(vm_->CallScriptFunction("TakeForm", 1, &argument, &told)) << Error();
  ASSERT_NE(told.AsString(), nullptr);
  const std::string outcome(told.AsString()->View());
  EXPECT_NE(outcome.find("Map; checked true nil; table: "), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("argument 2: Map expected, got table"), std::string::npos) << outcome;
  ASSERT_TRUE(Run("TakeForm = nil"));
}

// A setting's value goes in as a value of any type, whatever a script passes:
// a number, a flag and a text are each written through the console, and the
// setting holds the last.
TEST_F(ModuleLuaTest, TheConsoleWritesASettingFromAnyScriptValue) {
  {
    SettingsLock lock(GetSettings());
    MemberDocument* parent = nullptr;
    EngineString key;
    ASSERT_TRUE(ResolveSettingsPath(GetSettingsDocument(), "luaconsole.mode", parent, key));
    MemberDocument::SetMember(parent, key.View(), MemberDocument::FromInt(0));
  }
  ASSERT_TRUE(Run(R"(
    local console = _G[0x22ffc342].new()
    local told = {}
    for _, value in ipairs({7, true, "fast"}) do
      local written, why = pcall(console[0xf822f34f], console, "luaconsole", "mode", value)
      told[#told + 1] = tostring(written) .. " " .. tostring(why)
    end
    outcome = table.concat(told, "; ")
  )")) << Error();
  EXPECT_EQ(LuaText("Outcome"), "true nil; true nil; true nil");
  MemberDocument stored;
  ASSERT_TRUE(GetSettingsValue(nullptr, stored, "luaconsole.mode"));
  EXPECT_EQ(MemberDocument::GetString(&stored).View(), "fast");
  ASSERT_TRUE(Run("outcome = nil"));
}

}  // namespace
}  // namespace engine
