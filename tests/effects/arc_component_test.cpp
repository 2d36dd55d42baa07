#include "effects/modules/arc_component.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include <string>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity_script_support.h"
#include "core/jobs/frame_scheduler.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/module_script_classes.h"
#include "effects/modules/volume_record.h"
#include "effects/particles/particle_looks.h"
#include "effects/runtime/effect_owner.h"
#include "engine/script/binding_table.h"
#include "platform/physics/physics_engine.h"
#include "platform/rendersystems/render_systems.h"
#include "render/scenedraw/effect_draws.h"
#include "script/binding/signature.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/scene_queries.h"
#include "tests/support/effect_recorder.h"
#include "render/scene_renderer_fixture.h"

namespace engine {

namespace {

// A VM with the arc and handle classes announced; the two arc events record
// their hashes.
class ArcFixture : public EntityScriptFixture, public ::testing::Test {
 public:
  ArcFixture() {
    arcClass = vm.CreateClass("BallisticArcComponent");
    OnArcComponentClassAnnounced(arcClass.Get());
    for (uint32_t hash : {ArcHitStartedMemberHash, ArcHitEndedMemberHash}) {
      vm.ImplementMember(arcClass->Scope(), hash, [this, hash](ScriptVm*, ScriptObject*, int32_t, ScriptValue*,
                                                               ScriptValue*) {
        events.push_back(hash == ArcHitStartedMemberHash ? "started" : "ended");
        return false;
      });
    }
    handleClass = vm.CreateClass("VolumeRecordHandle");
    OnVolumeRecordHandleClassAnnounced(handleClass.Get());
  }
  ~ArcFixture() override {
    script::SetSceneQueryWorld(nullptr);
    UnregisterArcComponentClassHandler();
    UnregisterVolumeRecordHandleClassHandler();
  }

  ScriptRef NewArc() {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), arcClass, &out);
    return out;
  }
  static BallisticArcComponent* ArcOf(const ScriptRef& object) {
    return CountedNativeOf<BallisticArcComponent>(object.Get());
  }
  ScriptRef Fixed(const Matrix4& m) {
    ScriptRef out;
    NewFixedNodeAttachmentObject(m, &out);
    return out;
  }
  // Launched from the origin along +x.
  void Aim(BallisticArcComponent* arc) {
    arc->startObject = Fixed(Matrix4{});
    Matrix4 aim;
    aim.m[2][0] = 1.0f;
    aim.m[2][2] = 0.0f;
    arc->aimObject = Fixed(aim);
  }
  std::vector<std::string> Pump() {
    vm.EventQueue().Pump();
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  // The path the update just wrote (the next frame's array).
  static const std::vector<Float3>& Written(const BallisticArcComponent& arc) {
    return arc.PointsOfFrame(~GetFrameCounter());
  }

  ClassRef arcClass;
  ClassRef handleClass;
  std::vector<std::string> events;
};

}  // namespace

TEST_F(ArcFixture, TheTablesHoldTheirEntriesInOrderAndOnlyTheArcClassIsFinalized) {
  struct Row {
    uint32_t hash;
    ScriptEntryKind kind;
  };
  using K = ScriptEntryKind;
  const Row arc[] = {{0xf12fceaa, K::Property}, {0x5167cdf8, K::Property}, {0x88c7a67b, K::Property},
                     {0xf47ec1b2, K::Property}, {0xdc7f2ef5, K::Property}, {0x28c86027, K::Property},
                     {0x196bd8b3, K::Property}, {0x08771759, K::Property}, {0x47d7c113, K::Property},
                     {0x2998e3c0, K::Property}, {0x071dc0f4, K::Property}, {0xdddeb565, K::Property},
                     {0x78a7c8ac, K::Property}, {0x9258db52, K::Property}, {0xc6db3aca, K::Method},
                     {0xa880d0d3, K::Method},   {0x9a5e2683, K::Property}, {0xd21e38f9, K::Member},
                     {0xbdaf47c2, K::Member}};
  ScriptBindingTable* table = GetArcComponentBindingTable();
  ASSERT_EQ(table->EntryCount(), 19);
  for (int32_t i = 0; i < 19; ++i) {
    EXPECT_EQ(table->EntryAt(i)->MemberHash(), arc[i].hash) << i;
    EXPECT_EQ(table->EntryAt(i)->Kind(), arc[i].kind) << i;
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i)) << i;
    if (auto* p = dynamic_cast<ScriptPropertyEntry*>(table->EntryAt(i))) {
      EXPECT_EQ(p->flags, i == 16 ? 0u : 1u) << i;
    }
  }
  ScriptBindingTable* handle = GetVolumeRecordHandleBindingTable();
  ASSERT_EQ(handle->EntryCount(), 2);
  EXPECT_EQ(handle->EntryAt(0)->MemberHash(), RecordValueAMethodHash);
  EXPECT_EQ(handle->EntryAt(1)->MemberHash(), RecordAmountBMethodHash);
  EXPECT_TRUE(arcClass->IsFinalized());
  EXPECT_FALSE(handleClass->IsFinalized());
  // The events' handles were filled when the class was set up.
  EXPECT_NE(table->HandleAt(ScriptBindingTable::SlotOffsetOf(17)), InvalidMemberHandle);
  EXPECT_NE(table->HandleAt(ScriptBindingTable::SlotOffsetOf(18)), InvalidMemberHandle);
  EXPECT_TRUE(IsArcComponentClassKnown());
}

