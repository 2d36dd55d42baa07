#include "effects/runtime/flare_module.h"

#include <gtest/gtest.h>
#include <typeinfo>

#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/runtime/flare_manager.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/effect_types.h"
#include "effects/types/track_players.h"
#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

int32_t ListedTypes() {
  int32_t listed = 0;
  for (const FlareModuleType& type : FlareModuleTypes()) {
    listed += type.catalogue()->FindMember(type.name) != nullptr ? 1 : 0;
  }
  return listed;
}

TEST(FlareModuleStart, RegistersTheTypesTheClassAndTheManagerAndShutdownUndoesThem) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);

  ASSERT_TRUE(FlareModule::Init());
  FlareManager* first = GetFlareManager();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(environment.HandlerCount(FlareClassHash), 1);  // the second handler of the hash is left out
  const std::vector<FlareModuleType>& types = FlareModuleTypes();
  ASSERT_EQ(static_cast<int32_t>(types.size()), FlareModule::TypeCount);
  EXPECT_EQ(types[0].name, FlareElementRootTypeName);
  EXPECT_EQ(types[2].name, "K1R1");
  EXPECT_EQ(types[8].name, "K1R2");
  EXPECT_EQ(types[21].name, "P2");
  for (const FlareModuleType& type : types) {
    // Found by the hash of the name, as streams name nested types.
    const CatalogueMemberDesc* member = type.catalogue()->FindMemberById(NameHash(type.name));
    ASSERT_NE(member, nullptr) << type.name;
    EXPECT_EQ(member->name.View(), type.name);
    EXPECT_EQ(member->flags[0], 1);
  }
  EXPECT_TRUE(FlareElementTypeKey().IsSet());
  auto* element = GetFlareElementClassDesc()->FindTypedMember(FlareElementTypeName);
  ASSERT_NE(element, nullptr);
  TypedInstance* instance = element->createInstance();
  EXPECT_NE(instance, nullptr);
  delete instance;
  TypedMemberDesc* root = GetFlareElementClassDesc()->FindTypedMember(FlareElementRootTypeName);
  EXPECT_EQ(root->createInstance(), nullptr);
  // The root's descriptor is the bare base; the element's adds its values.
  const CatalogueDescriptorRef rootDescriptor = root->CreateDescriptor();
  ASSERT_TRUE(rootDescriptor);
  EXPECT_EQ(rootDescriptor->RefCount(), 1);
  EXPECT_EQ(typeid(*rootDescriptor.Get()), typeid(FlareElementDescriptorBase));
  const CatalogueDescriptorRef elementDescriptor = element->CreateDescriptor();
  EXPECT_NE(dynamic_cast<FlareElementDescriptorBase*>(elementDescriptor.Get()), nullptr);
  EXPECT_EQ(elementDescriptor.As<FlareElementDescriptor>()->size, 8.0f);

  // A second start replaces the manager and lists nothing twice.
  const int32_t elements = GetFlareElementClassDesc()->MemberCount();
  const int32_t tracks = GetParameterTrackClassDesc()->MemberCount();
  ASSERT_TRUE(FlareModule::Init());
  EXPECT_NE(GetFlareManager(), nullptr);
  EXPECT_EQ(GetFlareElementClassDesc()->MemberCount(), elements);
  EXPECT_EQ(GetParameterTrackClassDesc()->MemberCount(), tracks);
  EXPECT_EQ(ListedTypes(), FlareModule::TypeCount);

  FlareModule::Shutdown();
  EXPECT_EQ(GetFlareManager(), nullptr);
  EXPECT_EQ(environment.HandlerCount(FlareClassHash), 0);
  EXPECT_EQ(ListedTypes(), 0);
  const std::vector<std::string>& withdrawn = FlareModuleWithdrawn();
  ASSERT_EQ(static_cast<int32_t>(withdrawn.size()), FlareModule::TypeCount);
  for (size_t i = 0; i < withdrawn.size(); ++i) EXPECT_EQ(withdrawn[i], types[types.size() - 1 - i].name) << i;
  SetScriptEnvironment(previous);

  // Without a script environment the module still starts and lets its
  // manager go; the types come back.
  ASSERT_TRUE(FlareModule::Init());
  EXPECT_EQ(ListedTypes(), FlareModule::TypeCount);
  FlareModule::Shutdown();
  EXPECT_EQ(GetFlareManager(), nullptr);
  EXPECT_FALSE(FlareModule::IsStarted());
}

