#include "gameobjects/script/object_lookup.h"

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "core/objects/spawn_record.h"
#include "core/objects/transform_holder.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/registration.h"
#include "core/scene/scene.h"
#include "platform/scriptvm/module_registry.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class Part : public GameComponentDescriptor {};
DescriptorBase* CreatePart() { return new Part; }
RefHolderBase* MakeHolder(PartList*, ClassDesc*, PartEntry*) { return new TransformHolder; }
RefHolderBase* MakePlain(PartList*, ClassDesc*, PartEntry*) { return new RefHolderBase; }

MemberDocument Doc(std::string_view text) {
  MemberDocument doc;
  EXPECT_TRUE(MemberDocument::ParseView(text, doc)) << text;
  return doc;
}

class ObjectLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    RegisterGameObjectTypes();
    for (auto [name, make] : {std::pair{"LookupPlaced", &MakeHolder}, std::pair{"LookupPlain", &MakePlain}}) {
      if (GetModuleClassDesc()->FindProperty(name) == nullptr) {
        PropertyDesc* p = RegisterComponentType(nullptr, name, "test", {&CreatePart, nullptr, nullptr, nullptr});
        p->createPart = make;
      }
    }
    objectClass_ = vm_.CreateClass("LookupObject");
    const ScriptSizeCallable size = [] { return size_t{16}; };
    objectClass_->SetCallbacks(&size, nullptr, nullptr);
  }
  void TearDown() override {
    while (ScriptContextDepth() > 0) PopScriptContext();
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    EngineModeFlags = 0;
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }

  // An object of that name whose one component is placed (an entity holder)
  // or plain.
  GameObject* Make(const char* name, bool placed = true) {
    auto* type = new ObjectType;
    type->scriptClass = objectClass_;
    PropertyDesc* p = GetModuleClassDesc()->FindProperty(placed ? "LookupPlaced" : "LookupPlain");
    auto* d = static_cast<Part*>(p->create());
    d->typeRecord = p;
    type->components.Add("body", d);
    CountedObject::Release(d);
    type->components.RebuildIndex();
    type->Resolve();
    SpawnRecord record;
    record.name = EngineString(name);
    ObjectCreateParams params;
    params.record = &record;
    GameObject* object = CreateObject(type, params);
    CountedObject::Release(type);
    return object;
  }

  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef objectClass_;
};

