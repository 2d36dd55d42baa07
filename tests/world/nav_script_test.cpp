/*
 * Tests how the navigation module binds to the script VM: class and binding tables, lifecycle
 * callables, thunks, boxed values, queued events and the call-site signature checkers. The larger
 * part runs in a fixture that starts the module against a VM and environment of its own, requests
 * a class by hash, makes a script object of it and then reads the native record behind that
 * object. The request has to come first, because an object made from an empty class slot is null.
 * Member handles outlive a fixture, so handle checks ask which member a handle names in the
 * present VM. Setters and thunks answer true when they refuse a call, and the VM's reports or its
 * error tell why.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/scene/model_instance.h"
#include "engine/log_capture.h"
#include "engine/query_flags.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "world/navbuild/nav_build_constants.h"
#include "core/jobs/object_list_job.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_outline_feature.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_shapes.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_thunks.h"

namespace engine {
namespace {

// Adds up the per-class counts and compares them with fixed totals, so a row that is added,
// dropped or altered fails here even when it still agrees with its own binding table.
TEST(NavClassTable, MatchesTheRegistrationData) {
  int32_t methods = 0, properties = 0, members = 0, finalized = 0, aligned16 = 0;
  std::set<uint32_t> hashes;
  for (const NavClassInfo& c : NavClasses) {
    methods += c.methods;
    properties += c.properties;
    members += c.scriptMembers;
    finalized += c.finalized ? 1 : 0;
    if (c.alignment == 16) {
      ++aligned16;
      EXPECT_EQ(c.hash, 0xf6327bcbu) << "only the route query is 16-byte aligned";
    }
    // The set keeps one copy of a repeated hash, so two rows that share a hash would count once in
    // the size check below.
    hashes.insert(c.hash);
    EXPECT_NE(FindNavClassSlot(c.hash), nullptr) << c.name;
    ScriptBindingTable* table = GetNavBindingTable(c.hash);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, GetNavBindingTable(c.hash)) << "built once";
    // A table holds one entry for each method, property and script member of its class. Over all
    // classes that makes 107 + 126 + 21 = 254 entries, so a count changed in the class list needs
    // the matching change in the table.
    EXPECT_EQ(table->EntryCount(), c.methods + c.properties + c.scriptMembers) << c.name;
  }
  EXPECT_EQ(methods, 107);
  EXPECT_EQ(properties, 126);
  EXPECT_EQ(members, 21);
  EXPECT_EQ(finalized, 6);
  EXPECT_EQ(aligned16, 1);
  EXPECT_EQ(hashes.size(), 33u);
  // A class with nothing to bind still gets a table. It is empty rather than null, so callers can
  // ask for its entry count without a special case.
  for (uint32_t empty : {0x9fa553d1u, 0x9f828d99u}) EXPECT_EQ(GetNavBindingTable(empty)->EntryCount(), 0);
  EXPECT_EQ(FindNavClassInfo(0xa78320c3u)->registrar, NavRegistrar::EdgeWatch);
  // Going through a set makes this a count of distinct hashes: a function listed twice would bring
  // it below 21.
  EXPECT_EQ(std::set<uint32_t>(std::begin(NavGlobalFunctions), std::end(NavGlobalFunctions)).size(), 21u);
}

// The handles stay for the process once a class was applied, so the first
// read runs in a fresh process of its own.
TEST(NavClassTable, AHandleReadBeforeItsClassIsRequestedIsInvalid) {
  // The threadsafe style starts the test binary again for the child process. The fast style forks,
  // and the child would then inherit handles from classes that earlier tests applied.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code carries the answer, 0 for an invalid handle and 1 for anything else.
  // _Exit ends the child without running static destructors or exit handlers, so nothing else can
  // change the code.
  EXPECT_EXIT(std::_Exit(GetNavMemberHandle(0x3fce2284u, 0xa1393a27u) == InvalidMemberHandle ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// Gives each test a running module with its own VM, environment and vector class. The member order
// matters: the environment takes the VM's address, so the VM is declared first, and members are
// destroyed in reverse, so the vector class reference is dropped while the VM still exists.
class NavScriptClasses : public ::testing::Test {
 protected:
  // The environment is installed before the module starts, because start-up registers the class
  // handlers and function binders with it. If start-up fails, the assertion skips the test body,
  // but gtest still calls TearDown.
  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    ASSERT_TRUE(NavModuleInit());
  }
  // Undoes SetUp from the end. The module goes first, while its environment is still installed,
  // because shutdown takes the handlers out of that environment; the previous environment is put
  // back last.
  void TearDown() override {
    NavModuleShutdown();
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }
  // Builds a class as the environment would: a class of that name hash,
  // handed to the module's handler.
  ClassRef Request(uint32_t hash, const char* name) {
    // The hash alone selects the binding. The name is free, and tests request one hash under
    // several names. The returned reference is the caller's, and tests hold it in a local or a
    // vector while they work with the class.
    ClassRef c = vm.CreateClass(name);
    OnNavScriptClassRequest(hash, c.Get());
    return c;
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass;
};

// The group counts must add up to the tables: 14 + 4 + 1 + 4 + 10 = 33 handlers for the 33
// classes, and 17 + 4 = 21 binders for the 21 global functions. Moving a class or function to
// another feature shifts two of these numbers but not the sum.
TEST_F(NavScriptClasses, StartUpRegistersEveryHandlerAndBinder) {
  for (const NavClassInfo& c : NavClasses) EXPECT_EQ(environment.HandlerCount(c.hash), 1) << c.name;
  const NavModuleGlobals& g = GetNavModuleGlobals();
  EXPECT_EQ(g.bodyHandlers, 14);
  EXPECT_EQ(g.trackingHandlers, 4);
  EXPECT_EQ(g.edgeWatchHandlers, 1);
  EXPECT_EQ(g.outlineHandlers, 4);
  EXPECT_EQ(g.featureHandlers, 10);
  EXPECT_EQ(g.binders, 17);
  EXPECT_EQ(g.outlineBinders, 4);
  // Runs the registered binders and expects one bound function for each of them.
  EXPECT_EQ(environment.BindGlobalFunctions(), 21);
}

// The global functions are registered feature by feature in their listed
// order: the world's, the link categories', the thirteen queries', then the
// outlines'.
TEST_F(NavScriptClasses, GlobalFunctionsAreRegisteredInTheirListedOrder) {
  const std::vector<uint32_t> expected = {
      0x819e0c00u, 0xfcb72649u, 0x6583de69u, 0x42db8f95u, 0x609a2082u, 0xab15e8acu, 0x568ed469u,
      0x08018dcdu, 0x8f41fbcdu, 0x2e270633u, 0x9cbea631u, 0x69a1e190u, 0x3933fa6fu, 0x6e4112d6u,
      0xd0f3d3d4u, 0x4696640cu, 0xadbb6630u, 0x7ebe1634u, 0x008a08c3u, 0x8269f1e7u, 0x4721dc3au};
  const std::set<uint32_t> functions(std::begin(NavGlobalFunctions), std::end(NavGlobalFunctions));
  // Keeps the environment's own order and filters out hashes that are not in the module's list. A
  // vector is compared rather than a set, so a swapped pair fails and so does a function
  // registered twice.
  std::vector<uint32_t> registered;
  for (uint32_t hash : environment.BinderHashes())
    if (functions.count(hash) != 0) registered.push_back(hash);
  EXPECT_EQ(registered, expected);
}

// The outline feature's classes, functions, serializer and name hook, and
// the module's own name hook, are there from start-up to shutdown.
TEST_F(NavScriptClasses, NameHooksMarkMeshRecordsWhileTheModuleRuns) {
  // Both flags are read while the module runs and kept in locals, because they are needed again as
  // a mask after the shutdown further down.
  const uint64_t outline = GetNavOutlineFlag(), module = GetNavModuleQueryFlags();
  ASSERT_NE(outline, 0u);
  ASSERT_NE(module, 0u);
  EXPECT_NE(outline, module);
  struct Case {
    const char* name;
    uint64_t flags;
  };
  // One name for each outcome: the first is marked by both hooks, the second by the module's hook
  // alone, the third by neither. The comparison is masked with the two flags, so flags from other
  // hooks do not disturb it.
  const Case cases[] = {{"floor_navmesh", outline | module}, {"navmesh_ramp", module}, {"crate", 0}};
  for (const Case& c : cases) {
    QueryFlagRecord record;
    RunQueryFlagHooks(c.name, &record);
    EXPECT_EQ(record.flags & (outline | module), c.flags) << c.name;
  }
  // Mesh records are named as their model is made: they keep what the
  // hooks gave them; nodes without a mesh are no records.
  ModelResource resource;
  // The node count so far decides the layout. At count 0 the root gets parent -1 and no mesh, at 1
  // floor_navmesh gets parent 0 and a mesh, at 2 navmesh_ramp gets parent 0 and no mesh. The
  // ramp's name would match the module's hook, so its zero flags come from the missing mesh.
  for (const char* name : {"root", "floor_navmesh", "navmesh_ramp"}) {
    ModelNodeTemplate t;
    t.name = EngineString(name);
    t.parent = resource.nodes.empty() ? -1 : 0;
    t.hasMesh = resource.nodes.size() == 1;
    resource.nodes.push_back(std::move(t));
  }
  std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(&resource, Matrix4(), 1));
  EXPECT_EQ(model->Nodes().FindByName("floor_navmesh")->queryFlags & (outline | module), outline | module);
  EXPECT_EQ(model->Nodes().FindByName("navmesh_ramp")->queryFlags, 0u) << "no mesh";
  ASSERT_NE(FindValueSerializer(0x90f7681du), nullptr);
  // Shutdown is called by hand so that its effects can be checked while the fixture's environment
  // is still there to be asked.
  NavModuleShutdown();
  for (const NavClassInfo& c : NavClasses) EXPECT_EQ(environment.HandlerCount(c.hash), 0) << c.name;
  for (uint32_t hash : NavGlobalFunctions) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  EXPECT_EQ(FindValueSerializer(0x90f7681du), nullptr);
  QueryFlagRecord after;
  RunQueryFlagHooks("floor_navmesh", &after);
  EXPECT_EQ(after.flags & (outline | module), 0u) << "the hooks went with the module";
  // TearDown shuts the module down once more, so it is started again here to keep start and
  // shutdown paired. This also shows that a start after a shutdown works.
  ASSERT_TRUE(NavModuleInit());
}

TEST_F(NavScriptClasses, MemberHandlesAppearWhenTheClassIsAppliedAndTheLastApplicationStays) {
  const uint32_t world = 0x3fce2284u, event = 0xa1393a27u;
  // The tables keep the handles of their last application for the process
  // (an earlier test's VM may have applied them): what counts is that the
  // handle names the member in this VM once the class is applied here.
  ClassRef first = Request(world, "WorldA");
  // Checked by looking the handle up in this VM and comparing the member's name hash. A handle
  // left over from an earlier VM could be valid as a number and still name something else.
  const uint32_t h1 = GetNavMemberHandle(world, event);
  EXPECT_NE(h1, InvalidMemberHandle);
  EXPECT_EQ(vm.MemberByHandle(h1).nameHash, event);
  EXPECT_EQ(FindNavClassSlot(world)->Class(), first.Get());
  ClassRef second = Request(world, "WorldB");
  const uint32_t h2 = GetNavMemberHandle(world, event);
  // Both classes live in the same VM and each application declares its own member, so the handles
  // must differ. The lookup answers with the newer one, and the slot moves to the newer class as
  // well.
  EXPECT_NE(h2, h1);
  EXPECT_EQ(vm.MemberByHandle(h2).nameHash, event);
  EXPECT_EQ(FindNavClassSlot(world)->Class(), second.Get());
  ClassRef agent = Request(0x26032844u, "Agent");
  // The agent is among the six classes marked as finalized and the world is not, so the handler
  // must follow the flag in the row and not finalize whatever it is given.
  EXPECT_TRUE(agent->IsFinalized());
  EXPECT_FALSE(second->IsFinalized());
}

// The class's callables alone, and a definition of the class, use the
// class's one table but leave the class slot to the handler.
TEST_F(NavScriptClasses, CallablesAloneAndADefinitionLeaveTheClassSlotAlone) {
  const uint32_t world = 0x3fce2284u, event = 0xa1393a27u;
  ClassRef requested = Request(world, "World");
  ClassRef callables = vm.CreateClass("WorldCallables");
  // Callbacks alone make the class constructible and set its instance size. They declare no
  // members and set no instance hook, so an object of such a class is not bound to its record by a
  // hook.
  RegisterNavClassCallbacks(world, callables.Get());
  EXPECT_TRUE(callables->HasConstruct());
  EXPECT_EQ(callables->GetInstanceSize(), requested->GetInstanceSize());
  EXPECT_TRUE(callables->InstanceHook().IsEmpty()) << "no bind callable";
  EXPECT_EQ(vm.MemberCount(callables->Scope()), 0) << "no members";

  ClassRef defined = vm.CreateClass("WorldDefined");
  // A definition adds what the callbacks leave out, the instance hook and the members. It writes
  // its handles into the class's one shared table and so replaces those from the earlier request.
  DefineNavScriptClass(world, defined.Get());
  EXPECT_FALSE(defined->InstanceHook().IsEmpty());
  EXPECT_EQ(vm.MemberCount(defined->Scope()), vm.MemberCount(requested->Scope()));
  EXPECT_EQ(vm.MemberByHandle(GetNavMemberHandle(world, event)).scope, defined->Scope())
      << "the table holds the handles of its last application";
  // From here the slot and the handles name different classes: objects made by hash are of the
  // requested class, while the member handles belong to the defined one. Code that combines the
  // two must know which application came last.
  EXPECT_EQ(FindNavClassSlot(world)->Class(), requested.Get());

  ClassRef agent = vm.CreateClass("AgentDefined");
  DefineNavScriptClass(0x26032844u, agent.Get());
  EXPECT_FALSE(agent->IsFinalized()) << "only the handler finalizes";
}

TEST_F(NavScriptClasses, AgentsStartWithTheirValuesAndTakeConsecutiveWorldKeys) {
  ClassRef kept1 = Request(0x26032844u, "Agent");
  ScriptRef a, b;
  NewNavScriptObject(0x26032844u, &a);
  NewNavScriptObject(0x26032844u, &b);
  auto* ra = GetNavValue<NavLibraryClient>(a, 0x26032844u);
  auto* rb = GetNavValue<NavLibraryClient>(b, 0x26032844u);
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_FLOAT_EQ(ra->valueD, 0.25f);
  EXPECT_FLOAT_EQ(ra->f23, 45.0f);
  for (const ScriptRef& r : ra->objects) EXPECT_FALSE(r);
  // The three words are joined with OR, so the result is zero just when all of them are zero.
  EXPECT_EQ(ra->field33[0] | ra->field33[1] | ra->field33[2], 0u);
  EXPECT_EQ(ra->flagBits, 0);
  // Compared with the first agent's keys and not with fixed numbers, so the check holds wherever
  // the world's numbering stands when the test begins.
  EXPECT_EQ(rb->meshSetKey, ra->meshSetKey + 1);
  EXPECT_EQ(rb->meshClearedKey, ra->meshClearedKey + 1);
  EXPECT_EQ(ra->owner.Get(), a.Get()) << "the bind hook stores the weak owner";
  // The agent's world callables go with it.
  NavWorldState* world = GetNavWorldState();
  // The key is copied out first, because the record that holds it is gone after the reset.
  const int32_t key = ra->meshSetKey;
  // This is the last strong reference. The record's owner is weak, so it does not keep the object
  // alive; a strong one would form a cycle and the callbacks would stay registered.
  a.Reset();
  // Remove answers false for a key it does not find, which shows that the record's end has already
  // taken the callback out.
  EXPECT_FALSE(world->meshSetCallbacks.Remove(key)) << "removed by key when the record went";
}

// Objects made from the class slot exist once the class was requested;
// before that (and for a class the module does not have) the slot gives no
// class and the out reference ends up null, whatever it held.
TEST_F(NavScriptClasses, ObjectsFromTheSlotNeedTheRequestedClass) {
  const uint32_t empty = 0x9f828d99u;
  // The checks below mean something only while the slot is empty, so that is asserted before
  // anything else.
  ASSERT_EQ(FindNavClassSlot(empty)->Class(), nullptr);
  ClassRef other = vm.CreateClass("Other");
  ScriptRef out;
  // The out reference is filled with a live object on purpose. If it started null, the test could
  // not tell a reference that was cleared from one that was never touched.
  vm.CreateObject(vm.ObjectAllocator(), other, &out);
  ASSERT_TRUE(out);
  NewNavScriptObject(empty, &out);
  EXPECT_FALSE(out) << "not requested yet";
  vm.CreateObject(vm.ObjectAllocator(), other, &out);
  NewNavScriptObject(0x12345678u, &out);
  EXPECT_FALSE(out) << "no such class";

  ClassRef requested = Request(empty, "Empty");
  NewNavScriptObject(empty, &out);
  ASSERT_TRUE(out);
  EXPECT_EQ(ScriptVm::ClassOfObject(out.Get()), requested.Get());
  ScriptRef given;
  // This overload takes a class instead of a hash and does not look at any slot, so it also works
  // for a class the module knows nothing about. An empty class reference gives null, again over a
  // reference that held an object.
  NewNavScriptObject(other, &given);
  ASSERT_TRUE(given);
  EXPECT_EQ(ScriptVm::ClassOfObject(given.Get()), other.Get()) << "the given class, not the slot's";
  NewNavScriptObject(ClassRef(), &given);
  EXPECT_FALSE(given);
}

// Each class's lifecycle callables are its own row's: a table out of step
// with the class list would hand one class another's holder.
TEST_F(NavScriptClasses, NativePartsAnswerTheirClassesSizeAlignmentAndStartValues) {
  // Holds all the requested classes to the end of the test, since the second half makes objects
  // from them.
  std::vector<ClassRef> kept;
  for (const NavClassInfo& c : NavClasses) {
    kept.push_back(Request(c.hash, c.name));
    const ScriptClass* sc = kept.back().Get();
    EXPECT_EQ(sc->NativeAlignment(), c.hash == 0xf6327bcbu ? 16u : 8u) << c.name;
    // Classes that share a record store a holder and a pointer, 16 bytes with 8-byte pointers,
    // whatever the record's size. Value classes store the value itself behind the holder, so their
    // size varies with the type and must be a multiple of the alignment for the value to lie
    // right.
    if (c.holder != NavHolderKind::Value) {
      EXPECT_EQ(sc->NativeSize(), 2 * sizeof(void*)) << c.name << ": a holder and a record pointer";
    } else {
      EXPECT_GT(sc->NativeSize(), sizeof(void*)) << c.name << ": the holder and its value inline";
      EXPECT_EQ(sc->NativeSize() % sc->NativeAlignment(), 0u) << c.name;
    }
  }

  ScriptRef query, marker, filter, planner, settings, source;
  NewNavScriptObject(0xf6327bcbu, &query);
  NewNavScriptObject(0x5ad96cc2u, &marker);
  NewNavScriptObject(0xe1b2563du, &filter);
  NewNavScriptObject(0x0547953cu, &planner);
  NewNavScriptObject(0x8a9e7aacu, &settings);
  NewNavScriptObject(0x9fa553d1u, &source);
  auto* q = GetNavValue<NavRouteQueryValue>(query, 0xf6327bcbu);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u) << "the query value lies on a 16-byte boundary";
  EXPECT_EQ(q->status, 6);
  uint32_t bits = 0;
  // The bits are copied out and compared as an integer, so the start value must match exactly.
  // memcpy reads them without breaking the aliasing rules.
  std::memcpy(&bits, &q->unset, sizeof(bits));
  EXPECT_EQ(bits, 0x445e38d5u);
  auto* m = GetNavValue<NavMarkerValue>(marker, 0x5ad96cc2u);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->self.Get(), marker.Get()) << "the bind hook names the marker weakly";
  EXPECT_EQ(m->flags, 1);
  EXPECT_FLOAT_EQ(m->searchRadius, 3.0f);
  EXPECT_EQ(m->index, -1);
  auto* f = GetNavValue<NavQueryFilterValue>(filter, 0xe1b2563du);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->include | f->exclude, 0u);
  auto* p = GetNavValue<NavPlannerRecord>(planner, 0x0547953cu);
  ASSERT_NE(p, nullptr);
  // A fresh record has a count of 1, which is the reference held by its script object.
  EXPECT_EQ(p->count, 1);
  EXPECT_EQ(p->a | p->b, 0u);
  auto* s = GetNavValue<NavCountOnlyRecord>(settings, 0x8a9e7aacu);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 1);
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->HasNativePart()) << "a class without state still marks its part";
  // The two answers differ on purpose: the object is marked as native, yet there is no value to
  // hand out. Callers must test the pointer and not rely on the mark.
  EXPECT_EQ(GetNavNativeValue(source, 0x9fa553d1u), nullptr);
}

TEST_F(NavScriptClasses, BoxedValuesCopyAndBoxedRecordsShare) {
  ClassRef kept2 = Request(0xc6ea3c9bu, "Segment");
  ClassRef kept3 = Request(0x3fce2284u, "World");
  NavSegmentValue segment;
  segment.segment = {{1, 2, 3}, {4, 5, 6}};
  ScriptRef boxed;
  // Boxing a value class copies the value into the object. The source is changed to 99 afterwards
  // and the object must still read 1.
  BoxNavValue(0xc6ea3c9bu, &segment, &boxed);
  auto* inside = GetNavValue<NavSegmentValue>(boxed, 0xc6ea3c9bu);
  ASSERT_NE(inside, nullptr);
  segment.segment.a.x = 99;
  EXPECT_FLOAT_EQ(inside->segment.a.x, 1.0f) << "the copy is independent";
  ScriptRef fresh;
  NewNavScriptObject(0xc6ea3c9bu, &fresh);
  EXPECT_FLOAT_EQ(GetNavValue<NavSegmentValue>(fresh, 0xc6ea3c9bu)->segment.b.y, NavUnsetPoint.y);

  NavWorldState* world = GetNavWorldState();
  // The world is shared and may already be referenced from elsewhere, so its count is compared
  // with a value taken just before boxing.
  const int32_t before = world->count;
  ScriptRef worldObject;
  // Boxing a record class stores the same pointer and adds one reference. Dropping the object
  // takes that reference back and leaves the record alive for its other holders.
  BoxNavValue(0x3fce2284u, world, &worldObject);
  EXPECT_EQ(GetNavValue<NavWorldState>(worldObject, 0x3fce2284u), world);
  EXPECT_EQ(world->count, before + 1);
  worldObject.Reset();
  EXPECT_EQ(world->count, before);

  // Records that begin with their job node share by their count too, and
  // classes without native state box nothing.
  ClassRef kept5 = Request(0xab56fda6u, "Updater");
  ClassRef kept6 = Request(0x9fa553d1u, "Source");
  NavUpdateJob* job = NewNavUpdateJob();
  ASSERT_NE(job, nullptr);
  // The record starts with its job node, so its count does not lie at the front. A holder that
  // counted at the wrong offset would change the node's queue word, which is why the word is saved
  // and compared after boxing.
  const uint32_t queueWord = job->queueWord;
  ScriptRef jobObject;
  BoxNavValue(0xab56fda6u, job, &jobObject);
  EXPECT_EQ(GetNavValue<NavUpdateJob>(jobObject, 0xab56fda6u), job);
  // One reference is the test's own from NewNavUpdateJob and the other is the object's.
  EXPECT_EQ(job->count, 2);
  EXPECT_EQ(job->queueWord, queueWord);
  jobObject.Reset();
  EXPECT_EQ(job->count, 1);
  // Gives back the reference from NewNavUpdateJob, the last one left now that the boxed object is
  // gone.
  ReleaseNavRecord(&job);
  int32_t marker = 7;
  ScriptRef nothing;
  BoxNavValue(0x9fa553d1u, &marker, &nothing);
  EXPECT_FALSE(nothing);
  EXPECT_EQ(marker, 7);
}

TEST_F(NavScriptClasses, HandleRecordEventsArriveAsHandleObjectsAndReleaseTheirReferences) {
  ClassRef handleClass = vm.CreateClass("Handle");
  ClassRef targetClass = vm.CreateClass("Target");
  // The member is declared on the target class before objects of it are made. The handle returned
  // here is what the events are posted to, while the implementation is attached by the member's
  // hash.
  const uint32_t member = ScriptVm::DeclareMember(targetClass->Scope(), 0x1234u, nullptr);
  std::vector<std::string> names;
  std::vector<int32_t> counts;
  vm.ImplementMember(targetClass->Scope(), 0x1234u,
                     [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       // The four arguments are the string, the handle object and the two floats,
                       // so the record arrives at index 1. The object's reference count is sampled
                       // inside the call, the one moment when the handle object is sure to exist.
                       EXPECT_EQ(argc, 4);
                       ScriptRef handle(argv[1].AsObject());
                       NavHandleRecord* inside = GetNavHandleRecord(handle);
                       names.push_back(inside != nullptr ? std::string(inside->nodeName.View()) : "none");
                       if (inside != nullptr) counts.push_back(inside->object->refCount);
                       return false;
                     });
  ScriptRef target, held;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &target);
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &held);
  // The base for the counts below. The local record adds one, a queued event adds another, so with
  // a base of 1 the count goes to 2, then 3 while the event waits, and back to 2 after the pump.
  const int32_t heldCount = held->refCount;
  NavHandleRecord record;
  record.object = held;
  record.nodeName = EngineString("hand");
  ScriptEventQueue& queue = vm.EventQueue();

  // No handle class yet: a null object, the record still released.
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&queue, target.Get(), member, "grab", &record,
                                                NavHandleRecordEventOps(), 1.0f, 2.0f));
  EXPECT_EQ(held->refCount, heldCount + 2) << "the queued copy holds the object";
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(names, std::vector<std::string>{"none"});
  EXPECT_EQ(held->refCount, heldCount + 1);

  // With a class set, the same post now delivers a real handle object. Its record is copied from
  // the event's, so the callback can read the node name.
  SetNavHandleClass(handleClass.Get());
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&queue, target.Get(), member, "grab", &record,
                                                NavHandleRecordEventOps(), 1.0f, 2.0f));
  EXPECT_EQ(queue.Pump(), 1);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "hand");
  // The list has one entry because the first call got a null handle and recorded no count.
  EXPECT_EQ(counts, std::vector<int32_t>{heldCount + 2}) << "the handle object's copy; the event's is gone";
  EXPECT_EQ(held->refCount, heldCount + 1) << "the handle object went after the call";

  // A target gone before the queue runs: no call, the record released.
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&queue, target.Get(), member, "grab", &record,
                                                NavHandleRecordEventOps(), 1.0f, 2.0f));
  // The event was posted while the target lived. The pump still counts it as handled, which
  // matters for its cleanup: the queued record must give its reference back even though no member
  // is called.
  vm.KillObject(target.Get());
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(held->refCount, heldCount + 1);
  // The handle class is set outside this test's locals, so it is cleared before the local class
  // reference goes away.
  SetNavHandleClass(nullptr);
}

TEST_F(NavScriptClasses, ADeadObserverReadsAsGoneThroughItsRecordsOwner) {
  ClassRef kept4 = Request(0x6ddcfdd6u, "Observer");
  ScriptRef observer;
  NewNavScriptObject(0x6ddcfdd6u, &observer);
  NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, 0x6ddcfdd6u);
  ASSERT_NE(record, nullptr);
  // Without this reference the record might go when its object is killed, and reading its owner
  // afterwards would touch freed memory.
  AddNavRecordRef(record);  // a tracking job keeps the record
  EXPECT_TRUE(record->owner.IsAlive());
  // Killed, not reset: the test still holds a strong reference to the object, and the weak owner
  // must report it as gone all the same.
  vm.KillObject(observer.Get());
  EXPECT_FALSE(record->owner.IsAlive());
  ReleaseNavRecord(&record);
}

TEST_F(NavScriptClasses, ThunksCheckCountThenSelfAndBoxFreshVectors) {
  ClassRef kept5 = Request(0xc2d61b81u, "RouteResult");
  ClassRef kept6 = Request(0xd9db9f72u, "WeightedRef");
  ClassRef kept7 = Request(0xc6ea3c9bu, "Segment");
  ScriptRef route;
  NewNavScriptObject(0xc2d61b81u, &route);
  // The index ties the thunk to its vector: thunk 1 reads vectors[1], so the y read back further
  // down must be 8.
  GetNavValue<NavRouteResult>(route, 0xc2d61b81u)->vectors[1] = {7, 8, 9};
  ScriptValue r1, r2;
  // False means that the call went through. It is called twice with the same self to show that
  // each result is a new vector object, so a script that changes one does not change the other.
  EXPECT_FALSE(vm.CallThunk(&NavRouteResultPointThunk1, route.Get(), 0, nullptr, &r1));
  EXPECT_FALSE(vm.CallThunk(&NavRouteResultPointThunk1, route.Get(), 0, nullptr, &r2));
  ASSERT_TRUE(r1.Is(ScriptValueTag::Object));
  EXPECT_NE(r1.AsObject(), r2.AsObject()) << "distinct new objects";
  Float3 v;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(r1.AsObject()), &v));
  EXPECT_FLOAT_EQ(v.y, 8.0f);

  ScriptValue extra[1] = {ScriptValue::FromInt(1)};
  const int32_t reports = vm.ReportCount();
  // Both the count and self are wrong here, and exactly one report may appear. With the count put
  // right, the next call gets as far as self and reports that instead.
  EXPECT_TRUE(vm.CallThunk(&NavRouteResultPointThunk1, nullptr, 1, extra, &r1));
  ASSERT_EQ(vm.ReportCount(), reports + 1);
  EXPECT_EQ(vm.Report(reports).kind, platform::VmReportKind::ArgumentCount) << "the count first, even with a bad self";
  EXPECT_TRUE(vm.CallThunk(&NavRouteResultPointThunk1, nullptr, 0, nullptr, &r1));
  EXPECT_EQ(vm.Report(reports + 1).kind, platform::VmReportKind::BadSelf);

  // Property accessors test self too.
  ScriptValue slot;
  // Self is a live object of another class, so the accessor must check the class and not merely
  // that self is not null.
  EXPECT_TRUE(NavWeightedRefGetObject(&vm, route.Get(), 0, &slot));
  EXPECT_EQ(vm.Report(reports + 2).kind, platform::VmReportKind::BadSelf);
  ScriptRef weighted;
  NewNavScriptObject(0xd9db9f72u, &weighted);
  // The slot starts out as a string, so finding an object tag afterwards proves that the getter
  // wrote its result even though the field is null.
  slot.SetString("old");
  vm.ClearError();
  EXPECT_FALSE(NavWeightedRefGetObject(&vm, weighted.Get(), 0, &slot));
  EXPECT_TRUE(slot.Is(ScriptValueTag::Object)) << "a null field gives an object value";
  EXPECT_EQ(slot.AsObject(), nullptr);
  EXPECT_FLOAT_EQ(GetNavValue<NavWeightedRefValue>(weighted, 0xd9db9f72u)->weight, 0.0f);

  // A setter that refuses its input raises the module's error and answers true.
  ScriptRef segment;
  NewNavScriptObject(0xc6ea3c9bu, &segment);
  LogCapture capture;
  ScriptValue nothing;
  nothing.SetObject(nullptr);
  EXPECT_TRUE(NavSegmentSetStart(&vm, segment.Get(), 0, &nothing));
  EXPECT_STREQ(vm.GetError().message.CStr(), NavScriptErrorText);
  EXPECT_TRUE(capture.Contains("live vector"));
}

// Either end of a segment refuses a missing or destroyed vector with a
// level-5 line and the script error, and keeps both points.
TEST_F(NavScriptClasses, SegmentEndsRefuseAMissingOrDestroyedVectorAndKeepTheirPoints) {
  ClassRef segmentClass = Request(0xc6ea3c9bu, "Segment");
  ScriptRef segment;
  NewNavScriptObject(0xc6ea3c9bu, &segment);
  auto* value = GetNavValue<NavSegmentValue>(segment, 0xc6ea3c9bu);
  ASSERT_NE(value, nullptr);
  ScriptRef a, b, dead;
  NewScriptVector3({1, 2, 3}, &a);
  NewScriptVector3({4, 5, 6}, &b);
  NewScriptVector3({7, 8, 9}, &dead);
  // The flag is set by hand to make the vector look destroyed while the test's reference keeps it
  // readable.
  dead->flags |= ScriptObject::DestroyedFlag;
  ScriptValue va = ScriptValue::FromObject(a.Get()), vb = ScriptValue::FromObject(b.Get());
  vm.ClearError();
  EXPECT_FALSE(NavSegmentSetStart(&vm, segment.Get(), 0, &va));
  EXPECT_FALSE(NavSegmentSetEnd(&vm, segment.Get(), 0, &vb));
  using Setter = bool (*)(ScriptVm*, ScriptObject*, int32_t, ScriptValue*);
  // Two setters with two bad inputs make four rounds. Both ends are compared after each round, so
  // a setter that wrote to the wrong end would show up too.
  for (Setter set : {&NavSegmentSetStart, &NavSegmentSetEnd}) {
    for (ScriptObject* bad : {static_cast<ScriptObject*>(nullptr), dead.Get()}) {
      // A new capture for each round, so that the single expected line belongs to this call alone.
      LogCapture capture;
      vm.ClearError();
      ScriptValue v = ScriptValue::FromObject(bad);
      EXPECT_TRUE(set(&vm, segment.Get(), 0, &v));
      EXPECT_STREQ(vm.GetError().message.CStr(), NavScriptErrorText);
      const std::vector<LogEntry> entries = capture.Entries();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].level, 5u);
      EXPECT_FLOAT_EQ(value->segment.a.x, 1.0f);
      EXPECT_FLOAT_EQ(value->segment.b.z, 6.0f);
    }
  }
  // The hand-set flag is taken off again, so the vector is released as an ordinary live object.
  dead->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

TEST_F(NavScriptClasses, FollowersJoinRegistryTwoAndLeaveItBeforeTheyAreFreed) {
  ClassRef follower = Request(0x1e61a67cu, "Follower");
  EXPECT_TRUE(follower->IsFinalized());
  ObjectListJob* registry = GetNavModuleGlobals().registry2;
  // Joining and leaving the registry are queued until the next apply. Whatever is still waiting is
  // applied first, otherwise it would shift the count taken on the next line.
  registry->ApplyPending();
  const int32_t before = registry->GetCount();
  ScriptRef object;
  NewNavScriptObject(0x1e61a67cu, &object);
  NavPathFollower* record = GetNavValue<NavPathFollower>(object, 0x1e61a67cu);
  ASSERT_NE(record, nullptr);
  EXPECT_FLOAT_EQ(record->sight.halfWidth, 0.5f);
  EXPECT_FLOAT_EQ(record->limits[2], -2.0f);
  EXPECT_EQ(record->follower.current, -1);
  EXPECT_EQ(record->follower.finished, 1);
  EXPECT_EQ(record->sight.cacheB.location.face, -1);
  EXPECT_EQ(record->owner.Get(), object.Get());
  registry->ApplyPending();
  EXPECT_EQ(registry->GetCount(), before + 1);
  // The follower has just joined, so it is the last item. Running that item alone must raise this
  // record's update count to 1.
  registry->RunItem(registry->GetCount() - 1);
  EXPECT_EQ(record->updates, 1);
  object.Reset();
  // The list may still be walked when an object goes, so its entry stays until the apply. The
  // record has to remain valid up to then, even though its script object is gone.
  EXPECT_EQ(registry->GetCount(), before + 1) << "still listed until the apply";
  registry->ApplyPending();
  EXPECT_EQ(registry->GetCount(), before);
}

TEST_F(NavScriptClasses, TrackersVolumesAndShapesMakeTheirRecords) {
  ClassRef tracker = Request(0xc0c43ce8u, "Tracker");
  ClassRef observerClass = Request(0x6ddcfdd6u, "Observer");
  ClassRef placed = Request(0xdd762ac0u, "Placed");
  ClassRef group = Request(0xec8d479au, "Group");
  ScriptRef t, o, p, g;
  NewNavScriptObject(0xc0c43ce8u, &t);
  NewNavScriptObject(0x6ddcfdd6u, &o);
  NewNavScriptObject(0xdd762ac0u, &p);
  NewNavScriptObject(0xec8d479au, &g);
  auto* job = GetNavValue<NavTrackingJob>(t, 0xc0c43ce8u);
  auto* observer = GetNavValue<NavObserverRecord>(o, 0x6ddcfdd6u);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(observer, nullptr);
  EXPECT_FLOAT_EQ(job->period, 0.1f);
  EXPECT_EQ(job->active, 0);
  EXPECT_EQ(job->queueWord, 2u) << "a worker job node";
  EXPECT_EQ(job->owner.Get(), t.Get());
  // The job takes a reference to the observer, so the count becomes 2: the script object's and the
  // job's. Adding it again answers false and must not take a third, or the observer would be left
  // with one too many when the tracker goes.
  EXPECT_TRUE(job->AddObserver(observer));
  EXPECT_FALSE(job->AddObserver(observer)) << "once";
  EXPECT_EQ(observer->count, 2);
  EXPECT_EQ(observer->tracked, 1);
  t.Reset();  // the tracker lets its observers go
  EXPECT_EQ(observer->count, 1);
  EXPECT_EQ(observer->tracked, 0);

  auto* volume = GetNavValue<NavVolumeRecord>(p, 0xdd762ac0u);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->id, -1);
  EXPECT_FLOAT_EQ(volume->link.worldPoints[3][1], nav_build::LinkDefaultPoint[1]);
  EXPECT_EQ(volume->link.optionC, 1);
  auto* handle = GetNavValue<NavLibraryHandle>(g, 0xec8d479au);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->shape, nullptr) << "made later by the place operation";

  ClassRef updaterClass = Request(0xab56fda6u, "Updater");
  ScriptRef u;
  NewNavScriptObject(0xab56fda6u, &u);
  auto* updater = GetNavValue<NavUpdateJob>(u, 0xab56fda6u);
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->owner.Get(), u.Get());
  EXPECT_EQ(updater->queueWord, IndexedRegisteredBit);
  // The counter gives the index of the node registered last. That is the updater here, since
  // nothing else was registered after it was made.
  EXPECT_EQ(GetIndexedNode(GetIndexedNodeCounter()), updater);
}

TEST_F(NavScriptClasses, TheWorldObjectIsMadeOnceAndSharesTheWorld) {
  ClassRef worldClass = Request(0x3fce2284u, "World");
  ScriptRef a, b;
  // The world class has been requested above, so the first call can make the object. The second
  // call must return that same object, because the world keeps a single owner.
  GetNavWorldObject(&a);
  GetNavWorldObject(&b);
  ASSERT_NE(a.Get(), nullptr);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(GetNavValue<NavWorldState>(a, 0x3fce2284u), GetNavWorldState());
  EXPECT_EQ(GetNavWorldState()->owner.Get(), a.Get()) << "the rebuild members reach it";
}

// The link class's entry of that hash in its binding table.
template <class Entry>
const Entry* LinkEntry(uint32_t hash) {
  ScriptBindingTable* table = GetNavBindingTable(0xdd762ac0u);
  // Takes the first entry with that hash. The cast gives null when the entry is of another kind,
  // so a null result means that the hash is absent or that it names, say, a method where a
  // property was wanted.
  for (int32_t i = 0; i < table->EntryCount(); ++i)
    if (table->EntryAt(i)->MemberHash() == hash) return dynamic_cast<const Entry*>(table->EntryAt(i));
  return nullptr;
}

TEST_F(NavScriptClasses, LinksTakeTheirEndPointsAndRegisterFromScripts) {
  // The world is opened before any script reference is declared. Locals are destroyed in reverse,
  // so the link and the point are gone before the world closes.
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  ClassRef linkClass = Request(0xdd762ac0u, "Link");
  ScriptRef link, point;
  NewNavScriptObject(0xdd762ac0u, &link);
  NewScriptVector3({1.5f, 0.0f, 2.5f}, &point);
  const auto* endA = LinkEntry<ScriptPropertyEntry>(0x53e2fea4u);
  const auto* registerLink = LinkEntry<ScriptMethodEntry>(0x3c205298u);
  const auto* registered = LinkEntry<ScriptMethodEntry>(0xf0db910du);
  ASSERT_TRUE(endA != nullptr && registerLink != nullptr && registered != nullptr);

  ScriptValue value = ScriptValue::FromObject(point.Get());
  // The setter keeps two things: the coordinates in localPoints[0], where z is 2.5, and a
  // reference to the vector object itself in refs[0]. A refused value must leave both as they
  // were.
  EXPECT_FALSE(endA->setter(&vm, link.Get(), 1, &value));
  auto* record = GetNavValue<NavVolumeRecord>(link, 0xdd762ac0u);
  EXPECT_FLOAT_EQ(record->link.localPoints[0][2], 2.5f);
  EXPECT_EQ(record->refs[0].Get(), point.Get());
  ScriptValue none = ScriptValue::FromObject(nullptr);
  EXPECT_TRUE(endA->setter(&vm, link.Get(), 1, &none)) << "a null end object is a script error";
  EXPECT_EQ(record->refs[0].Get(), point.Get()) << "and changes nothing";
  vm.ClearError();
  // A point that is no finite number is refused like a missing one: the
  // end, and the placed corners the mesh and scripts get, stay numbers.
  const auto* place = LinkEntry<ScriptMethodEntry>(0x9200f2dbu);
  ASSERT_NE(place, nullptr);
  ScriptValue placed;
  ScriptValue at = ScriptValue::FromObject(point.Get());
  EXPECT_FALSE(vm.CallThunk(place->thunk, link.Get(), 1, &at, &placed));
  EXPECT_TRUE(placed.AsBool());
  // Saved from the good placement above, so that each refused placement can be checked for having
  // moved nothing.
  const float placedZ = record->link.worldPoints[0][2];
  for (float bad : {std::nanf(""), INFINITY}) {
    ScriptRef badPoint;
    NewScriptVector3({1.0f, bad, 2.0f}, &badPoint);
    ScriptValue badValue = ScriptValue::FromObject(badPoint.Get());
    EXPECT_TRUE(endA->setter(&vm, link.Get(), 1, &badValue)) << bad;
    vm.ClearError();
    EXPECT_EQ(record->refs[0].Get(), point.Get()) << bad;
    EXPECT_FLOAT_EQ(record->link.localPoints[0][1], 0.0f) << bad;
    // The result still holds true from the good placement, so reading false afterwards shows that
    // a refused call writes its result as well as raising the error.
    EXPECT_TRUE(vm.CallThunk(place->thunk, link.Get(), 1, &badValue, &placed)) << bad;
    vm.ClearError();
    EXPECT_FALSE(placed.AsBool()) << bad;
    EXPECT_EQ(record->link.worldPoints[0][2], placedZ) << bad;
    // Goes through all the corners and not just the first, because a single bad coordinate in the
    // input could spread to several of them.
    for (const auto& corner : record->link.worldPoints)
      for (float c : corner) EXPECT_TRUE(std::isfinite(c)) << bad;
  }

  ScriptValue result;
  EXPECT_FALSE(vm.CallThunk(registerLink->thunk, link.Get(), 0, nullptr, &result));
  EXPECT_FALSE(vm.CallThunk(registered->thunk, link.Get(), 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  // A second registration is refused, so a link cannot take two places in the registry.
  EXPECT_TRUE(vm.CallThunk(registerLink->thunk, link.Get(), 0, nullptr, &result)) << "twice: a script error";
  vm.ClearError();
  link.Reset();
  EXPECT_EQ(NavLinkRegistry::Get(0), nullptr) << "the registry finds the link gone";
  // Drops the link data of the scope's instance while that instance still exists; the scope closes
  // right after this.
  NavLinks::OnInstanceRemoved(scope.Instance());
}

// A vector that is not finite would stay in the segment or the shape: each
// is refused with a script error and changes nothing.
TEST_F(NavScriptClasses, VectorsThatAreNotFiniteAreRefusedAndChangeNothing) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  ClassRef segmentClass = Request(0xc6ea3c9bu, "Segment");
  ClassRef linkedClass = Request(0x98781137u, "Linked");
  ScriptRef segment, linked;
  NewNavScriptObject(0xc6ea3c9bu, &segment);
  NewNavScriptObject(0x98781137u, &linked);
  auto* segmentValue = GetNavValue<NavSegmentValue>(segment, 0xc6ea3c9bu);
  auto* volume = GetNavValue<NavLinkedVolumeRecord>(linked, 0x98781137u);
  // The volume gets its shape as the object is made. It is asserted here because the loop reads
  // the shape's counts directly.
  ASSERT_TRUE(segmentValue && volume && volume->shape);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The bad number moves through x, y and z and covers NaN and both infinities, so a check that
  // looked at one component or at one kind of value would fail.
  for (const Float3& bad : {Float3{nan, 0, 0}, Float3{0, inf, 0}, Float3{0, 0, -inf}}) {
    ScriptRef v, good;
    NewScriptVector3(bad, &v);
    NewScriptVector3({1, 2, 3}, &good);
    ScriptValue value = ScriptValue::FromObject(v.Get());
    vm.ClearError();
    EXPECT_TRUE(NavSegmentSetStart(&vm, segment.Get(), 0, &value));
    EXPECT_NE(vm.GetError().code, 0);
    EXPECT_EQ(segmentValue->segment.a.x, NavUnsetPoint.x);
    // A sphere at the point, a segment with it at either end.
    struct Call {
      uint32_t method;
      ScriptValue args[2];
    };
    const Call calls[] = {
        {0x950bfe37u, {value, ScriptValue::FromFloat(1.0f)}},
        {0xf34d2d88u, {ScriptValue::FromObject(good.Get()), value}},
        {0xf34d2d88u, {value, ScriptValue::FromObject(good.Get())}},
    };
    for (const Call& c : calls) {
      vm.ClearError();
      // The call takes a writable argument array and the cases are const, so each call gets its
      // own copy.
      ScriptValue args[2] = {c.args[0], c.args[1]};
      ScriptValue result;
      // A refusal is seen through the VM's error here and not through a return value, which is why
      // the error is cleared before each call.
      vm.InvokeByHash(linked.Get(), c.method, 2, args, &result);
      EXPECT_NE(vm.GetError().code, 0) << std::hex << c.method;
    }
    // Both counts are checked after the three calls, so a shape that stored the element before
    // refusing it would fail.
    EXPECT_EQ(volume->shape->spheres.count, 0);
    EXPECT_EQ(volume->shape->segments.count, 0);
  }
  // Finite ones are taken.
  ScriptRef good;
  NewScriptVector3({1, 2, 3}, &good);
  ScriptValue args[2] = {ScriptValue::FromObject(good.Get()), ScriptValue::FromFloat(1.0f)};
  ScriptValue result;
  vm.ClearError();
  vm.InvokeByHash(linked.Get(), 0x950bfe37u, 2, args, &result);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_EQ(volume->shape->spheres.count, 1);
  // The good vector from the sphere call is reused as the segment's start. It shows that the
  // setter which refused the bad vectors still works, with y now 2.
  EXPECT_FALSE(NavSegmentSetStart(&vm, segment.Get(), 0, &args[0]));
  EXPECT_EQ(segmentValue->segment.a.y, 2.0f);
  vm.ClearError();
  linked.Reset();
}

TEST_F(NavScriptClasses, VolumeShapesArePlacedIntoTheMeshWorldAndLeaveItWithTheirRecord) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  nav::NavLibraryWorld* world = CurrentNavLibraryWorld();
  ASSERT_NE(world, nullptr);
  ClassRef linkedClass = Request(0x98781137u, "Linked");
  ClassRef areaClass = Request(0x58ef8056u, "Area");
  ClassRef groupClass = Request(0xec8d479au, "Group");
  ClassRef placementClass = Request(0x7e8819fcu, "Placement");
  ClassRef settingsClass = Request(0x8a9e7aacu, "Settings");
  ScriptRef linked, area, group, placement, body;
  NewNavScriptObject(0x98781137u, &linked);
  NewNavScriptObject(0x58ef8056u, &area);
  NewNavScriptObject(0xec8d479au, &group);
  NewNavScriptObject(0x7e8819fcu, &placement);
  // The blocker is built from empty geometry: the placement checks need a mesh object to exist,
  // not one with any surface.
  NewNavScriptObject(0x8a9e7aacu, &body);  // any live object stands for the body
  // Blockers are placed from a geometry source holding its mesh object.
  ClassRef sourceClass = Request(NavGeometrySourceClass, "Source");
  ScriptRef source;
  NewNavScriptObject(NavGeometrySourceClass, &source);
  auto* sourceRecord = GetNavValue<NavLibraryRecord>(source, NavGeometrySourceClass);
  ASSERT_NE(sourceRecord, nullptr);
  nav::NavLibraryMesh* mesh = nav::BuildLibraryMesh(nullptr, 0, nullptr, 0, {0, 1, 0, 0});
  ASSERT_NE(mesh, nullptr);
  sourceRecord->resource = new nav::NavMeshObject(mesh, sourceRecord);
  // Gives back the reference from the build. The mesh object made just above is what keeps the
  // mesh from here on.
  nav::ReleaseLibraryReference(mesh);
  auto* volume = GetNavValue<NavLinkedVolumeRecord>(linked, 0x98781137u);
  auto* areaRecord = GetNavValue<NavAreaVolumeRecord>(area, 0x58ef8056u);
  auto* groupRecord = GetNavValue<NavShapeGroupRecord>(group, 0xec8d479au);
  auto* placementRecord = GetNavValue<NavShapePlacementRecord>(placement, 0x7e8819fcu);
  ASSERT_TRUE(volume && areaRecord && groupRecord && placementRecord && body);

  // The linked volume's shape goes into the world at once; the area's does not.
  ASSERT_NE(volume->shape, nullptr);
  EXPECT_EQ(volume->shape->world, world);
  EXPECT_EQ(nav::LibraryReferenceCount(volume->shape), 2u) << "the record's count and the world's";
  ASSERT_NE(areaRecord->shape, nullptr);
  EXPECT_EQ(areaRecord->shape->world, nullptr);
  // One shape, the linked volume's: the area's has no world yet, and the group and placement
  // records have no shape at all.
  EXPECT_EQ(nav::WorldShapeCount(world), 1);

  NavShapeAddSegment(volume, {0, 0, 0}, {1, 0, 0});
  // A sphere is stored as a shape element with its radius in b.x, so 0.5 is read back from there.
  // The segment and the sphere each count as one change, which gives the 2 below.
  NavShapeAddSphere(volume, {2, 0, 0}, 0.5f);
  EXPECT_EQ(volume->shape->segments.count, 1);
  EXPECT_FLOAT_EQ(volume->shape->spheres.At<nav::NavShapeElement>(0).b.x, 0.5f);
  EXPECT_EQ(volume->shape->changes, 2);
  NavShapeSetLinkedRef(volume, body);
  EXPECT_EQ(NavShapeGetLinkedRef(volume).Get(), body.Get());
  NavShapeAddSegment(groupRecord, {0, 0, 0}, {1, 0, 0});  // no shape yet: nothing
  EXPECT_EQ(groupRecord->shape, nullptr);

  // Placing from a source makes a shape of the record's kind; placing again replaces it.
  NavShapeGroupPlace(groupRecord, &source, 1.5f);
  ASSERT_NE(groupRecord->shape, nullptr);
  EXPECT_EQ(groupRecord->shape->kind, 0);
  EXPECT_FLOAT_EQ(groupRecord->shape->value, 1.5f);
  NavShapePlacementPlace(placementRecord, &source, 2.0f);
  ASSERT_NE(placementRecord->shape, nullptr);
  EXPECT_EQ(placementRecord->shape->kind, 1);
  EXPECT_EQ(nav::WorldShapeCount(world), 3);
  // Three before and three after: the old shape has to leave as the new one enters. A placement
  // that merely added would give 4, with a shape in the world that no record could take out.
  NavShapeGroupPlace(groupRecord, &source, 0.25f);
  EXPECT_EQ(nav::WorldShapeCount(world), 3) << "the old group shape left the world";
  NavShapePlacementPlace(placementRecord, nullptr, 0.0f);
  EXPECT_EQ(placementRecord->shape, nullptr) << "no body: only the removal";
  EXPECT_EQ(nav::WorldShapeCount(world), 2);

  auto* areaShape = static_cast<nav::NavLinkedShape*>(areaRecord->shape);
  // The area's shape is linked by hand and given a sphere, so that one clear has both to undo: the
  // link mark and the elements.
  areaShape->Link();
  NavShapeAddSphere(areaRecord, {0, 0, 0}, 1.0f);
  NavShapeClear(areaRecord);
  EXPECT_EQ(areaShape->linked, 0);
  EXPECT_EQ(areaShape->spheres.count, 0);

  // Each record takes its shape out of the world when it goes.
  linked.Reset();
  group.Reset();
  area.Reset();
  placement.Reset();
  EXPECT_EQ(nav::WorldShapeCount(world), 0);
}

TEST_F(NavScriptClasses, VolumeShapesOutliveNoWorldAndAWorldThatWentFirst) {
  ClassRef linkedClass = Request(0x98781137u, "Linked");
  ClassRef groupClass = Request(0xec8d479au, "Group");
  ClassRef settingsClass = Request(0x8a9e7aacu, "Settings");
  ScriptRef early, group, body;
  NewNavScriptObject(0x8a9e7aacu, &body);
  {
    // The scope is closed while the volume made inside it lives on, so this is the case where the
    // world goes before the shape.
    testing_nav::NavWorldScope scope(testing_nav::GridResource(3));
    NewNavScriptObject(0x98781137u, &early);
    ASSERT_NE(GetNavValue<NavLinkedVolumeRecord>(early, 0x98781137u)->shape->world, nullptr);
  }
  auto* volume = GetNavValue<NavLinkedVolumeRecord>(early, 0x98781137u);
  EXPECT_EQ(volume->shape->world, nullptr) << "the world let its shapes go";
  // The world has given its reference back, so of the two counted while it lived the record's is
  // left. The null world pointer is what keeps the record from reaching for the world when it
  // goes.
  EXPECT_EQ(nav::LibraryReferenceCount(volume->shape), 1u);
  early.Reset();  // must not reach the freed world

  NewNavScriptObject(0xec8d479au, &group);
  auto* groupRecord = GetNavValue<NavShapeGroupRecord>(group, 0xec8d479au);
  NavShapeGroupPlace(groupRecord, &body, 1.0f);
  EXPECT_EQ(groupRecord->shape, nullptr) << "no world with a mesh: nothing placed";
}


TEST(NavSignatures, SixtyShapesCheckCountResultAndArgumentsInOrder) {
  ScriptVm vm;
  const ScriptScope* scope = vm.GlobalScope();
  // The methods are bound under the small hashes 1 to 4 with nothing but a checker. CheckCallSite
  // looks at types and makes no call, so no thunk is needed.
  ScriptVm::BindMethod(vm.GlobalScope(), 1, nullptr, nav_sig::VoidVectorFloat, nullptr);
  ScriptVm::BindMethod(vm.GlobalScope(), 2, nullptr, nav_sig::VoidInt, nullptr);
  ScriptVm::BindMethod(vm.GlobalScope(), 3, nullptr, nav_sig::VoidObject, nullptr);
  ScriptVm::BindMethod(vm.GlobalScope(), 4, nullptr, nav_sig::VoidObserver, nullptr);
  const ScriptType voidType = ScriptType::Void();
  const ScriptType intType = ScriptType::Int(), kind10 = ScriptType::Enum("Mode"), floatType = ScriptType::Float();
  const ScriptType generic(ScriptTypeKind::OtherObject), observer = ScriptType::Object("NavObserverTest");
  // Wrong count: refused before any type is looked at.
  EXPECT_TRUE(vm.CheckCallSite(scope, 1, voidType, &intType, 1));
  const ScriptType args[2] = {floatType, intType};
  vm.ClearRecords();
  // Result and both arguments are wrong at once here, so a single report proves that the check
  // stops at the result. The reports are cleared before it, since the count check above has left
  // its own.
  EXPECT_TRUE(vm.CheckCallSite(scope, 1, intType, args, 2));
  EXPECT_EQ(vm.ReportCount(), 1) << "the result is reported first and ends the check";
  EXPECT_FALSE(vm.CheckCallSite(scope, 2, voidType, &kind10, 1)) << "kind 10 passes int";
  // Here a generic object passes where any object will do. The next two checks show that a
  // parameter of a named class takes neither a generic object nor an object of another class.
  EXPECT_FALSE(vm.CheckCallSite(scope, 3, voidType, &generic, 1)) << "kind 8 passes object";
  EXPECT_TRUE(vm.CheckCallSite(scope, 4, voidType, &generic, 1)) << "but never a class";
  EXPECT_TRUE(vm.CheckCallSite(scope, 4, voidType, &observer, 1)) << "a class of another name";
}

// The shapes that end in a shared pair run check every position, the run's
// two included: a matching signature passes without a report, and a wrong
// type at any one position is reported there first, with the expected type.
TEST(NavSignatures, ShapesEndingInAPairRunCheckEveryPosition) {
  const ScriptType tVoid = ScriptType::Void(), tFloat = ScriptType::Float(), tInt = ScriptType::Int();
  const ScriptType tVector = ScriptType::OfHash(ScriptTypeKind::Object, 0x9995b10au);
  const ScriptType tArray = ScriptType::OfHash(ScriptTypeKind::Object, 0x40acadd9u);
  const ScriptType tProbe = ScriptType::OfHash(ScriptTypeKind::Object, 0x3de68b23u);
  struct Case {
    const char* name;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
  };
  const Case cases[] = {
      {"void(vector, float)", nav_sig::VoidVectorFloat, tVoid, {tVector, tFloat}},
      {"void(vector, vector)", nav_sig::VoidVectorVector, tVoid, {tVector, tVector}},
      {"vector(vector, vector, float)", nav_sig::VectorVectorVectorFloat, tVector, {tVector, tVector, tFloat}},
      {"array(probe, float, float)", nav_sig::ArrayProbeFloatFloat, tArray, {tProbe, tFloat, tFloat}},
      {"vector(probe, vector, float, float)", nav_sig::VectorProbeVectorFloatFloat, tVector,
       {tProbe, tVector, tFloat, tFloat}},
      {"array(vector, float, float, float)", nav_sig::ArrayVectorFloat3, tArray, {tVector, tFloat, tFloat, tFloat}},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.arguments.size());
    // The checker is run directly on a context instead of through a bound method, so the position
    // and the expected type of the first report can be read back.
    ScriptCheckContext match(nullptr, &c.result, c.arguments.data(), n);
    EXPECT_FALSE(c.checker(&match)) << c.name;
    EXPECT_EQ(match.ReportCount(), 0) << c.name;
    for (int32_t wrong = 0; wrong < n; ++wrong) {
      std::vector<ScriptType> arguments = c.arguments;
      // Int serves as the wrong type because no signature in the list uses it and a float position
      // does not take it either, so every position can be made to fail.
      arguments[wrong] = tInt;
      ScriptCheckContext context(nullptr, &c.result, arguments.data(), n);
      EXPECT_TRUE(c.checker(&context)) << c.name << " " << wrong;
      EXPECT_EQ(context.ReportCount(), 1) << c.name << " " << wrong;
      EXPECT_EQ(context.FirstReportIndex(), wrong) << c.name;
      // The report names a float by its word and a class by its hash in eight hex digits, so a
      // wrong vector argument reads as class 9995b10a. That needs 15 bytes with the terminator and
      // fits the buffer.
      char expected[32] = "float";
      if (c.arguments[wrong].Kind() != ScriptTypeKind::Float)
        std::snprintf(expected, sizeof(expected), "class %08x", c.arguments[wrong].NameHash());
      ASSERT_NE(context.FirstReportType(), nullptr) << c.name;
      EXPECT_STREQ(context.FirstReportType(), expected) << c.name << " " << wrong;
    }
    // One argument short: the count alone is reported.
    ScriptCheckContext shortCall(nullptr, &c.result, c.arguments.data(), n - 1);
    EXPECT_TRUE(c.checker(&shortCall)) << c.name;
    EXPECT_EQ(shortCall.FirstExpectedCount(), n) << c.name;
    EXPECT_EQ(shortCall.ReportCount(), 1) << c.name;
  }
}

}  // namespace
}  // namespace engine
