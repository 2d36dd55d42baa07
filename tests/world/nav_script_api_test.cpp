/*
 * Drives the navigation classes the way scripts do, through their binding tables, and compares the
 * outcome with the native values behind the objects. One test walks the tables against a written
 * catalogue; the others use a fixture that starts the module, defines script classes on demand and
 * calls thunks, getters and setters by hash. Those functions return true when they end in an
 * error, so EXPECT_FALSE on a call means it succeeded. Many tests first set a native field or a
 * destroyed flag by hand, because the rule under test concerns what a script sees in that state.
 * The world object and the usage settings are shared by the module, so changes to them outlast a
 * single script object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/core/entity_script_support.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracking.h"

namespace engine {
namespace {

// Every class's members in table order: M a method, P0 / P1 a property with
// its flags, S a script-implemented member.
struct CatalogueClass {
  uint32_t hash;
  const char* name;
  // One string per class, split at spaces. A token's position is its index in the table, and the
  // hex digits at its end are the member's hash. Neighbouring literals are joined without a
  // separator, so the space that ends each line keeps two tokens from running together.
  const char* entries;
};
const CatalogueClass kCatalogue[] = {
    {0xc0c43ce8u, "NavTracker",
     "M2788fef7 M8a637694 M459f52e3 M1d197287 M6f3582d8 M745a809a M2eabf5f7 P1ef85225a "},
    {0x6ddcfdd6u, "NavObserver",
     "P07b3ef444 P0a89e716e P17d6c2647 P1288adf31 P13c8300ae P1ced34aea "},
    {0x3ff22b7cu, "NavMarkerPair",
     "P0f4bb26d4 P13e76d200 P14387fd8f "},
    {0x5ad96cc2u, "NavMarker",
     "P1a89e716e P176b13853 P1910dad68 P1b498416a P11241e9c4 P1b3d66b2d P15f180fdf "
     "P19a39ad1f P1e8abc424 P13c8300ae Mddbcf5cd Mdd1a965a Mcd8f68ed M562265a8 S8999de15 "},
    {0x3fce2284u, "NavWorld",
     "Mef7d8fd9 M7597e770 M15b3d198 M14827d91 Md93ed4ae M85e76efd Sa1393a27 S7abe5237 "
     "Sbfccbb5a S964cedaa "},
    {0x9fa553d1u, "NavMeshSource",
     ""},
    {0x9f828d99u, "NavEmptyObject",
     ""},
    {0x8a9e7aacu, "NavSettings",
     "P09258db52 P0d68bb7ba P01dbdeab8 P0709ac871 "},
    {0xe1b2563du, "NavQueryFilter",
     "Mf7e65360 Ma63435be "},
    {0x3de68b23u, "NavPositionProbe",
     "M5852d2c1 P1d63397f5 P1dddeb565 "},
    {0xbff735c6u, "NavNamedResource",
     "Ma76dbc6f P1dddeb565 "},
    {0x26032844u, "NavAgent",
     "P17b3ef444 P03a031dd9 P1dddeb565 P1286d00e7 P157436db3 P0f7255143 P07293ce40 "
     "P0926904ba P047cb88a2 P0f44c08c5 P01df6c40f P13c374e33 P016e2e749 P1375923c9 "
     "P135f133a2 P10ebe68b4 P1508b513a P116e70850 P19d52bb74 P17727aaf0 P1150c11b8 "
     "P0feece785 P074396e98 P086b0ac42 Mc6db3aca M5d768619 Me40bba23 Mf78469ab M56948d0b "
     "Mf8c50f6d Mb1a2dfc2 Mbd534f6a Mde7deec2 M0bd77922 M3c6ff44c Mbd435a85 Mfb666d73 "
     "M5ba15258 Mc65e77b4 M3a487100 Mb23b6928 Ma9285941 Sd755174b Sc56233cb S3de4d03b "
     "S6136fc9d S08ee115b Sde85d5e6 S8e127732 "},
    {0xae578ab7u, "NavMotionParams",
     "P06156d10e P0c478f190 P0f3fc2ce6 P02beb2360 P0622bba2c P03f227cba P0a68d5a8d "
     "P0ae935bef P044988fe5 P01f7f3244 P0eb1c7fcf Mcc50b07f M11c9d0fd P00909ce04 "
     "P06271701f P0e50b3387 P0a6d67472 P002cb75c4 P032d0310c P0768283e8 P04b840de6 "},
    {0xe8540d77u, "NavPath",
     "M2c49b45f M69550509 M1cc85c82 Md73ff5be M386f9c77 Md8e00b57 Mc4007206 M0c6d9208 "
     "Mc462f8a0 M269abe3c Mfd3bcfff M2e191a7d Mee9acd0c M09848b23 "},
    {0x1e61a67cu, "NavPathFollower",
     "M8e7ce9a2 M6c82a204 M274624a2 M2fa1ce25 Sc56233cb S69395480 S6ef96c44 P0a89e716e "},
    {0x0547953cu, "NavPathPlanner",
     "Mdea47ab8 M6b5e1949 M800b7bea "},
    {0x3e3975c7u, "NavPathRequest",
     "Me6f5479c M81decdd1 M1af519f5 P16c906ed9 P167fe7ae3 P1c233935b P1124aca3f "},
    {0xf6327bcbu, "NavRouteQuery",
     "Me8838d5c Md19395a3 "},
    {0xc2d61b81u, "NavRouteResult",
     "M2b2e3712 M9af6ad4d M2170ca7e M1d5b1b22 Mcfe11f5f Mde1c912c M61c63b64 M3264868f "
     "M581a4b0a Mc7956df7 "},
    {0x4be41b04u, "NavRouteStep",
     "Mc78b718f Mc59d3481 M15aa5376 Mc45fd6b6 M508dedf4 Mc7956df7 Mc3ae2828 M7b559076 "
     "M7d4f9b17 Mcfe1a2b2 "},
    {0xdd762ac0u, "NavPlacedObject",
     "M3c205298 Mcef8bcab Mf0db910d M4c0efec1 M9200f2db M240537d0 Mfbc92511 Me00cb58a "
     "M6edd70f2 P153e2fea4 P1a48a9a3e P148c5c324 P1426fb7dc P0d0c5e5a4 P0d318de74 "
     "P0c55c109d P06fc94b74 P0e691c076 P032d4a8ee P1b40979ed P188626d71 P1dd884444 "
     "P143f54839 S9315f1da "},
    {0xec8d479au, "NavShapeGroup",
     "Mb692b547 M950bfe37 Mf34d2d88 "},
    {0x7e8819fcu, "NavShapePlacement",
     "Mb692b547 "},
    {0x98781137u, "NavLinkedVolume",
     "M950bfe37 Mf34d2d88 P0dddeb565 "},
    {0x58ef8056u, "NavAreaVolume",
     "Md96f77b3 M117d5301 M7b5897f0 Md73ff5be P0dddeb565 P01a148554 P00b321941 P09258db52 "},
    {0x412399d5u, "NavParameterSet",
     "P1074da51f P1aa2543a4 P19ca5a0f9 P11c953634 P1fab22313 P18ce2195a P13085d985 "
     "P16de7f1fb P1555e2fbc P135e397a9 "},
    {0xab56fda6u, "NavUpdater",
     "P1fbfbae22 P193ed83f0 P1ca6b41fb P1a5711f8e P1c3f0217e P125122c9a P1b0254768 "
     "S82e0d49d S3167cd0c Se2d97f92 "},
    {0xa78320c3u, "NavRegisteredItem",
     "P173e749eb P150ee56c2 P1329b8978 P074c52231 Md6056ff7 Sac13f6f9 Se2d97f92 "},
    {0xc6ea3c9bu, "NavSegment",
     "P05a212728 P0659ec25f "},
    {0xd9db9f72u, "NavWeightedRef",
     "P114d14741 P1306f57ae "},
    {0x90f7681du, "NavLinkGraph",
     "P1c4937273 P1e625c4c0 "},
    {0x6acfeac8u, "NavLinkNode",
     "P16f9a7b73 P11c57234c P1f4265af6 "},
    {0x8879749au, "NavRegionNode",
     "P16f9a7b73 P198b01110 "},
};

// Goes through each table beside its catalogue string and checks hash, slot, kind and flags at the
// same index. A member added, dropped or moved in a binding table needs the same change in the
// catalogue and in the totals at the end.
TEST(NavScriptCatalogue, TablesHoldEveryMemberInTableOrder) {
  int32_t methods = 0, properties = 0, members = 0;
  for (const CatalogueClass& c : kCatalogue) {
    ScriptBindingTable* table = GetNavBindingTable(c.hash);
    ASSERT_NE(table, nullptr) << c.name;
    std::istringstream in(c.entries);
    std::string token;
    int32_t k = 0;
    for (; in >> token; ++k) {
      const ScriptBindingEntry* entry = table->EntryAt(k);
      ASSERT_NE(entry, nullptr) << c.name << " entry " << k;
      // Drops the kind letter, and for a property also its flags digit: P17b3ef444 leaves
      // 7b3ef444, while M2788fef7 leaves 2788fef7.
      EXPECT_EQ(entry->MemberHash(), std::stoul(token.substr(token[0] == 'P' ? 2 : 1), nullptr, 16))
          << c.name << " entry " << k;
      // The slot follows from the position alone, so a reordered table fails here as well as on
      // the hash.
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(k)) << c.name << " entry " << k;
      if (token[0] == 'M') {
        ++methods;
        const auto* m = dynamic_cast<const ScriptMethodEntry*>(entry);
        // The kind is read from the entry's dynamic type, so a property bound under a method's
        // hash fails even though the hash matches.
        ASSERT_NE(m, nullptr) << c.name << " " << token;
        EXPECT_TRUE(m->thunk != nullptr && m->checker != nullptr) << c.name << " " << token;
      } else if (token[0] == 'P') {
        ++properties;
        const auto* p = dynamic_cast<const ScriptPropertyEntry*>(entry);
        ASSERT_NE(p, nullptr) << c.name << " " << token;
        EXPECT_EQ(p->flags, static_cast<uint32_t>(token[1] - '0')) << c.name << " " << token;
        EXPECT_TRUE(p->getter != nullptr && p->setter != nullptr) << c.name << " " << token;
      } else {
        ++members;
        EXPECT_NE(dynamic_cast<const ScriptMemberEntry*>(entry), nullptr) << c.name << " " << token;
      }
    }
    // k is the number of tokens read, so this catches entries that the table holds beyond the end
    // of the catalogue string.
    EXPECT_EQ(table->EntryCount(), k) << c.name;
  }
  EXPECT_EQ(methods, 107);
  EXPECT_EQ(properties, 126);
  EXPECT_EQ(members, 21);
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  // Starts at 1 because the loop skips the world object's function, which has no thunk to find,
  // while the total still includes it.
  int32_t functions = 1;  // the world object's function binds itself
  for (uint32_t hash : NavGlobalFunctions)
    if (hash != NavWorldObjectFunction && FindNavGlobalFunction(hash, &thunk, &checker)) ++functions;
  EXPECT_EQ(functions, NavGlobalFunctionCount);
}

// The module is started and shut down around each test. TearDown runs before the members are
// destroyed, so the script machine in fx still exists while the module lets go of its objects.
class NavScriptApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NavModuleInit()); }
  void TearDown() override { NavModuleShutdown(); }

  // Safe to repeat: a class hash already in the map returns at once, so a test can create several
  // objects of one class without defining it twice. The class must be known to the module before
  // an object of it is made.
  void Define(uint32_t classHash) {
    if (classes_.count(classHash)) return;
    classes_[classHash] = fx.vm.CreateClass("Nav");
    OnNavScriptClassRequest(classHash, classes_[classHash].Get());
  }
  ScriptRef New(uint32_t classHash) {
    Define(classHash);
    ScriptRef object;
    NewNavScriptObject(classHash, &object);
    EXPECT_NE(object.Get(), nullptr);
    return object;
  }
  template <class Entry>
  const Entry* Find(uint32_t classHash, uint32_t hash) {
    // Matches on entry kind and hash together. A missing member is reported with both hashes in
    // hex, as they appear in the catalogue.
    ScriptBindingTable* table = GetNavBindingTable(classHash);
    for (int32_t i = 0; i < table->EntryCount(); ++i)
      if (const auto* e = dynamic_cast<const Entry*>(table->EntryAt(i)); e != nullptr && e->MemberHash() == hash)
        return e;
    ADD_FAILURE() << std::hex << classHash << " has no " << hash;
    return nullptr;
  }
  // True when the call ended with an error; the error is cleared.
  bool Call(uint32_t classHash, uint32_t hash, const ScriptRef& self, std::vector<ScriptValue> argv,
            ScriptValue* result = nullptr) {
    // Takes the result when the caller passes none, since the thunk is handed a place to write in
    // either case. The error is cleared afterwards so that it cannot carry over into the next call
    // of the same test.
    ScriptValue ignored;
    const auto* m = Find<ScriptMethodEntry>(classHash, hash);
    const bool failed = m->thunk(&fx.vm, self.Get(), static_cast<int32_t>(argv.size()), argv.data(),
                                 result != nullptr ? result : &ignored);
    fx.vm.ClearError();
    return failed;
  }
  bool Get(uint32_t classHash, uint32_t hash, const ScriptRef& self, ScriptValue* value) {
    // Calls the getter directly with no arguments and the object as self; Set passes one argument.
    // Neither goes through the machine's own property lookup.
    const bool failed = Find<ScriptPropertyEntry>(classHash, hash)->getter(&fx.vm, self.Get(), 0, value);
    fx.vm.ClearError();
    return failed;
  }
  bool Set(uint32_t classHash, uint32_t hash, const ScriptRef& self, ScriptValue value) {
    const bool failed = Find<ScriptPropertyEntry>(classHash, hash)->setter(&fx.vm, self.Get(), 1, &value);
    fx.vm.ClearError();
    return failed;
  }
  // The local reference ends with the function, so from then on the returned value is what carries
  // the new vector object.
  static ScriptValue Vector(const Float3& v) {
    ScriptRef box;
    NewScriptVector3(v, &box);
    return ScriptValue::FromObject(box.Get());
  }
  // If the value is no vector, the test is marked as failed and a zero vector comes back, so the
  // caller's comparison can still run.
  static Float3 VectorOf(const ScriptValue& value) {
    Float3 v{};
    EXPECT_TRUE(ReadScriptVector3(value.ToObjectRef(), &v));
    return v;
  }

  // Declared before the class map, so it is destroyed after it: the class references are dropped
  // while their machine is still there.
  EntityScriptFixture fx;
  std::map<uint32_t, ClassRef> classes_;
};

// The same hashes as in the catalogue, under short names. A class whose hash changes has to be
// changed in both places.
constexpr uint32_t kObserver = 0x6ddcfdd6u, kPair = 0x3ff22b7cu, kMarker = 0x5ad96cc2u, kWorld = 0x3fce2284u,
                   kFilter = 0xe1b2563du, kSettings = 0x8a9e7aacu, kAgent = 0x26032844u, kMotion = 0xae578ab7u,
                   kPath = 0xe8540d77u, kPlaced = 0xdd762ac0u, kItem = 0xa78320c3u, kSegment = 0xc6ea3c9bu,
                   kWeighted = 0xd9db9f72u, kNode = 0x6acfeac8u;

TEST_F(NavScriptApi, PairsReadTheirObserverUntilItGoesAndTakeNoWrites) {
  ScriptRef observer = New(kObserver), pair = New(kPair);
  auto* p = GetNavValue<NavWeakPair>(pair, kPair);
  // The pair is filled on the native side because its property takes no writes: the setter below
  // ends without an error and changes nothing.
  p->second.Assign(observer.Get());
  ScriptValue value;
  EXPECT_FALSE(Set(kPair, 0xf4bb26d4u, pair, ScriptValue::FromObject(nullptr)));
  EXPECT_FALSE(Get(kPair, 0xf4bb26d4u, pair, &value));
  EXPECT_EQ(value.AsObject(), observer.Get()) << "the write changed nothing";
  // Marks the observer as destroyed while the test still holds it. The pair must then read null,
  // still tagged as an object and not as an empty value.
  observer->flags |= ScriptObject::DestroyedFlag;
  EXPECT_FALSE(Get(kPair, 0xf4bb26d4u, pair, &value));
  EXPECT_TRUE(value.Is(ScriptValueTag::Object));
  EXPECT_EQ(value.AsObject(), nullptr);
  // Takes the mark back, since the rest of the test uses the observer as a live object.
  observer->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);

  // The observer's second target: null (or an object without a native
  // part) leaves it empty.
  ScriptRef target = New(kFilter);
  EXPECT_FALSE(Set(kObserver, 0x7b3ef444u, observer, ScriptValue::FromObject(target.Get())));
  EXPECT_FALSE(Get(kObserver, 0x7b3ef444u, observer, &value));
  EXPECT_EQ(value.AsObject(), target.Get());
  EXPECT_FALSE(Set(kObserver, 0x7b3ef444u, observer, ScriptValue::FromObject(nullptr)));
  EXPECT_FALSE(Get(kObserver, 0x7b3ef444u, observer, &value));
  EXPECT_EQ(value.AsObject(), nullptr);
  EXPECT_EQ(GetNavValue<NavObserverRecord>(observer, kObserver)->second.Get(), nullptr);
}

TEST_F(NavScriptApi, MarkerBitsFlagTestsAndHandleLists) {
  ScriptRef marker = New(kMarker);
  NavMarkerValue* m = GetNavMarker(marker);
  ASSERT_NE(m, nullptr);
  // 0x0008 is the one low bit that none of the eight properties covers. Starting with it set shows
  // whether a setter overwrites the whole word instead of changing its own bit.
  m->flags = 0x0008;
  const uint32_t bits[] = {0x76b13853u, 0x910dad68u, 0xb498416au, 0x1241e9c4u,
                           0xb3d66b2du, 0x5f180fdfu, 0x9a39ad1fu, 0xe8abc424u};
  const uint16_t masks[] = {0x001, 0x002, 0x004, 0x010, 0x020, 0x040, 0x080, 0x100};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(Set(kMarker, bits[i], marker, ScriptValue::FromBool(true)));
    // With i at 3, for example, the mask is 0x010 and the word has to be 0x0018. Setting false
    // afterwards must bring it back to 0x0008.
    EXPECT_EQ(m->flags, static_cast<uint16_t>(0x0008 | masks[i])) << i;
    ScriptValue value;
    EXPECT_FALSE(Get(kMarker, bits[i], marker, &value));
    EXPECT_TRUE(value.AsBool());
    EXPECT_FALSE(Set(kMarker, bits[i], marker, ScriptValue::FromBool(false)));
    EXPECT_EQ(m->flags, 0x0008) << "bit 0x008 and the others stay";
  }
  struct Case {
    uint16_t flags;
    bool a, b;
  };
  // The first test accepts 0x56, but not with 0x001 or 0x100 added, nor with 0x040 missing. The
  // second accepts 0x06 and 0x16, so 0x010 makes no difference to it, while 0x56, which adds
  // 0x040, is turned down. In these rows the two tests are not true together.
  for (Case c : {Case{0x56, true, false}, Case{0x57, false, false}, Case{0x156, false, false},
                 Case{0x06, false, true}, Case{0x16, false, true}}) {
    m->flags = c.flags;
    ScriptValue a, b;
    EXPECT_FALSE(Call(kMarker, 0xcd8f68edu, marker, {}, &a));
    EXPECT_FALSE(Call(kMarker, 0x562265a8u, marker, {}, &b));
    EXPECT_EQ(a.AsBool(), c.a) << std::hex << c.flags;
    EXPECT_EQ(b.AsBool(), c.b) << std::hex << c.flags;
  }
  // Grow returns raw room for one record, which is then constructed in place. The list needs
  // something in it, or replacing it with an empty array would prove nothing.
  void* slot = m->handles.Grow(ElementWordOf<NavHandleRecord>());
  ::new (slot) NavHandleRecord();
  ScriptRef empty;
  ASSERT_TRUE(NewNavNodeArray(kMarker, &empty));
  EXPECT_FALSE(Call(kMarker, 0xdd1a965au, marker, {ScriptValue::FromObject(empty.Get())}));
  EXPECT_EQ(m->handles.count, 0);
}

TEST_F(NavScriptApi, WorldFlagsReferencesFiltersAndSettings) {
  // The world object is created on request, so its class has to be defined before the first
  // GetNavWorldObject. Later requests give the same object.
  Define(kWorld);
  ScriptRef world;
  GetNavWorldObject(&world);
  ASSERT_NE(world.Get(), nullptr);
  ScriptRef again;
  GetNavWorldObject(&again);
  EXPECT_EQ(again.Get(), world.Get());
  NavWorldState* w = GetNavWorldState();
  // The request flag is cleared by hand before each step, because script calls only raise it;
  // without that, a step could pass on a request left by an earlier one.
  w->rebuildRequested = 0;
  EXPECT_FALSE(Call(kWorld, 0x14827d91u, world, {ScriptValue::FromBool(false)}));
  EXPECT_EQ(w->rebuildRequested, 0);
  EXPECT_FALSE(Call(kWorld, 0x14827d91u, world, {ScriptValue::FromBool(true)}));
  EXPECT_EQ(w->rebuildRequested, 1);
  EXPECT_FALSE(Call(kWorld, 0x14827d91u, world, {ScriptValue::FromBool(false)}));
  EXPECT_EQ(w->rebuildRequested, 1) << "never cleared here";
  w->rebuildRequested = 0;
  // After this call with true, the request ends up raised even though the call that follows passes
  // false.
  EXPECT_FALSE(Call(kWorld, 0x15b3d198u, world, {ScriptValue::FromBool(true)}));
  EXPECT_FALSE(Call(kWorld, 0x14827d91u, world, {ScriptValue::FromBool(false)}));
  EXPECT_EQ(w->rebuildRequested, 1);

  ScriptRef mesh = New(kFilter), dead = New(kFilter);
  // The list belongs to the module's world state, so the expected counts are taken relative to its
  // size here.
  const int32_t before = w->scriptRefs.count;
  // With the rebuild requested, a change of the list asks for a rebuild.
  w->rebuildRequested = 0;
  EXPECT_FALSE(Call(kWorld, 0xd93ed4aeu, world, {ScriptValue::FromObject(mesh.Get())}));
  EXPECT_EQ(w->rebuildRequested, 1);
  w->rebuildRequested = 0;
  EXPECT_FALSE(Call(kWorld, 0xd93ed4aeu, world, {ScriptValue::FromObject(mesh.Get())}));
  EXPECT_EQ(w->rebuildRequested, 1) << "a call that lists nothing new still asks";
  // A destroyed object must not enter the list. After listing mesh twice and dead once, the list
  // has grown by one entry.
  dead->flags |= ScriptObject::DestroyedFlag;
  EXPECT_FALSE(Call(kWorld, 0xd93ed4aeu, world, {ScriptValue::FromObject(dead.Get())}));
  dead->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  EXPECT_EQ(w->scriptRefs.count, before + 1);
  // Without rebuilds requested the list changes and the flag stays.
  w->rebuildRequested = 0;
  w->autoRebuild = 0;
  // Removes the object and lists it again, so the count is back where it was although the list
  // changed twice. With autoRebuild at 0 neither change may raise the request.
  EXPECT_FALSE(Call(kWorld, 0x85e76efdu, world, {ScriptValue::FromObject(mesh.Get())}));
  EXPECT_FALSE(Call(kWorld, 0xd93ed4aeu, world, {ScriptValue::FromObject(mesh.Get())}));
  EXPECT_EQ(w->scriptRefs.count, before + 1);
  EXPECT_EQ(w->rebuildRequested, 0);
  w->autoRebuild = 1;
  w->rebuildRequested = 0;
  // Removing something that is not listed leaves the count alone but still raises the request,
  // just as listing a present object does.
  EXPECT_FALSE(Call(kWorld, 0x85e76efdu, world, {ScriptValue::FromObject(dead.Get())}));
  EXPECT_EQ(w->scriptRefs.count, before + 1) << "an object not listed is not removed";
  EXPECT_EQ(w->rebuildRequested, 1);
  w->rebuildRequested = 0;
  EXPECT_FALSE(Call(kWorld, 0x85e76efdu, world, {ScriptValue::FromObject(mesh.Get())}));
  EXPECT_EQ(w->scriptRefs.count, before);
  EXPECT_EQ(w->rebuildRequested, 1);

  ScriptRef filter = New(kFilter);
  auto* f = GetNavValue<NavQueryFilterValue>(filter, kFilter);
  // Bits are added to what is already there: 0x1, 0x4 and 0x1 again give 0x5. The exclude bits go
  // to a separate word, so 0x30 does not show up in include.
  for (int32_t bit : {0x1, 0x4, 0x1}) EXPECT_FALSE(Call(kFilter, 0xf7e65360u, filter, {ScriptValue::FromInt(bit)}));
  EXPECT_FALSE(Call(kFilter, 0xa63435beu, filter, {ScriptValue::FromInt(0x30)}));
  EXPECT_EQ(f->include, 0x5u);
  EXPECT_EQ(f->exclude, 0x30u);

  // The settings are the module's: a write through one object is read by
  // another.
  ScriptRef a = New(kSettings), b = New(kSettings);
  ScriptValue value;
  EXPECT_FALSE(Set(kSettings, 0x709ac871u, a, ScriptValue::FromInt(7)));
  EXPECT_FALSE(Get(kSettings, 0x709ac871u, b, &value));
  EXPECT_EQ(value.AsInt(), 7);
  EXPECT_FALSE(Set(kSettings, 0xd68bb7bau, b, ScriptValue::FromFloat(2.5f)));
  EXPECT_FALSE(Get(kSettings, 0xd68bb7bau, a, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 2.5f);
  // The properties are static: an object without its native part, or none
  // at all, reads and writes the same values.
  const ClassRef bareClass = fx.vm.CreateClass("Bare");
  ScriptRef bare;
  fx.vm.CreateObject(fx.vm.ObjectAllocator(), bareClass, &bare);
  ASSERT_NE(bare.Get(), nullptr);
  ASSERT_FALSE(bare->HasNativePart());
  EXPECT_FALSE(Get(kSettings, 0x709ac871u, bare, &value));
  EXPECT_EQ(value.AsInt(), 7);
  // An empty reference as self is accepted for the same reason, and the 9 written this way is read
  // back through a.
  EXPECT_FALSE(Set(kSettings, 0x709ac871u, ScriptRef(), ScriptValue::FromInt(9)));
  EXPECT_FALSE(Get(kSettings, 0x709ac871u, a, &value));
  EXPECT_EQ(value.AsInt(), 9);
  // A cost that is no number or is infinite is refused with an error and
  // the old one stays, so the counted edges' costs stay numbers (an
  // infinite cost per use beside an opposite infinite base cost is NaN).
  for (uint32_t cost : {0xd68bb7bau, 0x1dbdeab8u}) {
    // The two costs get different values, 2.5 and 0.5, so a setter that reached the wrong one
    // would be noticed.
    ASSERT_FALSE(Set(kSettings, cost, a, ScriptValue::FromFloat(cost == 0xd68bb7bau ? 2.5f : 0.5f)));
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
      EXPECT_TRUE(Set(kSettings, cost, a, ScriptValue::FromFloat(bad)));
      EXPECT_FALSE(Get(kSettings, cost, b, &value));
      EXPECT_FLOAT_EQ(value.AsFloat(), cost == 0xd68bb7bau ? 2.5f : 0.5f);
    }
  }
  // Put back by hand because the test wrote to settings that the whole module shares.
  NavUsageSettings& usage = GetNavUsageSettings();
  usage.costPerUse = 1.0f;
  usage.baseCost = 0.0f;
  usage.useCap = 10;
}

// A plain number field that a script sets to a value that is no finite
// number keeps what it held and the set ends in the module's error: the
// ranges, radii and the agents' step values go into distances and searches.
TEST_F(NavScriptApi, PlainNumberFieldsRefuseValuesThatAreNotFinite) {
  // Each row names a class and one of its float properties. New opens a fresh object per row, so
  // one row's values do not affect the next.
  constexpr uint32_t kProbe = 0x3de68b23u;
  const struct {
    uint32_t cls, property;
  } fields[] = {
      {kObserver, 0x7d6c2647u}, {kObserver, 0x3c8300aeu}, {kPair, 0x3e76d200u}, {kMarker, 0x3c8300aeu},
      {kProbe, 0xd63397f5u},    {kItem, 0x50ee56c2u},     {kAgent, 0x3c374e33u}, {kAgent, 0x150c11b8u},
  };
  for (const auto& f : fields) {
    ScriptRef object = New(f.cls);
    // 2.0 is stored first so there is a known value for the refused writes to leave in place.
    // These writes go through the machine's SetProperty and not through the fixture's Set, so the
    // property is also found by its hash along the normal path.
    ScriptValue value = ScriptValue::FromFloat(2.0f), read;
    EXPECT_FALSE(fx.vm.SetProperty(object.Get(), f.property, &value)) << std::hex << f.property;
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
      value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(fx.vm.SetProperty(object.Get(), f.property, &value)) << std::hex << f.property << " " << bad;
      // The refused write leaves an error behind, which has to go before the value is read back.
      fx.vm.ClearError();
      ASSERT_FALSE(fx.vm.GetProperty(object.Get(), f.property, &read));
      EXPECT_EQ(read.AsFloat(), 2.0f) << std::hex << f.property << " " << bad;
    }
  }
}

TEST_F(NavScriptApi, AgentsStoreBeforeTheyAreActiveAndMirrorWhileTheyAre) {
  ScriptRef agentObject = New(kAgent);
  auto* agent = GetNavValue<NavLibraryClient>(agentObject, kAgent);
  ASSERT_NE(agent, nullptr);
  // Neither a runtime record nor a library instance is attached yet, so the value has nowhere to
  // go but the agent itself, and the write still succeeds.
  EXPECT_FALSE(Set(kAgent, 0x7293ce40u, agentObject, ScriptValue::FromFloat(4.0f)));
  EXPECT_FALSE(Set(kAgent, 0x74396e98u, agentObject, ScriptValue::FromBool(true)));
  EXPECT_FLOAT_EQ(agent->valueA, 4.0f);
  NavAgentRuntime runtime;
  NavAgentInstance instance;
  // Both point at locals of this test. They are set back to null further down, before the locals
  // end, because the agent object lives longer than they do.
  agent->runtimeRecord = &runtime;
  agent->libraryInstance = &instance;
  EXPECT_FLOAT_EQ(runtime.valueA, 0.0f) << "stored only while inactive";
  // With both parts attached, a write reaches the runtime record at once. Attaching alone did not
  // copy the 4.0 stored earlier, as the check above shows.
  EXPECT_FALSE(Set(kAgent, 0x7293ce40u, agentObject, ScriptValue::FromFloat(5.0f)));
  EXPECT_FALSE(Set(kAgent, 0xfeece785u, agentObject, ScriptValue::FromBool(true)));
  EXPECT_FLOAT_EQ(runtime.valueA, 5.0f);
  // The word holds two bits, while only one flag was written since the runtime was attached. The
  // other is the flag stored before, so writing one flag passes on both.
  EXPECT_EQ(runtime.flagBits, 0x3);

  // The target: the stored point, or the current position while the stored
  // value is negative.
  runtime.position = {1, 2, 3};
  // A stored value of 2 or more generally one that is not negative makes the stored point the
  // target, so x reads 7. With -1 below, the target is the runtime position (1, 2, 3) and y reads
  // 2.
  EXPECT_FALSE(Call(kAgent, 0xb1a2dfc2u, agentObject, {ScriptValue::FromFloat(2.0f), Vector({7, 8, 9})}));
  ScriptValue value;
  EXPECT_FALSE(Get(kAgent, 0xf7255143u, agentObject, &value));
  EXPECT_FLOAT_EQ(VectorOf(value).x, 7.0f);
  EXPECT_FALSE(Call(kAgent, 0xb1a2dfc2u, agentObject, {ScriptValue::FromFloat(-1.0f), Vector({7, 8, 9})}));
  EXPECT_FALSE(Get(kAgent, 0xf7255143u, agentObject, &value));
  EXPECT_FLOAT_EQ(VectorOf(value).y, 2.0f);
  EXPECT_TRUE(Call(kAgent, 0xb1a2dfc2u, agentObject, {ScriptValue::FromFloat(1.0f), ScriptValue::FromObject(nullptr)}))
      << "a dead vector is refused";

  ScriptValue result;
  // Finding nothing is no error: the result is null with the object tag.
  EXPECT_FALSE(Call(kAgent, 0x3a487100u, agentObject, {ScriptValue::FromInt(0)}, &result));
  EXPECT_TRUE(result.Is(ScriptValueTag::Object));
  EXPECT_EQ(result.AsObject(), nullptr);
  EXPECT_FALSE(Call(kAgent, 0xe40bba23u, agentObject, {}, &result));
  EXPECT_TRUE(result.AsBool());
  runtime.kind = 7;
  EXPECT_TRUE(Call(kAgent, 0x0bd77922u, agentObject, {})) << "kind 7 refuses operation 23";
  // Three cross sections, each 2 wide, at z 0, 3 and 7. The steps between them are 3 and 4 long,
  // which gives the 7 expected below. corridorCount has to match the entries filled in.
  runtime.corridorCount = 3;
  runtime.corridor[0] = {{0, 0, 0}, {2, 0, 0}};
  runtime.corridor[1] = {{0, 0, 3}, {2, 0, 3}};
  runtime.corridor[2] = {{0, 0, 7}, {2, 0, 7}};
  instance.activeRoute = true;
  EXPECT_FALSE(Call(kAgent, 0xa9285941u, agentObject, {}, &result));
  EXPECT_FLOAT_EQ(result.AsFloat(), 7.0f);
  // Detaches the two locals and turns the agent inactive again. Its state then reads as the text
  // "none".
  agent->runtimeRecord = nullptr;
  agent->libraryInstance = nullptr;
  EXPECT_FALSE(Call(kAgent, 0xf78469abu, agentObject, {}, &result));
  EXPECT_STREQ(result.AsString()->CStr(), "none");
  // Without its agent the character has no target, override or not.
  for (float timer : {2.0f, -1.0f}) {
    EXPECT_FALSE(Call(kAgent, 0xb1a2dfc2u, agentObject, {ScriptValue::FromFloat(timer), Vector({7, 8, 9})}));
    EXPECT_FALSE(Get(kAgent, 0xf7255143u, agentObject, &value));
    const Float3 target = VectorOf(value);
    EXPECT_EQ(LengthSquared(target), 0.0f) << timer;
  }
}

TEST_F(NavScriptApi, MotionLimitsFollowTheModeAndTheDistanceNeverDividesByZero) {
  ScriptRef params = New(kMotion);
  ScriptValue value;
  // A fresh object is in mode 2, where both limits read as 1.0 whatever the parameters hold.
  for (uint32_t limit : {0xeb1c7fcfu, 0x0909ce04u}) {
    EXPECT_FALSE(Get(kMotion, limit, params, &value)) << "fresh: no error";
    EXPECT_FLOAT_EQ(value.AsFloat(), 1.0f);
  }
  // This property selects the mode. In mode 1 the limits can be written and read as they are
  // stored, so 4.0 comes back.
  EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(1)));
  EXPECT_FALSE(Set(kMotion, 0xeb1c7fcfu, params, ScriptValue::FromFloat(4.0f)));
  EXPECT_FALSE(Get(kMotion, 0xeb1c7fcfu, params, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 4.0f);
  EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(2)));
  // The getter fails and still delivers 1.0. Limit B was not written, so reading it in the same
  // mode brings no error; the error therefore depends on the limit having been set.
  EXPECT_TRUE(Get(kMotion, 0xeb1c7fcfu, params, &value)) << "set in mode 1, read in mode 2";
  EXPECT_FLOAT_EQ(value.AsFloat(), 1.0f);
  EXPECT_FALSE(Get(kMotion, 0x0909ce04u, params, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 1.0f);
  // A negative or NaN limit is passed over without an error in either mode.
  for (int32_t mode : {2, 1}) {
    EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(mode)));
    for (float ignored : {-1.0f, std::nanf("")}) {
      EXPECT_FALSE(Set(kMotion, 0xeb1c7fcfu, params, ScriptValue::FromFloat(ignored))) << mode << " " << ignored;
      EXPECT_FALSE(Set(kMotion, 0x0909ce04u, params, ScriptValue::FromFloat(ignored))) << mode << " " << ignored;
    }
  }
  EXPECT_FALSE(Get(kMotion, 0xeb1c7fcfu, params, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 4.0f) << "limit A kept";
  EXPECT_FALSE(Get(kMotion, 0x0909ce04u, params, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 3.926991f) << "limit B kept its default";
  // Infinity is treated differently from a negative or NaN limit: those are passed over in
  // silence, while this one ends in an error.
  EXPECT_TRUE(Set(kMotion, 0x0909ce04u, params, ScriptValue::FromFloat(INFINITY))) << "an infinite limit is refused";
  EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(2)));

  ScriptValue result;
  EXPECT_FALSE(Call(kMotion, 0x11c9d0fdu, params, {ScriptValue::FromFloat(5.0f)}, &result));
  EXPECT_FLOAT_EQ(result.AsFloat(), 1.0f) << "2 x 25 / (20 + 30)";
  // Mode 1 divides the distance by limit B: 5 / 2.5 is 2. In mode 2 above, the time came from a
  // formula with the square of the distance, 2 x 25 / 50.
  EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(1)));
  EXPECT_FALSE(Set(kMotion, 0x0909ce04u, params, ScriptValue::FromFloat(2.5f)));
  EXPECT_FALSE(Call(kMotion, 0x11c9d0fdu, params, {ScriptValue::FromFloat(5.0f)}, &result));
  EXPECT_FLOAT_EQ(result.AsFloat(), 2.0f);
  // Zero is accepted as a limit, so the method that divides by it has to catch the case itself: it
  // reports an error and gives 0 instead of infinity.
  EXPECT_FALSE(Set(kMotion, 0x0909ce04u, params, ScriptValue::FromFloat(0.0f)));
  EXPECT_TRUE(Call(kMotion, 0x11c9d0fdu, params, {ScriptValue::FromFloat(5.0f)}, &result));
  EXPECT_EQ(result.AsFloat(), 0.0f);
  // A distance that is no finite number, or one whose time overflows, is an
  // error and never an infinite or NaN time.
  EXPECT_FALSE(Set(kMotion, 0x4b840de6u, params, ScriptValue::FromInt(2)));
  // 1e30 is finite, but its square is beyond the range of a float, about 3.4e38, so it tests the
  // overflow and not the check of the argument.
  for (float distance : {std::nanf(""), INFINITY, 1e30f}) {
    // Set again before each call, so that a result left untouched by the method is finite and
    // passes, as does an empty one.
    result = ScriptValue::FromFloat(7.0f);
    EXPECT_TRUE(Call(kMotion, 0x11c9d0fdu, params, {ScriptValue::FromFloat(distance)}, &result)) << distance;
    EXPECT_TRUE(result.IsEmpty() || std::isfinite(result.AsFloat())) << distance;
  }

  // The property keeps only whether the number is zero: -7 reads back as 1, and 0 as 0.
  for (auto [in, out] : {std::pair{-7, 1}, std::pair{0, 0}}) {
    EXPECT_FALSE(Set(kMotion, 0x6156d10eu, params, ScriptValue::FromInt(in)));
    EXPECT_FALSE(Get(kMotion, 0x6156d10eu, params, &value));
    EXPECT_EQ(value.AsInt(), out) << in;
  }
  auto* p = GetNavValue<NavLibraryRef>(params, kMotion)->parameters;
  // Remembered because setting the extent may change the box only in its first three lanes.
  const float fourth = p->boxMax[3];
  EXPECT_FALSE(Set(kMotion, 0xf3fc2ce6u, params, ScriptValue::FromFloat(6.0f)));
  EXPECT_FALSE(Get(kMotion, 0xf3fc2ce6u, params, &value));
  EXPECT_FLOAT_EQ(value.AsFloat(), 6.0f * NavLibraryRef::HalfFactor);
  // The box is centred on zero, so an extent of 6 puts its lower side at -3.
  EXPECT_FLOAT_EQ(p->boxMin[1], -3.0f);
  EXPECT_EQ(p->boxMax[3], fourth) << "the fourth lane stays";
}

TEST_F(NavScriptApi, PathPointsAndValuesStayInsideThePath) {
  ScriptRef path = New(kPath);
  auto* set = GetNavValue<NavPointSet>(path, kPath);
  // Each point's x equals its index, so the x that comes back tells which point was read. The last
  // valid index is 2.
  for (float x : {0.0f, 1.0f, 2.0f}) set->AppendPoint({x, 0, 0}, 0.0f);
  ScriptValue result;
  EXPECT_FALSE(Call(kPath, 0x69550509u, path, {ScriptValue::FromInt(2)}, &result));
  EXPECT_FLOAT_EQ(VectorOf(result).x, 2.0f);
  // One past the end and one before the start. Both give a null object without an error, so a
  // script can test the result.
  for (int32_t i : {3, -1}) {
    EXPECT_FALSE(Call(kPath, 0x69550509u, path, {ScriptValue::FromInt(i)}, &result));
    EXPECT_TRUE(result.Is(ScriptValueTag::Object));
    EXPECT_EQ(result.AsObject(), nullptr) << i;
  }
  // Writing a value to a point outside the path reports false and must not land on the last point,
  // whose distance stays 0.
  EXPECT_FALSE(Call(kPath, 0x386f9c77u, path, {ScriptValue::FromInt(3), ScriptValue::FromFloat(9.0f)}, &result));
  EXPECT_FALSE(result.AsBool());
  EXPECT_EQ(set->At(2)->switchDistance, 0.0f);
  // A chunk size of 0 cannot split a path, so here the call does end in an error, unlike an index
  // out of range.
  EXPECT_TRUE(Call(kPath, 0xc4007206u, path, {ScriptValue::FromInt(0)}, &result)) << "chunks of 0 points";
  EXPECT_EQ(result.AsObject(), nullptr);
  // A route result's step outside its entries: null and an error; a step
  // without a link has no owner.
  ScriptRef routeResult = New(0xc2d61b81u);
  for (int32_t i : {0, -1}) {
    EXPECT_TRUE(Call(0xc2d61b81u, 0xc7956df7u, routeResult, {ScriptValue::FromInt(i)}, &result)) << i;
    EXPECT_EQ(result.AsObject(), nullptr);
  }
  ScriptRef step = New(0x4be41b04u);
  ScriptValue noLink;
  // The first call confirms that the step has no link. The owner is then null without an error,
  // whereas the same member hash on a route result failed above.
  EXPECT_FALSE(Call(0x4be41b04u, 0xc3ae2828u, step, {}, &noLink));
  EXPECT_FALSE(Call(0x4be41b04u, 0xc7956df7u, step, {}, &result));
  EXPECT_TRUE(noLink.AsBool());
  EXPECT_EQ(result.AsObject(), nullptr);
}

// One member name, two classes: each binds the signature of its own class,
// and a call site that expects another class of result is refused.
TEST_F(NavScriptApi, RouteResultAndStepCheckTheirOwnResultClasses) {
  // Finds the member in the class's own table and runs its checker against a call site made up
  // here, without calling the method. A table that lacks the member is reported as a failure of
  // its own, so it is not mistaken for a refused signature.
  auto accepts = [&](uint32_t classHash, uint32_t resultClass, std::vector<ScriptType> arguments) {
    const ScriptBindingTable* table = GetNavBindingTable(classHash);
    for (int32_t k = 0; table != nullptr && table->EntryAt(k) != nullptr; ++k) {
      const auto* m = dynamic_cast<const ScriptMethodEntry*>(table->EntryAt(k));
      if (m == nullptr || m->MemberHash() != 0xc7956df7u) continue;
      const ScriptType result = ScriptType::OfHash(ScriptTypeKind::Object, resultClass);
      ScriptCheckContext context(&fx.vm, &result, arguments.empty() ? nullptr : arguments.data(),
                                 static_cast<int32_t>(arguments.size()));
      context.SetQuiet();
      // A checker returns true when it refuses, so the answer is turned round here.
      return !m->checker(&context);
    }
    ADD_FAILURE() << std::hex << classHash << " binds no 0xc7956df7";
    return false;
  };
  const uint32_t kRouteStep = 0x4be41b04u, kRouteResult = 0xc2d61b81u;
  // Each refused line differs from its accepted one only in the result class. The arguments stay
  // the same, so the refusal can come only from the result.
  EXPECT_TRUE(accepts(kRouteStep, kPlaced, {}));
  EXPECT_FALSE(accepts(kRouteStep, kRouteStep, {}));
  EXPECT_TRUE(accepts(kRouteResult, kRouteStep, {ScriptType::Int()}));
  EXPECT_FALSE(accepts(kRouteResult, kPlaced, {ScriptType::Int()}));
}

TEST_F(NavScriptApi, PlacedObjectsAndItemsConvertTheirValues) {
  ScriptRef placed = New(kPlaced);
  auto* link = GetNavValue<NavVolumeRecord>(placed, kPlaced);
  ScriptValue value;
  EXPECT_FALSE(Call(kPlaced, 0xf0db910du, placed, {}, &value));
  EXPECT_FALSE(value.AsBool());
  // Writes back the value the object already holds, so the check does not depend on what a fresh
  // one starts with.
  EXPECT_FALSE(Set(kPlaced, 0x32d4a8eeu, placed, ScriptValue::FromInt(link->link.userValue)));
  EXPECT_FALSE(Get(kPlaced, 0x32d4a8eeu, placed, &value));
  EXPECT_EQ(value.AsInt(), link->link.userValue);
  // Plain values take the payload bits; an object property refuses an int.
  EXPECT_FALSE(Set(kPlaced, 0xb40979edu, placed, ScriptValue::FromInt(0x3f800000)));
  EXPECT_FLOAT_EQ(link->tuning[0], 1.0f);
  ScriptRef settings = New(kFilter);
  EXPECT_FALSE(Set(kPlaced, 0x43f54839u, placed, ScriptValue::FromObject(settings.Get())));
  // An integer for an object property is an error and leaves the old reference. Only an empty
  // value clears it.
  EXPECT_TRUE(Set(kPlaced, 0x43f54839u, placed, ScriptValue::FromInt(12345)));
  EXPECT_EQ(link->refs[4].Get(), settings.Get()) << "kept";
  EXPECT_FALSE(Set(kPlaced, 0x43f54839u, placed, ScriptValue()));
  EXPECT_EQ(link->refs[4].Get(), nullptr) << "empty clears";

  ScriptRef item = New(kItem);
  // 0, 2 and 3 are kept as they are, while 4 reads back as 0 and still sets without an error.
  for (auto [in, out] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{4, 0}, std::pair{2, 2}}) {
    EXPECT_FALSE(Set(kItem, 0x74c52231u, item, ScriptValue::FromInt(in)));
    EXPECT_FALSE(Get(kItem, 0x74c52231u, item, &value));
    EXPECT_EQ(value.AsInt(), out) << in;
  }
  // An accessor on an object of another class reports a bad self.
  EXPECT_TRUE(Get(kItem, 0x50ee56c2u, placed, &value));
}

TEST_F(NavScriptApi, PlacedObjectsRegisterAndTellOnlyCategoryChanges) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(8));
  // The link system has to know the instance before an object registers, and OnInstanceRemoved at
  // the end is its counterpart.
  NavLinks::OnInstanceAdded(scope.Instance());
  ScriptRef placed = New(kPlaced);
  auto* link = GetNavValue<NavVolumeRecord>(placed, kPlaced);
  // Two pairs of points, at z 1.5 and z 5.5, each 0.8 wide. They are written to both the local and
  // the world points so that the two sets agree.
  const float points[4][3] = {{0.1f, 0, 1.5f}, {0.9f, 0, 1.5f}, {0.1f, 0, 5.5f}, {0.9f, 0, 5.5f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
  ScriptValue value;
  EXPECT_FALSE(Call(kPlaced, 0xf0db910du, placed, {}, &value));
  EXPECT_FALSE(value.AsBool()) << "before registering";
  EXPECT_FALSE(Call(kPlaced, 0x3c205298u, placed, {}));
  EXPECT_FALSE(Call(kPlaced, 0xf0db910du, placed, {}, &value));
  EXPECT_TRUE(value.AsBool());
  ASSERT_NE(NavLinkRegistry::Listener(), nullptr);
  const EngineArray& changed = NavLinkRegistry::Listener()->changed;
  // Counted after registering, so that whatever registering itself put in the list does not matter
  // to the checks that follow.
  const int32_t before = changed.count;
  EXPECT_FALSE(Set(kPlaced, 0x32d4a8eeu, placed, ScriptValue::FromInt(link->link.userValue)));
  EXPECT_EQ(changed.count, before) << "the same category: nothing told";
  // One more than the old value is certain to differ, and must add exactly one entry to the
  // listener's list.
  EXPECT_FALSE(Set(kPlaced, 0x32d4a8eeu, placed, ScriptValue::FromInt(link->link.userValue + 1)));
  ASSERT_EQ(changed.count, before + 1);
  EXPECT_FALSE(Call(kPlaced, 0xcef8bcabu, placed, {}));
  EXPECT_FALSE(Call(kPlaced, 0xf0db910du, placed, {}, &value));
  EXPECT_FALSE(value.AsBool()) << "after clearing";
  // The object is let go before its instance is removed, while the link system still knows the
  // instance it was registered with.
  placed.Reset();
  NavLinks::OnInstanceRemoved(scope.Instance());
}

TEST_F(NavScriptApi, SegmentsCopyTheirPointsAndNodesShareTheirArrays) {
  ScriptRef segment = New(kSegment);
  EXPECT_FALSE(Set(kSegment, 0x659ec25fu, segment, Vector({1, 2, 3})));
  ScriptValue read;
  EXPECT_FALSE(Get(kSegment, 0x659ec25fu, segment, &read));
  // Reaches into the vector object that the getter returned. Writing 100 to it must not touch the
  // segment, so the getter has to hand out a copy.
  Float3* v = read.ToObjectRef().GetEmbeddedAs<Float3>();
  ASSERT_NE(v, nullptr);
  v->x = 100.0f;
  ScriptValue dead = Vector({5, 5, 5});
  // A destroyed vector must be refused with an error before any of its numbers are used; otherwise
  // x would read 5 at the end. The flag is taken back right after the attempt.
  dead.AsObject()->flags |= ScriptObject::DestroyedFlag;
  EXPECT_TRUE(Set(kSegment, 0x659ec25fu, segment, dead));
  dead.AsObject()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  EXPECT_FALSE(Get(kSegment, 0x659ec25fu, segment, &read));
  EXPECT_FLOAT_EQ(VectorOf(read).x, 1.0f) << "the read copy and the dead vector changed nothing";

  ScriptRef weighted = New(kWeighted);
  // Raw bits again: 0x40000000 is the float 2.0.
  EXPECT_FALSE(Set(kWeighted, 0x306f57aeu, weighted, ScriptValue::FromInt(0x40000000)));
  EXPECT_FLOAT_EQ(GetNavValue<NavWeightedRefValue>(weighted, kWeighted)->weight, 2.0f);

  // NewNavLinkNode makes its object directly and not through the fixture's New, so the class has
  // to be defined here first.
  Define(kNode);
  ScriptRef node;
  ASSERT_TRUE(NewNavLinkNode(0, Segment3{{0, 0, 0}, {1, 0, 0}}, &node));
  ScriptValue next;
  EXPECT_FALSE(Get(kNode, 0x1c57234cu, node, &next));
  // Compares addresses and not contents. Unlike the segment's vector, the node's array is shared,
  // so a script that changes it changes the node.
  EXPECT_EQ(next.AsObject(), GetNavLinkNode(node)->next.Get()) << "the builder's array itself";
}

// The count a checker expects, read from the count report it makes for a
// call site that no member has.
int32_t CheckerArgumentCount(ScriptSignatureChecker checker) {
  const ScriptType voidType = ScriptType::Void();
  // There is no machine and no argument list behind the 99, so this works only as long as a
  // checker compares the count before it looks at an argument.
  ScriptCheckContext context(nullptr, &voidType, nullptr, 99);
  EXPECT_TRUE(checker(&context));
  return context.FirstExpectedCount();
}

// Every bound method and global function refuses a call with one argument
// more than its checker accepts, and names the checker's count: a member
// bound with the checker of another shape would fail every script call.
TEST_F(NavScriptApi, EveryThunkTakesTheCountItsCheckerAccepts) {
  // The lambda returns nothing, so a failed ASSERT leaves only this one member and the loops go on
  // to the next.
  auto expectCount = [&](uint32_t owner, uint32_t member, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
    ASSERT_NE(checker, nullptr) << std::hex << owner << " " << member;
    const int32_t n = CheckerArgumentCount(checker);
    ASSERT_GE(n, 0) << std::hex << owner << " " << member;
    // n + 1 empty values: the contents do not matter, because the call has to be refused for its
    // count alone.
    std::vector<ScriptValue> argv(static_cast<size_t>(n) + 1);
    ScriptValue result;
    // Older reports are dropped first, so that exactly one report can be expected after the call.
    fx.vm.ClearRecords();
    // self is null as well. The thunk must therefore check the count before it looks at self, or
    // the report would be of another kind.
    EXPECT_TRUE(thunk(&fx.vm, nullptr, n + 1, argv.data(), &result)) << std::hex << owner << " " << member;
    fx.vm.ClearError();
    ASSERT_EQ(fx.vm.ReportCount(), 1) << std::hex << owner << " " << member;
    EXPECT_EQ(fx.vm.Report(0).kind, platform::VmReportKind::ArgumentCount) << std::hex << owner << " " << member;
    EXPECT_EQ(fx.vm.Report(0).expected, n) << std::hex << owner << " " << member;
  };
  int32_t methods = 0;
  for (const NavClassInfo& info : NavClasses) {
    Define(info.hash);
    ScriptBindingTable* table = GetNavBindingTable(info.hash);
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      if (const auto* m = dynamic_cast<const ScriptMethodEntry*>(table->EntryAt(i))) {
        expectCount(info.hash, m->nameHash, m->thunk, m->checker);
        ++methods;
      }
    }
  }
  // Guards against passing without having tested anything, as would happen if the tables came back
  // empty.
  EXPECT_GT(methods, 0);
  for (uint32_t hash : NavGlobalFunctions) {
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    // Hashes without a thunk are passed over here; the catalogue test counts how many must be
    // found. Owner 0 in a failure text means a global function.
    if (FindNavGlobalFunction(hash, &thunk, &checker)) expectCount(0, hash, thunk, checker);
  }
}

// A counted object field owns one count of what it holds: storing the held
// object again neither leaks nor drops a count, a getter hands out one count
// of its own, and storing null gives the field's count back.
TEST_F(NavScriptApi, ObjectFieldsOwnOneCountOfTheirObject) {
  struct Case {
    const char* name;
    uint32_t classHash, property;
  };
  for (const Case& c : {Case{"weighted reference", kWeighted, 0x14d14741u}, Case{"marker link", kMarker, 0xa89e716eu},
                        Case{"link graph end", 0x90f7681du, 0xc4937273u}}) {
    ScriptRef self = New(c.classHash), held = New(kFilter);
    // The object's count with only the test holding it. From here it goes +1 when stored, stays at
    // +1 when stored again, reaches +2 while a read value exists, and is back at the start after
    // null is stored.
    const int32_t alone = held->refCount;
    EXPECT_FALSE(Set(c.classHash, c.property, self, ScriptValue::FromObject(held.Get()))) << c.name;
    EXPECT_EQ(held->refCount, alone + 1) << c.name;
    // The delicate case: a setter that released the old object before taking the new one could
    // destroy it here, and one that only added would leave the count at +2.
    EXPECT_FALSE(Set(c.classHash, c.property, self, ScriptValue::FromObject(held.Get()))) << c.name;
    EXPECT_EQ(held->refCount, alone + 1) << c.name << ": the held object again";
    {
      // Kept in its own block so that the value's count is given back before the field is cleared;
      // otherwise the next count would be one too high.
      ScriptValue read;
      EXPECT_FALSE(Get(c.classHash, c.property, self, &read)) << c.name;
      EXPECT_EQ(read.AsObject(), held.Get()) << c.name;
      EXPECT_EQ(held->refCount, alone + 2) << c.name << ": the read value's own count";
    }
    EXPECT_FALSE(Set(c.classHash, c.property, self, ScriptValue::FromObject(nullptr))) << c.name;
    EXPECT_EQ(held->refCount, alone) << c.name << ": null releases the old object";
    ScriptValue read;
    EXPECT_FALSE(Get(c.classHash, c.property, self, &read)) << c.name;
    EXPECT_TRUE(read.Is(ScriptValueTag::Object)) << c.name;
    EXPECT_EQ(read.AsObject(), nullptr) << c.name;
  }
}

TEST_F(NavScriptApi, GlobalBitsWorldObjectAndMeshState) {
  // Global functions have no object, so self is null. The lambda does what the fixture's Call does
  // for methods, including clearing the error.
  auto function = [&](uint32_t hash, std::vector<ScriptValue> argv, ScriptValue* result) {
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    EXPECT_TRUE(FindNavGlobalFunction(hash, &thunk, &checker)) << std::hex << hash;
    const bool failed = thunk(&fx.vm, nullptr, static_cast<int32_t>(argv.size()), argv.data(), result);
    fx.vm.ClearError();
    return failed;
  };
  ScriptValue result;
  EXPECT_FALSE(function(0xfcb72649u, {}, &result));
  EXPECT_FALSE(function(0x6583de69u, {ScriptValue::FromInt(3), ScriptValue::FromInt(5), ScriptValue::FromBool(true)},
                        &result));
  // Bit 33 lies beyond a 32-bit word but ends without an error. Taken modulo 32 it would be bit 1,
  // which the next call clears, and the loop then has to find bit 5 alone.
  EXPECT_FALSE(function(0x6583de69u, {ScriptValue::FromInt(3), ScriptValue::FromInt(33), ScriptValue::FromBool(true)},
                        &result));
  EXPECT_FALSE(function(0x6583de69u, {ScriptValue::FromInt(3), ScriptValue::FromInt(1), ScriptValue::FromBool(false)},
                        &result));
  for (int32_t bit = 0; bit < 32; ++bit) {
    EXPECT_FALSE(function(0x42db8f95u, {ScriptValue::FromInt(3), ScriptValue::FromInt(bit)}, &result));
    EXPECT_EQ(result.AsBool(), bit == 5) << bit;
  }
  // An index of 16 is refused with an error, unlike a bit number that is too large.
  EXPECT_TRUE(function(0x42db8f95u, {ScriptValue::FromInt(16), ScriptValue::FromInt(0)}, &result));
  EXPECT_FALSE(function(0xadbb6630u, {}, &result));
  EXPECT_FALSE(result.AsBool()) << "no mesh built";

  Define(kWorld);
  ScriptRef world;
  GetNavWorldObject(&world);
  ScriptObject* first = world.Get();
  ASSERT_NE(first, nullptr);
  // The module still holds the first object but must not hand it out once it is marked as
  // destroyed. The next request has to make a new one.
  first->flags |= ScriptObject::DestroyedFlag;
  ScriptRef next;
  GetNavWorldObject(&next);
  EXPECT_NE(next.Get(), first);
  EXPECT_FALSE(next->IsDestroyed());
  // Takes back the mark that this test set by hand, since the object was not really destroyed.
  first->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

}  // namespace
}  // namespace engine
