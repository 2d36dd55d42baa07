#include <cmath>
#include "anim/parameter_handles.h"

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "engine/log_capture.h"
#include "scripted_component_support.h"

namespace engine {
namespace {

using animtest::PostedEvent;
using animtest::ScriptedAnimWorld;
using animtest::StandardDefinition;

constexpr uint32_t ComponentProperty = 0xc6522e6bu;
constexpr uint32_t NameProperty = 0xc3634219u;
constexpr uint32_t ValueProperty = 0x4c124fc8u;
constexpr uint32_t FloatHandleClass = 0x93292f39u;
constexpr uint32_t VectorHandleClass = 0x00d96ce6u;
constexpr uint32_t BoolHandleClass = 0x9fcd33f6u;
constexpr uint32_t TriggerHandleClass = 0x78c0ae5cu;
constexpr uint32_t ListenerClass = 0x2a1e9dfau;
constexpr uint32_t WatcherClass = 0x09628e07u;
constexpr uint32_t OnEvent = 0xfced4243u;
constexpr uint32_t OnEventNamed = 0xe5f72d19u;
constexpr uint32_t OnActivated = 0x2d71937fu;
constexpr uint32_t OnDeactivated = 0x1c8affd9u;

class ParameterHandlesTest : public ScriptedAnimWorld {
 protected:
  void SetUp() override {
    ScriptedAnimWorld::SetUp();
    WriteAsset("walker", StandardDefinition());
    Build(0x4334849fu);
    component_ = MakeComponent(&componentObject_, "walker");
    ASSERT_NE(component_, nullptr);
    ASSERT_NE(component_->instance, nullptr);
  }
  void TearDown() override {
    GetAnimationEventSwitches().suspended = false;
    // Before the handles go: their entries are then freed at once.
    DestroyAnimationUpdaters();
    ScriptedAnimWorld::TearDown();
  }
  bool Set(const ScriptRef& object, uint32_t property, ScriptValue value) {
    return vm_.SetProperty(object.Get(), property, &value);
  }
  ScriptValue Get(const ScriptRef& object, uint32_t property) {
    ScriptValue value;
    vm_.GetProperty(object.Get(), property, &value);
    return value;
  }
  float Parameter(const char* name) {
    ParameterRef ref;
    ref.SetName(name);
    return component_->instance->GetFloatParameter(&ref);
  }
  template <class T>
  T* Native(const ScriptRef& object, uint32_t hash) {
    return static_cast<T*>(GetAnimNative(object, hash));
  }