// Each member initialiser fills a member with the factory and copy of the
// type it stands for (as registered), in the types' order, and nothing else.
TEST(FlareModuleStart, MemberInitialisersFillTheirTypesFactoryAndCopy) {
  RegisterEmitterTypes();
  RegisterObjectEffectTypes();
  RegisterGpuParticleEffectType();
  RegisterTrackTypes();
  RegisterFlareElementTypes();
  struct Row {
    TypeCatalogue* (*catalogue)();
    const char* name;
  };
  auto emitters = [] { return static_cast<TypeCatalogue*>(GetEmitterClassDesc()); };
  auto effects = [] { return static_cast<TypeCatalogue*>(GetEffectModuleClassDesc()); };
  auto tracks = [] { return static_cast<TypeCatalogue*>(GetParameterTrackClassDesc()); };
  auto colours = [] { return static_cast<TypeCatalogue*>(GetFloat4TrackClassDesc()); };
  auto elements = [] { return static_cast<TypeCatalogue*>(GetFlareElementClassDesc()); };
  const Row rows[EffectMemberInitialiserCount] = {
      {emitters, EmitterBaseTypeName}, {emitters, CpuEmitterTypeName}, {emitters, GpuEmitterTypeName},
      {effects, BaseEffectTypeName},   {effects, TimedEffectTypeName}, {effects, FlareEffectTypeName},
      {tracks, "K1R2"}, {tracks, "K3R2"}, {tracks, "K4R2"}, {tracks, "K5R2"}, {tracks, "K6R2"}, {tracks, "K2R2"},
      {colours, "P1"}, {colours, "P2"}, {elements, FlareElementRootTypeName},
      {tracks, "K1R3"}, {tracks, "K3R3"}, {tracks, "K4R3"}, {tracks, "K5R3"}, {tracks, "K6R3"}, {tracks, "K2R3"},
      {tracks, "K1R1"}, {tracks, "K3R1"}, {tracks, "K4R1"}, {tracks, "K5R1"}, {tracks, "K6R1"}, {tracks, "K2R1"},
      {elements, FlareElementTypeName},
      {effects, EffectGroupTypeName},  {effects, MeshEffectTypeName},  {effects, ParticleSystemTypeName},
      {effects, GpuParticleEffectTypeName},
  };
  const EffectMemberInitialiser* initialisers = EffectMemberInitialisers();
  for (int32_t i = 0; i < EffectMemberInitialiserCount; ++i) {
    const CatalogueMemberDesc* registered = rows[i].catalogue()->FindMember(rows[i].name);
    ASSERT_NE(registered, nullptr) << rows[i].name;
    TypedMemberDesc member("blank");
    initialisers[i](&member);
    EXPECT_EQ(member.createDescriptor, registered->createDescriptor) << i << " " << rows[i].name;
    EXPECT_EQ(member.copyDescriptor, registered->copyDescriptor) << i << " " << rows[i].name;
    EXPECT_EQ(member.createInstance, nullptr) << i;
    EXPECT_EQ(member.name.View(), "blank") << i;
  }
  initialisers[0](nullptr);  // no member: nothing to fill
}

