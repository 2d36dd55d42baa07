/*
 * Tests the volume module from start to shutdown, then the names, descriptor copies and type keys
 * that volumes are registered with. A module test sets process-wide hooks first (world bounds,
 * view camera or script environment), starts the module, drives it through world callbacks, a
 * script call or the manager's Run, and puts the hooks back at the end. That cleanup matters
 * because later tests in the same process see whatever is left behind. The frame-order test builds
 * a manager of its own and sends it through a job queue together with probe nodes.
 */
#include "core/objects/volumes/volume_module.h"

#include <gtest/gtest.h>

#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/entity/world_callbacks.h"
#include "core/jobs/job_node.h"
#include "core/objects/script/console_service.h"
#include "core/objects/volumes/switch_volume.h"
#include "core/objects/volumes/volume_descriptors.h"
#include "core/objects/volumes/volume_types.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/jobs/core_job.h"

namespace engine {
namespace {

// The box that WorldBounds hands out. A test swaps it between world callbacks to stand for another
// world.
VolumeBox gWorld;
// Reads gWorld at the moment of the call, so a new box counts from the next call without setting
// the source again.
bool WorldBounds(VolumeBox* out) {
  *out = gWorld;
  return true;
}

TEST(VolumeModuleTest, FollowsTheWorldAndShutdownTakesTheCallbacksOut) {
  // Other code in the process may have callbacks registered already, so the counts are compared
  // with these values at the end and not with zero.
  const int32_t readyBefore = WorldCallbackCount(WorldCallbackPoint::Ready);
  const int32_t unloadBefore = WorldCallbackCount(WorldCallbackPoint::Unload);
  gWorld = VolumeBox{{0, 0, 0}, {40, 40, 40}};  // the test changes it further down
  SetVolumeWorldBoundsSource(WorldBounds);
  ASSERT_TRUE(InitVolumeModule());
  VolumeManager* manager = GetVolumeManager();
  ASSERT_NE(manager, nullptr);

  RunWorldCallbacks(WorldCallbackPoint::Ready);
  // A world smaller than minimum / factor on every axis gets the minimum cell.
  EXPECT_EQ(manager->GetGrid().CellsX(), CellsAlongAxis(40, VolumeManager::MinimumCellSize));
  EXPECT_TRUE(manager->GetGrid().HasCells());
  // Unload empties the grid but leaves the manager in place: the same pointer serves the next
  // world below.
  RunWorldCallbacks(WorldCallbackPoint::Unload);
  EXPECT_FALSE(manager->GetGrid().HasCells());
  // This world is 1000 - (-1000) = 2000 long on each axis, so the expected cell is 2000 *
  // CellFactor and no longer the minimum. It also shows that the bounds are asked for again on
  // each Ready.
  gWorld = VolumeBox{{-1000, -1000, -1000}, {1000, 1000, 1000}};
  RunWorldCallbacks(WorldCallbackPoint::Ready);
  EXPECT_EQ(manager->GetGrid().CellsX(), CellsAlongAxis(2000, 2000 * VolumeManager::CellFactor));

  // The pointer in manager is not used past this line; only GetVolumeManager is asked, and it must
  // answer null.
  ShutdownVolumeModule();
  EXPECT_EQ(GetVolumeManager(), nullptr);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Ready), readyBefore);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloadBefore);
  RunWorldCallbacks(WorldCallbackPoint::Ready);  // nothing left to call
  ShutdownVolumeModule();                        // no manager: nothing
  SetVolumeWorldBoundsSource(nullptr);
}

TEST(VolumeModuleTest, StartBindsTheModuleOptionFunctionAndShutdownTakesItsHandlerOut) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // Set before the module starts, because the start adds its handler to the environment that is
  // current then. The previous one is put back at the end, as this one dies with the test.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(InitVolumeModule());
  EXPECT_EQ(environment.HandlerCount(SetModuleOptionHash), 1);
  environment.BindGlobalFunctions();
  ScriptValue option = ScriptValue::FromInt(7);
  ScriptValue result;
  // The 7 goes in through the script call and comes out of the C++ getter, which shows that the
  // bound function reaches the module's own value.
  vm.InvokeByHash(nullptr, SetModuleOptionHash, 1, &option, &result);
  EXPECT_EQ(GetModuleOption(), 7);
  ShutdownVolumeModule();
  EXPECT_EQ(environment.HandlerCount(SetModuleOptionHash), 0);
  // The module is already shut down here, so the 7 is cleared by hand and does not carry over into
  // later tests.
  SetModuleOption(0);
  SetScriptEnvironment(previous);
}