  ScriptRef componentObject_;
  AnimationComponent* component_ = nullptr;
};

TEST_F(ParameterHandlesTest, PendingValuesAreWrittenOnceTheHandleCanReachTheInstance) {
  Build(FloatHandleClass);
  ScriptRef handle = New(FloatHandleClass);
  auto* native = Native<FloatParameterHandle>(handle, FloatHandleClass);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(Set(handle, ValueProperty, ScriptValue::FromFloat(2.5f)));
  EXPECT_EQ(Get(handle, ValueProperty).AsFloat(), 0.0f) << "a pending value is not read back";
  EXPECT_FALSE(Set(handle, NameProperty, ScriptValue::FromString("speed")));
  EXPECT_TRUE(native->hasPending) << "a name alone reaches no instance";
  EXPECT_FALSE(Set(handle, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EXPECT_FALSE(native->hasPending);
  EXPECT_EQ(Parameter("speed"), 2.5f);
  EXPECT_EQ(Get(handle, ValueProperty).AsFloat(), 2.5f);
  EXPECT_EQ(Get(handle, ComponentProperty).AsObject(), componentObject_.Get());
  // Written once: binding again writes nothing.
  ParameterRef speed;
  speed.SetName("speed");
  component_->instance->SetFloatParameter(&speed, 1.0f);
  EXPECT_FALSE(Set(handle, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EXPECT_EQ(Parameter("speed"), 1.0f);

  // Naming a bound handle applies the value that waited for a name.
  ScriptRef second = New(FloatHandleClass);
  EXPECT_FALSE(Set(second, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EXPECT_FALSE(Set(second, ValueProperty, ScriptValue::FromFloat(4.0f)));
  EXPECT_FALSE(Set(second, NameProperty, ScriptValue::FromString("speed")));
  EXPECT_EQ(Parameter("speed"), 4.0f);
  // An empty name is a script error; a name the instance lacks reads 0.
  EXPECT_TRUE(Set(second, NameProperty, ScriptValue::FromString("")));
  EXPECT_EQ(Get(second, NameProperty).AsString()->View(), "speed");
  EXPECT_FALSE(Set(second, NameProperty, ScriptValue::FromString("absent")));
  EXPECT_EQ(Get(second, ValueProperty).AsFloat(), 0.0f);
  EXPECT_EQ(vm_.GetError().code, 0);
}

TEST_F(ParameterHandlesTest, VectorAndBoolHandlesKeepTheirPendingValues) {
  Build(VectorHandleClass);
  Build(BoolHandleClass);
  ScriptRef vector = New(VectorHandleClass);
  ScriptRef flag = New(BoolHandleClass);
  ScriptRef value = Vector({1, 2, 3});
  EXPECT_FALSE(Set(vector, ValueProperty, ScriptValue::FromObject(value.Get())));
  EXPECT_FALSE(Set(vector, ValueProperty, ScriptValue()));  // null keeps the pending value
  EXPECT_EQ(Get(vector, ValueProperty).AsObject(), nullptr);
  EXPECT_FALSE(Set(flag, ValueProperty, ScriptValue::FromBool(true)));
  for (const ScriptRef& handle : {vector, flag}) {
    EXPECT_FALSE(Set(handle, NameProperty, ScriptValue::FromString(handle.Get() == vector.Get() ? "aim" : "grounded")));
    EXPECT_FALSE(Set(handle, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  }
  Float3 read;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(Get(vector, ValueProperty).AsObject()), &read));
  EXPECT_EQ(read.y, 2.0f);
  EXPECT_TRUE(Get(flag, ValueProperty).AsBool());

  // Unbound again: reads are neutral, writes wait.
  EXPECT_FALSE(Set(flag, ComponentProperty, ScriptValue()));
  EXPECT_EQ(Get(flag, ComponentProperty).AsObject(), nullptr);
  EXPECT_FALSE(Get(flag, ValueProperty).AsBool());
}

// A script's parameter value of no number is a script error, and the
// instance keeps the value it had: the graph would blend every pose with it.
TEST_F(ParameterHandlesTest, ParameterValuesThatAreNotFiniteAreRefused) {
  Build(FloatHandleClass);
  Build(VectorHandleClass);
  Build(0xa25e8f85u);
  ScriptRef speed = New(FloatHandleClass), aim = New(VectorHandleClass), byName = New(0xa25e8f85u);
  for (const ScriptRef* handle : {&speed, &aim}) {
    EXPECT_FALSE(Set(*handle, NameProperty, ScriptValue::FromString(handle == &speed ? "speed" : "aim")));
    EXPECT_FALSE(Set(*handle, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  }
  EXPECT_FALSE(Set(byName, NameProperty, ScriptValue::FromString("speed")));
  EXPECT_FALSE(Set(speed, ValueProperty, ScriptValue::FromFloat(2.0f)));
  ScriptRef kept = Vector({1, 2, 3});
  EXPECT_FALSE(Set(aim, ValueProperty, ScriptValue::FromObject(kept.Get())));
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    EXPECT_TRUE(Set(speed, ValueProperty, ScriptValue::FromFloat(bad)));
    EXPECT_TRUE(TakeError());
    ScriptRef vector = Vector({0, bad, 0});
    EXPECT_TRUE(Set(aim, ValueProperty, ScriptValue::FromObject(vector.Get())));
    EXPECT_TRUE(TakeError());
    ScriptValue args[2] = {ScriptValue::FromObject(componentObject_.Get()), ScriptValue::FromFloat(bad)};
    ScriptValue result;
    vm_.InvokeByHash(byName.Get(), 0x5d0276e9u, 2, args, &result);
    EXPECT_TRUE(TakeError());
  }
  EXPECT_EQ(Parameter("speed"), 2.0f);
  Float3 read;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(Get(aim, ValueProperty).AsObject()), &read));
  EXPECT_EQ(read.y, 2.0f);
  // The instance itself takes no such value from native callers either.
  ParameterRef ref;
  ref.SetName("speed");
  component_->instance->SetFloatParameter(&ref, std::nanf(""));
  EXPECT_EQ(Parameter("speed"), 2.0f);
}

TEST_F(ParameterHandlesTest, ATriggerThatCannotFireIsAScriptError) {
  Build(TriggerHandleClass);
  ScriptRef trigger = New(TriggerHandleClass);
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(trigger.Get(), 0x8e9eb028u, 0, nullptr, &none));
  EXPECT_TRUE(TakeError());
  EXPECT_FALSE(Set(trigger, NameProperty, ScriptValue::FromString("jump")));
  EXPECT_FALSE(Set(trigger, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EXPECT_TRUE(vm_.InvokeByHash(trigger.Get(), 0x8e9eb028u, 0, nullptr, &none));
  EXPECT_FALSE(TakeError());
}

TEST_F(ParameterHandlesTest, EventsReachMatchingListenersInListOrderOnceEach) {
  Build(ListenerClass, {OnEvent, OnEventNamed});
  ScriptRef first = New(ListenerClass);
  ScriptRef second = New(ListenerClass);
  ScriptRef heavy = New(ListenerClass);
  ScriptRef other = New(ListenerClass);
  const char* names[] = {"footstep", "footstep", "footstep", "absent"};
  const ScriptRef* listeners[] = {&first, &second, &heavy, &other};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(Set(*listeners[i], NameProperty, ScriptValue::FromString(names[i])));
    EXPECT_FALSE(Set(*listeners[i], ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  }
  EXPECT_FALSE(Set(heavy, 0x3449cde8u, ScriptValue::FromFloat(2.0f)));
  EXPECT_EQ(component_->eventListeners.count, 4);

  // The event of name index 0 (id 42) at weight 1, new this step, and the
  // same event seen in an earlier step.
  EngineArray& entries = component_->instance->activeEntries;
  entries.count = 0;
  const float weight = 1.0f;
  ActiveEntry fresh{0, 5, 5, 0, 42, 0, 0};
  std::memcpy(&fresh.value, &weight, 4);
  ActiveEntry seen = fresh;
  seen.firstSeen = 4;
  entries.Grow(ElementWordOf<ActiveEntry>(), &seen);
  entries.Grow(ElementWordOf<ActiveEntry>(), &fresh);
  component_->DispatchEvents();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnEvent, 0, {}},
                                              {OnEventNamed, 0, "footstep"},
                                              {OnEvent, 0, {}},
                                              {OnEventNamed, 0, "footstep"}}));
  EXPECT_EQ(targets_, (std::vector<ScriptObject*>{first.Get(), first.Get(), second.Get(), second.Get()}));

  // The trace names the animation, the listener and the event, for
  // animations whose name holds the filter; the events go out either way.
  AnimationEventSwitches& switches = GetAnimationEventSwitches();
  switches.trace = true;
  struct TraceCase {
    const char* filter;
    size_t traced;
  };
  for (const TraceCase& c : {TraceCase{"", 2}, TraceCase{"walk", 2}, TraceCase{"swim", 0}}) {
    LogCapture log;
    switches.traceFilter = c.filter;
    component_->DispatchEvents();
    std::vector<LogEntry> traced;
    for (const LogEntry& e : log.Entries()) {
      if (e.message == "animation event") traced.push_back(e);
    }
    EXPECT_EQ(traced.size(), c.traced) << c.filter;
    if (!traced.empty()) {
      EXPECT_EQ(traced[0].arguments, (std::vector<std::string>{"walker", "footstep", "footstep"}));
    }
    EXPECT_EQ(Pump().size(), 4u) << c.filter;
  }
  switches.trace = false;
  switches.traceFilter = "";
  targets_.clear();

  // Suspended: nothing is posted.
  GetAnimationEventSwitches().suspended = true;
  component_->DispatchEvents();
  EXPECT_TRUE(Pump().empty());
  GetAnimationEventSwitches().suspended = false;

  // A listener that leaves (unbound, or gone) is no longer told.
  EXPECT_FALSE(Set(first, ComponentProperty, ScriptValue()));
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == second.Get()) kept.Reset();
  }
  second.Reset();
  EXPECT_EQ(component_->eventListeners.count, 2);
  targets_.clear();
  component_->DispatchEvents();
  EXPECT_TRUE(Pump().empty());
}

// The entity's transform update tells the listeners once, from the hook
// step, and not at all in a frame the instance did not step, whose entries
// were told already (a physics-driven instance's step, finished by the pose
// job after the hook, is told at the next hook: the test below).
TEST_F(ParameterHandlesTest, TheTransformUpdateDispatchesTheStepsEventsOnce) {
  // Every step reports the event of name index 0 (id 42) at weight 1.
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames.assign(8, animtest::Frame(4));
  for (AnimFrameDesc& frame : desc.layers[0].frames) frame.weighted = {{0, 42, 1.0f}};
  WriteAsset("stepper", desc, 2);
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "stepper");
  ASSERT_NE(component, nullptr);
  Build(ListenerClass, {OnEvent, OnEventNamed});
  ScriptRef listener = New(ListenerClass);
  EXPECT_FALSE(Set(listener, NameProperty, ScriptValue::FromString("footstep")));
  EXPECT_FALSE(Set(listener, ComponentProperty, ScriptValue::FromObject(object.Get())));
  Entity* entity = component->GetEntity();
  ASSERT_NE(entity, nullptr);
  // The first step restarts the clip and reports nothing.
  component->Advance();
  entity->UpdateTransform();
  Pump();
  const std::vector<PostedEvent> told{{OnEvent, 0, {}}, {OnEventNamed, 0, "footstep"}};
  struct Case {
    bool playing;
    bool physicsDriven;
    bool told;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "playing " << c.playing << " physics " << c.physicsDriven);
    component->playing = c.playing;
    component->Advance();
    component->physicsDriven = c.physicsDriven;
    entity->SetWorldMatrix(Matrix4());
    entity->UpdateTransform();
    component->physicsDriven = false;
    EXPECT_EQ(Pump(), c.told ? told : std::vector<PostedEvent>{});
  }
}

TEST_F(ParameterHandlesTest, TheHookStepDispatchesTheEventsOfEachFinishedStepOnce) {
  Build(ListenerClass, {OnEvent, OnEventNamed});
  ScriptRef listener = New(ListenerClass);
  EXPECT_FALSE(Set(listener, NameProperty, ScriptValue::FromString("footstep")));
  EXPECT_FALSE(Set(listener, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EngineArray& entries = component_->instance->activeEntries;
  entries.count = 0;
  const float weight = 1.0f;
  ActiveEntry fresh{0, 5, 5, 0, 42, 0, 0};
  std::memcpy(&fresh.value, &weight, 4);
  entries.Grow(ElementWordOf<ActiveEntry>(), &fresh);
  const std::vector<PostedEvent> once{{OnEvent, 0, {}}, {OnEventNamed, 0, "footstep"}};

  Matrix4 world;
  const TransformChange change{&world, &world, world, 0, TransformChangeVector, 1};
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_EQ(Pump(), once);
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_TRUE(Pump().empty()) << "no step finished since";
  // A physics-driven instance's step is finished after the hook, by the
  // physics pose job: its events go out at the next hook.
  component_->physicsDriven = true;
  ++component_->instance->collectedStep;
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_EQ(Pump(), once);
  component_->physicsDriven = false;
  // A step restarted without its entries collected brings none new.
  component_->instance->ResetToActiveLayer();
  component_->instance->activeEntries.count = 0;
  entries.Grow(ElementWordOf<ActiveEntry>(), &fresh);
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_TRUE(Pump().empty());
}

// The events of a new instance's first step reach the listeners even when
// the new instance takes the memory and the step count of the one before.
TEST_F(ParameterHandlesTest, ANewInstancesFirstStepIsDispatched) {
  Build(ListenerClass, {OnEvent, OnEventNamed});
  ScriptRef listener = New(ListenerClass);
  EXPECT_FALSE(Set(listener, NameProperty, ScriptValue::FromString("footstep")));
  EXPECT_FALSE(Set(listener, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  const float weight = 1.0f;
  ActiveEntry fresh{0, 5, 5, 0, 42, 0, 0};
  std::memcpy(&fresh.value, &weight, 4);
  auto report = [&] {
    component_->instance->activeEntries.count = 0;
    component_->instance->activeEntries.Grow(ElementWordOf<ActiveEntry>(), &fresh);
    component_->instance->collectedStep = 1;
  };
  const std::vector<PostedEvent> once{{OnEvent, 0, {}}, {OnEventNamed, 0, "footstep"}};
  Matrix4 world;
  const TransformChange change{&world, &world, world, 0, TransformChangeVector, 1};
  report();
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_EQ(Pump(), once);
  ModelInstance* model = component_->GetModelInstance();
  component_->SetModel(nullptr);
  // The manager hands the freed memory out again: the same address, and
  // the same step count once the new instance has stepped once.
  ASSERT_TRUE(component_->SetModel(model));
  report();
  component_->entityHook.OnTransformChanged(&change);
  EXPECT_EQ(Pump(), once);
}

TEST_F(ParameterHandlesTest, SuspendedWatchersReadInactiveAndPostOnce) {
  Build(WatcherClass, {OnActivated, OnDeactivated});
  ScriptRef watcher = New(WatcherClass);
  auto* native = Native<AnimationTagWatcher>(watcher, WatcherClass);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(Set(watcher, NameProperty, ScriptValue::FromString("step")));
  EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  native->Update();
  EXPECT_TRUE(Pump().empty()) << "an unchanged state posts nothing";
  native->wasActive = true;
  GetAnimationEventSwitches().suspended = true;
  ScriptValue result = ScriptValue::FromBool(true);
  EXPECT_TRUE(vm_.InvokeByHash(watcher.Get(), 0x1e504318u, 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());
  native->Update();
  native->Update();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnDeactivated, 0, {}}}));
}

// A rename looks the tag up again but keeps the state last told: the
// watcher tells only a change of what it reads, so the script's view of the
// watched state stays right across renames and rebinds.
TEST_F(ParameterHandlesTest, ARenameTellsOnlyAChangeOfTheWatchedState) {
  Build(WatcherClass, {OnActivated, OnDeactivated});
  ScriptRef watcher = New(WatcherClass);
  auto* native = Native<AnimationTagWatcher>(watcher, WatcherClass);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(Set(watcher, NameProperty, ScriptValue::FromString("land")));
  EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  AnimationAssetState* state = component_->instance->State();
  const int32_t land = state->FindTag(InternedString::FromCString("land"));
  ASSERT_GE(land, 0);
  ASSERT_GE(state->FindTag(InternedString::FromCString("step")), 0);
  ArrayAt<TagRecord>(component_->instance->tags, land).active = 1;
  native->Update();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnActivated, 0, {}}}));
  struct Step {
    bool rename;
    const char* name;
    std::vector<PostedEvent> told;
  };
  const Step steps[] = {
      {true, "land", {}},                         // the same tag, still active
      {false, nullptr, {}},                       // the same component again
      {true, "step", {{OnDeactivated, 0, {}}}},   // another tag, inactive
      {true, "land", {{OnActivated, 0, {}}}},     // back to the active one
  };
  for (const Step& step : steps) {
    if (step.rename) {
      EXPECT_FALSE(Set(watcher, NameProperty, ScriptValue::FromString(step.name)));
    } else {
      EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
    }
    native->Update();
    EXPECT_EQ(Pump(), step.told) << (step.name != nullptr ? step.name : "rebind");
  }
}