TEST_F(ArcFixture, AnnouncingAgainRepointsTheClassAndAppliesTheSameTable) {
  ClassRef second = vm.CreateClass("BallisticArcComponent");
  OnArcComponentClassAnnounced(second.Get());
  EXPECT_NE(vm.FindMember(second->Scope(), 0xf12fceaau).kind, platform::VmMemberKind::None);
  ScriptRef made;
  vm.CreateObject(vm.ObjectAllocator(), second, &made);
  BallisticArcComponent* arc = ArcOf(made);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->scriptObject.Get(), made.Get());  // the hook ran on the new class
  EXPECT_EQ(GetArcComponentBindingTable()->EntryCount(), 19);
}

TEST_F(ArcFixture, PropertiesReadAndWriteTheFieldsAndObjectsStayCounted) {
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  ASSERT_NE(arc, nullptr);
  ScriptValue speed = ScriptValue::FromFloat(7.5f);
  ASSERT_FALSE(vm.SetProperty(object.Get(), 0xf12fceaau, &speed));
  EXPECT_EQ(arc->speed, 7.5f);
  // The path's amounts refuse values that are not finite: a speed or a time
  // of infinity would put no number into the path's points.
  for (uint32_t field : {0xf12fceaau, 0x5167cdf8u, 0x88c7a67bu, 0xdc7f2ef5u, 0x28c86027u, 0x2998e3c0u}) {
    ScriptValue before;
    vm.GetProperty(object.Get(), field, &before);
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
      ScriptValue value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(vm.SetProperty(object.Get(), field, &value)) << std::hex << field;
      vm.ClearError();
      ScriptValue after;
      vm.GetProperty(object.Get(), field, &after);
      EXPECT_EQ(after.AsFloat(), before.AsFloat()) << std::hex << field;
    }
  }
  // The string getter hands out a copy.
  ScriptValue name = ScriptValue::FromString("strip");
  vm.SetProperty(object.Get(), 0x47d7c113u, &name);
  ScriptValue read;
  vm.GetProperty(object.Get(), 0x47d7c113u, &read);
  ASSERT_TRUE(read.Is(ScriptValueTag::String));
  read = ScriptValue::FromString("changed");
  EXPECT_EQ(arc->materialName.View(), "strip");
  // An object set to itself stays alive; null stores null.
  ScriptRef colour = Vector({1, 2, 3});
  ScriptObject* raw = colour.Get();
  ScriptValue value = ScriptValue::FromObject(raw);
  vm.SetProperty(object.Get(), 0xf47ec1b2u, &value);
  colour.Reset();
  value = ScriptValue();
  ScriptValue same = ScriptValue::FromObject(arc->colour.Get());
  vm.SetProperty(object.Get(), 0xf47ec1b2u, &same);
  same = ScriptValue();
  EXPECT_EQ(arc->colour.Get(), raw);
  EXPECT_FALSE(arc->colour->IsDestroyed());
  ScriptValue none;
  none.SetObject(nullptr);
  vm.SetProperty(object.Get(), 0xf47ec1b2u, &none);
  EXPECT_EQ(arc->colour.Get(), nullptr);
  ScriptValue got;
  vm.GetProperty(object.Get(), 0xf47ec1b2u, &got);
  EXPECT_TRUE(got.Is(ScriptValueTag::Object));
  EXPECT_EQ(got.AsObject(), nullptr);
  // Without an entity the entity property is a null object.
  ScriptValue entity;
  vm.GetProperty(object.Get(), 0x9a5e2683u, &entity);
  EXPECT_TRUE(entity.Is(ScriptValueTag::Object));
  EXPECT_EQ(entity.AsObject(), nullptr);
  // Start with an argument is a count error and does not start the arc.
  const int32_t live = LiveArcComponentCount();
  Call(object.Get(), 0xc6db3acau, {ScriptValue::FromFloat(1.0f)});
  EXPECT_TRUE(TakeError());
  EXPECT_EQ(LiveArcComponentCount(), live);
  Call(object.Get(), 0xc6db3acau);
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(LiveArcComponentCount(), live + 1);
  object.Reset();  // the component leaves the live list with its object
  EXPECT_EQ(LiveArcComponentCount(), live);
}

