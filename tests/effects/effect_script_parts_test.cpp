/*
 * Checks how script classes for effects behave when driven from a script VM: the native part each
 * class gives its objects, the methods bound to them by hash, and the lifetimes of the records and
 * instances behind them. The fixture installs an environment, defines the classes in it and
 * supplies hooks that let plain test structs play the part of effect owners. Tests then make
 * objects, call methods through the VM and read the result back from the native part. The
 * environment, class slots, owner hooks and owner list are shared outside the fixture object, so
 * teardown has to undo them, and it must withdraw the classes while the environment is still
 * installed.
 */
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <string>
#include <vector>

#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/particle_system_instance.h"
#include "core/jobs/frame_pacing.h"
#include "engine/script/binding_table.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {
namespace {

// Pooled owners: a weak slot, a type name, a component and the script
// object that stands for them.
struct Owner {
  // The hook hands out the address of this slot, so weak references to the owner hang off it. The
  // destructor detaches the block, and references still held elsewhere then read null instead of a
  // dead address.
  WeakRefBlock* weak = nullptr;
  EngineString type;
  EffectComponent component;
  ScriptRef script;
  ~Owner() { WeakRefBlock::DetachTarget(&weak); }
};
// Valid only for pointers that began as an Owner and were cast to EffectOwner for the runtime. The
// cast checks nothing, so a genuine EffectOwner must not reach these hooks.
Owner* AsOwner(EffectOwner* owner) { return reinterpret_cast<Owner*>(owner); }
// The hook lambdas capture nothing, so the creating hook finds the running fixture's list through
// this pointer. It is set between SetUp and TearDown and null outside them.
std::vector<std::unique_ptr<Owner>>* g_owners = nullptr;

// A VM with the seven classes defined through their handlers.
class ClassPartsFixture : public ::testing::Test {
 protected:
  // The environment goes in before the classes are defined, and the values it and the hooks
  // replace are kept so that TearDown can put them back.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    for (int32_t i = 0; i < Count; ++i) {
      classes_[i] = vm_.CreateClass(("effectClass" + std::to_string(i)).c_str());
      // The loop index doubles as the class id, so classes_[i] is the class for the id of value i.
      // Tests that index classes_ directly depend on this.
      DefineEffectScriptClass(static_cast<EffectScriptClassId>(i), classes_[i].Get());
    }
    g_owners = &owners_;
    EffectOwnerHooks hooks;
    hooks.weakSlotOf = [](EffectOwner* owner) { return &AsOwner(owner)->weak; };
    hooks.typeNameOf = [](EffectOwner* owner) { return AsOwner(owner)->type; };
    hooks.effectComponentOf = [](EffectOwner* owner) { return &AsOwner(owner)->component; };
    hooks.scriptObjectOf = [](EffectOwner* owner) { return AsOwner(owner)->script.Get(); };
    // The template argument is ignored; the requested name becomes the owner's type. Each Owner
    // sits in its own allocation, so the pointer handed out stays valid when the vector grows.
    hooks.createFromTemplate = [](std::string_view, std::string_view name) -> EffectOwner* {
      g_owners->push_back(std::make_unique<Owner>());
      g_owners->back()->type = name;
      return reinterpret_cast<EffectOwner*>(g_owners->back().get());
    };
    previousHooks_ = SetEffectOwnerHooks(hooks);
  }
  // Classes are withdrawn before the previous environment returns, because a withdrawal with no
  // environment installed leaves the slot filled. The owners go while the VM still exists, since
  // they may hold script objects.
  void TearDown() override {
    SetEffectOwnerHooks(previousHooks_);
    for (int32_t i = 0; i < Count; ++i) WithdrawEffectScriptClass(static_cast<EffectScriptClassId>(i));
    owners_.clear();
    g_owners = nullptr;
    SetScriptEnvironment(previous_);
  }
  // Goes through the class slot of the id, so the result is an empty reference once that class has
  // been withdrawn.
  static ScriptRef Make(EffectScriptClassId id) {
    ScriptRef made;
    CreateEffectClassObject(id, &made);
    return made;
  }
  // Calls a method by hash; the pending error code afterwards.
  int32_t Call(const ScriptRef& self, uint32_t method, std::vector<ScriptValue> args, ScriptValue* result) {
    // The invocation is expected to report true even when the method rejects its arguments; a
    // rejection shows in the error code. That code is returned without being cleared, so callers
    // that need a clean state clear it themselves. An empty argument list goes in as a null
    // pointer with a count of zero.
    EXPECT_TRUE(vm_.InvokeByHash(self.Get(), method, static_cast<int32_t>(args.size()),
                                 args.empty() ? nullptr : args.data(), result));
    return vm_.GetError().code;
  }

  static constexpr int32_t Count = static_cast<int32_t>(EffectScriptClassId::Count);
  // Declaration order matters: the environment is built on the address of the VM, and members are
  // destroyed in reverse, so the class references and owners below go before the VM does.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef classes_[Count];
  std::vector<std::unique_ptr<Owner>> owners_;
  EffectOwnerHooks previousHooks_;
};