// The sub-object updater checks the watcher every frame; a removed
// watcher's entry goes once the removal is applied.
TEST_F(ParameterHandlesTest, TheUpdaterPostsTagChanges) {
  ASSERT_TRUE(CreateAnimationUpdaters(GetAnimationComponentPart()->advanceJob));
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::SubObject);
  auto runAll = [job] {
    job->ApplyPending();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
  };
  Build(WatcherClass, {OnActivated, OnDeactivated});
  ScriptRef watcher = New(WatcherClass);
  EXPECT_FALSE(Set(watcher, NameProperty, ScriptValue::FromString("land")));
  EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  const int32_t tag = component_->instance->State()->FindTag(InternedString::FromCString("land"));
  ASSERT_GE(tag, 0);
  TagRecord& record = ArrayAt<TagRecord>(component_->instance->tags, tag);
  runAll();
  record.active = 1;
  runAll();
  runAll();
  record.active = 0;
  runAll();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnActivated, 0, {}}, {OnDeactivated, 0, {}}}));
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == watcher.Get()) kept.Reset();
  }
  watcher.Reset();
  EXPECT_EQ(job->GetCount(), 1) << "removed at the next apply";
  runAll();
  EXPECT_EQ(job->GetCount(), 0);
}

// A watcher told of an active state hears OnDeactivated when it is rebound
// to a component on which the state is inactive (it kept the told state).
TEST_F(ParameterHandlesTest, AReboundWatcherTellsThatItsStateWentInactive) {
  Build(WatcherClass, {OnActivated, OnDeactivated});
  ScriptRef watcher = New(WatcherClass);
  auto* native = Native<AnimationTagWatcher>(watcher, WatcherClass);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(Set(watcher, NameProperty, ScriptValue::FromString("land")));
  EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  const int32_t tag = component_->instance->State()->FindTag(InternedString::FromCString("land"));
  ASSERT_GE(tag, 0);
  ArrayAt<TagRecord>(component_->instance->tags, tag).active = 1;
  native->Update();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnActivated, 0, {}}}));

  ArrayAt<TagRecord>(component_->instance->tags, tag).active = 0;
  EXPECT_FALSE(Set(watcher, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  EXPECT_TRUE(native->wasActive) << "a rebind keeps the told state";
  native->Update();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnDeactivated, 0, {}}})) << "rebound to an inactive state";
}

