// Every member the script reference lists, reached by the name the
// reference gives it on the class of a running program (all modules
// started): it answers as the member of its hash does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/service_types.h"
#include "engine/log_capture.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "startup_seam.h"

namespace engine {
namespace {

// Answers "ok" or what differs between the member by its name and by its
// hash: a method or declared member on the class table, a property read on
// a live object of the class (both reads fail alike or give values of one
// type), a global function in the globals.
constexpr char kProbe[] = R"(
  function ProbeMember(className, name, hash, kind)
    local class = className ~= "" and _G[className] or nil
    if className ~= "" and class == nil then return "the class is not reachable by its name" end
    if kind == "function" then
      local byName, byHash = _G[name], _G[hash]
      if byName == nil and byHash == nil then return "unbound" end
      if byName == nil then return "nil by name" end
      return byHash ~= nil and "ok" or "nil by hash"
    end
    if kind == "method" or kind == "member" then
      local byName, byHash = class[name], class[hash]
      if byName == nil and byHash ~= nil then return "nil by name" end
      return "ok"
    end
    local object = Probe
    if object == nil then return "no object" end
    local okName, byName = pcall(function() return object[name] end)
    local okHash, byHash = pcall(function() return object[hash] end)
    if okName ~= okHash then return "read by name " .. tostring(okName) .. ", by hash " .. tostring(okHash) end
    if type(byName) ~= type(byHash) then return type(byName) .. " by name, " .. type(byHash) .. " by hash" end
    return "ok"
  end
)";

const char* KindText(ScriptNameKind kind) {
  switch (kind) {
    case ScriptNameKind::Method: return "method";
    case ScriptNameKind::Property: return "property";
    case ScriptNameKind::Member: return "member";
    case ScriptNameKind::Function: return "function";
    default: return "class";
  }
}

TEST(ScriptReferenceNames, EveryListedMemberAnswersByItsNameAsByItsHash) {
  QuietLog quiet;
  LogCapture capture;
  ServiceRegistry registry;
  registry.Set(NewService<ApplicationInfo>());
  ASSERT_TRUE(StartProgramScriptEnvironment());
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment->Vm();
  ASSERT_TRUE(StartModules(&registry));
  BindScriptEnvironmentHook(&registry);
  vm->SetInstructionBudget(0);
  ASSERT_TRUE(vm->CompileSource("probe.lua", kProbe, sizeof(kProbe) - 1)) << vm->GetError().message.CStr();
  const std::vector<uint32_t> loaders = environment->LoaderHashes();
  int32_t probed = 0;
  std::map<std::string, std::string> faults;  // "Class.member" -> what differs
  std::map<std::string, std::string> unreachable;  // class -> why its members are not probed
  for (const ScriptNameTable* table : ScriptNameTables()) {
    for (const ScriptNameRow& row : table->rows) {
      if (row.kind == ScriptNameKind::Class) continue;
      std::string className;
      ClassRef made;
      if (row.classHash != 0) {
        const char* name = ScriptClassName(row.classHash);
        if (name == nullptr) {
          unreachable[std::to_string(row.classHash)] = "the class has no row of its own";
          continue;
        }
        className = name;
        if (std::find(loaders.begin(), loaders.end(), row.classHash) == loaders.end()) {
          unreachable[className] = "no module of the program registers it";
          continue;
        }
        made = environment->BuildClass(row.classHash);
        if (!made) {
          unreachable[className] = "it does not build";
          continue;
        }
        ScriptValue object;
        if (row.kind == ScriptNameKind::Property) {
          ScriptRef instance;
          vm->CreateObject(vm->ObjectAllocator(), made, &instance);
          if (!instance) {
            unreachable[className + " (properties)"] = "no object of it can be made without its subsystem's data";
            continue;
          }
          object.SetObject(instance.Get());
        }
        vm->SetScriptGlobal("Probe", object);
      }
      ScriptValue argv[4] = {ScriptValue::FromString(className), ScriptValue::FromString(row.name),
                             ScriptValue::FromInt(static_cast<int32_t>(row.hash)),
                             ScriptValue::FromString(KindText(row.kind))};
      ScriptValue said;
      std::string answer;
      if (!vm->CallScriptFunction("ProbeMember", 4, argv, &said)) {
        answer = std::string("the probe failed: ") + vm->GetError().message.CStr();
      } else if (said.AsString() != nullptr) {
        answer = std::string(said.AsString()->View());
      }
      ++probed;
      if (answer == "unbound") {
        unreachable[std::string(row.name) + "()"] = "no binder of the program binds the global function";
      } else if (answer != "ok") {
        faults[className + "." + row.name] = answer;
      }
    }
  }
  vm->SetScriptGlobal("Probe", ScriptValue());
  vm->CollectScriptGarbage();
  EXPECT_GT(probed, 2000);
  std::string listed;
  for (const auto& [member, what] : faults) listed += "\n  " + member + ": " + what;
  EXPECT_TRUE(faults.empty()) << faults.size() << " members do not answer by their names:" << listed;
  // What is not probed, and why: stated, so that a new class does not
  // drop out unseen.
  std::string skipped;
  for (const auto& [name, why] : unreachable) skipped += "\n  " + name + ": " + why;
  RecordProperty("unprobed", skipped);
  std::printf("not probed:%s\n", skipped.c_str());
  EXPECT_LT(unreachable.size(), 40u) << skipped;
  ShutdownModules(&registry);
  ScriptEnvironmentReportHook(&registry);
  TakeRunReport();
  StopProgramScriptEnvironment();
}

}  // namespace
}  // namespace engine
