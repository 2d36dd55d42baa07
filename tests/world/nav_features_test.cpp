/*
 * Exercises the navigation features that scripts reach: movement settings, link categories and
 * usage counters, path requests, the link detector, global functions, corner walks, area names and
 * shapes. A base fixture starts the module and calls script entries by their hash; two derived
 * fixtures add what path requests and the detector need. The tests change settings through the
 * script entries and then read the native records behind the objects, or the reverse. Thunks,
 * getters and setters return true when they raise a script error, so a successful call is checked
 * with EXPECT_FALSE and an expected error is cleared before going on. Category sets and usage
 * settings are shared state, which the tests put back when they finish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/entity/transform_attachment.h"
#include "engine/random.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/core/entity_script_support.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_corner_walk.h"
#include "world/navigation/nav_fill.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_link_detector.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_outline_feature.h"
#include "world/navigation/nav_path_requests.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_shapes.h"

namespace engine {
namespace {

// The class's entry of that hash in its binding table.
template <class Entry>
const Entry* EntryOf(uint32_t classHash, uint32_t hash) {
  // Finds the first entry with the hash. The cast gives null if that entry is of another kind, so
  // asking for a method by a property's hash fails in the same way as an unknown hash.
  ScriptBindingTable* table = GetNavBindingTable(classHash);
  for (int32_t i = 0; i < table->EntryCount(); ++i)
    if (table->EntryAt(i)->MemberHash() == hash) return dynamic_cast<const Entry*>(table->EntryAt(i));
  return nullptr;
}

// Starts the module for each test and shuts it down after it. The helpers go straight to the
// binding entries, so a test names a member by its hash and needs no script code.
class NavFeatures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NavModuleInit()); }
  void TearDown() override { NavModuleShutdown(); }
  // Binds a new script class to one of the module's class hashes. This must come before objects of
  // that hash are made, and the tests keep the returned reference for as long as they use the
  // class.
  ClassRef Request(uint32_t hash, const char* name) {
    ClassRef c = fx.vm.CreateClass(name);
    OnNavScriptClassRequest(hash, c.Get());
    return c;
  }
  // Calls the method's thunk directly, without a signature check, and returns its error flag:
  // false means that the call went through. The return value of the method itself arrives in
  // result.
  bool CallMethod(uint32_t classHash, uint32_t hash, const ScriptRef& self, std::initializer_list<ScriptValue> args,
                  ScriptValue* result) {
    const auto* entry = EntryOf<ScriptMethodEntry>(classHash, hash);
    EXPECT_NE(entry, nullptr) << std::hex << hash;
    // The thunk takes a pointer to values it may change, while the elements of an initializer list
    // are const, hence the copy.
    std::vector<ScriptValue> argv(args);
    return fx.vm.CallThunk(entry->thunk, self.Get(), static_cast<int32_t>(argv.size()), argv.data(), result);
  }
  bool GetProperty(uint32_t classHash, uint32_t hash, const ScriptRef& self, ScriptValue* value) {
    const auto* entry = EntryOf<ScriptPropertyEntry>(classHash, hash);
    EXPECT_NE(entry, nullptr) << std::hex << hash;
    return entry->getter(&fx.vm, self.Get(), 0, value);
  }
  // The value comes by copy so that its address can serve as an argument list of one.
  bool SetProperty(uint32_t classHash, uint32_t hash, const ScriptRef& self, ScriptValue value) {
    const auto* entry = EntryOf<ScriptPropertyEntry>(classHash, hash);
    EXPECT_NE(entry, nullptr) << std::hex << hash;
    return entry->setter(&fx.vm, self.Get(), 1, &value);
  }
  EntityScriptFixture fx;
};

// ---------------------------------------------------------------------------
// Entities as places

// An agent anchored to an entity without a parent link (one a component
// made, say), or a path aimed at one, is placed by a link that follows the
// entity itself; an entity with a parent link gives that link.
TEST_F(NavFeatures, AgentsAndPathTargetsFollowAnEntityWithoutAParentLink) {
  constexpr uint32_t kAgent = 0x1e61a67cu, kPath = 0xe8540d77u, kAnchor = 0xa89e716eu, kSetTarget = 0x0c6d9208u;
  ClassRef agentClass = Request(kAgent, "Agent");
  ClassRef pathClass = Request(kPath, "Path");
  ScriptRef agentObject, path;
  NewNavScriptObject(kAgent, &agentObject);
  NewNavScriptObject(kPath, &path);
  // These point into the records behind the script objects, so they are good only until the
  // objects are reset near the end.
  auto* agent = GetNavValue<NavPathFollower>(agentObject, kAgent);
  auto* points = GetNavValue<NavPointSet>(path, kPath);
  ASSERT_TRUE(agent != nullptr && points != nullptr);
  Entity* loose = Entity::Create("loose");
  // The matrix is set directly and nothing is attached, which leaves this entity without a parent
  // link.
  loose->SetWorldMatrix(Matrix4::Translation({3, 0, 4}));
  const ScriptRef looseObject = fx.EntityObject(loose);
  EXPECT_FALSE(SetProperty(kAgent, kAnchor, agentObject, ScriptValue::FromObject(looseObject.Get())));
  ASSERT_NE(agent->handle.attachment, nullptr);
  Matrix4 m;
  ASSERT_TRUE(agent->handle.attachment->Evaluate(&m));
  EXPECT_FLOAT_EQ(m.GetTranslation().x, 3.0f);
  // The agent is not set again after this move. The same link must give the new place, which a
  // copy of the first matrix would not.
  loose->SetWorldMatrix(Matrix4::Translation({5, 0, 6}));
  ASSERT_TRUE(agent->handle.attachment->Evaluate(&m));
  EXPECT_FLOAT_EQ(m.GetTranslation().z, 6.0f) << "the link follows the entity as it moves";
  ScriptValue result;
  EXPECT_FALSE(CallMethod(kPath, kSetTarget, path, {ScriptValue::FromObject(looseObject.Get())}, &result));
  ASSERT_NE(points->attachment, nullptr);
  ASSERT_TRUE(points->attachment->Evaluate(&m));
  EXPECT_FLOAT_EQ(m.GetTranslation().x, 5.0f);

  std::vector<Entity*> made;
  const ScriptRef member = fx.AnchoredEntity({1.0f, 0.0f, 2.0f}, &made);
  EXPECT_FALSE(SetProperty(kAgent, kAnchor, agentObject, ScriptValue::FromObject(member.Get())));
  // Compared as pointers: the agent must share the entity's own parent link and not get a new link
  // that merely gives the same place.
  EXPECT_EQ(agent->handle.attachment, made[0]->ParentAttachmentRef().Get());
  // The agent and the path follow the entities, so they are let go before the entities are
  // released.
  agentObject.Reset();
  path.Reset();
  loose->Release();
  for (Entity* e : made) e->Release();
}

// ---------------------------------------------------------------------------
// Movement settings

constexpr uint32_t kMovement = 0xae578ab7u;

TEST_F(NavFeatures, MovementSettingsDeriveTurningAndKeepTurnValuesToTheirMode) {
  ClassRef c = Request(kMovement, "Movement");
  ScriptRef object;
  NewNavScriptObject(kMovement, &object);
  auto* s = GetNavValue<NavMovementSettings>(object, kMovement);
  ASSERT_TRUE(s != nullptr && s->parameters != nullptr);
  uint32_t bits;
  // Copies the float's bits out, so that the start value is compared exactly and not within a
  // tolerance.
  std::memcpy(&bits, &s->parameters->values[6], 4);
  EXPECT_EQ(bits, 0x407b53d2u) << "turn rate start value";
  EXPECT_EQ(s->parameters->referenceWord, 0xffff0001u);

  // A third argument of 0 must give the same results as 3, which is the value 6 * 6 / 12 yields.
  // The expected 2 in slot 6 is then 6 / 3 in both passes.
  for (float radius : {3.0f, 0.0f}) {
    s->Configure(6, 12, radius);
    EXPECT_FLOAT_EQ(s->parameters->values[1], 6.0f);
    EXPECT_FLOAT_EQ(s->parameters->values[2], 12.0f);
    EXPECT_FLOAT_EQ(s->parameters->values[3], 12.0f);
    EXPECT_FLOAT_EQ(s->parameters->values[7], 6.0f) << radius;
    EXPECT_FLOAT_EQ(s->parameters->values[6], 2.0f) << radius;
  }
  // With the second argument at 12 this is 18 / 24, so 0.75.
  EXPECT_FLOAT_EQ(s->TurnTime(3.0f), 2.0f * 9.0f / 24.0f);
  // A script's standing or braking settings leave finite turns.
  for (const Float3 in : {Float3{0, 12, 0}, Float3{0, 0, 0}, Float3{6, -12, 3}, Float3{0, 12, 3}}) {
    // The Float3 merely packs three arguments. Zeros and a negative value are the inputs at which
    // a quotient of them could become infinite or NaN.
    s->Configure(in.x, in.y, in.z);
    EXPECT_TRUE(std::isfinite(s->parameters->values[6]) && std::isfinite(s->parameters->values[7]))
        << in.x << " " << in.y << " " << in.z;
  }
  // Puts usable settings back, since the checks below expect slot 7 to hold 6 again.
  s->Configure(6, 12, 3);

  struct Mode {
    int32_t in, stored;
  };
  // Values outside 0 to 2 are stored as 0, without an error. The order matters: the last case
  // leaves mode 2 set, and the next block starts from it.
  for (Mode m : {Mode{3, 0}, Mode{-1, 0}, Mode{1, 1}, Mode{2, 2}}) {
    EXPECT_FALSE(SetProperty(kMovement, 0x4b840de6u, object, ScriptValue::FromInt(m.in)));
    EXPECT_EQ(s->parameters->modeA, m.stored) << m.in;
  }

  // Mode 2: reading is silent until a value was once set in mode 1.
  ScriptValue value;
  EXPECT_FALSE(GetProperty(kMovement, 0xeb1c7fcfu, object, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), NavMovementSettings::NeutralTurnValue);
  // In mode 2 a write is an error, while the read just before was not. The stored 6 must survive
  // the refused write.
  EXPECT_TRUE(SetProperty(kMovement, 0xeb1c7fcfu, object, ScriptValue::FromFloat(1.5f))) << "wrong mode";
  fx.vm.ClearError();
  EXPECT_FLOAT_EQ(s->parameters->values[7], 6.0f) << "refused";
  s->SetTurnMode(1);
  EXPECT_FALSE(SetProperty(kMovement, 0xeb1c7fcfu, object, ScriptValue::FromFloat(1.5f)));
  // A negative value raises no error and changes nothing, so the 1.5 written just before is what
  // the next line reads.
  EXPECT_FALSE(SetProperty(kMovement, 0xeb1c7fcfu, object, ScriptValue::FromFloat(-4.0f))) << "dropped silently";
  EXPECT_FLOAT_EQ(s->GetTurnSpeed(), 1.5f);
  s->SetTurnMode(2);
  // The same read in mode 2 was silent at first. What differs now is that a value has been written
  // in mode 1 in between.
  EXPECT_TRUE(GetProperty(kMovement, 0xeb1c7fcfu, object, &value)) << "set once in mode 1: an error now";
  fx.vm.ClearError();

  // Extents read back through the half factor.
  EXPECT_FALSE(SetProperty(kMovement, 0xc478f190u, object, ScriptValue::FromFloat(4.0f)));
  EXPECT_FALSE(GetProperty(kMovement, 0xc478f190u, object, &value));
  // The 4 that was set is halved: the property reads back 2 and the box reaches to -2 on that
  // axis.
  EXPECT_FLOAT_EQ(value.AsFloat(), 2.0f);
  EXPECT_FLOAT_EQ(s->parameters->boxMin[2], -2.0f);
  EXPECT_FLOAT_EQ(s->parameters->boxMin[1], -NavLibraryExtent) << "vertical lanes untouched";
  // No number is refused with the module's error and changes nothing; a turn
  // value passes over a NaN as it does a negative value, without an error.
  s->SetTurnMode(1);
  // Both setters get a NaN but differ in their answer: the extent raises an error, the turn value
  // returns without one. The two checks that follow show that neither changed what was stored.
  EXPECT_TRUE(SetProperty(kMovement, 0xc478f190u, object, ScriptValue::FromFloat(std::nanf(""))));
  fx.vm.ClearError();
  EXPECT_FALSE(SetProperty(kMovement, 0xeb1c7fcfu, object, ScriptValue::FromFloat(std::nanf(""))));
  EXPECT_FLOAT_EQ(s->parameters->boxMin[2], -2.0f);
  EXPECT_FLOAT_EQ(s->GetTurnSpeed(), 1.5f);
  s->SetTurnMode(2);

  ScriptValue result;
  EXPECT_FALSE(CallMethod(kMovement, 0xcc50b07fu, object,
                          {ScriptValue::FromFloat(4), ScriptValue::FromFloat(8), ScriptValue::FromFloat(0)}, &result));
  // The method leads to the same slot that Configure filled with its first argument above, so 4
  // replaces the 6.
  EXPECT_FLOAT_EQ(s->parameters->values[1], 4.0f);
}

// ---------------------------------------------------------------------------
// Categories and usage

NavVolumeRecord* NewLink(float x, int32_t category) {
  // Two parallel edges 0.8 wide, one at z 1.5 and one at z 5.5. Local and world points are set
  // alike, so the link needs no placing. The caller holds the record and releases it with
  // ReleaseNavRecord.
  NavVolumeRecord* link = NewNavRecord<NavVolumeRecord>();
  const float points[4][3] = {{x, 0, 1.5f}, {x + 0.8f, 0, 1.5f}, {x, 0, 5.5f}, {x + 0.8f, 0, 5.5f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
  link->link.userValue = category;
  return link;
}

TEST_F(NavFeatures, CategoryMasksDecideWhichLinkEdgesAFilteredSearchTakes) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  // The links are told of the mesh instance before a link is registered, and told of its removal
  // before the record is released at the end.
  NavLinks::OnInstanceAdded(scope.Instance());
  NavVolumeRecord* link = NewLink(0.1f, 37);
  ASSERT_TRUE(NavLinkRegister(link));
  // Built after registering, from the id the record holds by then; the filter finds the link and
  // so its category through this tag.
  const uint32_t tag = NavObjects::MakeLinkTag(static_cast<uint32_t>(link->id));

  // The masks are shared by the whole module, so the test empties them first and again at the end.
  NavLinkCategories::Reset();
  // Four queries that differ just in the user edge flag and the tag: a live link, an ordinary
  // edge, a user edge whose tag is no link tag, and a link tag with no link behind it.
  NavEdgeQuery linkEdge{3, 0, nav::UserEdgeFlag, tag};
  NavEdgeQuery plainEdge{3, 0, 0, 0};
  NavEdgeQuery untagged{3, 0, nav::UserEdgeFlag, 1234};
  NavEdgeQuery unknownLink{3, 0, nav::UserEdgeFlag, NavObjects::MakeLinkTag(999)};
  // After the reset all sixteen sets have an empty mask, and an empty mask takes no link edge.
  for (uint32_t set = 0; set < 16; ++set) {
    linkEdge.filterWord = set;
    EXPECT_FALSE(NavLinkFilter::Accept(linkEdge)) << set;
  }
  EXPECT_TRUE(NavLinkFilter::Accept(plainEdge));
  EXPECT_TRUE(NavLinkFilter::Accept(untagged));
  EXPECT_TRUE(NavLinkCategories::Accepts(-1, 37)) << "the detector's set takes every category";

  ASSERT_TRUE(NavLinkCategories::Set(3, 37, true));
  // Category 37 lands on bit 5, since 37 - 32 = 5. Categories 5 and 37 therefore share a bit,
  // which is why the script query for category 5 further down answers true.
  EXPECT_EQ(NavLinkCategories::Mask(3), 1u << 5);
  linkEdge.filterWord = 3;
  EXPECT_TRUE(NavLinkFilter::Accept(linkEdge));
  EXPECT_FALSE(NavLinkFilter::Accept(unknownLink)) << "a link tag without a live link has no category";
  // The word now carries two things: the set number 3 in its low bits and excluded face flags from
  // bit 12 up, here 0x2 << 12 = 0x2000. A face with flag 0x2 is refused although the set still
  // takes the link's category.
  linkEdge.filterWord = 3 | (0x2u << 12);
  linkEdge.faceFlags = 0x2;
  EXPECT_FALSE(NavLinkFilter::Accept(linkEdge)) << "excluded face";

  // Sets outside 0 to 15 are refused, from scripts with an error.
  EXPECT_FALSE(NavLinkCategories::Set(16, 1, true));
  EXPECT_FALSE(NavLinkCategories::Set(-1, 1, true));
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x6583de69u, &thunk, &checker));
  ScriptValue args[3] = {ScriptValue::FromInt(16), ScriptValue::FromInt(1), ScriptValue::FromBool(true)};
  ScriptValue result;
  // The native call reports a set of 16 by returning false; the script function raises an error
  // for it, which has to be cleared before the next call.
  EXPECT_TRUE(fx.vm.CallThunk(thunk, nullptr, 3, args, &result));
  fx.vm.ClearError();
  ASSERT_TRUE(FindNavGlobalFunction(0x42db8f95u, &thunk, &checker));
  // The array is used again with a count of 2, so the third argument left from the first call is
  // not passed.
  args[0] = ScriptValue::FromInt(3), args[1] = ScriptValue::FromInt(5);
  EXPECT_FALSE(fx.vm.CallThunk(thunk, nullptr, 2, args, &result));
  EXPECT_TRUE(result.AsBool());

  // Costs: the seeded draw repeats per character and differs between them.
  link->link.param0 = 1.0f, link->link.param1 = 100.0f;
  // Two callbacks with the same factor and different first arguments, which select the draw. The
  // edge has a base of 2 and the link draws between 1 and 100, so the cost must lie between 3 and
  // 102.
  const NavCostCallback a(1, 1.0f), b(2, 1.0f);
  NavEdgeQuery cost{0, 0, nav::UserEdgeFlag, tag, 0xffffffffu, 2.0f};
  const float first = a.EdgeCost(cost, nullptr);
  EXPECT_EQ(a.EdgeCost(cost, nullptr), first);
  EXPECT_GE(first, 3.0f);
  EXPECT_LE(first, 102.0f);
  EXPECT_NE(b.EdgeCost(cost, nullptr), first);
  // An ordinary edge has no link to draw for and its base here is 0, so nothing is added.
  EXPECT_FLOAT_EQ(a.EdgeCost(plainEdge, nullptr), 0.0f);
  // The first argument is the same as that of a, so the draw is the same and the result can be
  // compared as an exact double.
  const NavCostCallback doubled(1, 2.0f);
  EXPECT_FLOAT_EQ(doubled.GetFactor(), 2.0f);
  EXPECT_FLOAT_EQ(doubled.EdgeCost(cost, nullptr), 2.0f * first) << "the factor scales the drawn cost with its base";

  // Undone in reverse: the shared masks, then the mesh instance, and last the test's hold on the
  // record.
  NavLinkCategories::Reset();
  NavLinks::OnInstanceRemoved(scope.Instance());
  ReleaseNavRecord(&link);
}

TEST_F(NavFeatures, APathRaisesTheCountersOfItsEdgesOnceAndLowersThemOnce) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 4);
  // Has to be asked for before Build. Without these words the counter below would read 0 for each
  // edge and the checks for 1 would fail.
  builder.KeepEdgeUsageWords();
  testing_nav::NavWorldScope scope(builder.Build());
  nav::NavMeshLayer* layer = scope.Layer();
  NavPointSet path;
  const int32_t edges[2] = {3, 5};
  // Puts two ids of 4 bytes each at the front of the path's edge list.
  path.usage.edgeIds.InsertAt(0, 2, edges, 4);
  // Reads the counter part of an edge's word and takes an edge without words as 0.
  auto counter = [&](int32_t e) {
    const int32_t* words = NavGeometry::GetEdgeUserData(layer, e, false);
    return words != nullptr ? NavUsage::Counter(static_cast<uint32_t>(*words)) : 0u;
  };
  NavPathPost::AddEdgeUsage(&path.usage);
  // The second call must change nothing: the usage remembers that it is marked, so one path counts
  // once on an edge. Removing twice below is guarded alike, and 0 is also what the counters must
  // show after it.
  NavPathPost::AddEdgeUsage(&path.usage);
  EXPECT_EQ(counter(3), 1u) << "marked once however often asked";
  EXPECT_EQ(counter(5), 1u);
  EXPECT_EQ(counter(4), 0u) << "an edge the path does not list";
  NavPathPost::RemoveEdgeUsage(&path.usage);
  NavPathPost::RemoveEdgeUsage(&path.usage);
  EXPECT_EQ(counter(3), 0u);
  EXPECT_EQ(counter(5), 0u);
  NavPathPost::AddEdgeUsage(&path.usage);
  EXPECT_EQ(counter(3), 1u) << "a released path may mark again";
  NavPathPost::RemoveEdgeUsage(&path.usage);
}

TEST_F(NavFeatures, UsageCountersStayWithinTheirRangeAndCountOnlyWhileCountingIsOn) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 4);
  builder.KeepEdgeUsageWords();
  testing_nav::NavWorldScope scope(builder.Build());
  const nav::NavLayerTable& table = scope.Table();
  nav::NavMeshLayer* layer = scope.Layer();
  // Two words for each edge. The counter is the second one, which is why the test writes index 1
  // further down.
  ASSERT_EQ(layer->edgeUserStride, 2);
  EngineArray ids;
  const int32_t edges[2] = {3, 5};
  for (int32_t e : edges) ids.Grow(ElementWordOf<int32_t>(), &e);

  NavEdgeUsage::Adjust(table, ids, -1);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 3), 0) << "0 stays 0";
  // Brings both edges to 9998. The next step reaches the top at 9999, and the one after it must
  // leave them there.
  NavEdgeUsage::Adjust(table, ids, 9998);
  NavEdgeUsage::Adjust(table, ids, 1);
  NavEdgeUsage::Adjust(table, ids, 1);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 5), 9999) << "9999 stays 9999";
  // A value above the counting range, written by hand. The next adjustment takes edge 3 from 9999
  // to 9994 but must leave this one as it is.
  NavGeometry::GetEdgeUserData(layer, 5, true)[1] = 20000;
  NavEdgeUsage::Adjust(table, ids, -5);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 3), 9994);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 5), 20000) << "an uncounted edge stays";
  // Takes edge 3 back to 0, so that the refresh checks below start from an unmarked edge.
  NavEdgeUsage::Adjust(table, ids, -9994);

  // Counting off: a refresh only removes the old marks.
  NavUsageSettings& settings = GetNavUsageSettings();
  EngineArray list;
  settings.counting = 1;
  // Marks one edge, number 3, and notes it in the list. The list is what lets the next refresh
  // find and remove the old mark.
  NavEdgeUsage::Refresh(table, &list, edges, 1);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 3), 1);
  settings.counting = 0;
  // The edge is passed again but counting is off: the old mark goes, no new one is made, and the
  // list ends up empty.
  NavEdgeUsage::Refresh(table, &list, edges, 1);
  EXPECT_EQ(NavEdgeUsage::Counter(table, 3), 0);
  EXPECT_EQ(list.count, 0);

  // Crowded edges cost more, up to the cap.
  settings.counting = 1;
  settings.costPerUse = 2.0f;
  settings.baseCost = 1.0f;
  settings.useCap = 3;
  NavGeometry::GetEdgeUserData(layer, 3, true)[1] = 7;
  const NavCostCallback callback(1, 1.0f);
  // The counter is 7 but the cap is 3, so the cost is 1 + 3 * 2 + 1 = 8. Without the cap it would
  // be 16.
  EXPECT_FLOAT_EQ(callback.EdgeCost(NavEdgeQuery{0, 0, 0, 0, 3, 1.0f}, &table), 1.0f + 3 * 2.0f + 1.0f);
  settings.counting = 0;
  settings.costPerUse = 1.0f;
  settings.baseCost = 0.0f;
  settings.useCap = 10;
  // These arrays do not free themselves here, so both are freed by hand.
  list.Free();
  ids.Free();
}

// ---------------------------------------------------------------------------
// Path requests

constexpr uint32_t kRequest = 0x3e3975c7u, kPathSettings = 0x412399d5u, kFinder = 0x0547953cu,
                   kLocator = 0x3de68b23u;

// Adds a request, its settings and a finder as script objects, along with locators that mark
// places on the ground. The tests fill the request's refs directly: 0 is the start, 1 the goal, 2
// the settings.
class NavPathRequestTest : public NavFeatures {
 protected:
  void SetUp() override {
    // The base goes first, because classes can be requested only once the module is up.
    NavFeatures::SetUp();
    classes[0] = Request(kRequest, "Request");
    classes[1] = Request(kPathSettings, "PathSettings");
    classes[2] = Request(kFinder, "Finder");
    classes[3] = Request(kLocator, "Locator");
    classes[4] = Request(0xe8540d77u, "Path");
    NewNavScriptObject(kRequest, &request);
    NewNavScriptObject(kPathSettings, &settings);
    NewNavScriptObject(kFinder, &finder);
    r = GetNavValue<NavPathRequestObject>(request, kRequest);
    ASSERT_NE(r, nullptr);
  }
  // The request and the locators refer to the entities, so they are dropped first; the module
  // shuts down last, when nothing made from its classes is left in the fixture.
  void TearDown() override {
    request.Reset();
    for (ScriptRef& l : locators) l.Reset();
    for (Entity* e : entities) e->Release();
    NavFeatures::TearDown();
  }
  // Makes an entity fixed at x, z on the ground and a locator that names it. The fixture keeps
  // both, so a test may drop the returned reference.
  ScriptRef Locator(float x, float z) {
    Entity* e = Entity::Create("at");
    e->Attach(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({x, 0, z}))).Get(), false);
    entities.push_back(e);
    ScriptRef locator;
    NewNavScriptObject(kLocator, &locator);
    GetNavValue<NavLocator>(locator, kLocator)->object = fx.EntityObject(e);
    locators.push_back(locator);
    return locator;
  }
  // Runs the finder on the request and returns the status left in it. A path that cannot be found
  // is a status and not a script error, so the call itself must succeed each time.
  int32_t Compute() {
    ScriptValue result;
    EXPECT_FALSE(CallMethod(kFinder, 0xdea47ab8u, finder, {ScriptValue::FromObject(request.Get())}, &result));
    return r->value;
  }
  ClassRef classes[5];
  ScriptRef request, settings, finder;
  std::vector<ScriptRef> locators;
  std::vector<Entity*> entities;
  NavPathRequestObject* r = nullptr;
};

TEST_F(NavPathRequestTest, StatusesFollowTheOrderOfTheChecks) {
  EXPECT_EQ(Compute(), NavPathNoMesh);
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  // From here each step supplies the one thing the last status complained of, so the next status
  // shows which check comes after it.
  EXPECT_EQ(Compute(), NavPathNoSettings) << "settings are checked before the locators";
  r->refs[2] = settings;
  EXPECT_EQ(Compute(), NavPathNoStart);
  r->refs[0] = Locator(0.5f, 0.5f);
  EXPECT_EQ(Compute(), NavPathNoGoal);
  // The grid covers 8 by 8, so this goal exists as a locator but has no face beneath it.
  r->refs[1] = Locator(50.0f, 50.0f);
  EXPECT_EQ(Compute(), NavPathGoalOffMesh);
  ScriptValue result;
  EXPECT_FALSE(CallMethod(kRequest, 0x81decdd1u, request, {}, &result));
  EXPECT_EQ(result.AsObject(), nullptr) << "no path before a computed one";
  EXPECT_FALSE(CallMethod(kRequest, 0x1af519f5u, request, {}, &result));
  EXPECT_EQ(std::string_view(result.AsString()->View()), "goal off mesh");
}

TEST_F(NavPathRequestTest, AMaximumLengthBelowThePathGivesSevenAndKeepsTheOldPath) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(16));
  r->refs[2] = settings;
  r->refs[0] = Locator(0.5f, 0.5f);
  // Start and goal are 12 apart on a straight open line, which gives the length expected below and
  // makes a limit of 10 too short.
  r->refs[1] = Locator(12.5f, 0.5f);
  EXPECT_FALSE(SetProperty(kPathSettings, 0x074da51fu, settings, ScriptValue::FromFloat(0.25f)));
  ScriptValue result;
  // This method answers with a bool, and the status in the request is set as well.
  EXPECT_FALSE(CallMethod(kFinder, 0x800b7beau, finder, {ScriptValue::FromObject(request.Get())}, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(r->value, NavPathOk);

  ASSERT_EQ(Compute(), NavPathOk);
  // Kept as a bare pointer to compare with after the second, failing run.
  NavPath* first = r->result;
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first->PointCount(), 2);
  EXPECT_NEAR(first->GetLength(), 12.0f, 0.01f);
  EXPECT_FALSE(CallMethod(kRequest, 0x81decdd1u, request, {}, &result));
  // The script object handed out must wrap this very path and not a copy of it.
  EXPECT_EQ(GetNavValue<NavPath>(ScriptRef(result.AsObject()), 0xe8540d77u), first) << "the object shares the path";

  // The limit of 10 is below the 12 the path needs. The run fails with its status, and the request
  // keeps the earlier result instead of clearing it.
  EXPECT_FALSE(SetProperty(kPathSettings, 0xaa2543a4u, settings, ScriptValue::FromFloat(10.0f)));
  EXPECT_EQ(Compute(), NavPathNotFound);
  EXPECT_EQ(r->result, first) << "old path kept";
  EXPECT_FALSE(CallMethod(kRequest, 0xe6f5479cu, request, {}, &result));
  // Tests the one bit, whatever else the flag holds.
  EXPECT_EQ(r->flag & 4, 4);
}

// ---------------------------------------------------------------------------
// Link detector

class NavLinkDetectorTest : public NavFeatures {
 protected:
  // The event handlers are put on the class before the detector object is made. They count the
  // calls and return false, which reports no error.
  void SetUp() override {
    NavFeatures::SetUp();
    detectorClass = Request(NavDetectorClass, "Detector");
    linkClass = Request(0xdd762ac0u, "Link");
    fx.vm.ImplementMember(detectorClass->Scope(), NavDetectorFoundLinkMember,
                          [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                            ++found;
                            // Kept for comparing by identity. Anything but an object, null
                            // included, leaves it null, so a test can tell that no link object
                            // came with the event.
                            lastLink = argc > 0 && argv[0].Is(ScriptValueTag::Object) ? argv[0].AsObject() : nullptr;
                            return false;
                          });
    fx.vm.ImplementMember(detectorClass->Scope(), NavDetectorLostMember,
                          [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                            ++lost;
                            return false;
                          });
    NewNavScriptObject(NavDetectorClass, &object);
    detector = GetNavValue<NavLinkDetector>(object, NavDetectorClass);
    ASSERT_NE(detector, nullptr);
    probe = Entity::Create("probe");
    Place(0.5f, 1.0f);
    // Both of the detector's references name the same entity, so moving the probe moves both.
    detector->refs[0] = detector->refs[1] = fx.EntityObject(probe);
  }
  void TearDown() override {
    // The detector goes before the links and the probe it looks at, and the module after all of
    // them.
    object.Reset();
    links.clear();
    probe->Release();
    NavFeatures::TearDown();
  }
  // Puts the probe on the ground at x, z without turning it. At z 1 it stands 0.5 before the link
  // edges at z 1.5.
  void Place(float x, float z) {
    probe->Attach(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({x, 0, z}))).Get(), false);
  }
  // A registered link object across z = 1.5 and z = 5.5 from column x.
  ScriptObject* AddLink(float x, int32_t category) {
    // The record belongs to the script object, and the object is kept alive by the list below. The
    // returned pointer is therefore good until the fixture or a test lets go of that entry.
    ScriptRef link;
    NewNavScriptObject(0xdd762ac0u, &link);
    auto* record = GetNavValue<NavVolumeRecord>(link, 0xdd762ac0u);
    const float points[4][3] = {{x, 0, 1.5f}, {x + 0.8f, 0, 1.5f}, {x, 0, 5.5f}, {x + 0.8f, 0, 5.5f}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) record->link.worldPoints[i][k] = record->link.localPoints[i][k] = points[i][k];
    record->link.userValue = category;
    EXPECT_TRUE(NavLinkRegister(record));
    links.push_back(link);
    return link.Get();
  }
  // The detector queues its events and the pump delivers them, so the counters are right only
  // after both.
  void RunOnce() {
    detector->Run();
    fx.vm.EventQueue().Pump();
  }
  ClassRef detectorClass, linkClass;
  ScriptRef object;
  NavLinkDetector* detector = nullptr;
  Entity* probe = nullptr;
  std::vector<ScriptRef> links;
  int found = 0, lost = 0;
  ScriptObject* lastLink = nullptr;
};

TEST_F(NavLinkDetectorTest, ReportsTheLinkAheadWhileItStaysAndTheLossOnce) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  NavLinks::OnInstanceAdded(scope.Instance());
  RunOnce();
  EXPECT_EQ(found + lost, 0) << "no link edge: nothing";
  ScriptObject* first = AddLink(0.1f, 4);
  // The second link lies exactly on the first, which makes their distances equal and forces a tie.
  ScriptObject* second = AddLink(0.1f, 4);
  RunOnce();
  RunOnce();
  EXPECT_EQ(found, 2) << "reported on every run while found";
  EXPECT_EQ(lastLink, second) << "a tie goes to the later edge";
  EXPECT_NE(first, second);

  // Categories: an empty mask accepts nothing; -1 everything.
  NavLinkCategories::Reset();
  // The detector now asks set 2, whose mask the reset has just emptied. The links are still there,
  // yet they count as lost.
  detector->index = 2;
  RunOnce();
  EXPECT_EQ(lost, 1);
  RunOnce();
  EXPECT_EQ(lost, 1) << "the lost call comes once";
  // With category 4 in the set the same links are found again, without the detector being touched.
  NavLinkCategories::Set(2, 4, true);
  RunOnce();
  EXPECT_EQ(found, 3);
  detector->index = -1;

  // Out of reach of the probe box.
  Place(5.5f, 1.0f);
  RunOnce();
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(found, 3);

  // A destroyed link object is reported as null.
  Place(0.5f, 1.0f);
  // (its record kept alive past its object, so its edges stay).
  auto* kept = GetNavValue<NavVolumeRecord>(links[1], 0xdd762ac0u);
  // The extra hold keeps the record, and with it the registered edges, after the object is
  // destroyed. Otherwise there would be no edge left to report.
  AddNavRecordRef(kept);
  ScriptObject::Destroy(links[1].Get());
  RunOnce();
  EXPECT_EQ(found, 4);
  EXPECT_EQ(lastLink, nullptr);
  ReleaseNavRecord(&kept);

  const auto* setEntry = EntryOf<ScriptPropertyEntry>(NavDetectorClass, 0xb0254768u);
  ASSERT_NE(setEntry, nullptr);
  ScriptValue bad = ScriptValue::FromInt(16);
  EXPECT_TRUE(setEntry->setter(&fx.vm, object.Get(), 1, &bad)) << "refused with a script error";
  fx.vm.ClearError();
  // The refused value must not be stored: the detector still asks with -1.
  EXPECT_EQ(detector->index, -1);
  NavLinkCategories::Reset();
  NavLinks::OnInstanceRemoved(scope.Instance());
}


// An object of the mesh whose start edge lies across z = 1.5 of the first
// column and whose end edge across z = 5.5, `y` above it.
nav::NavObjectRecord MeshObject(uint32_t id, uint32_t type, const char* name, float y) {
  // Points 0 and 1 are the start edge, points 2 and 3 the end edge, raised by y. The height the
  // detector reports is checked against that y.
  nav::NavObjectRecord r;
  r.id = id;
  r.type = type;
  // Copies at most one character less than the field holds, so a longer name is cut.
  std::strncpy(r.name, name, sizeof(r.name) - 1);
  r.points[0] = {0.1f, 0, 1.5f, 0}, r.points[1] = {0.9f, 0, 1.5f, 0};
  r.points[2] = {0.1f, y, 5.5f, 0}, r.points[3] = {0.9f, y, 5.5f, 0};
  return r;
}

TEST_F(NavLinkDetectorTest, ObjectsOfTheMeshAreReportedWithWhereTheyLead) {
  int32_t objects = 0;
  std::string name;
  float height = -1.0f, length = -1.0f;
  Float3 handleAt{-1, -1, -1};
  ClassRef handles = fx.vm.CreateClass("Handle");
  // The reported handles are made from this class. It is set for the module as a whole, so it is
  // taken back at the end of the test.
  SetNavHandleClass(handles.Get());
  fx.vm.ImplementMember(detectorClass->Scope(), NavDetectorFoundObjectMember,
                        [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          ++objects;
                          // A call of another shape is counted but changes none of the values, so
                          // the comparisons after it would fail.
                          if (argc != 4) return false;
                          name = argv[0].AsString() != nullptr ? std::string(argv[0].AsString()->View()) : "";
                          const NavHandleRecord* handle = GetNavHandleRecord(ScriptRef(argv[1].AsObject()));
                          Matrix4 m;
                          // The handle is read while the event is being delivered, through its
                          // link; the place is the matrix's last row.
                          if (handle != nullptr && handle->attachment != nullptr && handle->attachment->Evaluate(&m))
                            handleAt = {m.m[3][0], m.m[3][1], m.m[3][2]};
                          height = argv[2].AsFloat();
                          length = argv[3].AsFloat();
                          return false;
                        });
  struct Case {
    nav::NavObjectRecord object;
    bool found;
    float height, length;  // the mesh's agent radius is 0.4
    Float3 at;             // where the handle stands
  };
  // For the ledge the edges are 5.5 - 1.5 = 4 apart, less the radius of 0.4 at both ends, so 3.2.
  // Its handle stands at the middle of the end edge, x (0.1 + 0.9) / 2 = 0.5. For the landing z is
  // 1.5 + 4 / 2 + 0.4 = 3.9. An object of type 0 is not reported.
  const Case cases[] = {
      {MeshObject(5, 2, "ledge", 1.0f), true, 1.0f, 4.0f - 0.8f, {0.5f, 1.0f, 5.5f}},
      // No end points: it lands on the far edge, half-way and on by the radius.
      {MeshObject(6, 1, "landing", 1.0f), true, 0.0f, 0.0f, {0.5f, 0.0f, 3.9f}},
      {MeshObject(9, 0, "door", 1.0f), false, 0.0f, 0.0f, {}},
  };
  for (const Case& k : cases) {
    // Objects are added while the mesh is being built, so each case needs a mesh of its own.
    nav::NavMeshBuilder builder;
    BuildNavTestGrid(&builder, 8);
    builder.AddObject(k.object);
    testing_nav::NavWorldScope scope(builder.Build());
    // Faces are numbered along z first, so 1 and 5 are the cells of the first column that z 1.5
    // and z 5.5 run through. The two segments join them in both directions.
    const int32_t from[2] = {1, 5}, to[2] = {5, 1};
    // The far edge of the mesh lies at y 0 even for the ledge. Its expected height of 1 can
    // therefore come only from the object's own points.
    const Vector4 ends[4] = {k.object.points[0], k.object.points[1], {0.1f, 0, 5.5f, 0}, {0.9f, 0, 5.5f, 0}};
    ASSERT_EQ(nav::AddUserEdgeSegments(scope.Layer(), from, to, ends, 2, NavObjects::ObjectTagBase | k.object.id), 2);
    objects = 0;
    RunOnce();
    EXPECT_EQ(objects, k.found ? 1 : 0) << k.object.name;
    if (!k.found) continue;
    EXPECT_EQ(name, k.object.name);
    EXPECT_NEAR(Distance(handleAt, k.at), 0.0f, 1e-5f) << k.object.name << ": the handle at where it leads";
    EXPECT_NEAR(height, k.height, 1e-5f) << k.object.name;
    EXPECT_NEAR(length, k.length, 1e-5f) << k.object.name;
    RunOnce();  // lost with the next world
  }
  SetNavHandleClass(nullptr);
}


// ---------------------------------------------------------------------------
// Global functions

TEST_F(NavPathRequestTest, GlobalFunctionsAnswerFromTheLoadedMesh) {
  // Looks a global function up by its hash and calls it with no object. The return value is the
  // error flag, as with the other thunks.
  auto call = [&](uint32_t hash, std::vector<ScriptValue> args, ScriptValue* result) {
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    EXPECT_TRUE(FindNavGlobalFunction(hash, &thunk, &checker)) << std::hex << hash;
    return fx.vm.CallThunk(thunk, nullptr, static_cast<int32_t>(args.size()), args.data(), result);
  };
  ScriptValue result;
  // The first calls run before a mesh exists. They must answer with a plain value and raise no
  // error.
  EXPECT_FALSE(call(0x568ed469u, {}, &result));
  EXPECT_FLOAT_EQ(result.AsFloat(), 0.5f) << "no mesh";
  EXPECT_FALSE(call(0xadbb6630u, {}, &result));
  EXPECT_FALSE(result.AsBool());
  {
    ScriptRef start;
    NewScriptVector3({2.5f, 0.0f, 3.5f}, &start);
    EXPECT_FALSE(call(0x609a2082u,
                      {ScriptValue::FromObject(start.Get()), ScriptValue::FromFloat(1.0f), ScriptValue::FromFloat(0),
                       ScriptValue::FromInt(10), ScriptValue::FromObject(nullptr)},
                      &result));
    EXPECT_EQ(result.AsObject(), nullptr) << "no mesh: no reachable point, not the start either";
  }

  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  EXPECT_FALSE(call(0xadbb6630u, {}, &result));
  EXPECT_TRUE(result.AsBool());
  ScriptRef position, target;
  // Placed 0.4 above the ground, so that an answer at y 0 shows the point was put on the mesh and
  // not just handed back.
  NewScriptVector3({2.5f, 0.4f, 3.5f}, &position);
  NewScriptVector3({6.5f, 0.0f, 3.5f}, &target);
  const ScriptValue none = ScriptValue::FromObject(nullptr);
  // No filter and a radius of 0: the answer is the located point itself, so x stays at 2.5.
  EXPECT_FALSE(call(0xd0f3d3d4u,
                    {ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(1.0f), none, ScriptValue::FromFloat(0)},
                    &result));
  Float3 nearest;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(result.AsObject()), &nearest));
  EXPECT_FLOAT_EQ(nearest.x, 2.5f);
  EXPECT_FLOAT_EQ(nearest.y, 0.0f) << "on the mesh";
  EXPECT_TRUE(call(0xd0f3d3d4u,
                   {ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(0.0f), none, ScriptValue::FromFloat(0)},
                   &result))
      << "an extent of 0 is a script error";
  fx.vm.ClearError();
  // A radius: a point on the mesh within it of the located point; a filter
  // that refuses every face answers null.
  const ClassRef filterClass = Request(0xe1b2563du, "Filter");
  ScriptRef filter;
  NewNavScriptObject(0xe1b2563du, &filter);
  ASSERT_NE(GetNavValue<NavQueryFilterValue>(filter, 0xe1b2563du), nullptr);
  struct Case {
    uint32_t include;
    bool found;
  };
  for (const Case& k : {Case{0, true}, Case{0x4, false}}) {
    // The same call is made with two filters. Requiring nothing lets the faces through; requiring
    // flag 0x4, which the answer shows these faces lack, gives null instead of an error.
    GetNavValue<NavQueryFilterValue>(filter, 0xe1b2563du)->include = k.include;
    EXPECT_FALSE(call(0xd0f3d3d4u,
                      {ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(1.0f),
                       ScriptValue::FromObject(filter.Get()), ScriptValue::FromFloat(1.5f)},
                      &result));
    Float3 around;
    ASSERT_EQ(ReadScriptVector3(ScriptRef(result.AsObject()), &around), k.found) << k.include;
    if (!k.found) continue;
    // The point is drawn at random, so the check is its flat distance from the located point, with
    // a little room for rounding.
    EXPECT_LE(std::hypot(around.x - 2.5f, around.z - 3.5f), 1.5f + 1e-5f);
    EXPECT_FLOAT_EQ(around.y, 0.0f) << "on the mesh";
  }

  // A random reachable point draws at most its bounded number of tries: a
  // radius no drawn point meets with the largest count a script can give
  // answers the start after that many draws of the engine's generator.
  RandomGenerator& random = GlobalRandomGenerator();
  // A second generator started from the same state. Stepping it until the states agree counts the
  // draws the call made.
  RandomGenerator replay(random.GetState());
  EXPECT_FALSE(call(0x609a2082u,
                    {ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(0.001f), ScriptValue::FromFloat(0),
                     ScriptValue::FromInt(INT32_MAX), none},
                    &result));
  Float3 drawn;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(result.AsObject()), &drawn));
  EXPECT_FLOAT_EQ(drawn.x, 2.5f) << "no draw lands: the start";
  int32_t draws = 0;
  // The bound keeps the loop from running on if the states do not meet. The count then ends above
  // the upper limit checked below, and the test fails instead of hanging.
  while (replay.GetState() != random.GetState() && draws <= 2 * NavFill::MaxPointAttempts) {
    replay.Next();
    ++draws;
  }
  EXPECT_GE(draws, NavFill::MaxPointAttempts);
  EXPECT_LE(draws, NavFill::MaxPointAttempts + 1) << "one more seeds the face points on first use";

  ScriptRef from = Locator(0.5f, 3.5f);
  EXPECT_FALSE(call(0x9cbea631u,
                    {ScriptValue::FromObject(from.Get()), ScriptValue::FromObject(target.Get()), ScriptValue::FromFloat(1),
                     ScriptValue::FromFloat(0.1f)},
                    &result));
  // Identity is checked, not position: with nothing in the way the function returns the object it
  // was given and makes no new vector.
  EXPECT_EQ(result.AsObject(), target.Get()) << "a clear line answers the target itself";
  ScriptRef to = Locator(6.5f, 3.5f);
  EXPECT_FALSE(call(0x2e270633u,
                    {ScriptValue::FromObject(from.Get()), ScriptValue::FromObject(to.Get()), ScriptValue::FromFloat(0.1f)},
                    &result));
  EXPECT_TRUE(result.AsBool());

  // Bounds and edges in a box, as arrays of vectors.
  EXPECT_FALSE(call(0x4696640cu, {}, &result));
  const ScriptArrayPayload* bounds = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(bounds, nullptr);
  ASSERT_EQ(bounds->Count(), 2);
  Float3 hi;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(bounds->At(1).AsObject()), &hi));
  // The second of the two vectors is the upper corner, and a grid of 8 cells ends at 8.
  EXPECT_FLOAT_EQ(hi.x, 8.0f);
  ScriptRef corner;
  NewScriptVector3({0.5f, 0.0f, 0.5f}, &corner);
  int32_t counts[2] = {};
  for (bool boundaryOnly : {false, true}) {
    // The box reaches from -0.1 to 1.1 on x and z. It meets the outer edges x 0 and z 0 in their
    // first and second cells, so 4 edges and 8 points. Without the boundary limit the inner edges
    // near 1 are added.
    EXPECT_FALSE(call(0x6e4112d6u,
                      {ScriptValue::FromObject(corner.Get()), ScriptValue::FromFloat(0.6f), ScriptValue::FromBool(boundaryOnly)},
                      &result));
    const ScriptArrayPayload* ends = GetScriptArray(ScriptRef(result.AsObject()));
    ASSERT_NE(ends, nullptr);
    counts[boundaryOnly ? 1 : 0] = ends->Count();
  }
  EXPECT_EQ(counts[1], 8) << "the four outer edges near the corner, two points each";
  EXPECT_GT(counts[0], counts[1]);
  EXPECT_FALSE(call(0x6e4112d6u,
                    {ScriptValue::FromObject(corner.Get()), ScriptValue::FromFloat(0.4f), ScriptValue::FromBool(false)},
                    &result));
  // With 0.4 the box spans 0.1 to 0.9 and stays within the first cell. Nothing found is null here
  // and not an empty array.
  EXPECT_EQ(result.AsObject(), nullptr) << "a box inside one face meets no edge";
  {
    // A box over a mesh of more edges than are listed gives the bounded list.
    testing_nav::NavWorldScope large(testing_nav::GridResource(40));
    EXPECT_FALSE(call(0x6e4112d6u,
                      {ScriptValue::FromObject(corner.Get()), ScriptValue::FromFloat(1.0e6f), ScriptValue::FromBool(false)},
                      &result));
    const ScriptArrayPayload* ends = GetScriptArray(ScriptRef(result.AsObject()));
    ASSERT_NE(ends, nullptr);
    // Two points are listed for an edge, hence twice the limit.
    EXPECT_EQ(ends->Count(), 2 * NavMaxListedEdges) << "40 x 40 quads hold 6,400 half-edges";
  }

  // In the open middle of the grid every direction is open: one whole turn.
  EXPECT_FALSE(call(0x8f41fbcdu, {ScriptValue::FromObject(Locator(4.5f, 4.5f).Get()), ScriptValue::FromFloat(1.0f),
                                  ScriptValue::FromFloat(0.1f)},
                    &result));
  const ScriptArrayPayload* angles = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(angles, nullptr);
  ASSERT_EQ(angles->Count(), 2);
  // The array holds the two ends of one open range, in degrees. A full turn is a single range from
  // -180 to 180.
  EXPECT_NEAR(angles->At(0).AsFloat(), -180.0f, 1e-3f);
  EXPECT_NEAR(angles->At(1).AsFloat(), 180.0f, 1e-3f);
}


// ---------------------------------------------------------------------------
// Corner walk

TEST_F(NavFeatures, CornerWalksReportEachCornerAtTheReferenceHeightAndTheLinksMet) {
  // A walk hands out steps, and a step hands out object infos, so all three classes are bound
  // before the walk begins.
  ClassRef walkClass = Request(NavCornerWalkClass, "Walk");
  ClassRef stepClass = Request(NavCornerStepClass, "Step");
  ClassRef infoClass = Request(NavPathObjectInfoClass, "Info");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  NavLinks::OnInstanceAdded(scope.Instance());
  NavVolumeRecord* links[4];
  for (int i = 0; i < 4; ++i) {
    // The links stand 2 apart in x, from 0.1 to 6.1. The corner below names link 3, so the test
    // relies on the last of them having that id.
    links[i] = NewLink(0.1f + 2.0f * (i % 4), 0);
    ASSERT_TRUE(NavLinkRegister(links[i]));
  }
  ScriptRef walkObject;
  NewNavScriptObject(NavCornerWalkClass, &walkObject);
  auto* walk = GetNavValue<NavCornerWalk>(walkObject, NavCornerWalkClass);
  ASSERT_NE(walk, nullptr);
  ScriptRef step;
  // Before Start the walk has no corners: the step comes back empty and the status is 6.
  NavCornerWalks::Next(walk, &step);
  EXPECT_EQ(step.Get(), nullptr) << "not started";
  EXPECT_EQ(walk->status, 6);

  // Three corners; the middle one crosses link 3.
  nav::NavLibraryPath path;
  const float xs[3] = {0.5f, 3.5f, 3.5f}, zs[3] = {0.5f, 0.5f, 4.5f};
  for (int i = 0; i < 3; ++i) {
    // Grow hands back the new slot and the test sets the position and the flags in it. The heights
    // rise by 0.25 for each corner, to tell the library's y from the reference height.
    auto* c = static_cast<nav::NavCorner*>(path.corners.Grow(sizeof(nav::NavCorner)));
    c->position = {xs[i], 0.25f * i, zs[i], 0};
    c->flags = i == 1 ? NavObjects::MakeLinkTag(3) : 0u;
  }
  NavCornerWalks::Start(walk, path, 2.0f);
  // Freed before the first step is taken, so the walk must have copied the corners it needs in
  // Start.
  path.corners.Free(sizeof(nav::NavCorner));

  ScriptValue result;
  const auto* next = EntryOf<ScriptMethodEntry>(NavCornerWalkClass, 0xe8838d5cu);
  ASSERT_NE(next, nullptr);
  // The first step goes through the script method and the later ones through the native call,
  // which covers both ways in.
  EXPECT_FALSE(fx.vm.CallThunk(next->thunk, walkObject.Get(), 0, nullptr, &result));
  step = ScriptRef(result.AsObject());
  auto* first = GetNavValue<NavCornerStep>(step, NavCornerStepClass);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, 0);
  // Two heights are in play: vector 1 has the y of the library's corner, while vector 2 is raised
  // to the reference height of 2 given to Start.
  EXPECT_FLOAT_EQ(first->vectors[1].y, 0.0f) << "V1 keeps the library's y";
  EXPECT_FLOAT_EQ(first->vectors[2].y, 2.0f);
  EXPECT_FLOAT_EQ(first->vectors[3].z, 4.5f) << "V4: the corner after";
  // The path runs along +x and then along +z, a right angle. The sign depends on the side, so the
  // size alone is checked.
  EXPECT_NEAR(std::fabs(first->turn), 90.0f, 1e-3f);
  // The distance uses the library's heights and not the reference: 3 along x and 0.25 up, so the
  // root of 9.0625.
  EXPECT_FLOAT_EQ(first->distance, std::sqrt(9.0f + 0.0625f));
  ASSERT_EQ(first->items.size, 1);

  ScriptRef info;
  // The step lists one object, taken from the tag on the middle corner. Index 0 is thus valid, and
  // index 1 further down gives an empty reference.
  NavCornerWalks::GetObjectInfo(*first, 0, &info);
  auto* i3 = GetNavValue<NavPathObjectInfo>(info, NavPathObjectInfoClass);
  ASSERT_NE(i3, nullptr);
  EXPECT_EQ(i3->link, links[3]);
  EXPECT_EQ(i3->kind, 127);
  EXPECT_FLOAT_EQ(i3->unset, NavUnsetFloat);
  EXPECT_FLOAT_EQ(i3->vectors[0].y, 2.0f);
  // Vectors 1 to 4 must equal the link's own four points, while vector 0 is the corner at the
  // reference height.
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(Distance(i3->vectors[1 + k], NavLinkResolvedPoint(links[3], k)), 0.0f) << k;
  const auto* isMesh = EntryOf<ScriptMethodEntry>(NavPathObjectInfoClass, 0xc3ae2828u);
  EXPECT_FALSE(fx.vm.CallThunk(isMesh->thunk, info.Get(), 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());
  ScriptRef outside;
  NavCornerWalks::GetObjectInfo(*first, 1, &outside);
  EXPECT_EQ(outside.Get(), nullptr);

  // The last leg: status 1, V4 = V2; then nothing.
  NavCornerWalks::Next(walk, &step);
  auto* last = GetNavValue<NavCornerStep>(step, NavCornerStepClass);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->kind, 1);
  EXPECT_FLOAT_EQ(Distance(last->vectors[3], last->vectors[2]), 0.0f);
  EXPECT_FLOAT_EQ(last->turn, 0.0f);
  // The same reference is passed again. A finished walk must clear it, or the caller would take
  // the last step for a new one.
  NavCornerWalks::Next(walk, &step);
  EXPECT_EQ(step.Get(), nullptr);
  EXPECT_EQ(walk->status, 1);

  // The mesh instance is removed from the links before the test gives up its hold on the four
  // records.
  NavLinks::OnInstanceRemoved(scope.Instance());
  for (NavVolumeRecord*& link : links) ReleaseNavRecord(&link);
}

// ---------------------------------------------------------------------------
// Area names

TEST_F(NavFeatures, APointsAreaIsTheAreaVolumeItLiesInside) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  // The sizes are half extents: the box spans -2 to 2 in x and z and 0 to 2 in y. The first two
  // points lie inside that range.
  phx::Body* kitchen = phx::AddStaticBox(&world, {0, 1, 0}, {2, 1, 2});
  // The expected answer is the name without its area_ prefix. The crate has the same shape and
  // flag but lacks the prefix, so it gives no name.
  kitchen->name = "area_kitchen";
  // Marked hollow, so that a cast that starts inside the box can meet it from within.
  kitchen->GetShape()->flags |= phx::ShapeHollow;
  phx::Body* crate = phx::AddStaticBox(&world, {10, 1, 0}, {2, 1, 2});
  crate->name = "crate";
  crate->GetShape()->flags |= phx::ShapeHollow;
  struct Case {
    Float3 point;
    const char* area;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f}, "kitchen"},
      {{-1.0f, 1.5f, 1.0f}, "kitchen"},
      {{0.5f, -1.0f, 0.5f}, ""},  // below it: the cast meets its front face
      {{10.0f, 0.5f, 0.0f}, ""},  // inside a volume that is not an area
      {{30.0f, 0.5f, 0.0f}, ""},  // nothing above
  };
  for (const Case& c : cases) EXPECT_EQ(NavAreaNameAt(&query, c.point).View(), c.area) << c.point.x << " " << c.point.y;
  // Without a query world the answer is the empty text too.
  EXPECT_EQ(NavAreaNameAt(nullptr, {0.5f, 0.5f, 0.5f}).View(), "");

  // The script function casts into the scene's world; a missing point is
  // the empty text, not an error.
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x8269f1e7u, &thunk, &checker));
  // The scene now points to a query world on this test's stack, so it is set back to null before
  // that object goes away.
  script::SetSceneQueryWorld(&query);
  ScriptRef inside;
  NewScriptVector3({-1.0f, 1.5f, 1.0f}, &inside);
  ScriptValue argv[1] = {ScriptValue::FromObject(inside.Get())};
  ScriptValue result;
  EXPECT_FALSE(fx.vm.CallThunk(thunk, nullptr, 1, argv, &result));
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_EQ(result.AsString()->View(), "kitchen");
  argv[0] = ScriptValue::FromObject(nullptr);
  EXPECT_FALSE(fx.vm.CallThunk(thunk, nullptr, 1, argv, &result));
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_EQ(result.AsString()->View(), "");
  script::SetSceneQueryWorld(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

// ---------------------------------------------------------------------------
// Shapes

TEST_F(NavFeatures, ShapePolygonsEnterTheWorldWithTheirFirstPointsAndLeaveItWhenCleared) {
  constexpr uint32_t kShape = 0x58ef8056u;
  ClassRef shapeClass = Request(kShape, "Shape");
  ScriptRef object;
  NewNavScriptObject(kShape, &object);
  auto* record = GetNavValue<NavAreaVolumeRecord>(object, kShape);
  ASSERT_NE(record, nullptr);
  NavAreaShape* shape = NavShapeAreaOf(record);
  ASSERT_NE(shape, nullptr);
  const Vector4 triangle[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  // Unlike the script thunks, this native function returns true for success, so false here is a
  // refusal. It also leaves an error behind, which is cleared next.
  EXPECT_FALSE(NavShapeSetPolygon(record, triangle, 3)) << "no mesh: refused";
  fx.vm.ClearError();

  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  nav::NavLibraryWorld* world = CurrentNavLibraryWorld();
  ScriptValue result;
  EXPECT_FALSE(CallMethod(kShape, 0xd96f77b3u, object,
                          {ScriptValue::FromFloat(2.0f), ScriptValue::FromFloat(1.0f), ScriptValue::FromInt(8)}, &result));
  // Eight points were asked for and 16 are stored, as one polygon. With a height of 1 the bounds
  // end at y 0.5 and with a radius of 2 they start at x -2, which fits a ring of eight at both
  // +0.5 and -0.5.
  EXPECT_EQ(shape->points.count, 16);
  ASSERT_EQ(shape->polygonSizes.count, 1);
  EXPECT_EQ(shape->polygonSizes.At<int32_t>(0), 16);
  EXPECT_FLOAT_EQ(shape->boundsMax.y, 0.5f);
  EXPECT_FLOAT_EQ(shape->boundsMin.x, -2.0f);
  EXPECT_EQ(shape->world, world);
  EXPECT_EQ(nav::WorldShapeCount(world), 1);

  // A second polygon does not add the shape again.
  ScriptRef array, a, b;
  // The array holds references to the two vectors, so destroying one of them later leaves a dead
  // element in it.
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("TestVector")));
  NewScriptVector3({0, 0, 0}, &a);
  NewScriptVector3({1, 0, 1}, &b);
  for (const ScriptRef& p : {a, b}) {
    ScriptValue element;
    element.SetObject(p.Get());
    GetScriptArray(array)->PushBack(element);
  }
  EXPECT_FALSE(CallMethod(kShape, 0x117d5301u, object, {ScriptValue::FromObject(array.Get())}, &result));
  EXPECT_EQ(shape->polygonSizes.count, 2);
  // The polygons add up in the one shape, and the world still lists it once.
  EXPECT_EQ(nav::WorldShapeCount(world), 1);

  // Refused: a circle of no points, an array with a dead element.
  EXPECT_TRUE(CallMethod(kShape, 0xd96f77b3u, object,
                         {ScriptValue::FromFloat(2.0f), ScriptValue::FromFloat(1.0f), ScriptValue::FromInt(0)}, &result));
  fx.vm.ClearError();
  // The vector dies while the array still refers to it. The whole call must be refused, so the
  // count of polygons stays at 2 with no half-read polygon left behind.
  ScriptObject::Destroy(b.Get());
  EXPECT_TRUE(CallMethod(kShape, 0x117d5301u, object, {ScriptValue::FromObject(array.Get())}, &result));
  fx.vm.ClearError();
  EXPECT_EQ(shape->polygonSizes.count, 2);

  // Clear takes it out; the next polygon puts it back.
  EXPECT_FALSE(CallMethod(kShape, 0xd73ff5beu, object, {}, &result));
  // Clearing does more than empty the points: the shape forgets its world and the world no longer
  // counts it.
  EXPECT_EQ(shape->world, nullptr);
  EXPECT_EQ(shape->points.count, 0);
  EXPECT_EQ(nav::WorldShapeCount(world), 0);
  EXPECT_TRUE(NavShapeSetPolygon(record, triangle, 3));
  EXPECT_EQ(nav::WorldShapeCount(world), 1);

  // Each step's preparation places it by its attached entity.
  std::vector<Entity*> made;
  shape->entity = fx.AnchoredEntity({10.0f, 0.0f, 20.0f}, &made);
  // The triangle spans 0 to 1 in x and z, so its centre is at 0.5. Moved by the entity at (10, 0,
  // 20) this gives 10.5 and 20.5, while the transform holds the bare move of 10.
  nav::PrepareWorldStep(world, nullptr);
  EXPECT_FLOAT_EQ(shape->reference.x, 10.5f) << "the bounds centre, moved by the entity";
  EXPECT_FLOAT_EQ(shape->reference.z, 20.5f);
  EXPECT_FLOAT_EQ(shape->transform[3].x, 10.0f);
  // The shape drops its hold on the entity's object before the entities are released.
  shape->entity.Reset();
  for (Entity* e : made) e->Release();

  // The detail marks the shape dirty only when it changes.
  shape->dirty = 0;
  EXPECT_FALSE(SetProperty(kShape, 0x0b321941u, object, ScriptValue::FromInt(0)));
  EXPECT_EQ(shape->dirty, 0);
  EXPECT_FALSE(SetProperty(kShape, 0x0b321941u, object, ScriptValue::FromInt(2)));
  EXPECT_EQ(shape->dirty, 1);
  object.Reset();
  EXPECT_EQ(nav::WorldShapeCount(world), 0) << "the record's end takes the shape out";
}


TEST_F(NavFeatures, MarkersTakePointsAndSegmentsAndBlockersAreBuiltFromTheirSourcesGeometry) {
  ClassRef markerClass = Request(0x98781137u, "Marker");
  ClassRef blockerClass = Request(0xec8d479au, "BlockerA");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  nav::NavLibraryWorld* world = CurrentNavLibraryWorld();
  ScriptRef marker, blocker, point, dead;
  NewNavScriptObject(0x98781137u, &marker);
  NewNavScriptObject(0xec8d479au, &blocker);
  NewScriptVector3({1, 0, 1}, &point);
  NewScriptVector3({2, 0, 2}, &dead);
  // Destroyed while the reference is still held, so the call below receives a vector object that
  // is no longer alive.
  ScriptObject::Destroy(dead.Get());
  auto* m = GetNavValue<NavLinkedVolumeRecord>(marker, 0x98781137u);
  ASSERT_TRUE(m != nullptr && m->shape != nullptr);
  ScriptValue result;
  EXPECT_FALSE(CallMethod(0x98781137u, 0x950bfe37u, marker, {ScriptValue::FromObject(point.Get()), ScriptValue::FromFloat(3)},
                          &result));
  EXPECT_FALSE(CallMethod(0x98781137u, 0x950bfe37u, marker, {ScriptValue::FromObject(dead.Get()), ScriptValue::FromFloat(3)},
                          &result));
  EXPECT_FALSE(CallMethod(0x98781137u, 0xf34d2d88u, marker,
                          {ScriptValue::FromObject(point.Get()), ScriptValue::FromObject(point.Get())}, &result));
  // Two sphere calls were made, and the one with the dead vector raised no error and added
  // nothing. The polygon call of the area shape treats a dead vector as an error.
  EXPECT_EQ(m->shape->spheres.count, 1) << "a dead vector adds nothing";
  EXPECT_FLOAT_EQ(m->shape->spheres.At<nav::NavShapeElement>(0).b.x, 3.0f);
  EXPECT_EQ(m->shape->segments.count, 1);
  // It follows the entity it is attached to as the world prepares a step.
  std::vector<Entity*> made;
  ScriptValue attached = ScriptValue::FromObject(fx.AnchoredEntity({4.0f, 1.0f, 5.0f}, &made).Get());
  EXPECT_FALSE(SetProperty(0x98781137u, 0xdddeb565u, marker, attached));
  // The marker must be in the world by now, because the preparation that follows moves the shapes
  // the world lists.
  ASSERT_EQ(m->shape->world, world);
  nav::PrepareWorldStep(world, nullptr);
  // The reference is the entity's own x of 4, although the sphere was given at x 1. For an area
  // shape the centre of the bounds is added in.
  EXPECT_FLOAT_EQ(m->shape->reference.x, 4.0f);
  EXPECT_FLOAT_EQ(m->shape->transform[3].z, 5.0f);
  // Detached before the entities are released, so the marker does not go on following one that is
  // gone.
  EXPECT_FALSE(SetProperty(0x98781137u, 0xdddeb565u, marker, ScriptValue::FromObject(nullptr)));
  for (Entity* e : made) e->Release();

  // Blockers are built from the library mesh object a geometry source
  // keeps, with the mesh's stepper; anything else blocks nothing.
  ClassRef sourceClass = Request(NavGeometrySourceClass, "Source");
  ScriptRef source, empty;
  NewNavScriptObject(NavGeometrySourceClass, &source);
  // A source whose record is given no geometry: the right class with nothing to block.
  NewNavScriptObject(NavGeometrySourceClass, &empty);
  auto* sourceRecord = GetNavValue<NavLibraryRecord>(source, NavGeometrySourceClass);
  ASSERT_NE(sourceRecord, nullptr);
  const Vector4 corners[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  // A triangle takes four indices here, and the unused fourth is -1.
  const int32_t triangle[4] = {0, 1, 2, -1};
  nav::NavLibraryMesh* mesh = nav::BuildLibraryMesh(corners, 3, triangle, 1, {0, 1, 0, 0});
  ASSERT_NE(mesh, nullptr);
  auto* geometry = new nav::NavMeshObject(mesh, sourceRecord);
  // Gives up the test's own reference to the mesh; from here on it lives by what the mesh object
  // holds.
  nav::ReleaseLibraryReference(mesh);
  // The geometry is handed to the source's record. The test does not release it itself.
  sourceRecord->resource = geometry;
  // The marker may already be among the world's shapes, so the blocker checks compare with this
  // number and not with 0.
  const int32_t before = nav::WorldShapeCount(world);
  auto* b = GetNavValue<NavShapeGroupRecord>(blocker, 0xec8d479au);
  // One object is no geometry source at all and the other is a source without geometry. Neither is
  // a script error, and neither puts a shape into the world.
  for (const ScriptRef* none : {&point, &empty}) {
    EXPECT_FALSE(CallMethod(0xec8d479au, 0xb692b547u, blocker, {ScriptValue::FromObject(none->Get()), ScriptValue::FromFloat(0.5f)},
                            &result));
    EXPECT_EQ(b->shape, nullptr);
    EXPECT_EQ(nav::WorldShapeCount(world), before);
  }
  const uint32_t geometryCount = nav::LibraryReferenceCount(geometry);
  EXPECT_FALSE(CallMethod(0xec8d479au, 0xb692b547u, blocker, {ScriptValue::FromObject(source.Get()), ScriptValue::FromFloat(0.5f)},
                          &result));
  ASSERT_NE(b->shape, nullptr);
  EXPECT_FLOAT_EQ(b->shape->value, 0.5f);
  EXPECT_EQ(b->shape->geometry, geometry);
  EXPECT_EQ(b->shape->stepper, scope.Instance()->stepper);
  // The blocker holds one reference of its own to the geometry, which it must give back when it is
  // cleared below.
  EXPECT_EQ(nav::LibraryReferenceCount(geometry), geometryCount + 1);
  EXPECT_EQ(nav::WorldShapeCount(world), before + 1);
  // The second kind takes the same sources.
  ClassRef blockerBClass = Request(0x7e8819fcu, "BlockerB");
  ScriptRef blockerB;
  NewNavScriptObject(0x7e8819fcu, &blockerB);
  EXPECT_FALSE(CallMethod(0x7e8819fcu, 0xb692b547u, blockerB, {ScriptValue::FromObject(source.Get()), ScriptValue::FromFloat(2)},
                          &result));
  auto* bb = GetNavValue<NavShapePlacementRecord>(blockerB, 0x7e8819fcu);
  // The record is of another type than that of the first kind, but it shares the same geometry and
  // adds a shape of its own to the world.
  ASSERT_NE(bb->shape, nullptr);
  EXPECT_EQ(bb->shape->geometry, geometry);
  EXPECT_EQ(nav::WorldShapeCount(world), before + 2);
  for (auto [cls, object] : {std::pair{0xec8d479au, &blocker}, std::pair{0x7e8819fcu, &blockerB}})
    EXPECT_FALSE(CallMethod(cls, 0xb692b547u, *object, {ScriptValue::FromObject(nullptr), ScriptValue::FromFloat(0)}, &result));
  // Null as the source takes the shape away. The world's count and the geometry's references both
  // return to where they were before the blockers.
  EXPECT_EQ(b->shape, nullptr);
  EXPECT_EQ(bb->shape, nullptr);
  EXPECT_EQ(nav::WorldShapeCount(world), before);
  EXPECT_EQ(nav::LibraryReferenceCount(geometry), geometryCount) << "the blockers let go of their geometry";
}


// The query functions refuse a number or a vector that is not finite with a
// script error: a move along an infinite distance answered a NaN point, a
// random point about an infinite position answered that position, and a NaN
// box half-size listed every edge of the mesh.
TEST_F(NavPathRequestTest, GlobalQueriesRefuseNumbersAndVectorsThatAreNotFinite) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  ScriptRef p, d, far;
  NewScriptVector3({2.5f, 0.4f, 3.5f}, &p);
  NewScriptVector3({1, 0, 0}, &d);
  NewScriptVector3({INFINITY, 0, 3.5f}, &far);
  // Short names for the tables below, where each row is one call with its arguments.
  const auto V = [](const ScriptRef& r) { return ScriptValue::FromObject(r.Get()); };
  const auto F = [](float f) { return ScriptValue::FromFloat(f); };
  const ScriptValue none = ScriptValue::FromObject(nullptr), ten = ScriptValue::FromInt(10),
                    no = ScriptValue::FromBool(false);
  const ScriptRef at = Locator(4.5f, 4.5f);
  struct Call {
    uint32_t function;
    std::vector<ScriptValue> args;
  };
  // In these rows one vector argument is infinite and the numbers are good, so a refusal can come
  // only from that vector.
  std::vector<Call> calls = {
      {0xd0f3d3d4u, {V(far), F(1), none, F(0)}}, {0x609a2082u, {V(far), F(1), F(0), ten, none}},
      {0x9cbea631u, {V(at), V(far), F(1), F(0.1f)}}, {0x69a1e190u, {V(at), V(far), F(1), F(0.1f)}},
      {0x3933fa6fu, {V(far), V(d), F(1)}}, {0x3933fa6fu, {V(p), V(far), F(1)}},
      {0x08018dcdu, {V(far), F(1), F(0.1f), F(1)}}, {0x6e4112d6u, {V(far), F(1), no}},
  };
  // Both infinities and NaN are tried, since a test such as x > 0 lets +infinity through and a
  // test such as x <= 0 lets NaN through. Each row has a single bad number, which ties the refusal
  // to that argument.
  for (float bad : {INFINITY, -INFINITY, std::nanf("")}) {
    const std::vector<Call> numbers = {
        {0xd0f3d3d4u, {V(p), F(bad), none, F(0)}},   {0xd0f3d3d4u, {V(p), F(1), none, F(bad)}},
        {0x609a2082u, {V(p), F(bad), F(0), ten, none}}, {0x2e270633u, {V(at), V(at), F(bad)}},
        {0x9cbea631u, {V(at), V(p), F(bad), F(0.1f)}}, {0x9cbea631u, {V(at), V(p), F(1), F(bad)}},
        {0x69a1e190u, {V(at), V(d), F(bad), F(0.1f)}}, {0x69a1e190u, {V(at), V(d), F(1), F(bad)}},
        {0x3933fa6fu, {V(p), V(d), F(bad)}},           {0x8f41fbcdu, {V(at), F(bad), F(0.1f)}},
        {0x8f41fbcdu, {V(at), F(1), F(bad)}},          {0x08018dcdu, {V(p), F(1), F(0.1f), F(bad)}},
        {0x08018dcdu, {V(p), F(bad), F(0.1f), F(1)}},  {0x6e4112d6u, {V(p), F(bad), no}},
    };
    calls.insert(calls.end(), numbers.begin(), numbers.end());
  }
  for (Call& c : calls) {
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    ASSERT_TRUE(FindNavGlobalFunction(c.function, &thunk, &checker));
    ScriptValue result;
    EXPECT_TRUE(fx.vm.CallThunk(thunk, nullptr, static_cast<int32_t>(c.args.size()), c.args.data(), &result))
        << std::hex << c.function;
    // Cleared within the loop, so that an error from one call does not carry over to the next.
    fx.vm.ClearError();
    Float3 v;
    // Even with the error raised, the result must not hold a vector that is not finite. No vector
    // at all also passes.
    EXPECT_FALSE(ReadScriptVector3(ScriptRef(result.AsObject()), &v) && !IsFinite(v)) << std::hex << c.function;
  }
  // The same move with a finite distance goes on to the grid's edge.
  ScriptValue result;
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x69a1e190u, &thunk, &checker));
  // A huge number is still finite and must be accepted. From x 4.5 the move goes along +x and
  // stops where the grid ends, at 8.
  std::vector<ScriptValue> args = {V(at), V(d), F(1e30f), F(0.1f)};
  ASSERT_FALSE(fx.vm.CallThunk(thunk, nullptr, 4, args.data(), &result));
  Float3 reached;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(result.AsObject()), &reached));
  EXPECT_FLOAT_EQ(reached.x, 8.0f);
}

}  // namespace
}  // namespace engine