// A volume that every listener query matches; it counts its events.
class EarsVolume : public TriggerVolume {
 public:
  void OnSourceEntered(uint16_t) override { ++enters; }
  void OnSourceLeft(uint16_t) override { ++leaves; }
  // Only x counts, with both ends included: 0 and 10 are inside, whatever y and z are.
  bool Contains(const Float3& p) const override { return p.x >= 0 && p.x <= 10; }
  // Covers the same x range as Contains, so the box and the exact test agree on where the volume
  // lies along x.
  VolumeBox GetBounds() const override { return VolumeBox{{0, -1, -1}, {10, 1, 1}}; }
  const VolumeSelector* GetSelector() const override { return &selector_; }
  int enters = 0, leaves = 0;

 private:
  // No included and no excluded names, only the listener flag: nothing but the listener selects
  // this volume.
  VolumeSelector selector_{{}, {}, true};
};

bool gMainViewShown = false;
// Answers for view 0 alone, and only while gMainViewShown is set. On false the matrix is left
// untouched, so a caller has to look at the result first.
bool MainViewCamera(int32_t index, Matrix4* out) {
  if (index != 0 || !gMainViewShown) return false;
  *out = Matrix4{};
  // The position sits in row 3 of the matrix. An x of 5 lies between the 0 and 10 of EarsVolume,
  // so the listener starts inside it.
  out->m[3][0] = 5;
  return true;
}

TEST(VolumeModuleTest, TheListenerSourceFollowsTheMainViewOfTheViewModule) {
  gWorld = VolumeBox{{-100, -100, -100}, {100, 100, 100}};
  SetVolumeWorldBoundsSource(WorldBounds);
  SetViewCameraFunction(MainViewCamera);
  ASSERT_TRUE(InitVolumeModule());
  VolumeManager* manager = GetVolumeManager();
  // Ready gives the grid its cells, so they exist before the volume is registered.
  RunWorldCallbacks(WorldCallbackPoint::Ready);
  EarsVolume ears;
  const int16_t id = manager->RegisterVolume(&ears);
  ASSERT_GE(id, 0);

  // No view yet: no listener.
  manager->Run();
  EXPECT_EQ(manager->ListenerSource(), -1);
  gMainViewShown = true;
  manager->Run();
  EXPECT_GE(manager->ListenerSource(), 0);
  EXPECT_EQ(ears.enters, 1);
  manager->Run();
  EXPECT_EQ(ears.enters, 1) << "a listener that stays inside enters once";
  // The view goes: its volumes hear it leave; it comes back on the next run.
  gMainViewShown = false;
  manager->Run();
  EXPECT_EQ(manager->ListenerSource(), -1);
  EXPECT_EQ(ears.leaves, 1);
  gMainViewShown = true;
  manager->Run();
  // One enter from the first view and one from its return make 2; the leave in between must have
  // cleared the inside state, or the count would stay at 1.
  EXPECT_EQ(ears.enters, 2);

  // The manager was given a plain pointer to a local object, so the volume is taken out while both
  // still exist.
  manager->UnregisterVolume(id, false);
  ShutdownVolumeModule();
  SetViewCameraFunction(nullptr);
  SetVolumeWorldBoundsSource(nullptr);
  gMainViewShown = false;
}

// The entity worlds' end node: it notes whether the manager had run first.
class EndProbe : public JobNode {
 public:
  // The watched manager is not owned and must outlive the probe.
  explicit EndProbe(const VolumeManager* watched) : JobNode(nullptr, 1, false), watched_(watched) {}
  // Samples the manager's state at the moment this node runs: false means that the manager had not
  // finished yet.
  void Run() override { managerRanFirst = watched_->IsCompleted(); }
  // Starts as true so that on the first frame a probe that never ran fails the check for false.
  bool managerRanFirst = true;

 private:
  const VolumeManager* watched_;
};

