#pragma once
// An animation world with the module's script classes on a VM of the
// test's own: component objects bound to an entity and a model, the boxed
// vector class, a record of the script-implemented members posted to the
// objects, and a rig for an instance.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "anim_test_support.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "engine/random.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine::animtest {

struct PostedEvent {
  uint32_t member;
  int32_t intValue;
  std::string text;
  bool operator==(const PostedEvent&) const = default;
};

class ScriptedAnimWorld : public AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    SetAnimationManager(&manager_);
    ASSERT_TRUE(CreateAnimationComponentPart(false));
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    previousVm_ = SetScriptVm(&vm_);
    RegisterAnimationClassHandlers(&environment_);
    vectorClass_ = vm_.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass_.Get());
    SetScriptVectorClass(vectorClass_.Get());
    savedDelta_ = FrameDeltaTime;
    FrameDeltaTime = 1.0f;
    savedRandom_ = GlobalRandomGenerator().GetState();
  }
  void TearDown() override {
    GlobalRandomGenerator().Seed(savedRandom_);
    FrameDeltaTime = savedDelta_;
    vm_.EventQueue().Clear();
    for (AnimationComponent* c : components_) c->Detach();
    components_.clear();
    objects_.clear();
    for (Entity* e : entities_) e->Release();
    entities_.clear();
    models_.clear();
    SetScriptVectorClass(nullptr);
    UnregisterAnimationClassHandlers(&environment_);
    SetScriptVm(previousVm_);
    SetScriptEnvironment(previousEnvironment_);
    DestroyAnimationComponentPart();
    SetAnimationManager(nullptr);
    AnimWorld::TearDown();
  }

  // Builds the class as the environment's handlers do, and records the
  // listed script-implemented members when they are posted.
  ClassRef Build(uint32_t hash, std::initializer_list<uint32_t> recorded = {}) {
    const AnimClassInfo& info = *FindAnimClassInfo(hash);
    ClassRef c = vm_.CreateClass(info.name);
    if (info.pooled) CreateAnimationInstancePool(info.hash, c.Get(), AnimationPoolSize);
    OnAnimationClassRequest(info.hash, c.Get());
    for (uint32_t member : recorded) {
      vm_.ImplementMember(c->Scope(), member,
                          [this, member](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                         ScriptValue*) {
                            targets_.push_back(self);
                            PostedEvent e{member, 0, {}};
                            if (argc > 0 && argv[0].Is(ScriptValueTag::Int)) e.intValue = argv[0].AsInt();
                            if (argc > 0 && argv[0].Is(ScriptValueTag::String)) e.text = argv[0].AsString()->View();
                            events_.push_back(e);
                            return false;
                          });
    }
    classes_.push_back(c);
    return c;
  }
  ScriptRef New(uint32_t hash) {
    ScriptRef object;
    NewAnimScriptObject(hash, &object);
    objects_.push_back(object);
    return object;
  }
  ScriptRef Vector(const Float3& v) {
    ScriptRef out;
    NewScriptVector3(v, &out);
    return out;
  }
  // A component object on a new entity, its model playing `asset` (no
  // asset: a model without instance).
  AnimationComponent* MakeComponent(ScriptRef* object, const char* asset,
                                    std::initializer_list<const char*> nodes = {"hip", "knee"}) {
    NewAnimScriptObject(0x4334849fu, object);
    objects_.push_back(*object);
    auto* component = static_cast<AnimationComponent*>(GetAnimNative(*object, 0x4334849fu));
    if (component == nullptr) return nullptr;
    components_.push_back(component);
    Entity* entity = Entity::Create("animated");
    entities_.push_back(entity);
    component->SetEntity(entity);
    models_.emplace_back(MakeModel(nodes));
    component->SetModel(models_.back().get(), InternedString::FromCString(asset));
    return component;
  }
  // A rig of the instance's layer (the layer must have one), physics
  // driven when asked.
  static void Rig(AnimationInstance* instance, bool physicsDriven) {
    auto* binding = new RagdollBinding();
    binding->Bind(instance->runtime, static_cast<uint16_t>(ArrayAt<AnimationLayer>(instance->layers, 0).layerId),
                  nullptr);
    instance->SetRagdollBinding(binding);
    AnimationGraphRuntime::SetPhysicsState(instance->runtime, physicsDriven ? 1 : 0);
  }
  std::vector<PostedEvent> Pump() {
    vm_.EventQueue().Pump();
    std::vector<PostedEvent> out;
    out.swap(events_);
    return out;
  }
  bool TakeError() {
    const bool raised = vm_.GetError().code != 0;
    vm_.ClearError();
    return raised;
  }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ScriptVm* previousVm_ = nullptr;
  ClassRef vectorClass_;
  std::vector<ClassRef> classes_;
  std::vector<ScriptRef> objects_;
  std::vector<AnimationComponent*> components_;
  std::vector<Entity*> entities_;
  std::vector<std::unique_ptr<ModelInstance>> models_;
  std::vector<PostedEvent> events_;
  std::vector<ScriptObject*> targets_;  // the object of each recorded event
  float savedDelta_ = 0.0f;
  uint32_t savedRandom_ = 0;
};

// The standard definition with a two-body rig on its base layer.
inline AnimationDefinitionDesc RiggedDefinition() {
  AnimationDefinitionDesc d = StandardDefinition();
  d.layers[0].hasRig = true;
  d.layers[0].rigBodies = 2;
  d.layers[0].rigSettleSteps = 1;
  return d;
}

}  // namespace engine::animtest
