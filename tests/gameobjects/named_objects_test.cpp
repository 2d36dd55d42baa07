/*
 * Checks how objects are spawned by name into the global scene, from C++ and from script, and how
 * the scene's spawn records follow. A direct spawn takes its type from a scene entry or from the
 * field values passed in, while a script spawn also requires a matching record, the template. The
 * tests look at both sides of a spawn: the live object in the registry and the record in the
 * scene. Both are shared state, so the fixture empties them between tests.
 */
#include "gameobjects/named_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "core/objects/models/object_creation.h"
#include "core/objects/object_registry.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// A text that does not parse fails the test but does not stop it: the document is still returned
// to the caller.
MemberDocument Doc(std::string_view text) {
  MemberDocument doc;
  EXPECT_TRUE(MemberDocument::ParseView(text, doc)) << text;
  return doc;
}

// Without field text the record keeps its default fields, which is the case a null payload matches
// in the template lookup.
SpawnRecord Record(const char* name, std::string_view fields = {}) {
  SpawnRecord record;
  record.name = EngineString(name);
  if (!fields.empty()) record.fields = Doc(fields);
  return record;
}

int32_t CountNamed(const Scene& scene, std::string_view name) {
  int32_t n = 0;
  for (const SpawnRecord& r : scene.spawnRecords) n += r.name.View() == name ? 1 : 0;
  return n;
}

class NamedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { GetGlobalScene()->ClearWorld(); }
  void TearDown() override {
    GameObjectRegistry& registry = GetObjectRegistry();
    // Destroyed objects stay listed until the purge, so the indices hold during this walk. It also
    // meets objects that a replacing spawn has already torn down.
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    GetGlobalScene()->ClearWorld();
  }
  // A type entry of the scene: objects spawned by that name are made of it.
  void AddTypeEntry(const char* name) {
    SceneDescriptorEntry entry;
    entry.name = EngineString(name);
    entry.document = Doc("{}");
    GetGlobalScene()->descriptors.push_back(std::move(entry));
  }
  // The live registered object of that name (torn-down ones stay listed
  // until the purge).
  GameObject* Registered(std::string_view name) {
    const GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) {
      RegisteredObject* o = registry.At(i);
      if ((o->objectFlags & RegisteredObject::TornDown) == 0 && o->RegisteredName().View() == name) {
        // The registry holds more general objects, so a live match that is not a GameObject comes
        // back as null, the same as no match.
        return dynamic_cast<GameObject*>(o);
      }
    }
    return nullptr;
  }
  static constexpr Float3 kOrigin{0, 0, 0};
  static constexpr Float3 kUp{0, 0, 1};
  static constexpr Float3 kForward{0, 1, 0};
  static constexpr Float3 kUnit{1, 1, 1};
};

TEST_F(NamedObjectTest, TemplatesAreFoundByNameAndByNameWithTheirFieldValues) {
  Scene* scene = GetGlobalScene();
  scene->spawnRecords.push_back(Record("crate", R"({"size": 2})"));
  scene->spawnRecords.push_back(Record("bare"));
  const MemberDocument same = Doc(R"({"size": 2.0})");
  const MemberDocument other = Doc(R"({"size": 3})");
  struct Case {
    const char* name;
    const MemberDocument* payload;
    bool withPayload;
    bool byName;
  } cases[] = {
      {"crate", &same, true, true},   {"crate", &other, false, true}, {"crate", nullptr, false, true},
      {"bare", nullptr, true, true},  {"bare", &same, false, true},   {"lamp", nullptr, false, false},
      {"Crate", &same, false, false},
  };
  // Field values compare as numbers, so 2 equals 2.0. A null payload matches only a record without
  // fields: it finds "bare" but not "crate". Names are case-sensitive, so "Crate" finds nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scene->HasTemplate(c.name, c.payload), c.withPayload);
    EXPECT_EQ(scene->HasTemplateByName(c.name), c.byName);
  }
  // The result is an index into the spawn records, where "bare" was added second; -1 means not
  // found.
  EXPECT_EQ(scene->FindTemplate("bare"), 1);
  EXPECT_EQ(scene->FindTemplate("lamp"), -1);
}

TEST_F(NamedObjectTest, SpawningANameTwiceReplacesTheObjectAndTheScenesRecord) {
  Scene* scene = GetGlobalScene();
  AddTypeEntry("crate");
  scene->spawnRecords.push_back(Record("crate"));
  scene->spawnRecords.push_back(Record("other"));
  SpawnNamedObject(scene, EngineString("crate"), nullptr, {}, kOrigin, kUp, kForward, kUnit);
  GameObject* first = Registered("crate");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Type()->name.View(), "crate");
  SpawnNamedObject(scene, EngineString("crate"), nullptr, {}, Float3{1, 2, 3}, kUp, kForward, kUnit);
  // Reading the replaced object is valid here because nothing has purged the registry since the
  // second spawn.
  EXPECT_NE(first->objectFlags & RegisteredObject::TornDown, 0u);
  GameObject* second = Registered("crate");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // A third spawn before the purge replaces the second, not the torn-down first.
  SpawnNamedObject(scene, EngineString("crate"), nullptr, {}, Float3{1, 2, 3}, kUp, kForward, kUnit);
  EXPECT_NE(second->objectFlags & RegisteredObject::TornDown, 0u);
  second = Registered("crate");
  ASSERT_NE(second, nullptr);
  // One record of the name, moved behind the others, with the new placement.
  EXPECT_EQ(CountNamed(*scene, "crate"), 1);
  // The records began as crate, other and are now other, crate: a respawn drops the old record and
  // appends a new one.
  ASSERT_EQ(scene->spawnRecords.size(), 2u);
  EXPECT_EQ(scene->spawnRecords[1].name.View(), "crate");
  // Row 3 of the matrix is the translation, so element 1 is the y of the position (1, 2, 3).
  EXPECT_FLOAT_EQ(scene->spawnRecords[1].transform.m[3][1], 2.0f);
  EXPECT_EQ(scene->spawnRecords[1].placement, nullptr);
}