// The run follows the entity worlds' end node, and a node that moves
// sources of its own (a world's frame node) while it is added; taken out, it
// no longer holds the run back.
TEST(VolumeModuleTest, TheFrameRunFollowsTheEntityWorldsEndNodeAndTheNodesAddedToIt) {
  VolumeManager manager;
  EndProbe end(&manager);
  EndProbe mover(&manager);
  // The end node is a process-wide pointer and the probe is a local, so the old value is kept and
  // put back before the probe goes away.
  JobNode* const previous = EntityWorldsEndNode;
  EntityWorldsEndNode = &end;
  ThreadPool queue("volume order", 0, 0, 16, -1, 0, false);
  manager.RunAfter(&mover);
  manager.RunAfter(&mover);  // once is enough
  for (int frame = 0; frame < 3; ++frame) {
    const bool following = frame < 2;
    // Frames 0 and 1 run with the link, frame 2 without it. One call here undoes both RunAfter
    // calls, so the second of them added nothing.
    if (!following) manager.StopRunningAfter(&mover);
    // The job round's reset (the manager's own Reset empties it).
    static_cast<CoreJobNode&>(manager).Reset();
    // Every node is reset in each frame. A manager still marked complete from the frame before
    // would make the probes report that it ran first.
    end.Reset();
    mover.Reset();
    manager.Prepare();
    // Queued first: without the links it would run first.
    ASSERT_TRUE(queue.Submit(&manager));
    ASSERT_TRUE(queue.Submit(&end));
    ASSERT_TRUE(queue.Submit(&mover));
    // The wait for the manager covers end, which it follows. mover needs a wait of its own,
    // because on frame 2 the manager no longer waits for it.
    ASSERT_TRUE(queue.WaitForNode(&manager));
    ASSERT_TRUE(queue.WaitForNode(&mover));
    EXPECT_FALSE(end.managerRanFirst) << frame;
    EXPECT_TRUE(end.IsCompleted()) << frame;
    // On frame 2 mover is submitted last and must find the manager done, so the expected value
    // turns from false to true.
    EXPECT_EQ(mover.managerRanFirst, !following) << frame;
  }
  EXPECT_EQ(manager.RunCount(), 3);
  EntityWorldsEndNode = previous;
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The cases pin down the prefix rule: "volume." matches even with nothing behind the dot, "volume"
// without the dot does not, and "Volume.lamp" shows that case counts. The reserved names satisfy
// the first three tests but never the plain descriptor test.
TEST(VolumeTypeNamesTest, EachTypeAnswersToItsOwnNameAndTheReservedOnes) {
  using Test = bool (*)(std::string_view);
  const struct {
    std::string_view name;
    bool parameter, state, switches, volume;
  } cases[] = {
      {type_names::ParameterVolumeDescriptor, true, false, false, false},
      {type_names::ToggleVolumeDescriptor, false, true, false, false},
      {type_names::SwitchVolumeDescriptor, false, false, true, false},
      {type_names::VolumeDescriptor, false, false, false, true},
      {VolumePartGroup, true, true, true, false},
      {"any volume", true, true, true, false},
      {"trigger volume", true, true, true, false},
      {"volume.lamp", true, true, true, false},
      {"volume.", true, true, true, false},
      {"volume", false, false, false, false},
      {"Volume.lamp", false, false, false, false},
      {"", false, false, false, false},
  };
  // The order must match that of expected[] in the loop below, since the two are paired by index.
  const Test tests[] = {&IsParameterVolumeTypeName, &IsStateVolumeTypeName, &IsSwitchVolumeTypeName,
                        &IsVolumeDescriptorTypeName};
  for (const auto& c : cases) {
    const bool expected[] = {c.parameter, c.state, c.switches, c.volume};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tests[i](c.name), expected[i]) << c.name << " test " << i;
  }
}

