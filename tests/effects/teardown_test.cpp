// Effect objects going away in order: what each holds is released, and no
// parameter block stays taken.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/runtime/particle_trail.h"

namespace engine {
namespace {

// Sums the taken blocks over all eight tables, so a block left in any of them shows up as a
// difference from an earlier sum.
int32_t BlocksInUse() {
  int32_t used = 0;
  for (TableKind kind : {TableKind::A, TableKind::B, TableKind::C, TableKind::D, TableKind::E, TableKind::F,
                         TableKind::G, TableKind::H}) {
    used += GetParticleTable(kind).InUseCount();
  }
  return used;
}

// The hook installed below casts an EffectOwner pointer back to this type, so every owner handed
// to OnAttach or Update here has to be the address of an Owner.
struct Owner {
  EffectComponent component;
};

TEST(Teardown, AParticleSystemWithATrailLeavesNoBlockHeld) {
  EffectOwnerHooks hooks;
  hooks.effectComponentOf = [](EffectOwner* o) { return &reinterpret_cast<Owner*>(o)->component; };
  const EffectOwnerHooks previous = SetEffectOwnerHooks(hooks);
  EmitterTable& table = GetEmitterTable();
  // Emptied before the baseline is taken, so that the live count of 0 and the block count at the
  // end speak for this test's emitters alone.
  table.Clear();
  const int32_t before = BlocksInUse();
  {
    auto owner = std::make_unique<Owner>();
    EffectOwner* object = reinterpret_cast<EffectOwner*>(owner.get());
    auto* descriptor = new ParticleSystemDescriptor();
    for (int i = 0; i < 2; ++i) {
      auto* settings = new EmitterSettings();
      settings->emits = true;
      settings->constantRate = 50.0f;
      settings->rateMin = settings->rateMax = 50.0f;
      settings->lifetimeMin = settings->lifetimeMax = 1.0f;
      // The same name is given to the trail below. With both emitters naming it, the trail is
      // expected to link to two of them.
      settings->trailNames.push_back(EngineString("tail"));
      descriptor->emitters.push_back(EmitterEntry{EngineString::FromInt(i), CatalogueDescriptorRef::Adopt(settings)});
    }
    auto* system = new ParticleSystemInstance();
    system->AssignDescriptor(CatalogueDescriptorRef::Adopt(descriptor));
    auto* trailDescriptor = new ParticleTrailDescriptor();
    auto* trail = new ParticleTrailInstance();
    trail->name = EngineString("tail");
    trail->AssignDescriptor(CatalogueDescriptorRef::Adopt(trailDescriptor));
    owner->component.AddInstance(system);
    owner->component.AddInstance(trail);
    system->OnAttach(object, nullptr);
    system->Play();
    trail->OnAttach(object, nullptr);
    trail->Play();

    ParticleViewSet views;
    views.count = 1;
    // Has to run before the emitters are stepped, since the frame loop addresses each of them by
    // its tableSlot.
    table.RegisterPending();
    trail->Update(object, 0.0f);  // links to both emitters
    ASSERT_EQ(system->cpuEmitters.size(), 2u);
    EXPECT_EQ(trail->linkedEmitters.size(), 2u);
    // Emitters step before the trail in each frame. Three steps of 0.05 make 0.15, well below the
    // lifetime of 1.0, so particles are still alive when the segments are counted.
    for (int frame = 0; frame < 3; ++frame) {
      for (EmitterInstance* e : system->cpuEmitters) table.UpdateSlot(e->tableSlot, views, 0.05f, 0);
      trail->Update(object, 0.05f);
    }
    EXPECT_GT(trail->SegmentCount(), 0);
    // Without this check the final comparison could pass simply because no block had been taken.
    EXPECT_GT(BlocksInUse(), before);

    // The component lets its instances go: the system's emitters are marked
    // dead and lose their owner and settings, the trail stops listening.
    std::vector<EmitterInstance*> emitters = system->cpuEmitters;
    // The extra count keeps each emitter readable after DetachAll. The loop runs over a copied
    // list because the system that owns the original may be gone by then.
    for (EmitterInstance* e : emitters) e->AddRef();
    owner->component.DetachAll();
    for (EmitterInstance* e : emitters) {
      // Masked before comparing, so other state flags may be set as well.
      EXPECT_EQ(e->stateFlags & EmitterReleased, EmitterReleased);
      EXPECT_EQ(e->owner, nullptr);
      EXPECT_EQ(e->settings, nullptr);
      // A listener entry may stay in the list as long as it is null, and an empty list passes too.
      for (EmitterListener* listener : e->listeners) EXPECT_EQ(listener, nullptr);
      // The table lets them go at their next step; ours is the last count.
      const int32_t slot = e->tableSlot;
      table.UpdateSlot(slot, views, 0.05f, 0);
      EXPECT_EQ(table.At(slot), nullptr);
      EXPECT_EQ(e->RefCount(), 1);
      EmitterInstance::Release(e);
    }
  }
  EXPECT_EQ(table.LiveCount(), 0);
  EXPECT_EQ(BlocksInUse(), before);
  SetEffectOwnerHooks(previous);
}

}  // namespace
}  // namespace engine