TEST_F(NamedObjectTest, FieldValuesMakeATypeOfTheirOwnAndAFailedSpawnKeepsTheRecord) {
  Scene* scene = GetGlobalScene();
  const MemberDocument values = Doc(R"({"name": "x", "size": 4})");
  // No type entry is called "inline", so the field values alone have to supply the type. The
  // object is registered under the name passed in, not under the "x" among the values.
  SpawnNamedObject(scene, EngineString("inline"), &values, {}, kOrigin, kUp, kForward, kUnit);
  ASSERT_NE(Registered("inline"), nullptr);
  ASSERT_EQ(scene->spawnRecords.size(), 1u);
  EXPECT_TRUE(MemberDocument::Equals(&scene->spawnRecords[0].fields, &values));

  // No values and no type of that name: nothing made, the record stays.
  const ScriptRef none = SpawnNamedObject(scene, EngineString("ghost"), nullptr, {}, kOrigin, kUp, kForward, kUnit);
  EXPECT_FALSE(none);
  EXPECT_EQ(Registered("ghost"), nullptr);
  EXPECT_EQ(CountNamed(*scene, "ghost"), 1);
}

TEST_F(NamedObjectTest, PlacementNormalisesTheAxesAndAZeroAxisPointsAlongY) {
  // Row 0 is the side axis, row 1 forward, row 2 up and row 3 the position. Up (0, 0, 3) and
  // forward (0, 2, 0) shrink to unit length before the scale is applied, so only row 0 shows the x
  // scale of 2.
  const Matrix4 m = SpawnPlacement(Float3{5, 6, 7}, Float3{0, 0, 3}, Float3{0, 2, 0}, Float3{2, 1, 1});
  const float expected[4][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
  }
  // A zero direction becomes (0, 1, 0); a zero up axis as well.
  const Matrix4 z = SpawnPlacement(kOrigin, kUp, Float3{0, 0, 0}, kUnit);
  EXPECT_FLOAT_EQ(z.m[1][1], 1.0f);
  // Forward runs along x here because the default for a zero up axis is y; a forward along y would
  // coincide with it.
  const Matrix4 u = SpawnPlacement(kOrigin, Float3{0, 0, 0}, Float3{1, 0, 0}, kUnit);
  EXPECT_FLOAT_EQ(u.m[2][1], 1.0f);
  EXPECT_FLOAT_EQ(u.m[1][0], 1.0f);
}

TEST_F(NamedObjectTest, ScriptSpawnNeedsATemplateOfTheScene) {
  platform::ScriptVm vm;
  AddTypeEntry("crate");
  LogCapture log;
  // No template: null, the level-5 record with the name and a script error;
  // nothing is spawned even though a type of that name exists.
  EXPECT_FALSE(SpawnTemplateObject(&vm, EngineString("crate"), nullptr, {}));
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_TRUE(log.Contains("crate"));
  EXPECT_EQ(Registered("crate"), nullptr);
  EXPECT_TRUE(GetGlobalScene()->spawnRecords.empty());

  // The failed call left its error in the VM; without clearing it, the check for code 0 below
  // would see the old one.
  vm.ClearError();
  GetGlobalScene()->spawnRecords.push_back(Record("crate"));
  SpawnTemplateObject(&vm, EngineString("crate"), nullptr, {});
  EXPECT_EQ(vm.GetError().code, 0);
  GameObject* spawned = Registered("crate");
  ASSERT_NE(spawned, nullptr);
  // The template's own record is replaced by the spawn, not joined by a second one.
  EXPECT_EQ(CountNamed(*GetGlobalScene(), "crate"), 1);
}

TEST_F(NamedObjectTest, TheBoundFunctionReadsItsFiveArgumentsAndSpawns) {
  platform::ScriptVm vm;
  ScriptEnvironment environment(&vm);
  BindSceneObjectFunctions(&environment);
  AddTypeEntry("crate");
  GetGlobalScene()->spawnRecords.push_back(Record("crate"));
  ScriptValue args[5] = {ScriptValue::FromString("crate"), ScriptValue(), ScriptValue::FromString(""),
                         ScriptValue::FromString("unused"), ScriptValue::FromFloat(1.0f)};
  ScriptValue result;
  // The function is reached through the VM by its hash, as bound above, so this also covers the
  // binding and the reading of the arguments.
  vm.InvokeByHash(nullptr, 0xc48a13bcu, 5, args, &result);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_NE(Registered("crate"), nullptr);

  // Only the name changes. No record is called "lamp", so the call must set an error and give a
  // null object.
  args[0] = ScriptValue::FromString("lamp");
  vm.InvokeByHash(nullptr, 0xc48a13bcu, 5, args, &result);
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_EQ(result.AsObject(), nullptr);
  EXPECT_EQ(Registered("lamp"), nullptr);
}

}  // namespace
}  // namespace engine