// The type records' copies: the whole parameter list (surplus records go),
// the volume part with it, and a switch descriptor copied onto itself
// keeps its lists and its one target reference.
TEST(VolumeTypeNamesTest, TheTypeRecordsCopyWholeDescriptorsAndOntoThemselves) {
  // The types have to be registered before FindVolumePartType can be expected to find their
  // records.
  ASSERT_TRUE(RegisterVolumeTypes());
  const PropertyDesc* parameterType = FindVolumePartType(type_names::ParameterVolumeDescriptor);
  const PropertyDesc* switchType = FindVolumePartType(type_names::SwitchVolumeDescriptor);
  ASSERT_NE(parameterType, nullptr);
  ASSERT_NE(switchType, nullptr);

  // Adopt takes over the reference that create() hands out, so the descriptors are released when
  // these locals go.
  CountedRef fromRef = CountedRef::Adopt(parameterType->create());
  CountedRef toRef = CountedRef::Adopt(parameterType->create());
  auto* from = dynamic_cast<ParameterVolumeDescriptor*>(fromRef.GetAs<DescriptorBase>());
  auto* to = dynamic_cast<ParameterVolumeDescriptor*>(toRef.GetAs<DescriptorBase>());
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  const char* const names[] = {"p0", "p1", "p2"};
  for (int i = 0; i < 3; ++i) {
    from->parameters.push_back(VolumeParameter{EngineString(names[i]), EngineString("t"), float(i)});
  }
  // Five old records face three new ones. A copy that only overwrote would leave two "old" records
  // at the end and a size of 5.
  for (int i = 0; i < 5; ++i) to->parameters.push_back(VolumeParameter{EngineString("old"), EngineString("x"), 9.0f});
  from->valueA = 4;
  ASSERT_TRUE(parameterType->copy(to, from));
  ASSERT_EQ(to->parameters.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(to->parameters[static_cast<size_t>(i)].name.View(), names[i]);
    EXPECT_EQ(to->parameters[static_cast<size_t>(i)].value, float(i));
  }
  EXPECT_EQ(to->valueA, 4);
  // Source and target are the same object here: a copy that cleared the target first would lose
  // the very list it is about to read.
  ASSERT_TRUE(parameterType->copy(to, to));
  EXPECT_EQ(to->parameters.size(), 3u);

  struct Target {
    // Null until something refers to the target; the Assign below fills it, which is why the count
    // is read only after that.
    WeakRefBlock* block = nullptr;
    WeakRefBlock** WeakBlockSlot() { return &block; }
    // Cuts the block loose from the dying object. Locals are destroyed in reverse order, so the
    // descriptor declared further down lets go of its reference before this runs.
    ~Target() { WeakRefBlock::DetachTarget(&block); }
  } target;
  CountedRef switchRef = CountedRef::Adopt(switchType->create());
  auto* switches = dynamic_cast<SwitchVolumeDescriptor*>(switchRef.GetAs<DescriptorBase>());
  ASSERT_NE(switches, nullptr);
  switches->switchesOn = StringList({EngineString("a"), EngineString("b")});
  switches->switchesOff = StringList({EngineString("c")});
  switches->switchTarget.Assign(&target);
  const int32_t count = target.block->Count();
  ASSERT_TRUE(switchType->copy(switches, switches));
  EXPECT_EQ(switches->switchesOn.size(), 2u);
  EXPECT_EQ(switches->switchesOff.size(), 1u);
  EXPECT_EQ(switches->switchTarget.Get(), &target);
  // The self copy must neither add a reference nor drop one, so the count is the same as before
  // it.
  EXPECT_EQ(target.block->Count(), count);
}

TEST(VolumeTypeNamesTest, KeysRegisterOnceUnderTheVolumeKeyOrTheRoot) {
  TypeKey* root = GetVolumeModuleRootChildKey();
  ASSERT_TRUE(root->IsSet());
  // Under the root while that is set (under no parent before).
  if (GetRootTypeKey()->IsSet()) {
    EXPECT_TRUE(root->IsA(*GetRootTypeKey()));
  }
  EXPECT_FALSE(root->IsA(*GetVolumeDescriptorTypeKey()));
  const int32_t index = root->TypeIndex();
  const int32_t count = GetTypeRegistry()->Count();
  EXPECT_EQ(GetVolumeModuleRootChildKey(), root);
  EXPECT_EQ(root->TypeIndex(), index);
  EXPECT_EQ(GetTypeRegistry()->Count(), count) << "registered on the first call only";

  // Static, so that the key outlives the test body once it has been registered.
  static TypeKey derived;
  ASSERT_EQ(EnsureVolumeTypeKey(&derived), &derived);
  EXPECT_TRUE(derived.IsA(*GetVolumeDescriptorTypeKey()));
  // A null key is handed straight back as null, so callers may pass one.
  EXPECT_EQ(EnsureVolumeTypeKey(nullptr), nullptr);
  EXPECT_EQ(GetSwitchVolumeTypeKey(), GetSwitchVolumeTypeKey());
}

}  // namespace
}  // namespace engine