TEST_F(ArcFixture, ThePathFallsInFixedStepsAndAHitEndsItWithEvents) {
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  ASSERT_NE(arc, nullptr);
  Aim(arc);
  arc->speed = 10.0f;
  arc->timeStep = 0.5f;
  arc->maxTime = 1.0f;
  // Disabled: nothing is simulated.
  EXPECT_FALSE(arc->Update());
  arc->SetEnabled(true);
  ASSERT_TRUE(arc->Update());
  const std::vector<Float3>& path = Written(*arc);
  ASSERT_EQ(path.size(), 3u);  // t = 0, 0.5, 1
  EXPECT_NEAR(path[2].x, 10.0f, 1e-4f);
  EXPECT_NEAR(path[2].y, 0.5f * ArcGravity, 1e-4f);
  EXPECT_TRUE(Pump().empty());

  // A floor just below the start: the first cast hits, two points.
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::Body* floor = phx::AddStaticPlane(&world, Float3{0, -0.5f, 0}, Float3{0, 1, 0});
  const phx::QueryWorld query(&world);
  script::SetSceneQueryWorld(&query);
  // The ignored object's bodies are passed by.
  ScriptRef floorOwner = Vector({0, 0, 0});
  floor->ownerObject = floorOwner.Get();
  arc->ignoredObject = floorOwner;
  ASSERT_TRUE(arc->Update());
  EXPECT_EQ(Written(*arc).size(), 3u);
  EXPECT_EQ(arc->hitActive, 0);
  arc->ignoredObject.Reset();
  floor->ownerObject = nullptr;
  arc->CreateEntity("arc");
  ASSERT_TRUE(arc->Update());
  ASSERT_EQ(Written(*arc).size(), 2u);
  EXPECT_NEAR(Written(*arc)[1].y, -0.5f, 1e-3f);
  EXPECT_NEAR(arc->GetEntity()->WorldMatrix().m[3][1], -0.5f, 1e-3f);
  EXPECT_EQ(arc->hitActive, 1);
  arc->Update();  // still hitting: no second start
  EXPECT_EQ(Pump(), (std::vector<std::string>{"started"}));
  // Disabling during a hit posts exactly one end.
  ScriptValue off = ScriptValue::FromBool(false);
  vm.SetProperty(object.Get(), 0x9258db52u, &off);
  arc->SetEnabled(false);
  EXPECT_EQ(Pump(), (std::vector<std::string>{"ended"}));
}

TEST_F(ArcFixture, TimeLimitsAndStepsBoundThePath) {
  struct Case {
    float maxTime, timeStep;
    size_t points;
  };
  const Case cases[] = {{0.0f, 0.3f, 1}, {-1.0f, 0.3f, 0}, {1.0f, 0.0f, 0}, {1.0f, -0.5f, 0}, {0.9f, 0.3f, 4},
                        {1e9f, 1e-6f, static_cast<size_t>(MaxArcPathPoints)}};
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  Aim(arc);
  arc->SetEnabled(true);
  for (const Case& c : cases) {
    arc->maxTime = c.maxTime;
    arc->timeStep = c.timeStep;
    arc->Update();
    EXPECT_EQ(Written(*arc).size(), c.points) << c.maxTime << " " << c.timeStep;
  }
}