// The three groups together cover the seven ids: one class that wraps a pool, three that carry a
// handle record and three whose objects have no native part at all.
TEST_F(ClassPartsFixture, EachClassBuildsItsDefaultPart) {
  EXPECT_NE(GetWrappedPool(Make(EffectScriptClassId::Effect).Get()), nullptr);
  for (EffectScriptClassId id : {EffectScriptClassId::UpdatedModel, EffectScriptClassId::ParticleSystemHandle,
                                 EffectScriptClassId::ParticleHookA}) {
    const ScriptRef handle = Make(id);
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_TRUE(handle->HasNativePart());
    EXPECT_FALSE(IsLiveEffectHandle(&handle));  // bound to nothing
  }
  for (EffectScriptClassId id :
       {EffectScriptClassId::Flare, EffectScriptClassId::ParticleHookB, EffectScriptClassId::ParticleHookC}) {
    const ScriptRef plain = Make(id);
    ASSERT_NE(plain.Get(), nullptr);
    EXPECT_FALSE(plain->HasNativePart());
  }
}

// The updated-model and particle system handle classes point a new
// object's handle record back at the object; the first hook class leaves it.
TEST_F(ClassPartsFixture, HandleClassesBindTheirRecordsBackReference) {
  const struct {
    EffectScriptClassId id;
    bool binds;
  } cases[] = {{EffectScriptClassId::UpdatedModel, true},
               {EffectScriptClassId::ParticleSystemHandle, true},
               {EffectScriptClassId::ParticleHookA, false}};
  for (const auto& c : cases) {
    const ScriptRef handle = Make(c.id);
    WeakHandleRecord* record = GetWrappedHandleFromRef(&handle);
    ASSERT_NE(record, nullptr) << static_cast<int>(c.id);
    // A bound record must hold the address of its own object. The hook class still has a record,
    // as the assertion above requires, but its back reference stays null.
    EXPECT_EQ(record->scriptObject.Get(), c.binds ? static_cast<void*>(handle.Get()) : nullptr)
        << static_cast<int>(c.id);
  }
}

// Without an environment a withdrawal changes nothing (the slot keeps its
// class); with one it unregisters the hash and empties the slot, and a
// second one unregisters again and finds the slot empty. An empty slot
// makes no object.
TEST_F(ClassPartsFixture, WithdrawalNeedsTheEnvironmentAndEmptiesTheSlotOnce) {
  const EffectScriptClassId id = EffectScriptClassId::Flare;
  AnnounceEffectScriptClass(id);
  ASSERT_EQ(environment_.HandlerCount(FlareClassHash), 1);
  SetScriptEnvironment(nullptr);
  WithdrawEffectScriptClass(id);
  // Index 1 stands for the Flare class here, so this line relies on the numeric value of that id.
  EXPECT_EQ(EffectScriptClassSlot(id).Get(), static_cast<void*>(classes_[1].Get()));
  SetScriptEnvironment(&environment_);
  WithdrawEffectScriptClass(id);
  EXPECT_EQ(environment_.HandlerCount(FlareClassHash), 0);
  EXPECT_EQ(EffectScriptClassSlot(id).Get(), nullptr);
  // Puts a registration back so that the form taking an explicit environment has one to remove.
  // The count must return to zero even though the slot was emptied earlier.
  AnnounceEffectScriptClass(id);
  WithdrawEffectScriptClassFrom(&environment_, id);
  EXPECT_EQ(environment_.HandlerCount(FlareClassHash), 0);
  EXPECT_EQ(EffectScriptClassSlot(id).Get(), nullptr);
  // Starts from a reference that already holds an object. Finding it null afterwards shows that
  // the create call clears its output before it looks for a class.
  ScriptRef made = Make(EffectScriptClassId::Effect);
  ASSERT_NE(made.Get(), nullptr);
  CreateEffectClassObject(id, &made);  // cleared first, and no class to make
  EXPECT_EQ(made.Get(), nullptr);
}

