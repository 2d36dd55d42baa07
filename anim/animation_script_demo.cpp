/*
 * Takes one animated entity through the script layer and reports how it went.
 * RunAnimationScriptDemo writes a tiny asset, builds five script classes and links a component, a
 * float handle, a trigger handle and two listeners by setting properties, as a script would. It
 * then takes one animation step, pumps the event queue, counts the listener calls and hands the
 * float handle to DriveFromRamp. Order matters at the end: the component is detached while its
 * model and entity live, and classes and objects go before the handlers. Without an animation
 * manager or a written asset, the result keeps its defaults.
 */
#include "anim/animation_script_demo.h"

#include <memory>
#include <set>
#include <vector>

#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/parameter_handles.h"
#include "anim/animation_updaters.h"
#include "anim/value_sources.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/scene/model_instance.h"
#include "engine/files.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/animation/animation_graph.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr const char* AssetName = "scripted-sample";
constexpr uint32_t ComponentClass = 0x4334849fu;
constexpr uint32_t FloatHandleClass = 0x93292f39u;
constexpr uint32_t TriggerHandleClass = 0x78c0ae5cu;
constexpr uint32_t ListenerClass = 0x2a1e9dfau;
constexpr uint32_t DriverClass = 0x3f875d22u;
constexpr uint32_t DriverSourceProperty = 0x0da36067u;
constexpr uint32_t DriverTargetProperty = 0x58060bd2u;
// Four steps of 0.25 add up to 1.0, while the ramp lasts 0.25 * 3 = 0.75. Changing either constant
// keeps the last step one step beyond the ramp's duration.
constexpr int32_t DriverSteps = 4;
constexpr float DriverStep = 0.25f;
constexpr uint32_t ComponentProperty = 0xc6522e6bu;
constexpr uint32_t NameProperty = 0xc3634219u;
constexpr uint32_t ValueProperty = 0x4c124fc8u;
constexpr uint32_t FireMethod = 0x8e9eb028u;
constexpr uint32_t OnEventMember = 0xfced4243u;
// Must differ from 0 and from the 0.25 written later, because the demo tells waiting, written and
// written again apart by the handle's value alone.
constexpr float PendingValue = 0.75f;

// One float parameter, one trigger and one event, which the only frame of
// the only layer reports every step.
bool WriteAsset(const std::string& folder) {
  AnimationDefinitionDesc d;
  AnimNodeDesc root;
  root.name = "root";
  AnimNodeDesc speed;
  speed.name = "speed";
  speed.typeCode = FloatParameterCode;
  speed.flags = ParameterNodeFlag;
  d.nodes = {root, speed};
  // The trigger and the event share a name but not a number: 3 belongs to the trigger, 9 to the
  // event, and the frame's weighted entry below carries the 9.
  d.triggers = {{"wave", 3}};
  d.events = {{"wave", 9}};
  AnimLayerDesc layer;
  layer.name = "base";
  AnimChannelDesc hip;
  hip.name = "hip";
  layer.channels = {hip};
  layer.frameRate = 1.0f;
  AnimFrameDesc frame;
  frame.rotations = {0, 0, 0, 1};
  frame.translations = {0, 0, 0};
  frame.weighted = {AnimWeightedEntry{0, 9, 1.0f}};
  layer.frames = {frame};
  d.layers = {layer};
  const std::vector<uint8_t> payload = SerializeDefinition(d);
  const uint8_t key[16] = {9, 9, 9};
  AssetImageWriter writer;
  writer.Add(DefinitionRecordType, 0x300, payload.data(), static_cast<uint32_t>(payload.size()), 8, key);
  const std::vector<uint8_t> image = writer.Finish();
  return WriteWholeFile(folder + "/" + AssetName + AnimationAssetExtension, image.data(), image.size());
}

bool Set(ScriptVm& vm, const ScriptRef& object, uint32_t property, ScriptValue value) {
  // SetProperty returns true on failure. The negation makes Set true on success, so calls can be
  // chained with &&.
  return !vm.SetProperty(object.Get(), property, &value);
}