TEST_F(ArcFixture, TheStripFadesAtBothEndsAndReachesTheDeviceThroughTheInstalledAdder) {
  // A renderer stand-in: its list of callbacks and the frame's target.
  static std::vector<script::FrameDrawCallback> list;
  list.clear();
  script::SetFrameDrawCallbackAdder([](script::FrameDrawCallback cb) { return list.push_back(cb), true; });
  script::SetFrameDrawCallbackRemover([](script::FrameDrawCallback cb) {
    std::erase(list, cb);
    return true;
  });
  script::SetMeshDrawTargetSource([](script::MeshDrawTarget*) { return true; });
  ASSERT_TRUE(InitEffectModules());
  ASSERT_EQ(list.size(), 1u);

  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  Aim(arc);
  arc->timeStep = 0.25f;
  arc->maxTime = 1.0f;
  arc->SetEnabled(true);
  arc->Start();
  // Start sets its bytes of the three flag groups over their defaults.
  const std::vector<uint8_t> groups{arc->material.flagsA[0], arc->material.flagsA[1], arc->material.flagsA[2],
                                    arc->material.flagsA[3], arc->material.flagsB[0], arc->material.flagsB[1],
                                    arc->material.flagsB[2], arc->material.flagsB[3], arc->material.flagsC[0],
                                    arc->material.flagsC[1], arc->material.flagsC[2], arc->material.flagsC[3]};
  EXPECT_EQ(groups, (std::vector<uint8_t>{0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1}));
  arc->Update();
  // What the update wrote is drawn in the frame after it: the band's
  // vertices, and the strip of them issued to the frame's effects.
  std::vector<ArcVertex> vertices;
  EffectStrip strip;
  const script::MeshDrawTarget target;
  EXPECT_FALSE(arc->Draw(target, ~GetFrameCounter(), &vertices, &strip)) << "no effects target";
  arc->Update();
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  ASSERT_TRUE(arc->Draw(target, ~GetFrameCounter(), &vertices, &strip));
  ASSERT_EQ(vertices.size(), 10u);
  ASSERT_EQ(frame.strips.size(), 1u);
  ASSERT_EQ(frame.strips[0].vertices.size(), 10u);
  for (size_t i = 0; i < vertices.size(); ++i) {
    const uint32_t alpha = vertices[i].colour >> 24;
    EXPECT_EQ(alpha, i < 2 || i >= 8 ? 0u : 255u) << i;
    EXPECT_EQ(vertices[i].side, i % 2) << i;
    const EffectVertex& v = frame.strips[0].vertices[i];
    EXPECT_EQ(v.position.x, vertices[i].x) << i;
    EXPECT_FLOAT_EQ(v.colour[3], alpha / 255.0f) << i;
    EXPECT_EQ(v.uv[1], static_cast<float>(i % 2)) << i;
  }
  // Drawn once, the array is empty: fewer than two points draw nothing.
  EXPECT_FALSE(arc->Draw(target, ~GetFrameCounter(), &vertices, &strip));

  arc->Update();
  // The renderer runs its list in the next frame: the arc's array then is
  // the current one.
  ++GetFrameScheduler().frameCounter;
  list.front()();
  --GetFrameScheduler().frameCounter;
  EXPECT_EQ(frame.strips.size(), 2u);
  SetEffectDrawTarget(nullptr);

  object.Reset();
  ShutdownEffectModules();
  EXPECT_TRUE(list.empty());
  script::SetMeshDrawTargetSource(nullptr);
  script::SetFrameDrawCallbackRemover(nullptr);
  script::SetFrameDrawCallbackAdder(nullptr);
}