// The callbacks step alone gives a class the native part of the full
// registration, without the slot and without the binding table.
TEST_F(ClassPartsFixture, TheCallbacksStepAloneGivesTheNativePartOnly) {
  for (int32_t i = 0; i < Count; ++i) {
    const auto id = static_cast<EffectScriptClassId>(i);
    // A fresh class that no slot knows about, so whatever it gains comes from the callbacks step
    // and not from the definition made in SetUp.
    const ClassRef bare = vm_.CreateClass(("bare" + std::to_string(i)).c_str());
    SetEffectScriptClassCallbacks(id, bare.Get());
    EXPECT_EQ(bare->NativeSize(), classes_[i]->NativeSize()) << i;
    EXPECT_EQ(vm_.MemberCount(bare->Scope()), 0) << i;
    EXPECT_EQ(EffectScriptClassSlot(id).Get(), static_cast<void*>(classes_[i].Get())) << i;
    ScriptRef object;
    // Made straight from the class. Make would go through the slot and build an object of the
    // fixture's class instead.
    CreateObjectOfClass(&object, bare);
    ASSERT_NE(object.Get(), nullptr) << i;
    const bool handleClass = id == EffectScriptClassId::UpdatedModel ||
                             id == EffectScriptClassId::ParticleSystemHandle || id == EffectScriptClassId::ParticleHookA;
    // The accessors tell native parts apart by kind: each answers non-null exactly for the ids
    // whose part it understands, and null for the rest.
    EXPECT_EQ(GetWrappedPool(object.Get()) != nullptr, id == EffectScriptClassId::Effect) << i;
    EXPECT_EQ(GetWrappedHandle(object.Get()) != nullptr, handleClass) << i;
  }
  SetEffectScriptClassCallbacks(EffectScriptClassId::Effect, nullptr);  // nothing to set
}

