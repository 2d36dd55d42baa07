#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/runtime/flare_manager.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine::effects {
namespace {

// Pooled owners: a weak slot, a type name, a component and the script
// object that stands for them.
struct Owner {
  WeakRefBlock* weak = nullptr;
  EngineString type;
  EffectComponent component;
  ScriptRef script;
  ~Owner() { WeakRefBlock::DetachTarget(&weak); }
};
Owner* AsOwner(EffectOwner* owner) { return reinterpret_cast<Owner*>(owner); }
std::vector<std::unique_ptr<Owner>>* g_owners = nullptr;

// A VM with the seven classes defined through their handlers.
class ClassPartsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    for (int32_t i = 0; i < Count; ++i) {
      classes_[i] = vm_.CreateClass(("effectClass" + std::to_string(i)).c_str());
      DefineEffectScriptClass(static_cast<EffectScriptClassId>(i), classes_[i].Get());
    }
    g_owners = &owners_;
    EffectOwnerHooks hooks;
    hooks.weakSlotOf = [](EffectOwner* owner) { return &AsOwner(owner)->weak; };
    hooks.typeNameOf = [](EffectOwner* owner) { return AsOwner(owner)->type; };
    hooks.effectComponentOf = [](EffectOwner* owner) { return &AsOwner(owner)->component; };
    hooks.scriptObjectOf = [](EffectOwner* owner) { return AsOwner(owner)->script.Get(); };
    hooks.createFromTemplate = [](std::string_view, std::string_view name) -> EffectOwner* {
      g_owners->push_back(std::make_unique<Owner>());
      g_owners->back()->type = name;
      return reinterpret_cast<EffectOwner*>(g_owners->back().get());
    };
    previousHooks_ = SetEffectOwnerHooks(hooks);
  }
  void TearDown() override {
    SetEffectOwnerHooks(previousHooks_);
    for (int32_t i = 0; i < Count; ++i) WithdrawEffectScriptClass(static_cast<EffectScriptClassId>(i));
    owners_.clear();
    g_owners = nullptr;
    SetScriptEnvironment(previous_);
  }
  static ScriptRef Make(EffectScriptClassId id) {
    ScriptRef made;
    CreateEffectClassObject(id, &made);
    return made;
  }
  // Calls a method by hash; the pending error code afterwards.
  int32_t Call(const ScriptRef& self, uint32_t method, std::vector<ScriptValue> args, ScriptValue* result) {
    EXPECT_TRUE(vm_.InvokeByHash(self.Get(), method, static_cast<int32_t>(args.size()),
                                 args.empty() ? nullptr : args.data(), result));
    return vm_.GetError().code;
  }

  static constexpr int32_t Count = static_cast<int32_t>(EffectScriptClassId::Count);
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef classes_[Count];
  std::vector<std::unique_ptr<Owner>> owners_;
  EffectOwnerHooks previousHooks_;
};

TEST_F(ClassPartsFixture, EachClassBuildsItsDefaultPart) {
  EXPECT_NE(GetWrappedPool(Make(EffectScriptClassId::ParticleHookC).Get()), nullptr);
  for (EffectScriptClassId id : {EffectScriptClassId::UpdatedModel, EffectScriptClassId::ParticleSystemHandle,
                                 EffectScriptClassId::ParticleHookA}) {
    const ScriptRef handle = Make(id);
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_TRUE(handle->HasNativePart());
    EXPECT_FALSE(IsLiveEffectHandle(&handle));  // bound to nothing
  }
  for (EffectScriptClassId id :
       {EffectScriptClassId::Effect, EffectScriptClassId::Flare, EffectScriptClassId::ParticleHookB}) {
    const ScriptRef plain = Make(id);
    ASSERT_NE(plain.Get(), nullptr);
    EXPECT_FALSE(plain->HasNativePart());
  }
}