TEST_F(ArcFixture, AColourPastTheIntegerRangeSaturatesIntoTheStripsWord) {
  ClassRef colourClass = vm.CreateClass("Colour");
  SetScriptColourCallbacks(colourClass.Get());
  SetScriptColourClass(colourClass.Get());
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  Aim(arc);
  arc->timeStep = 0.25f;
  arc->maxTime = 1.0f;
  arc->fadeInLength = arc->fadeOutLength = 0.0f;
  // A script's colour object: red past a byte, green and alpha past the
  // integer range, blue no number.
  const float rgba[4] = {300.0f, 1.0e20f, std::nanf(""), 1.0e30f};
  NewScriptColour(rgba, &arc->colour);
  arc->SetEnabled(true);
  arc->Start();
  arc->Update();
  arc->Update();
  std::vector<ArcVertex> vertices;
  EffectStrip strip;
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  const script::MeshDrawTarget target;
  ASSERT_TRUE(arc->Draw(target, ~GetFrameCounter(), &vertices, &strip));
  SetEffectDrawTarget(nullptr);
  ASSERT_EQ(vertices.size(), 10u);
  // A middle vertex: 300 & 0xff, a saturated green and alpha, a blue of 0.
  EXPECT_EQ(vertices[4].colour, 0xff000000u | 44u << 16 | 0xffu << 8 | 0u);
  object.Reset();
  SetScriptColourClass(nullptr);
}

TEST_F(ArcFixture, TheBandIsDrawnWithTheImageItsMaterialNames) {
  auto image = std::make_shared<MeshTexture>();
  image->width = image->height = 1;
  image->levels = {{255, 255, 255, 255}};
  RegisterEffectImage("arc band", image);
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  Aim(arc);
  arc->timeStep = 0.25f;
  arc->maxTime = 1.0f;
  arc->SetEnabled(true);
  EffectRecorder frame;
  SetEffectDrawTarget(&frame);
  const script::MeshDrawTarget target;
  std::vector<ArcVertex> vertices;
  EffectStrip strip;
  // A named image, then a name without one (the start takes the image
  // again): the second band is drawn in its colours alone.
  for (const char* name : {"arc band", "no such image"}) {
    arc->materialName = EngineString(name);
    arc->Start();
    arc->Update();
    arc->Update();
    ASSERT_TRUE(arc->Draw(target, ~GetFrameCounter(), &vertices, &strip)) << name;
  }
  SetEffectDrawTarget(nullptr);
  RegisterEffectImage("arc band", nullptr);
  ASSERT_EQ(frame.strips.size(), 2u);
  EXPECT_EQ(frame.strips[0].image, image);
  EXPECT_EQ(frame.strips[1].image, nullptr);
  object.Reset();
}

TEST_F(ArcFixture, AVolumeRecordHandleWritesItsModulesRecordOnlyWhileBound) {
  ScriptRef loose;
  ASSERT_TRUE(NewVolumeRecordHandleObject(&loose));
  VolumeRecordHandle* handle = VolumeRecordHandleOf(loose);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->scriptObject.Get(), loose.Get());
  // Unbound: nothing written, no error.
  Call(loose.Get(), RecordValueAMethodHash, {ScriptValue::FromFloat(2.0f)});
  EXPECT_FALSE(TakeError());

  auto* module = new VolumeRecordModule();
  platform::VolumeRecord record;
  module->recordIndex = platform::GetVolumeRecordTable().Add(record);
  // The handle watches the instance's owner weakly.
  struct Owner {
    WeakRefBlock* weak = nullptr;
    ~Owner() { WeakRefBlock::DetachTarget(&weak); }
  };
  EffectOwnerHooks hooks;
  hooks.weakSlotOf = [](EffectOwner* o) { return &reinterpret_cast<Owner*>(o)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  auto owner = std::make_unique<Owner>();
  module->OnAttach(reinterpret_cast<EffectOwner*>(owner.get()), nullptr);
  ScriptRef bound;
  ASSERT_TRUE(module->CreateScriptHandle(&bound));
  EXPECT_EQ(VolumeRecordHandleOf(bound)->target.Get(), owner.get());
  owner.reset();
  EXPECT_EQ(VolumeRecordHandleOf(bound)->target.Get(), nullptr);
  SetEffectOwnerHooks(previousHooks);
  Call(bound.Get(), RecordValueAMethodHash, {ScriptValue::FromFloat(2.5f)});
  Call(bound.Get(), RecordAmountBMethodHash, {ScriptValue::FromFloat(4.0f)});
  EXPECT_FALSE(TakeError());
  platform::VolumeRecord* written = module->Record();
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->valueA, 2.5f);
  EXPECT_EQ(written->amountB, 4.0f);
  // The module dies before its script: its record's slot is freed, and the
  // handle stays and writes nothing into it.
  const int32_t index = module->recordIndex;
  delete module;
  Call(bound.Get(), RecordValueAMethodHash, {ScriptValue::FromFloat(9.0f)});
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(platform::GetVolumeRecordTable().At(index)->valueA, platform::VolumeRecord().valueA);
  // A wrong count is reported.
  Call(bound.Get(), RecordValueAMethodHash);
  EXPECT_TRUE(TakeError());
}