// A value source as a class of another module would give one: its native
// carries the value-source holder.
struct RampSource final : AnimationValueSource {
  bool finished = false;
  float time = 0.0f;
  bool IsFinished() override { return finished; }
  void Advance(float dt) override { time += dt; }
  float Value() override { return time * 2.0f; }
};
struct SourceObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{};
};

// The driver updater feeds a source into a float parameter object; objects
// of any other kind in either reference are passed over, not read as
// sources or parameters.
TEST_F(ParameterHandlesTest, ADriverFeedsItsSourceIntoAFloatParameterAndSkipsOtherObjects) {
  constexpr uint32_t DriverClass = 0x3f875d22u, SourceProperty = 0x0da36067u, TargetProperty = 0x58060bd2u;
  ASSERT_TRUE(CreateAnimationUpdaters(GetAnimationComponentPart()->advanceJob));
  ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::Driver);
  auto runAll = [job] {
    job->ApplyPending();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
  };
  Build(FloatHandleClass);
  ScriptRef handle = New(FloatHandleClass);
  EXPECT_FALSE(Set(handle, NameProperty, ScriptValue::FromString("speed")));
  EXPECT_FALSE(Set(handle, ComponentProperty, ScriptValue::FromObject(componentObject_.Get())));
  auto* ramp = new RampSource();
  SourceObject source;
  source.header.InstallNativePart(&AnimationValueSourceHolder, ramp);
  Build(DriverClass);
  ScriptRef driver = New(DriverClass);
  const float saved = FrameDeltaTime;
  FrameDeltaTime = 0.5f;
  runAll();
  EXPECT_EQ(Parameter("speed"), 0.0f) << "empty references: skipped";
  struct Case {
    ScriptObject* source;
    ScriptObject* target;
    float expected;
  };
  const Case cases[] = {{componentObject_.Get(), handle.Get(), 0.0f},  // not a source
                        {&source.header, componentObject_.Get(), 0.0f},  // not a parameter
                        {handle.Get(), handle.Get(), 0.0f},
                        {&source.header, handle.Get(), 1.0f}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Set(driver, SourceProperty, ScriptValue::FromObject(c.source)));
    EXPECT_FALSE(Set(driver, TargetProperty, ScriptValue::FromObject(c.target)));
    runAll();
    EXPECT_EQ(Parameter("speed"), c.expected);
  }
  ramp->finished = true;
  runAll();
  EXPECT_EQ(Parameter("speed"), 1.0f) << "a finished source keeps the value";
  FrameDeltaTime = saved;
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == driver.Get()) kept.Reset();
  }
  driver.Reset();
  runAll();
  EXPECT_EQ(job->GetCount(), 0);
  EXPECT_EQ(source.header.refCount, 1) << "the references went with the driver";
  source.part.holder->destroy(&source.part);
}