// A handle's references live in a counted record: native code holding a
// count still reads the instance and owner after the script object is gone,
// until the owner goes; the last release frees it.
TEST_F(ClassPartsFixture, HandleRecordsOutliveTheirScriptObjectWhileCounted) {
  struct Target {
    WeakRefBlock* weak = nullptr;
    ~Target() { WeakRefBlock::DetachTarget(&weak); }
  } target;
  owners_.push_back(std::make_unique<Owner>());
  auto* owner = reinterpret_cast<EffectOwner*>(owners_.back().get());
  ScriptRef handle;
  ASSERT_TRUE(CreateEffectHandle(EffectScriptClassSlot(EffectScriptClassId::ParticleSystemHandle), &target,
                                 &target.weak, owner, "test", &handle));
  WeakHandleRecord* record = GetWrappedHandle(handle.Get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, GetWrappedHandleFromRef(&handle));
  EXPECT_EQ(record->count, 1);
  WeakHandleRecord::Retain(record);
  handle = ScriptRef();  // the object and its part go; our count keeps the record
  EXPECT_EQ(record->count, 1);
  EXPECT_EQ(record->Instance(), &target);
  EXPECT_EQ(record->Owner(), owner);
  owners_.clear();  // the owner goes: the instance is out of reach
  EXPECT_EQ(record->Instance(), nullptr);
  EXPECT_EQ(record->Owner(), nullptr);
  EXPECT_EQ(WeakHandleRecord::Release(&record), 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(WeakHandleRecord::Release(&record), 0);  // nothing left to release

  // Objects of other kinds wrap no handle.
  const ScriptRef pool = Make(EffectScriptClassId::ParticleHookC);
  EXPECT_EQ(GetWrappedHandle(pool.Get()), nullptr);
  EXPECT_EQ(GetWrappedHandle(nullptr), nullptr);
}

TEST_F(ClassPartsFixture, FlareMethodsReportWrongCallsAndActOnTheObjectsManager) {
  ScriptRef flare;
  ASSERT_TRUE(CreateFlareObjectWith(&flare, EngineString("lamp"), &FlareManagerObject::Construct));
  FlareManager* manager = GetWrappedFlareManager(flare.Get());
  ASSERT_NE(manager, nullptr);
  FlareInstance* lamp = manager->CreateInstance();
  ASSERT_NE(lamp, nullptr);
  lamp->name = "lamp";
  lamp->flags &= static_cast<uint8_t>(~FlareEnabled);
  auto enabled = [lamp] { return (lamp->flags & FlareEnabled) != 0; };
  EXPECT_EQ(Call(flare, FlareEnableMethodHash, {ScriptValue::FromString("lamp")}, nullptr), 0);
  EXPECT_TRUE(enabled());
  EXPECT_NE(Call(flare, FlareDisableMethodHash, {ScriptValue::FromInt(1)}, nullptr), 0);  // not a string
  EXPECT_TRUE(enabled());
  EXPECT_NE(Call(flare, FlareDisableMethodHash, {}, nullptr), 0);  // no argument
  EXPECT_EQ(Call(flare, FlareDisableMethodHash, {ScriptValue::FromString("lamp")}, nullptr), 0);
  EXPECT_FALSE(enabled());
}

TEST_F(ClassPartsFixture, PoolAndHandleMethodsReachTheirBodies) {
  const ScriptRef poolObject = Make(EffectScriptClassId::ParticleHookC);
  EffectObjectPool* pool = GetWrappedPool(poolObject.Get());
  const std::vector<EngineString> names = {"spark"};
  pool->Fill("pool", &names, 1);
  ASSERT_EQ(owners_.size(), 1u);
  CreateObjectOfClass(&owners_[0]->script, classes_[0]);
  ScriptValue result;
  EXPECT_EQ(Call(poolObject, PoolHasMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(Call(poolObject, PoolTakeMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_EQ(result.AsObject(), owners_[0]->script.Get());
  EXPECT_EQ(Call(poolObject, PoolTakeMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_EQ(result.AsObject(), nullptr);  // exhausted
  result = ScriptValue();
  pool->Clear();

  // An unbound particle system handle is no live handle: both methods report.
  const ScriptRef handle = Make(EffectScriptClassId::ParticleSystemHandle);
  EXPECT_NE(Call(handle, HandleOwnerMethodHash, {}, &result), 0);
  EXPECT_NE(Call(handle, HandleFindEmitterMethodHash, {ScriptValue::FromString("sparks")}, &result), 0);
}

}  // namespace
}  // namespace engine::effects
