#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/library_classes.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/utility_library.h"

namespace engine {
namespace {

// The first entry of a kind in a class's table (0: none).
uint32_t FirstOf(ScriptBindingTable* table, ScriptEntryKind kind) {
  for (int32_t i = 0; table != nullptr && i < table->EntryCount(); ++i) {
    if (table->EntryAt(i)->Kind() == kind) return table->EntryAt(i)->MemberHash();
  }
  return 0;
}

// The utility library's classes from Lua: one object of each class made by
// name, one property read, one method called and one declared member
// implemented, the way the C++ path reaches them.
TEST(LibraryScriptsTest, ScriptsMakeEachClassReadCallAndImplementItsMembers) {
  ScriptVm vm;
  auto* environment = new ScriptEnvironment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(environment);
  ServiceRegistry table;
  script::LibraryHostService service;
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, &service);
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  environment->BindGlobalFunctions();
  // A member called without its arguments reports, as it should: kept
  // out of the log.
  struct QuietLog {
    uint32_t limit = GetLogLevelLimit();
    QuietLog() { SetLogLevelLimit(7); }
    ~QuietLog() { SetLogLevelLimit(limit); }
  } quiet;

  int32_t made = 0, read = 0, called = 0, implemented = 0;
  for (int32_t i = 0; i < script::kLibraryClassCount; ++i) {
    const script::LibraryClassRow& row = script::kLibraryClasses[i];
    SCOPED_TRACE(row.name);
    // The class as the C++ path sets it up, under its name.
    const ClassRef made_class = vm.CreateClass(row.name);
    script::SetUpLibraryClass(i, made_class.Get());
    ScriptBindingTable* members = script::LibraryClassTable(i);
    const uint32_t property = FirstOf(members, ScriptEntryKind::Property);
    const uint32_t method = FirstOf(members, ScriptEntryKind::Method);
    const uint32_t declared = FirstOf(members, ScriptEntryKind::Member);
    char source[1024];
    std::snprintf(source, sizeof(source),
                  "local o = %s.new()\n"
                  "assert(o ~= nil)\n"
                  "if %u ~= 0 then assert(pcall(function() return o[%u] end) ~= nil) end\n"
                  "if %u ~= 0 then assert(type(o[%u]) == 'function'); pcall(o[%u], o) end\n"
                  "if %u ~= 0 then %s[%u] = function(self) implemented = self end end\n"
                  "last = o\n",
                  row.name, property, property, method, method, method, declared, row.name, declared);
    vm.ClearRecords();
    vm.ClearError();
    ASSERT_TRUE(vm.CompileSource("library.lua", source, std::strlen(source))) << vm.GetError().message.CStr();
    ASSERT_EQ(vm.GetError().code, 0) << vm.GetError().message.CStr();
    EXPECT_GE(vm.CreationCount(), 1);
    ++made;
    if (property != 0) ++read;
    if (method != 0) {
      EXPECT_GE(vm.EnterCallCount() + vm.ReportCount(), 1) << "the method's thunk ran or reported";
      ++called;
    }
    if (declared != 0) {
      // Native code calls the script's implementation by the member's handle.
      const char* get = "function Last() return last end function Implemented() return implemented end";
      ASSERT_TRUE(vm.CompileSource("get.lua", get, std::strlen(get)));
      ScriptValue object, seen;
      ASSERT_TRUE(vm.CallScriptFunction("Last", 0, nullptr, &object));
      const platform::VmMemberInfo member = vm.FindMember(made_class->Scope(), declared);
      EXPECT_TRUE(member.implemented);
      EXPECT_TRUE(vm.CallMember(object.AsObject(), member.handle, 0, nullptr, nullptr));
      ASSERT_TRUE(vm.CallScriptFunction("Implemented", 0, nullptr, &seen));
      EXPECT_EQ(seen.AsObject(), object.AsObject());
      ++implemented;
    }
  }
  EXPECT_EQ(made, script::kLibraryClassCount);
  EXPECT_GT(read, 0);
  EXPECT_GT(called, 0);
  EXPECT_GT(implemented, 0);

  script::ScriptUtilityLibrary::Shutdown(&table);
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, nullptr);
  SetScriptEnvironment(previous);
  delete environment;
}

}  // namespace
}  // namespace engine