// The arc's band is drawn on the drawing device: seen from a camera facing
// the plane it falls in, its colour lies along the path (the middle of its
// length, where it is not faded) and not past its half width (1) beside it.
TEST_F(ArcFixture, TheBandShowsAlongThePathInTheDevicesFrame) {
  std::unique_ptr<platform::gpu::Device> gpu = engine::testing::MakeValidatedDevice();
  ASSERT_NE(gpu, nullptr);
  SceneRenderer renderer(gpu.get(), 64);
  ASSERT_TRUE(renderer.Ready());
  constexpr int32_t Size = 128;
  ASSERT_TRUE(renderer.Resize(Size, Size));
  ScriptRef object = NewArc();
  BallisticArcComponent* arc = ArcOf(object);
  Aim(arc);
  arc->speed = 4.0f;
  arc->timeStep = 0.05f;
  arc->maxTime = 0.5f;  // from the origin along +x, falling 1.2 in y
  arc->material.colour[0] = 1.0f, arc->material.colour[1] = arc->material.colour[2] = 0.0f;
  arc->SetEnabled(true);
  arc->Start();
  ASSERT_TRUE(arc->Update());
  const std::vector<Float3> path = Written(*arc);
  ASSERT_GE(path.size(), 5u);
  // Facing the path's plane from 6 in front of its middle.
  RenderCamera camera;
  camera.aspect = 1.0f;
  camera.SetPosition(Float3{1.0f, -0.6f, -6.0f});
  camera.UpdateMatrices();
  SceneView view;
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  view.toneMap = false;
  view.background[0] = view.background[1] = view.background[2] = 0.0f;
  script::MeshProjectionView eye;
  eye.eye = camera.Position();
  script::MeshDrawTarget target;
  target.view = &eye;
  std::vector<ArcVertex> vertices;
  EffectStrip strip;
  SetEffectDrawTarget(renderer.EffectTarget());
  const bool issued = arc->Draw(target, ~GetFrameCounter(), &vertices, &strip);
  SetEffectDrawTarget(nullptr);
  ASSERT_TRUE(issued);
  ASSERT_TRUE(renderer.Draw(view, {}, renderer.EffectTarget()));
  EXPECT_EQ(renderer.LastEffects().strips, 1);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(gpu->ReadPixels(renderer.Output(), &pixels));
  Matrix4 vp;
  Matrix4::Multiply(&vp, view.view, view.projection);
  auto red = [&](const Float3& p, int32_t reach) {
    const Float2 at = scene_test::PixelOf(vp, p, Size, Size);
    int32_t most = 0;
    for (int32_t y = static_cast<int32_t>(at.y) - reach; y <= static_cast<int32_t>(at.y) + reach; ++y) {
      for (int32_t x = static_cast<int32_t>(at.x) - reach; x <= static_cast<int32_t>(at.x) + reach; ++x) {
        if (x >= 0 && y >= 0 && x < Size && y < Size) most = std::max<int32_t>(most, pixels[(y * Size + x) * 4]);
      }
    }
    return most;
  };
  EXPECT_GT(red(path[path.size() / 2], 1), 120) << "the band at the middle of the path";
  EXPECT_EQ(red(path[path.size() / 2] + Float3{0.0f, 2.0f, 0.0f}, 1), 0) << "nothing two units above it";
  object.Reset();
  engine::testing::ExpectNoValidationMessages(gpu.get());
}

}  // namespace engine