TEST_F(ObjectLookupTest, RelativePathsResolveAgainstTheInnermostObjectThatHasTheLevels) {
  EXPECT_EQ(ResolveObjectPath("..|d").View(), "..|d");  // no object running
  GameObject* outer = Make("p|q|r");
  GameObject* running = Make("a|b|c");
  PushScriptContext(running->scriptObject.Get());
  struct Case {
    const char* path;
    const char* resolved;
  } cases[] = {
      {"..|d", "a|b|d"}, {"..2|d", "a|d"},     {"..1|d|e", "a|b|d|e"}, {"..0|d", "..0|d"},
      {"..65|d", "..65|d"}, {"..-3|d", "..-3|d"}, {"..", ".."},          {"..2", "..2"},
      {"x|d", "x|d"},      {"..x|d", "a|b|d"},  {"..99999999999|d", "..99999999999|d"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveObjectPath(c.path).View(), c.resolved) << c.path;
  // Levels the innermost name lacks carry over to the next object out.
  PopScriptContext();
  GameObject* shallow = Make("s");
  PushScriptContext(outer->scriptObject.Get());
  PushScriptContext(shallow->scriptObject.Get());
  EXPECT_EQ(ResolveObjectPath("..2|d").View(), "p|d");
  EXPECT_EQ(ResolveObjectPath("..5|d").View(), "..5|d");
}

TEST_F(ObjectLookupTest, ListedNamesSkipDestroyedAndUnplacedObjectsThatNameLookupsStillFind) {
  EXPECT_TRUE(ListObjectNames().Empty());
  Make("one");
  GameObject* two = Make("two");
  Make("bare", false);
  Make("three");
  EXPECT_EQ(ListObjectNames().View(), "one,two,three");
  const ScriptRef kept = two->scriptObject;
  vm_.KillObject(kept.Get());
  EXPECT_EQ(ListObjectNames().View(), "one,three");
  EXPECT_EQ(FindScriptObjectByName("two"), kept);
  EXPECT_FALSE(FindScriptObjectByName("four"));
  EXPECT_EQ(FindObjectByCName("bare"), FindObjectByName(EngineString("bare")));
}

TEST_F(ObjectLookupTest, PathsAndReferencesGiveTheObjectOrNullDuringABatchBuild) {
  GameObject* target = Make("a|d");
  GameObject* running = Make("a|c");
  PushScriptContext(running->scriptObject.Get());
  ScriptValue value = FindObjectByPath("..|d");
  EXPECT_EQ(value.AsObject(), target->scriptObject.Get());
  ResolveObjectReference(&value, CurrentObjectName, 5);
  EXPECT_EQ(value.AsObject(), running->scriptObject.Get());
  ResolveObjectReference(&value, CurrentObjectName, ResolveAsText);
  EXPECT_EQ(value.AsString()->View(), "a|c");
  ResolveObjectReference(&value, "..|x", ResolveAsText);
  EXPECT_EQ(value.AsString()->View(), "a|x");
  ResolveObjectReference(&value, "", 5);
  EXPECT_EQ(value.AsObject(), nullptr);
  EngineModeFlags = EngineModeBatchCreation;
  value = FindObjectByPath("a|d");
  EXPECT_EQ(value.Tag(), ScriptValueTag::Object);
  EXPECT_EQ(value.AsObject(), nullptr);
  ResolveObjectReference(&value, "a|d", 5);
  EXPECT_EQ(value.AsObject(), nullptr);
}

TEST_F(ObjectLookupTest, ComponentNamesComeFromTheOwnersTable) {
  GameObject* object = Make("named");
  EXPECT_EQ(GetComponentName(object->ComponentAt(0)).View(), "body");
  EXPECT_EQ(GetComponentName(static_cast<ScriptObject*>(nullptr)).View(), "");
  RefHolderBase stray;
  stray.SetOwner(object);
  EXPECT_EQ(GetComponentName(&stray).View(), "");
}

TEST_F(ObjectLookupTest, ReloadingAClassRetypesTheObjectsOfItsDefaultOnly) {
  PropertyDesc* cls = GetNavClassDesc()->FindProperty("ReloadCls");
  if (cls == nullptr) {
    cls = AddDescriptorTypeProperty(DescriptorTypeForm::ObjectType, GetNavClassDesc(), "ReloadCls", "test");
  }
  ASSERT_NE(cls, nullptr);
  auto* base = new ObjectType;
  base->typeRecord = cls;
  base->scriptClass = objectClass_;
  cls->defaultDescriptor = CountedRef::Adopt(base);
  auto* own = new ObjectType;
  own->typeRecord = cls;
  SpawnRecord record;
  record.name = EngineString("shared");
  ObjectCreateParams params;
  params.record = &record;
  GameObject* shared = CreateObject(base, params);
  record.name = EngineString("own");
  GameObject* separate = CreateObject(own, params);
  CountedObject::Release(own);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(separate, nullptr);
  const ObjectType* ownType = separate->Type();

  EXPECT_FALSE(ReloadObjectClass(GetNavClassDesc(), EngineString("Missing.x"), nullptr));
  EXPECT_FALSE(ReloadObjectClass(GetNavClassDesc(), EngineString("ReloadCls.x"), nullptr));  // no document
  EXPECT_EQ(shared->Type(), base);
  const MemberDocument doc = Doc(R"({"components": {"body": {"class": "LookupPlaced"}}})");
  EXPECT_TRUE(ReloadObjectClass(GetNavClassDesc(), EngineString("ReloadCls.x"), &doc));
  EXPECT_NE(shared->Type(), base);
  EXPECT_EQ(shared->Type(), cls->defaultDescriptor.Get());
  EXPECT_EQ(shared->ComponentCount(), 1);
  EXPECT_EQ(separate->Type(), ownType);
  cls->defaultDescriptor.Reset();
}

TEST_F(ObjectLookupTest, ASpawnWithAModuleTextHandsItOverAndDropsTheNamesScriptState) {
  GetGlobalScene()->ClearWorld();
  GameObject* holder = Make("held");
  ASSERT_TRUE(environment_.SetGlobalObject("crate", holder->scriptObject.Get()));
  const MemberDocument values = Doc(R"({"components": {"body": {"class": "LookupPlaced"}}})");
  const ScriptRef made = SpawnNamedObject(nullptr, EngineString("crate"), &values, EngineString("return 1"),
                                          Float3{}, Float3{0, 0, 1}, Float3{0, 1, 0}, Float3{1, 1, 1});
  EXPECT_FALSE(made);  // the values name no script class
  EXPECT_NE(FindObjectByCName("crate"), nullptr);
  EXPECT_FALSE(environment_.FindGlobalObject("crate"));
  const EngineString* text = ScriptModuleRegistry::Get().FindModuleText("crate");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->View(), "return 1");
  const SpawnRecord& record = GetGlobalScene()->spawnRecords.back();
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&record.fields, ScriptObjectNameKey)), "crate");
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&record.fields, ScriptModuleNameKey)),
            ScriptModuleRegistry::ModuleNameFor("crate").View());
  // A reload from text with a module text re-types the object and hands the text over under its name.
  EXPECT_TRUE(ReloadObjectFromDocumentText(EngineString("crate"), R"({"components": {}})", EngineString("v2")));
  EXPECT_EQ(ScriptModuleRegistry::Get().FindModuleText("crate")->View(), "v2");
  EXPECT_EQ(FindObjectByCName("crate")->ComponentCount(), 0);
  EXPECT_FALSE(ReloadObjectFromDocumentText(EngineString("nobody"), "{}", EngineString()));
  EXPECT_FALSE(ReloadObjectFromDocumentText(EngineString("crate"), "[1", EngineString()));
  ScriptModuleRegistry::Get().Remove("crate");
  GetGlobalScene()->ClearWorld();
}

TEST_F(ObjectLookupTest, AnObjectFromADocumentTakesItsNameAndComponents) {
  const MemberDocument values = Doc(R"({"components": {"body": {"class": "LookupPlaced"}}})");
  GameObject* made = CreateObjectFromDocument(EngineString("made"), &values, Matrix4::Translation({4, 0, 0}));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName().View(), "made");
  EXPECT_EQ(GetObjectRegistry().FindByName("made"), made);
  ASSERT_EQ(made->ComponentCount(), 1);
  EXPECT_NE(dynamic_cast<TransformHolder*>(made->ComponentAt(0)), nullptr);
  // A document that is no table makes nothing.
  for (const char* text : {"[]", "3", "null"}) {
    const MemberDocument other = Doc(text);
    EXPECT_EQ(CreateObjectFromDocument(EngineString("none"), &other, Matrix4()), nullptr) << text;
  }
  EXPECT_EQ(CreateObjectFromDocument(EngineString("none"), nullptr, Matrix4()), nullptr);
  EXPECT_EQ(GetObjectRegistry().FindByName("none"), nullptr);
}

}  // namespace
}  // namespace engine
