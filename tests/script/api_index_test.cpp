/*
 * Starts the script library against a fresh VM and compares what got bound with the hashes listed
 * here and with the library's own class tables. Initialize and RegisterWatchers come first, then
 * BindGlobalFunctions, and only then is the global scope read. The comparison runs both ways: each
 * listed hash must be bound, and the totals leave no room for an unlisted one. Classes are set up
 * one by one on VM classes made for the purpose.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/library_classes.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/utility_library.h"

namespace engine {
namespace {

// The library's script surface: its global functions by the unit that owns
// them, and its classes with their binding tables.
struct GlobalGroup {
  const char* unit;
  std::vector<uint32_t> hashes;
};
// The groups hold 46, 15, 12, 8, 2 and 1 hashes, 84 together. A new global function needs its hash
// here and the totals in the test raised with it.
const GlobalGroup kGlobalGroups[] = {
    {"utility functions",
     {0x9997218au, 0xc4897dffu, 0xb5ea30e2u, 0x46b1cab0u, 0x98661c48u, 0x00c7a33au, 0xec7e1a2fu, 0x4b9405d0u,
      0x3356bc78u, 0xcfc1793cu, 0x1a9b06e6u, 0xfa5f7a37u, 0xac5b4059u, 0xff1a0a45u, 0x6f609989u, 0x8b73b6ccu,
      0xd5a87080u, 0x712fe26fu, 0xcba786f6u, 0xc1e53c23u, 0x87e82991u, 0x668a3a3eu, 0x2321b0a6u, 0x1974cd4fu,
      0x8abb72b5u, 0x15c78e94u, 0x35aa38b4u, 0xadb4cdb5u, 0xdbaf8fb9u, 0x20487128u, 0x2478e59fu, 0x52425cb5u,
      0x42273810u, 0x4f313fe5u, 0x961b4165u, 0x214779b7u, 0xcc1f7aa3u, 0x7ef3eacbu, 0x63e57f1du, 0xedbfe41fu,
      0xa18a946du, 0xae26ec63u, 0x2ad10926u, 0x04385952u, 0x6c383a57u, 0x8b2bb302u}},
    {"time values",
     {0xe15c2d0fu, 0xce7a7fd2u, 0x94f0b04fu, 0x8f6c241cu, 0xd39ff149u, 0x05dc9b69u, 0x440ca602u, 0xfe086bf4u,
      0x7012befdu, 0x6c8477adu, 0x88739d83u, 0x71ceab07u, 0x49acbefeu, 0x5a9d98a1u, 0x6d3d36e7u}},
    {"scene queries",
     {0xa05a9d9eu, 0xa2a8c182u, 0x94f995d3u, 0x67da7169u, 0x290d81b4u, 0xebaa140bu, 0x2ea98898u, 0x66ca1330u,
      0x380602c0u, 0x5f0ceb87u, 0xf973bbbbu, 0x0a383ef4u}},
    {"runtime unit",
     {0x7f8aebf5u, 0x740d2adau, 0xbb8ee283u, 0xf61b412fu, 0x3321a36cu, 0x2052b62bu, 0x40e634bcu, 0xb37f2dcau}},
    {"editable mesh", {0x21137bb1u, 0x2f306156u}},
    {"mesh drawing", {0xc432fb00u}},
};
// Listed once above but bound twice, which is why 84 hashes give 85 bindings.
constexpr uint32_t kTwiceBound = 0xbb8ee283u;
using platform::VmMemberInfo;
using platform::VmMemberKind;

VmMemberKind KindOf(ScriptEntryKind kind) {
  switch (kind) {
    case ScriptEntryKind::Member: return VmMemberKind::Declared;
    case ScriptEntryKind::Method: return VmMemberKind::Method;
    case ScriptEntryKind::Property: return VmMemberKind::Property;
  }
  // Reached only by a value outside the three cases; having no default lets a compiler warn when a
  // new kind is not handled.
  return VmMemberKind::None;
}

TEST(ScriptApiIndexTest, AfterStartUpEveryGlobalHashIsBoundAndEveryClassHasItsTablesMembers) {
  ScriptVm vm;
  auto* environment = new ScriptEnvironment(&vm);
  // The current environment is shared state, so the previous one is kept and put back at the end.
  ScriptEnvironment* previous = SetScriptEnvironment(environment);
  ServiceRegistry table;
  script::LibraryHostService service;
  // Entered before Initialize, which receives nothing but this registry. The service lives on the
  // stack, so its entry is cleared again before the test returns.
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, &service);
  ASSERT_TRUE(script::ScriptUtilityLibrary::Initialize(&table));
  // The watchers' pair is the engine's to call, apart from the library's.
  ASSERT_TRUE(script::RegisterWatchers());
  environment->BindGlobalFunctions();

  // Bindings in the global scope by hash: one each, the runtime unit's
  // shared one twice (the same thunk and checker), still one function.
  std::map<uint32_t, int32_t> bound;
  for (int32_t i = 0; i < vm.BindingCount(); ++i) {
    // Other scopes may hold bindings too; only those of the global scope count towards the index.
    if (vm.Binding(i).scope == vm.GlobalScope()) ++bound[vm.Binding(i).nameHash];
  }
  int32_t indexed = 0, bindings = 0;
  for (const GlobalGroup& group : kGlobalGroups) {
    indexed += static_cast<int32_t>(group.hashes.size());
    for (uint32_t hash : group.hashes) {
      SCOPED_TRACE(::testing::Message() << group.unit << " " << std::hex << hash);
      const VmMemberInfo member = vm.FindMember(vm.GlobalScope(), hash);
      EXPECT_EQ(member.kind, VmMemberKind::Method);
      EXPECT_NE(member.thunk, nullptr);
      EXPECT_NE(member.checker, nullptr);
      EXPECT_EQ(bound[hash], hash == kTwiceBound ? 2 : 1);
      EXPECT_GE(environment->HandlerCount(hash), 1);
      bindings += bound[hash];
    }
  }
  EXPECT_EQ(indexed, 84);
  EXPECT_EQ(bindings, 85);
  // Nothing beyond the index is bound in the global scope.
  EXPECT_EQ(vm.MemberCount(vm.GlobalScope()), 84);
  // Reading bound[hash] above adds a zero entry for an unbound hash, so this size exposes extra
  // hashes only; a missing one has already failed its own count check.
  EXPECT_EQ(static_cast<int32_t>(bound.size()), 84);

  for (int32_t i = 0; i < script::kLibraryClassCount; ++i) {
    const script::LibraryClassRow& row = script::kLibraryClasses[i];
    SCOPED_TRACE(row.name);
    EXPECT_GE(environment->HandlerCount(row.hash), 1);
    // What the class's handler runs, on a class of the class's name.
    const ClassRef built_class = vm.CreateClass(row.name);
    script::SetUpLibraryClass(i, built_class.Get());
    ScriptBindingTable* members = script::LibraryClassTable(i);
    // A class may have no table at all; it must then end up with no members.
    const int32_t count = members != nullptr ? members->EntryCount() : 0;
    EXPECT_EQ(vm.MemberCount(built_class->Scope()), count);
    for (int32_t e = 0; e < count; ++e) {
      const ScriptBindingEntry* entry = members->EntryAt(e);
      const VmMemberInfo member = vm.FindMember(built_class->Scope(), entry->MemberHash());
      EXPECT_EQ(member.kind, KindOf(entry->Kind())) << std::hex << entry->MemberHash();
    }
  }

  // Taken down in reverse: watchers, library, registry entry, and last the environment, which
  // stops being the current one before it is deleted.
  script::UnregisterWatchers();
  script::ScriptUtilityLibrary::Shutdown(&table);
  table.SetEntry(script::UtilityLibraryTypeId(), nullptr, nullptr);
  SetScriptEnvironment(previous);
  delete environment;
}

}  // namespace
}  // namespace engine