// A handle's references live in a counted record: native code holding a
// count still reads the instance and owner after the script object is gone,
// until the owner goes; the last release frees it.
TEST_F(ClassPartsFixture, HandleRecordsOutliveTheirScriptObjectWhileCounted) {
  // Stands in for the effect instance behind a handle. It has its own weak slot, separate from the
  // owner's, so the two can end at different times.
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
  // Raises the count from 1 to 2. Dropping the script object then takes it back to 1, which keeps
  // the record readable.
  WeakHandleRecord::Retain(record);
  handle = ScriptRef();  // the object and its part go; our count keeps the record
  EXPECT_EQ(record->count, 1);
  EXPECT_EQ(record->Instance(), &target);
  EXPECT_EQ(record->Owner(), owner);
  owners_.clear();  // the owner goes: the instance is out of reach
  // The target is still alive on the stack at this point, so the null comes from the owner's end:
  // the record gives out its instance only while the owner can be reached.
  EXPECT_EQ(record->Instance(), nullptr);
  EXPECT_EQ(record->Owner(), nullptr);
  // Release takes the address of the pointer, sets it to null and returns the remaining count.
  // Calling it again on the nulled pointer is therefore harmless and answers 0.
  EXPECT_EQ(WeakHandleRecord::Release(&record), 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(WeakHandleRecord::Release(&record), 0);  // nothing left to release

  // Objects of other kinds wrap no handle.
  const ScriptRef pool = Make(EffectScriptClassId::Effect);
  EXPECT_EQ(GetWrappedHandle(pool.Get()), nullptr);
  EXPECT_EQ(GetWrappedHandle(nullptr), nullptr);
}

TEST_F(ClassPartsFixture, FlareMethodsReportWrongCallsAndActOnTheObjectsManager) {
  ScriptRef flare;
  // Objects made through the class slot have no native part for this class, so the constructor is
  // passed in explicitly to give the object a manager.
  ASSERT_TRUE(CreateFlareObjectWith(&flare, EngineString("lamp"), &FlareManagerObject::Construct));
  FlareManager* manager = GetWrappedFlareManager(flare.Get());
  ASSERT_NE(manager, nullptr);
  FlareInstance* lamp = manager->CreateInstance();
  ASSERT_NE(lamp, nullptr);
  lamp->name = "lamp";
  // Clears the bit first so that a successful enable is visible. The cast is there because the
  // complement is computed as an int.
  lamp->flags &= static_cast<uint8_t>(~FlareEnabled);
  auto enabled = [lamp] { return (lamp->flags & FlareEnabled) != 0; };
  EXPECT_EQ(Call(flare, FlareEnableMethodHash, {ScriptValue::FromString("lamp")}, nullptr), 0);
  EXPECT_TRUE(enabled());
  // A rejected call must leave the flag alone. The lamp stays enabled through both bad calls, and
  // the final valid one turns it off.
  EXPECT_NE(Call(flare, FlareDisableMethodHash, {ScriptValue::FromInt(1)}, nullptr), 0);  // not a string
  EXPECT_TRUE(enabled());
  EXPECT_NE(Call(flare, FlareDisableMethodHash, {}, nullptr), 0);  // no argument
  EXPECT_EQ(Call(flare, FlareDisableMethodHash, {ScriptValue::FromString("lamp")}, nullptr), 0);
  EXPECT_FALSE(enabled());
}

TEST_F(ClassPartsFixture, PoolAndHandleMethodsReachTheirBodies) {
  const ScriptRef poolObject = Make(EffectScriptClassId::Effect);
  EffectObjectPool* pool = GetWrappedPool(poolObject.Get());
  const std::vector<EngineString> names = {"spark"};
  // One name with one copy makes the creating hook run once, hence the single owner checked next.
  pool->Fill("pool", &names, 1);
  ASSERT_EQ(owners_.size(), 1u);
  // The pool answers a take with the owner's script object, found through the hook. Without this
  // object the first take would compare null with null and look the same as an exhausted pool.
  CreateObjectOfClass(&owners_[0]->script, classes_[0]);
  ScriptValue result;
  EXPECT_EQ(Call(poolObject, PoolHasMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(Call(poolObject, PoolTakeMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_EQ(result.AsObject(), owners_[0]->script.Get());
  // An empty list is an ordinary answer: the error code stays 0 and the result is null.
  EXPECT_EQ(Call(poolObject, PoolTakeMethodHash, {ScriptValue::FromString("spark")}, &result), 0);
  EXPECT_EQ(result.AsObject(), nullptr);  // exhausted
  result = ScriptValue();
  pool->Clear();

  // A particle system handle bound to no effect: the steering methods find
  // no effect and do nothing, the look-up and the owner answer null.
  const ScriptRef handle = Make(EffectScriptClassId::ParticleSystemHandle);
  EXPECT_EQ(Call(handle, HandleStopMethodHash, {}, &result), 0);
  // Seeds the result with a string so that reading null afterwards proves the method wrote its
  // answer and did not just leave the value untouched.
  result = ScriptValue::FromString("stale");
  EXPECT_EQ(Call(handle, HandleFindEmitterMethodHash, {ScriptValue::FromString("sparks")}, &result), 0);
  EXPECT_EQ(result.AsObject(), nullptr);
  result = ScriptValue::FromString("stale");
  // A direct thunk call reports failure as true, so false is the success case here, the reverse of
  // the expectation in Call.
  EXPECT_FALSE(vm_.CallThunk(&HandleOwnerBody, handle.Get(), 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), nullptr);
  // An updated-model handle of no mesh effect has no model name.
  const ScriptRef model = Make(EffectScriptClassId::UpdatedModel);
  EXPECT_EQ(Call(model, ModelNameMethodHash, {}, &result), 0);
  // The missing name arrives as an empty string value, not as null, so a script can use it without
  // a check.
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_EQ(result.AsString()->View(), "");
  // An object with no handle record still fails as a bad self.
  EXPECT_TRUE(vm_.CallThunk(&HandleNameBody, poolObject.Get(), 0, nullptr, &result));
}


// The hashes are written out literally, so adding, removing or reordering a method in one of these
// tables fails here. The count is asserted first, which keeps the index loop inside both lists.
TEST_F(ClassPartsFixture, TheHandleTablesHoldTheirMethodsInOrder) {
  struct Table {
    EffectScriptClassId id;
    std::vector<uint32_t> hashes;
  };
  const Table tables[] = {
      {EffectScriptClassId::ParticleSystemHandle,
       {0xa5fc1077, 0x3bad8f90, 0xcb901f4e, 0xe6bff601, 0xf8427eb4, 0x7ece3a41, 0xee01a807}},
      {EffectScriptClassId::Effect, {0xc6db3aca, 0x5d768619, 0x6b333ece, 0xfb476bb8}},
      {EffectScriptClassId::ParticleHookC, {0x02869a30, 0x0e5c2da4, 0x079ca38e, 0x3f838b47, 0x74e4805f}},
  };
  for (const Table& t : tables) {
    ASSERT_EQ(EffectScriptMethodCount(t.id), static_cast<int32_t>(t.hashes.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(t.hashes.size()); ++i) {
      EXPECT_EQ(EffectScriptMethodHash(t.id, i), t.hashes[i]) << i;
    }
  }
}

TEST_F(ClassPartsFixture, ParticleHandlesClampTheirFactorsStopTheirEmittersAndFindThemByName) {
  owners_.push_back(std::make_unique<Owner>());
  ParticleSystemInstance system;
  system.ownerObject = reinterpret_cast<EffectOwner*>(owners_.back().get());
  auto* cpu = new EmitterInstance();
  cpu->name = "sparks";
  system.cpuEmitters.push_back(cpu);
  auto* gpu = new GpuEmitter();
  gpu->name = "flames";
  system.gpuEmitters.push_back(gpu);
  ScriptRef handle;
  ASSERT_TRUE(system.CreateScriptHandle(&handle));
  struct Case {
    uint32_t method;
    float given, stored;
    // A pointer to member lets one loop check whichever field the method under test writes.
    float EmitterInstance::*field;
  };
  // Intensity is held between 0 and 1, so 3.0 is stored as 1.0 and -1.0 as 0.0. The other two
  // factors have a floor of 0 and pass the larger values tried here unchanged: 2.5 stays 2.5 and
  // 4.0 stays 4.0.
  const Case cases[] = {{HandleIntensityMethodHash, 3.0f, 1.0f, &EmitterInstance::alphaScale},
                        {HandleIntensityMethodHash, -1.0f, 0.0f, &EmitterInstance::alphaScale},
                        {HandleColourFactorMethodHash, -2.0f, 0.0f, &EmitterInstance::opacityScale},
                        {HandleColourFactorMethodHash, 2.5f, 2.5f, &EmitterInstance::opacityScale},
                        {HandleAuxiliaryFactorMethodHash, -0.5f, 0.0f, &EmitterInstance::ownerScale},
                        {HandleAuxiliaryFactorMethodHash, 4.0f, 4.0f, &EmitterInstance::ownerScale}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call(handle, c.method, {ScriptValue::FromFloat(c.given)}, nullptr), 0);
    EXPECT_EQ(cpu->*c.field, c.stored) << c.method << " " << c.given;
  }
  // One stop call reaches both kinds of emitter, and each kind records it in its own flag word
  // with its own bit.
  EXPECT_EQ(Call(handle, HandleStopMethodHash, {}, nullptr), 0);
  EXPECT_NE(cpu->stateFlags & 0x20, 0);
  EXPECT_NE(gpu->flags & 0x100, 0);
  // Find-emitter answers the GPU emitter's script object of that name; a
  // CPU emitter's name, or none, answers null.
  ScriptValue found;
  EXPECT_EQ(Call(handle, HandleFindEmitterMethodHash, {ScriptValue::FromString("flames")}, &found), 0);
  ASSERT_NE(found.AsObject(), nullptr);
  EXPECT_EQ(GetWrappedGpuEmitter(found.AsObject()), gpu);
  EXPECT_EQ(GetWrappedEmitter(found.AsObject()), nullptr);
  // One count belongs to the emitter's creation and the second to the script object just found.
  EXPECT_EQ(gpu->RefCount(), 2);  // the object holds a count
  for (const char* name : {"sparks", "none"}) {
    EXPECT_EQ(Call(handle, HandleFindEmitterMethodHash, {ScriptValue::FromString(name)}, &found), 0);
    EXPECT_EQ(found.AsObject(), nullptr) << name;
  }
  found = ScriptValue();
  // The emitters were created with plain new and put in the lists by hand, so their counts are
  // dropped here, after the found object has let go of its own.
  ReleaseCpuEmitters(system.cpuEmitters);
  ReleaseGpuEmitters(system.gpuEmitters);
}

TEST_F(ClassPartsFixture, EmitterHandlesWriteParametersInsideTheTableAndTravelTimesAtASpeed) {
  // Vector arguments are script objects and need a class to be built from. It is installed
  // globally for this test and removed on the last line.
  ClassRef vectorClass = vm_.CreateClass("Vector3");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  auto* emitter = new EmitterInstance();
  ScriptRef handle;
  ASSERT_TRUE(NewEmitterHandleObject(emitter, &handle));
  // Gives up the creation count. From here the raw pointer is valid only as long as the handle
  // lives, so the handle must not be dropped before the last use of the emitter.
  EmitterInstance::Release(emitter);  // the handle's count keeps it
  // Backdates the start by 2, so the elapsed time should read 2. The comparison has a tolerance
  // because the subtraction is done in floats.
  emitter->startTime = TotalTime - 2.0f;
  ScriptValue elapsed;
  EXPECT_EQ(Call(handle, EmitterElapsedMethodHash, {}, &elapsed), 0);
  EXPECT_NEAR(elapsed.AsFloat(), 2.0f, 1e-4f);
  auto vector = [](const Float3& v) {
    ScriptRef out;
    NewScriptVector3(v, &out);
    return ScriptValue::FromObject(out.Get());
  };
  struct Case {
    int32_t index;
    bool written;
  };
  // Both ends of the table are tried from each side: the first and last index are accepted, while
  // one past the end and -1 are refused.
  const Case cases[] = {{0, true}, {EmitterInstance::ScriptParameterCount - 1, true},
                        {EmitterInstance::ScriptParameterCount, false}, {-1, false}};
  for (const Case& c : cases) {
    // The change flag is reset for each row; otherwise the 1 left by an accepted write would hide
    // whether a refused one touched it.
    emitter->scriptParametersChanged = 0;
    // The call below supplies three vector arguments and leaves the fourth out. With 9s planted in
    // entry 0, reading 0 there after the first row shows that a write also clears vectors that
    // were not given.
    emitter->scriptParameters[0].vectors[3] = Float3{9, 9, 9};
    const int32_t error = Call(handle, EmitterParameterMethodHash,
                               {ScriptValue::FromInt(c.index), ScriptValue::FromFloat(1.5f), ScriptValue::FromFloat(2.5f),
                                vector({1, 2, 3}), ScriptValue(), vector({7, 8, 9})},
                               nullptr);
    vm_.ClearError();
    EXPECT_EQ(error != 0, !c.written) << c.index;
    EXPECT_EQ(emitter->scriptParametersChanged, c.written ? 1 : 0) << c.index;
    // A refused index lies outside the array, so the entry must not even be referenced for those
    // rows.
    if (!c.written) continue;
    const EmitterInstance::ScriptParameterEntry& entry = emitter->scriptParameters[c.index];
    EXPECT_EQ(entry.values[1], 2.5f);
    EXPECT_EQ(entry.vectors[0].y, 2.0f);
    EXPECT_EQ(entry.vectors[2].z, 9.0f);
    EXPECT_EQ(entry.vectors[3].x, 0.0f);
  }
  // Travel time: distance over speed; no speed stores nothing.
  emitter->position = Float3{0, 0, 0};
  // With zero speed the division has no answer. The method reports no error and leaves the change
  // flag unset.
  emitter->velocity = Float3{0, 0, 0};
  EXPECT_EQ(Call(handle, EmitterTravelMethodHash, {vector({10, 0, 0})}, nullptr), 0);
  EXPECT_EQ(emitter->travelTimeChanged, 0);
  // The distance is 10 and the speed is the length of the velocity, 5, giving 10 / 5 = 2. The
  // velocity points along y while the target lies along x, so direction plays no part.
  emitter->velocity = Float3{0, 5, 0};
  EXPECT_EQ(Call(handle, EmitterTravelMethodHash, {vector({10, 0, 0})}, nullptr), 0);
  EXPECT_EQ(emitter->travelTimeChanged, 1);
  EXPECT_NEAR(emitter->travelTime, 2.0f, 1e-5f);
  // A vector that is not finite is refused: the entry and the travel time
  // stay as they were.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Entry 0 still holds the values from the first table row: 1.5 for the first number and 2 for
  // the first vector's y.
  EmitterInstance::ScriptParameterEntry& first = emitter->scriptParameters[0];
  emitter->scriptParametersChanged = 0;
  // The bad component sits in the second vector, after arguments that are fine on their own. Since
  // neither the 4.0 nor the 5s appear in the entry, the arguments are checked before anything is
  // stored.
  EXPECT_NE(Call(handle, EmitterParameterMethodHash,
                 {ScriptValue::FromInt(0), ScriptValue::FromFloat(4.0f), ScriptValue::FromFloat(4.0f),
                  vector({5, 5, 5}), vector({0, inf, 0}), ScriptValue()},
                 nullptr),
            0);
  vm_.ClearError();
  EXPECT_EQ(emitter->scriptParametersChanged, 0);
  EXPECT_EQ(first.values[0], 1.5f);
  EXPECT_EQ(first.vectors[0].y, 2.0f);
  EXPECT_NE(Call(handle, EmitterTravelMethodHash, {vector({nan, 0, 0})}, nullptr), 0);
  vm_.ClearError();
  EXPECT_NEAR(emitter->travelTime, 2.0f, 1e-5f);
  // Drops the last count on the emitter, so both the raw pointer and the entry reference above end
  // here. The vector class is then uninstalled while the VM that made it still exists.
  handle = ScriptRef();
  SetScriptVectorClass(nullptr);
}

TEST_F(ClassPartsFixture, ThePoolFillsFromTheArraysOwnEntriesAndActivatesThemAll) {
  ClassRef arrayClass = vm_.CreateClass("povwcdj");
  const ScriptRef poolObject = Make(EffectScriptClassId::Effect);
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::String()));
  ScriptArrayPayload* items = GetScriptArray(array);
  ASSERT_NE(items, nullptr);
  items->PushBack(ScriptValue::FromString("spark"));
  items->PushBack(ScriptValue::FromString("smoke"));
  // The number is copies per name, so two names with a count of 2 give 2 x 2 = 4 owners, two in
  // each list.
  EXPECT_EQ(Call(poolObject, PoolFillMethodHash,
                 {ScriptValue::FromString("pool"), ScriptValue::FromObject(array.Get()), ScriptValue::FromInt(2)}, nullptr),
            0);
  EffectObjectPool* pool = GetWrappedPool(poolObject.Get());
  EXPECT_EQ(pool->Name().View(), "pool");
  EXPECT_EQ(pool->ListCount("spark"), 2);
  EXPECT_EQ(pool->ListCount("smoke"), 2);
  EXPECT_EQ(owners_.size(), 4u);
  // Activation takes the waiting copies out of the pool, which is why the list count falls from 2
  // to 0. The method accepts no arguments, and passing one is reported as an error.
  EXPECT_EQ(Call(poolObject, PoolActivateMethodHash, {}, nullptr), 0);
  EXPECT_EQ(pool->ListCount("spark"), 0);
  EXPECT_NE(Call(poolObject, PoolActivateMethodHash, {ScriptValue::FromInt(1)}, nullptr), 0);
  vm_.ClearError();

  // A count past the bound is refused before anything is made.
  const size_t made = owners_.size();
  EXPECT_NE(Call(poolObject, PoolFillMethodHash,
                 {ScriptValue::FromString("pool"), ScriptValue::FromObject(array.Get()),
                  ScriptValue::FromInt(EffectPoolMaxCopies + 1)},
                 nullptr),
            0);
  vm_.ClearError();
  EXPECT_EQ(owners_.size(), made);
}

}  // namespace
}  // namespace engine