TEST_F(ParameterHandlesTest, NameClassesCheckComponentThenInstanceThenName) {
  ParameterName name;
  ScriptRef bare;
  AnimationComponent* withoutAsset = MakeComponent(&bare, "");
  ASSERT_NE(withoutAsset, nullptr);
  ASSERT_NE(withoutAsset->GetModelInstance(), nullptr);
  // A destroyed component object fails first, even with an empty name.
  componentObject_->flags = static_cast<uint16_t>(componentObject_->flags | ScriptObject::DestroyedFlag);
  EXPECT_EQ(CheckParameterAccess(name, componentObject_, &vm_), ParameterAccessFailure::NoComponent);
  componentObject_->flags = static_cast<uint16_t>(componentObject_->flags & ~ScriptObject::DestroyedFlag);
  struct Case {
    const char* name;
    const ScriptRef* component;
    ParameterAccessFailure failure;
  };
  const ScriptRef null;
  const Case cases[] = {{"speed", &null, ParameterAccessFailure::NoComponent},
                        {"", &bare, ParameterAccessFailure::NoInstance},
                        {"", &componentObject_, ParameterAccessFailure::NoName},
                        {"speed", &componentObject_, ParameterAccessFailure::None}};
  for (const Case& c : cases) {
    name.SetName(c.name);
    EXPECT_EQ(CheckParameterAccess(name, *c.component, &vm_), c.failure) << c.name;
    EXPECT_EQ(TakeError(), c.failure != ParameterAccessFailure::None) << c.name;
  }
  // Through the class: set and get, and an absent bool reads false without
  // an error.
  Build(0xa25e8f85u);
  ScriptRef floatName = New(0xa25e8f85u);
  EXPECT_FALSE(Set(floatName, NameProperty, ScriptValue::FromString("speed")));
  ScriptValue args[2] = {ScriptValue::FromObject(componentObject_.Get()), ScriptValue::FromFloat(6.0f)};
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(floatName.Get(), 0x5d0276e9u, 2, args, &result));
  EXPECT_TRUE(vm_.InvokeByHash(floatName.Get(), 0xd41d0a1fu, 1, args, &result));
  EXPECT_EQ(result.AsFloat(), 6.0f);
  ParameterName absent;
  absent.SetName("nothing here");
  EXPECT_FALSE(GetBoolParameterByName(&absent, componentObject_, &vm_));
  EXPECT_FALSE(TakeError());
  name.SetName("count");
  SetIntParameterByName(&name, componentObject_, 9, &vm_);
  EXPECT_EQ(GetIntParameterByName(&name, componentObject_, &vm_), 9);
}

}  // namespace
}  // namespace engine