// A driver feeds a ramp of the module's value-source class into the speed
// parameter over a few steps of the driver updater, the last one past the
// ramp's end.
void DriveFromRamp(ScriptVm& vm, ScriptEnvironment& environment, const ScriptRef& speed,
                   FloatParameterHandle* speedHandle, AnimationScriptDemoResult* result) {
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::Driver);
  const ClassRef rampClass = environment.BuildClass(RampSourceClassHash);
  if (job == nullptr || !rampClass) return;
  ScriptRef ramp;
  vm.CreateObject(vm.ObjectAllocator(), rampClass, &ramp);
  ScriptRef driver;
  NewAnimScriptObject(DriverClass, &driver);
  if (!ramp || !driver) return;
  // The ramp starts from the parameter's present value, 0.25 as the caller last set it, so the
  // first step is measured against a value the ramp itself begins with.
  const float from = speedHandle->GetValue();
  constexpr float To = 2.0f;
  // The chain stops at the first property that cannot be set. The steps are then skipped, leaving
  // driverSteps at 0 and driverRose false.
  if (Set(vm, ramp, RampFromProperty, ScriptValue::FromFloat(from)) &&
      Set(vm, ramp, RampToProperty, ScriptValue::FromFloat(To)) &&
      Set(vm, ramp, RampDurationProperty, ScriptValue::FromFloat(DriverStep * (DriverSteps - 1))) &&
      Set(vm, driver, DriverSourceProperty, ScriptValue::FromObject(ramp.Get())) &&
      Set(vm, driver, DriverTargetProperty, ScriptValue::FromObject(speed.Get()))) {
    // FrameDeltaTime is shared with the rest of the program, so it is replaced only for these
    // steps and put back afterwards.
    const float savedDelta = FrameDeltaTime;
    FrameDeltaTime = DriverStep;
    float previous = from;
    bool rising = true;
    for (int32_t step = 0; step < DriverSteps; ++step) {
      // Pending changes are applied before the items run, so that the driver just created is in
      // the list on the first step. The inner loop runs each item of the updater, not this driver
      // alone.
      job->ApplyPending();
      for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
      const float now = speedHandle->GetValue();
      // The first three steps must rise strictly; the fourth may also repeat the third's value,
      // since the ramp is over by then. One step that fails keeps rising false for good.
      rising = rising && (now > previous || (step == DriverSteps - 1 && now == previous));
      previous = now;
      ++result->driverSteps;
    }
    FrameDeltaTime = savedDelta;
    result->drivenValue = speedHandle->GetValue();
    // The comparison is exact: the parameter has to end on 2.0 itself, not near it.
    result->driverRose = rising && result->drivenValue == To;
  }
  // The driver is released before ApplyPending, so that its leaving the updater's list takes
  // effect here, while the ramp still exists.
  driver.Reset();
  job->ApplyPending();
}

}  // namespace