// The flare class, once defined, gets the object that stands for the
// module's manager; it holds a count of the manager until the module's
// shutdown drops it, before the manager goes.
TEST(FlareModuleStart, TheDefinedClassBindsAnObjectToTheModulesManager) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef flareClass = vm.CreateClass("Flare");
  DefineEffectScriptClass(EffectScriptClassId::Flare, flareClass.Get());
  EXPECT_EQ(FlareManagerScriptObject().Get(), nullptr);  // no manager yet
  WithdrawEffectScriptClass(EffectScriptClassId::Flare);

  ASSERT_TRUE(FlareModule::Init());
  FlareManager* manager = GetFlareManager();
  ASSERT_NE(manager, nullptr);
  DefineEffectScriptClass(EffectScriptClassId::Flare, flareClass.Get());
  ScriptRef object = FlareManagerScriptObject();
  ASSERT_NE(object.Get(), nullptr);
  EXPECT_EQ(GetWrappedFlareManagerFromRef(&object), manager);
  EXPECT_EQ(manager->RefCount(), 2);
  // Defining the class again replaces the object; the first gives its
  // count back.
  DefineEffectScriptClass(EffectScriptClassId::Flare, flareClass.Get());
  EXPECT_NE(FlareManagerScriptObject().Get(), object.Get());
  object = ScriptRef();
  EXPECT_EQ(manager->RefCount(), 2);
  FlareModule::Shutdown();
  EXPECT_EQ(FlareManagerScriptObject().Get(), nullptr);
  EXPECT_EQ(GetFlareManager(), nullptr);
  flareClass = ClassRef();
  SetScriptEnvironment(previous);
}

// Flare objects wrap a manager: one handed over (its count raised while the
// object lives) or one of their own; the class's methods act on it.
TEST(FlareScriptObjects, WrapAManagerAndTheirMethodsActOnIt) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ScriptRef none;
  EXPECT_FALSE(CreateFlareObjectWith(&none, EngineString("early"), &FlareManagerObject::Construct));  // no class yet
  ClassRef flareClass = vm.CreateClass("Flare");
  DefineEffectScriptClass(EffectScriptClassId::Flare, flareClass.Get());

  FlareManager* manager = new FlareManager();
  FlareInstance* flare = manager->CreateInstance();
  ASSERT_NE(flare, nullptr);
  flare->name = "beacon";
  flare->flags &= ~FlareEnabled;
  ScriptRef bound;
  ASSERT_TRUE(NewFlareManagerObject(flareClass, manager, &bound));
  EXPECT_EQ(GetWrappedFlareManagerFromRef(&bound), manager);
  EXPECT_EQ(manager->RefCount(), 2);
  ScriptValue argument = ScriptValue::FromString("beacon");
  ScriptValue result;
  vm.InvokeByHash(bound.Get(), FlareEnableMethodHash, 1, &argument, &result);
  EXPECT_NE(flare->flags & FlareEnabled, 0u);
  vm.InvokeByHash(bound.Get(), FlareDisableMethodHash, 1, &argument, &result);
  EXPECT_EQ(flare->flags & FlareEnabled, 0u);
  bound = ScriptRef();
  EXPECT_EQ(manager->RefCount(), 1);  // the object gave its count back
  CountedObject::Release(manager);

  ScriptRef own;
  ASSERT_TRUE(CreateFlareObjectWith(&own, EngineString("lamp"), &FlareManagerObject::Construct));
  FlareManager* ownManager = GetWrappedFlareManagerFromRef(&own);
  ASSERT_NE(ownManager, nullptr);
  EXPECT_NE(ownManager, GetFlareManager());
  EXPECT_EQ(ownManager->RefCount(), 1);
  // An object without a native part wraps nothing.
  ScriptRef plain;
  CreateEffectClassObject(EffectScriptClassId::Flare, &plain);
  EXPECT_EQ(GetWrappedFlareManagerFromRef(&plain), nullptr);
  own = ScriptRef();
  plain = ScriptRef();
  WithdrawEffectScriptClass(EffectScriptClassId::Flare);
  flareClass = ClassRef();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
