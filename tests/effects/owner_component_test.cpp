#include <gtest/gtest.h>

#include <vector>

#include "core/components/effect_list.h"
#include "core/jobs/frame_pacing.h"
#include "core/model_test_support.h"
#include "effects/particles/emitter_settings.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/listed_effects.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/effect_types.h"
#include "effects/types/type_catalogue.h"

namespace engine {
namespace {

EffectOwner* AsOwner(CompositeObject* object) { return reinterpret_cast<EffectOwner*>(object); }

// An object of the object model that owns its effects through an effect
// list, with the effect system's sides installed as its start-up installs
// them: the list makes real instances, and the owner hooks find the list.
class OwnedEffectsTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    ASSERT_TRUE(InitEffectLists());
    RegisterObjectEffectTypes();
    RegisterRibbonEffectTypes();
    InstallListedEffects();
    InstallObjectOwnerHooks();
    named_.trailNames.push_back(EngineString("ribbon"));
    DeclareType("owned torch", "test/lamp");
    object_ = Spawn("owned torch");
    ASSERT_NE(object_, nullptr);
    ASSERT_NE(object_->GetModelInstance(), nullptr);
    list_ = new EffectListComponent();
    RefHolderBase* part = list_;
    part->SetOwner(object_);
    object_->parts.Grow(ElementWordOf<RefHolderBase*>(), &part);
    list_->ApplyDescriptor(CountedRef::Adopt(MakeList()));
    list_->CreateAll();  // what the component-start message runs
  }
  void TearDown() override {
    ModelFixture::TearDown();
    for (EmitterInstance* e : emitters_) EmitterInstance::Release(e);
    FrameDeltaTime = savedDelta_;
    RemoveObjectOwnerHooks();
    UninstallListedEffects();
    ShutdownEffectLists();
    ReleaseEffectCatalogues();
  }
  static CountedRef Effect(const char* type, float duration = 0.0f) {
    CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(type);
    CatalogueDescriptorRef made = member != nullptr ? member->CreateDescriptor() : CatalogueDescriptorRef();
    if (auto* timed = made.As<EffectModuleDescriptor>()) timed->duration = duration;
    return CountedRef(made.Get());
  }
  // A particle system, a trail named by its emitters and a timed effect.
  static EffectListDescriptor* MakeList(float timerDuration = 0.0f) {
    auto* list = new EffectListDescriptor();
    list->entries.push_back({InternedString::FromCString("sparks"), Effect(ParticleSystemTypeName)});
    list->entries.push_back({InternedString::FromCString("ribbon"), Effect(ParticleTrailTypeName)});
    list->entries.push_back({InternedString::FromCString("timer"), Effect(TimedEffectTypeName, timerDuration)});
    return list;
  }
  template <class T>
  T* Instance(const char* name) const {
    return dynamic_cast<T*>(InstanceOfListed(list_->FindByName(name)));
  }
  // A CPU emitter of the particle system whose descriptor names the trail
  // (the system is not played, so it keeps what it is given).
  EmitterInstance* AddNamingEmitter(ParticleSystemInstance* system) {
    auto* e = new EmitterInstance();
    e->settings = &named_;
    e->owner = system;
    e->AddRef();  // the system's count
    system->cpuEmitters.push_back(e);
    emitters_.push_back(e);
    return e;
  }

  CompositeObject* object_ = nullptr;
  EffectListComponent* list_ = nullptr;
  EmitterSettings named_;
  std::vector<EmitterInstance*> emitters_;
  float savedDelta_ = FrameDeltaTime;
};

TEST_F(OwnedEffectsTest, TheTrailOfAnObjectLinksToItsParticleSystemAndANewDescriptorRelinksIt) {
  auto* system = Instance<ParticleSystemInstance>("sparks");
  auto* trail = Instance<ParticleTrailInstance>("ribbon");
  ASSERT_NE(system, nullptr);
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(trail->name.View(), "ribbon") << "an instance goes by its entry's name";
  EffectComponent* component = OwnerEffectComponent(AsOwner(object_));
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(OwnerEffectComponent(AsOwner(object_)), component) << "one component per list, kept";
  const std::vector<EffectInstance*> listed = component->Instances();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], system);
  EXPECT_EQ(listed[1], trail);

  EmitterInstance* first = AddNamingEmitter(system);
  list_->Play("ribbon");
  FrameDeltaTime = 0.1f;
  list_->UpdateJobWork();  // the list's update job: the trail's first update links it
  ASSERT_EQ(trail->linkedEmitters.size(), 1u);
  EXPECT_EQ(trail->linkedEmitters[0], first);
  EXPECT_EQ(first->listeners.size(), 1u);

  // A new descriptor keeps both instances (same names, same types); the
  // particle system takes its new one and the owner's trail listens again
  // to every emitter the system holds.
  EmitterInstance* second = AddNamingEmitter(system);
  ASSERT_NE(system->attachNode, nullptr) << "the system sits on the owner's model";
  list_->SetDescriptor(CountedRef::Adopt(MakeList()));
  ASSERT_EQ(Instance<ParticleSystemInstance>("sparks"), system);
  ASSERT_EQ(Instance<ParticleTrailInstance>("ribbon"), trail);
  ASSERT_EQ(trail->linkedEmitters.size(), 2u);
  EXPECT_EQ(trail->linkedEmitters[0], first);
  EXPECT_EQ(trail->linkedEmitters[1], second);
  EXPECT_EQ(first->listeners.size(), 1u) << "re-linked, not listening twice";
}

// A timed effect marks its owner's component every frame: running, the
// owner is held; used up, the list hands its owner on.
TEST_F(OwnedEffectsTest, ATimedEffectOfTheListHoldsItsOwnerWhileRunningAndHandsItOnOnceUsedUp) {
  list_->SetDescriptor(CountedRef::Adopt(MakeList(0.25f)));
  list_->flags |= EffectListComponent::HandOnBit;  // asked for before: the running effect holds it
  list_->Play("timer");
  FrameDeltaTime = 0.1f;
  list_->UpdateJobWork();
  EXPECT_NE(list_->flags & EffectListComponent::KeepBit, 0);
  EXPECT_EQ(list_->flags & EffectListComponent::HandedOnBit, 0);
  list_->flags &= static_cast<uint8_t>(~EffectListComponent::HandOnBit);

  FrameDeltaTime = 0.5f;
  list_->UpdateJobWork();
  EXPECT_NE(OwnerEffectComponent(AsOwner(object_))->State() & EffectComponentExpired, 0);
  EXPECT_NE(list_->flags & EffectListComponent::HandedOnBit, 0) << "expired: the owner is handed on";
  ProcessEffectListOwners();
  // Reused, the owner's effects start again and its updates run.
  OwnerEffectComponent(AsOwner(object_))->RestartAll();
  EXPECT_EQ(list_->flags & (EffectListComponent::HandOnBit | EffectListComponent::HandedOnBit), 0);
  EXPECT_TRUE(Instance<TimedEffectInstance>("timer")->IsPlaying());
}

}  // namespace
}  // namespace engine