AnimationScriptDemoResult RunAnimationScriptDemo(const std::string& folder) {
  AnimationScriptDemoResult result;
  // The manager is checked first, so no file is written when the module is down.
  if (GetAnimationManager() == nullptr || !WriteAsset(folder)) return result;
  // The process-wide environment (one of its own when none is installed).
  // The module registered its handlers there already when it started; the
  // demo adds and takes out only its own.
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  // The first class of the table stands for all of them: no handler for it means the module's
  // classes are not registered here, and only then does the demo register and later unregister
  // them.
  const bool ownHandlers = environment.HandlerCount(AnimClasses[0].hash) == 0;
  if (ownHandlers) {
    RegisterAnimationClassHandlers(&environment);
    RegisterValueSourceClasses(&environment);
  }
  // The listener callback holds these two by reference, so they are declared outside the block
  // whose classes and objects can call it.
  std::set<ScriptObject*> told;
  int32_t calls = 0;
  {
    std::vector<ClassRef> classes;
    // ListenerClass has to stay last, because classes.back() below is taken as the listener class.
    // Each hash also needs a row in AnimClasses, as the lookup is dereferenced unchecked.
    for (uint32_t hash : {ComponentClass, FloatHandleClass, TriggerHandleClass, DriverClass, ListenerClass}) {
      const AnimClassInfo& info = *FindAnimClassInfo(hash);
      classes.push_back(vm.CreateClass(info.name));
      if (info.pooled) CreateAnimationInstancePool(hash, classes.back().Get(), AnimationPoolSize);
      OnAnimationClassRequest(hash, classes.back().Get());
    }
    vm.ImplementMember(classes.back()->Scope(), OnEventMember,
                       [&](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                         // calls counts each delivery, told each listener object once, however
                         // often it is called.
                         ++calls;
                         told.insert(self);
                         return false;
                       });
    auto New = [](uint32_t hash) {
      ScriptRef object;
      NewAnimScriptObject(hash, &object);
      return object;
    };
    ScriptRef componentObject = New(ComponentClass);
    ScriptRef speed = New(FloatHandleClass);
    ScriptRef wave = New(TriggerHandleClass);
    ScriptRef listeners[2] = {New(ListenerClass), New(ListenerClass)};
    auto* component = static_cast<AnimationComponent*>(GetAnimNative(componentObject, ComponentClass));
    auto* speedHandle = static_cast<FloatParameterHandle*>(GetAnimNative(speed, FloatHandleClass));
    auto model = std::make_unique<ModelInstance>();
    model->Name() = "scripted model";
    // The node has the same name as the asset's only channel.
    model->Skeleton()->AddNode("hip");
    model->AddNode(new ModelNode());
    Entity* entity = Entity::Create("scripted sample");
    if (component != nullptr && speedHandle != nullptr && entity != nullptr) {
      component->SetEntity(entity);
      component->SetModel(model.get(), InternedString::FromCString(AssetName));
      // The value waits for the component, then is written once.
      Set(vm, speed, ValueProperty, ScriptValue::FromFloat(PendingValue));
      Set(vm, speed, NameProperty, ScriptValue::FromString("speed"));
      // With a name but no component the value must still be pending, and the handle reads 0
      // instead of 0.75.
      const bool waited = speedHandle->hasPending && speedHandle->GetValue() == 0.0f;
      Set(vm, speed, ComponentProperty, ScriptValue::FromObject(componentObject.Get()));
      const bool written = !speedHandle->hasPending && speedHandle->GetValue() == PendingValue;
      // Setting the same component again must not write the old pending value a second time: 0.25
      // has to survive, where a repeated write would bring back 0.75.
      speedHandle->SetValue(0.25f);
      Set(vm, speed, ComponentProperty, ScriptValue::FromObject(componentObject.Get()));
      result.pendingAppliedOnce = waited && written && speedHandle->GetValue() == 0.25f;

      Set(vm, wave, NameProperty, ScriptValue::FromString("wave"));
      Set(vm, wave, ComponentProperty, ScriptValue::FromObject(componentObject.Get()));
      ScriptValue none;
      result.triggerFired = vm.InvokeByHash(wave.Get(), FireMethod, 0, nullptr, &none) && vm.GetError().code == 0;
      for (const ScriptRef& listener : listeners) {
        Set(vm, listener, NameProperty, ScriptValue::FromString("wave"));
        Set(vm, listener, ComponentProperty, ScriptValue::FromObject(componentObject.Get()));
      }
      // One step: entities of the default world advance in their transform
      // update, others in the advance job's step first.
      if (entity->GetWorld() != DefaultEntityWorld || DefaultEntityWorld == nullptr) component->Advance();
      entity->UpdateTransform();
      // Pumped before the counts are read, so that events still in the queue are included.
      vm.EventQueue().Pump();
      result.listeners = static_cast<int32_t>(told.size());
      // Two calls to two listeners give 2 / 2 = 1 event. With no listener told the division is
      // skipped.
      result.events = result.listeners > 0 ? calls / result.listeners : 0;
      DriveFromRamp(vm, environment, speed, speedHandle, &result);
      // The component was given plain pointers to the entity and the model, so it is detached
      // while both still exist.
      component->Detach();
    }
    componentObject.Reset();
    vm.EventQueue().Clear();
    if (entity != nullptr) entity->Release();
  }
  // The block above has ended, so the demo's class and object references are gone before the
  // handlers are taken out.
  if (ownHandlers) {
    UnregisterValueSourceClasses(&environment);
    UnregisterAnimationClassHandlers(&environment);
  }
  RemoveFile(folder + "/" + AssetName + AnimationAssetExtension);
  return result;
}

}  // namespace engine
