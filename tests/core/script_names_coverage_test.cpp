#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/script_inventory.h"
#include "core/startup/service_types.h"
#include "core/startup/startup_texts.h"
#include "engine/hash.h"
#include "engine/log_capture.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/member_names.h"
#include "platform/scriptvm/script_vm.h"
#include "startup_seam.h"
#include "tests/support/program_modules.h"

namespace engine {
namespace {

using platform::VmMemberKind;

// One program start: every module's classes built and the global functions
// bound, as a script sees them.
class ScriptNamesCoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.StartEnvironment());
    environment_ = program_.Environment();
    vm_ = program_.Vm();
    const size_t before = environment_->LoaderHashes().size();
    ASSERT_TRUE(program_.StartAllModules());
    if (!environment_->GlobalFunctionsBound()) environment_->BindGlobalFunctions();
    classes_ = BuildRegisteredScriptClasses(environment_, before);
  }
  void TearDown() override {
    classes_.clear();
    if (vm_ == nullptr) return;
    vm_->CollectScriptGarbage();
    program_.Stop();
  }

  bool Run(const std::string& source) {
    vm_->ClearError();
    return vm_->CompileSource("names.lua", source.data(), source.size()) && vm_->GetError().code == 0;
  }
  std::string Error() const { return std::string(vm_->GetError().message.View()); }

  static std::string Module(int32_t position) {
    const ModulePositionTexts* texts = GetModulePositionTexts(position);
    return texts != nullptr ? texts->shortText : (position == 0 ? "before the modules" : "after the modules");
  }

  // The members of a scope, by hash.
  std::vector<platform::VmMemberInfo> Members(const ScriptScope* scope) const {
    std::vector<platform::VmMemberInfo> members;
    for (int32_t i = 0; i < vm_->MemberCount(scope); ++i) {
      const platform::VmMemberInfo member = vm_->MemberAt(scope, i);
      if (member.kind != VmMemberKind::None) members.push_back(member);
    }
    return members;
  }

  // Lua reaches the class by its name and each callable member through the
  // class table by its name; a property's name resolves to its hash as an
  // object's look-up resolves it (reading it would run its getter). An
  // empty answer: everything named was reached.
  std::string CheckReachable(const RegisteredScriptClass& registered, const char* className) {
    std::string source = "local C = " + std::string(className) + "\n";
    char line[256];
    std::snprintf(line, sizeof(line), "assert(C ~= nil and C == _G[%u], 'the class')\n", registered.hash);
    source += line;
    std::string missing;
    for (const platform::VmMemberInfo& member : Members(registered.built->Scope())) {
      const char* name = ScriptMemberName(registered.hash, member.nameHash);
      if (name == nullptr) continue;
      if (member.kind == VmMemberKind::Property) {
        if (platform::MemberHashOfName(registered.built.Get(), name) != member.nameHash) missing += std::string(" ") + name;
        continue;
      }
      std::snprintf(line, sizeof(line), "assert(C.%s ~= nil, '%s')\n", name, name);
      source += line;
    }
    if (!Run(source)) missing += " (" + Error() + ")";
    return missing;
  }

  QuietLog quiet_;
  testing::ProgramModules program_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptVm* vm_ = nullptr;
  std::vector<RegisteredScriptClass> classes_;
};

// Scripts reach every registered class, member and global function by the
// name its table gives; a member row names a member its class has;
// indexing refused nothing; no name's own hash is another member's of its
// class.
TEST_F(ScriptNamesCoverageTest, EveryNameReachesWhatItNamesAndNoneCollides) {
  EXPECT_TRUE(IndexScriptNames().empty()) << IndexScriptNames()[0];
  std::set<uint32_t> registered;
  for (const RegisteredScriptClass& each : classes_) {
    registered.insert(each.hash);
    ASSERT_TRUE(each.built) << std::hex << each.hash;
    const char* className = ScriptClassName(each.hash);
    if (className != nullptr) {
      EXPECT_EQ(CheckReachable(each, className), "") << Module(each.position) << ": " << className;
    }
    const std::vector<platform::VmMemberInfo> members = Members(each.built->Scope());
    std::set<uint32_t> hashes;
    for (const platform::VmMemberInfo& member : members) hashes.insert(member.nameHash);
    for (const platform::VmMemberInfo& member : members) {
      const char* name = ScriptMemberName(each.hash, member.nameHash);
      if (name == nullptr) continue;
      const uint32_t own = NameHash(name);
      EXPECT_TRUE(own == member.nameHash || hashes.count(own) == 0)
          << Module(each.position) << ": " << (className ? className : "?") << "." << name
          << " is the hash of another member";
    }
  }
  // A member row of a class registered at start-up names a member it has.
  // (Classes and global functions that samples and plug-ins register later
  // in a run are not here to check.)
  const std::vector<platform::VmMemberInfo> globals = Members(vm_->GlobalScope());
  for (const ScriptNameTable* table : ScriptNameTables()) {
    for (const ScriptNameRow& row : table->rows) {
      if (row.kind == ScriptNameKind::Class || row.kind == ScriptNameKind::Function || row.classHash == 0) continue;
      if (registered.count(row.classHash) == 0) continue;
      EXPECT_NE(vm_->FindMember(environment_->Find(row.classHash)->Scope(), row.hash).kind, VmMemberKind::None)
          << table->module << ": " << row.name << ": no member of the hash";
    }
  }
  std::string source;
  for (const platform::VmMemberInfo& member : globals) {
    if (const char* name = ScriptMemberName(0, member.nameHash)) {
      source += "assert(" + std::string(name) + " ~= nil, '" + name + "')\n";
    }
  }
  EXPECT_TRUE(Run(source)) << Error();
}

// Every registered class, member and global function has a name; what
// lacks one is listed module by module.
TEST_F(ScriptNamesCoverageTest, EveryRegisteredClassMemberAndFunctionHasAName) {
  std::map<std::string, std::vector<std::string>> lacking;
  for (const RegisteredScriptClass& each : classes_) {
    const char* className = ScriptClassName(each.hash);
    char label[64];
    std::snprintf(label, sizeof(label), "%s (%08x)", className != nullptr ? className : "class", each.hash);
    std::vector<std::string>& list = lacking[Module(each.position)];
    if (className == nullptr) list.push_back(label);
    for (const platform::VmMemberInfo& member : Members(each.built->Scope())) {
      if (ScriptMemberName(each.hash, member.nameHash) != nullptr) continue;
      char text[96];
      std::snprintf(text, sizeof(text), "%s.%08x", label, member.nameHash);
      list.push_back(text);
    }
  }
  for (const platform::VmMemberInfo& member : Members(vm_->GlobalScope())) {
    if (ScriptMemberName(0, member.nameHash) != nullptr) continue;
    char text[48];
    std::snprintf(text, sizeof(text), "global %08x", member.nameHash);
    lacking["global functions"].push_back(text);
  }
  size_t total = 0;
  std::string report;
  for (const auto& [module, list] : lacking) {
    if (list.empty()) continue;
    total += list.size();
    report += "\n" + module + " (" + std::to_string(list.size()) + "):";
    for (const std::string& item : list) report += " " + item;
  }
  EXPECT_EQ(total, 0u) << "without a name:" << report;
}

}  // namespace
}  // namespace engine
