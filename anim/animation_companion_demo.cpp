/*
 * Drives an aim constraint, a surface probe and an arm by hand through a small scene and returns
 * what they measured. It writes a tiny animation asset, registers the script classes, binds a
 * component to a model using that asset, then steps each companion directly instead of waiting for
 * frames. Posted events reach the script handler when the queue is pumped near the end. Objects
 * are taken down before the model, entities and mesh they refer to, and the process-wide frame
 * delta and entity class are put back last.
 */
#include "anim/animation_companion_demo.h"

#include <memory>
#include <vector>

#include "anim/animation_companions.h"
#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/animation_script_classes.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "engine/files.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/animation/animation_graph.h"
#include "platform/physics/triangle_query.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/approach_classes.h"

namespace engine {

namespace {

constexpr const char* AssetName = "companion-sample";
constexpr uint32_t ComponentClass = 0x4334849fu;
constexpr uint32_t AimClass = 0x2554ca8fu;
constexpr uint32_t FloatHandleClass = 0x93292f39u;
constexpr uint32_t ProbeClass = 0xc8f05c79u;
constexpr uint32_t ArmClass = 0x574637beu;

AnimNodeDesc Parameter(const char* name, int32_t code) {
  AnimNodeDesc n;
  n.name = name;
  n.typeCode = code;
  n.flags = ParameterNodeFlag;
  return n;
}

// The smallest definition the scene needs: a root, four parameter nodes that the companions write
// by name, and one layer whose single frame holds one rotation and one translation for its single
// channel. False when the file cannot be written.
bool WriteAsset(const std::string& folder) {
  AnimationDefinitionDesc d;
  AnimNodeDesc root;
  root.name = "root";
  d.nodes = {root, Parameter(companion::kAimYawName, FloatParameterCode),
             Parameter(companion::kAimPitchName, FloatParameterCode),
             Parameter(companion::kAimTargetName, VectorParameterCode), Parameter("step", FloatParameterCode)};
  AnimLayerDesc layer;
  layer.name = "base";
  AnimChannelDesc hip;
  hip.name = "hip";
  layer.channels = {hip};
  AnimFrameDesc frame;
  frame.rotations = {0, 0, 0, 1};
  frame.translations = {0, 0, 0};
  layer.frames = {frame};
  d.layers = {layer};
  const std::vector<uint8_t> payload = SerializeDefinition(d);
  const uint8_t key[16] = {4, 4, 4};
  AssetImageWriter writer;
  writer.Add(DefinitionRecordType, 0x400, payload.data(), static_cast<uint32_t>(payload.size()), 8, key);
  const std::vector<uint8_t> image = writer.Finish();
  return WriteWholeFile(folder + "/" + AssetName + AnimationAssetExtension, image.data(), image.size());
}

// Entities placed through fixed links, with their script references.
struct Placed {
  // One count per entity, given back by the destructor, so entities outlive the script references
  // handed out by At.
  std::vector<Entity*> entities;
  ScriptRef At(const Float3& p) {
    Entity* e = Entity::Create("companion sample");
    if (e == nullptr) return ScriptRef();
    entities.push_back(e);
    if (TransformAttachment* link = NewFixedAttachment(Matrix4::Translation(p))) {
      e->Attach(link, true);
      // The entity holds the link by now, so the count from its creation is dropped here.
      TransformAttachment::Release(link);
    }
    ScriptRef out;
    NewEntityScriptObject(e, &out);
    return out;
  }
  ~Placed() {
    for (Entity* e : entities) e->Release();
  }
};

}  // namespace

AnimationCompanionDemoResult RunAnimationCompanionDemo(const std::string& folder) {
  AnimationCompanionDemoResult result;
  if (GetAnimationManager() == nullptr || !WriteAsset(folder)) return result;
  // The process-wide environment (one of its own when none is installed).
  // The module registered its handlers there already when it started; the
  // demo adds and takes out only its own.
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  // The first class answers for the whole table. The flag is kept so that the end unregisters
  // exactly when this run registered.
  const bool ownHandlers = environment.HandlerCount(AnimClasses[0].hash) == 0;
  if (ownHandlers) RegisterAnimationClassHandlers(&environment);
  const WeakRef savedEntityClass = EntityRefClassSlot();
  const float savedDelta = FrameDeltaTime;
  // A fixed step of a thirtieth of a second makes the results independent of the real frame rate.
  FrameDeltaTime = 1.0f / 30.0f;
  // Declared outside the block because the mesh is removed after the probe that queries it has
  // gone.
  uint32_t mesh = 0;
  {
    std::vector<ClassRef> classes;
    ClassRef entityClass = vm.CreateClass("EntityRef");
    RegisterEntityRefClass(entityClass.Get());
    ClassRef smootherClass = vm.CreateClass("ScalarApproach");
    DefineApproachClass(ScalarApproachClassHash, smootherClass.Get());
    // The order matters: classes[1] below is taken as the aim class. Each hash must also be in the
    // class table, since the lookup's result is dereferenced unchecked.
    for (uint32_t hash : {ComponentClass, AimClass, FloatHandleClass, ProbeClass, ArmClass}) {
      const AnimClassInfo& info = *FindAnimClassInfo(hash);
      classes.push_back(vm.CreateClass(info.name));
      if (info.pooled) CreateAnimationInstancePool(hash, classes.back().Get(), AnimationPoolSize);
      OnAnimationClassRequest(hash, classes.back().Get());
    }
    // The handler counts into the local result by reference, so no event may reach it after this
    // function returns.
    vm.ImplementMember(classes[1]->Scope(), AimConstraint::AimedMember,
                       [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                         ++result.aimed;
                         return false;
                       });
    auto New = [](uint32_t hash) {
      ScriptRef object;
      NewAnimScriptObject(hash, &object);
      return object;
    };
    Placed placed;
    ScriptRef componentObject = New(ComponentClass);
    ScriptRef aimObject = New(AimClass);
    ScriptRef probeObject = New(ProbeClass);
    ScriptRef armObject = New(ArmClass);
    ScriptRef stepHandle = New(FloatHandleClass);
    auto* component = static_cast<AnimationComponent*>(GetAnimNative(componentObject, ComponentClass));
    auto* aim = dynamic_cast<AimConstraint*>(GetAnimationNativeObject(aimObject));
    auto* probe = dynamic_cast<SurfaceProbe*>(GetAnimationNativeObject(probeObject));
    auto* arm = dynamic_cast<ArmComponent*>(GetAnimationNativeObject(armObject));
    // Declared after the script references, so it would be destroyed before them. That is why the
    // component and companions are reset explicitly below, while the model still lives.
    auto model = std::make_unique<ModelInstance>();
    model->Name() = "turret";
    // The same name as the asset's one channel.
    model->Skeleton()->AddNode("hip");
    model->AddNode(new ModelNode());
    // Not held by Placed, so it needs its own release at the end, also when the checks below fail.
    Entity* turret = Entity::Create("turret");
    if (component != nullptr && aim != nullptr && probe != nullptr && arm != nullptr && turret != nullptr) {
      component->SetEntity(turret);
      // Naming the asset together with the model stores the name first, so that binding the model
      // can create the animation instance.
      component->SetModel(model.get(), InternedString::FromCString(AssetName));
      // The turret: its base at the origin, its muzzle above it looking
      // along +z; the target crosses in front of it.
      aim->SetComponent(componentObject);
      // A model binding takes a live object with a native part, so the component's own object can
      // serve here.
      aim->SetModel(componentObject);
      aim->baseEntity = placed.At({0, 0, 0});
      aim->supportEntity = placed.At({0, 0, 0});
      aim->aimEntity = placed.At({0, 1, 0});
      aim->aimTolerance = 0.05f;
      // Seen from the aim entity at height 1, the targets at z = 10 lie about 31, 17, 0 and 0
      // degrees to the side with no height difference. The last position repeats, which adds a
      // step with an unmoved target.
      for (float x : {6.0f, 3.0f, 0.0f, 0.0f}) {
        aim->targetEntity = placed.At({x, 1, 10});
        TransformChange change{};
        const Matrix4 owner = turret->WorldMatrix();
        // Points at a local matrix, valid for this one call.
        change.newWorld = &owner;
        aim->OnTransformChanged(&change);
      }

      // A step 0.3 high from 0.5 to 1.5 ahead of the probe's subject.
      const float v[] = {-1, 0.3f, 0.5f, 1, 0.3f, 0.5f, 1, 0.3f, 1.5f, -1, 0.3f, 1.5f};
      const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
      mesh = phx::AddTriangleMesh(v, 4, idx, 2);
      if (FloatParameterHandle* h = FloatHandleOfObject(stepHandle)) {
        h->SetComponent(componentObject);
        // Must match the parameter node's name in WriteAsset.
        h->SetName("step");
      }
      probe->parameter = stepHandle;
      probe->subject = placed.At({0, 0, 0});
      probe->surface = placed.At({0, 0, 0});
      probe->reach = 2.0f;
      probe->holdMaximum = true;
      probe->enterDistance = 1.0f;
      probe->exitDistance = 2.0f;
      vm.CreateObject(vm.ObjectAllocator(), smootherClass, &probe->smoother);
      for (int i = 0; i < 3; ++i) probe->Update();
      result.probeHits = probe->hits;
      // Dropped while the VM that made the smoother is still there.
      probe->smoother.Reset();

      // The arm from a mount at 1 m, kicked once; nothing in its way.
      Entity* mount = Entity::Create("arm mount");
      if (mount != nullptr) {
        // Placed releases the mount along with the other entities.
        placed.entities.push_back(mount);
        if (TransformAttachment* link = NewFixedAttachment(Matrix4::Translation({0, 1, 0}))) {
          mount->Attach(link, true);
          TransformAttachment::Release(link);
        }
        arm->entityPart.SetEntity(mount);
        arm->armLength = 6.0f;
        arm->Kick();
        // Called here in place of the arm's frame node; it takes up what Kick has just stored,
        // before the arm is placed.
        arm->UpdateTiming();
        TransformChange change{};
        arm->OnTransformChanged(&change);
        result.armLength = arm->lastLength;
        // Unlinks the arm while both it and the mount are alive.
        arm->entityPart.Detach();
      }
      // Delivers the queued events, so the aim handler counts before the objects go.
      vm.EventQueue().Pump();
      component->Detach();
    }
    probeObject.Reset();
    aimObject.Reset();
    armObject.Reset();
    componentObject.Reset();
    // After the resets, so that events posted during the teardown are dropped as well.
    vm.EventQueue().Clear();
    if (turret != nullptr) turret->Release();
  }
  // Zero means the scene was skipped before a mesh was added.
  if (mesh != 0) phx::RemoveTriangleMesh(mesh);
  FrameDeltaTime = savedDelta;
  EntityRefClassSlot() = savedEntityClass;
  if (ownHandlers) UnregisterAnimationClassHandlers(&environment);
  RemoveFile(folder + "/" + AssetName + AnimationAssetExtension);
  return result;
}

}  // namespace engine
