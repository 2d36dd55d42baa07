/*
 * Switches an object's named effects when its animation passes set times. The module's init
 * declares the part type and makes one shared job; a trigger object adds itself to that job when
 * it is constructed and leaves it when destroyed, and the job calls its Update. An update goes
 * from the owner to its animation player and effect list, and tests every trigger against the time
 * step of layer 0.
 */
#include "effects/modules/effect_triggers.h"

#include <new>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/entity/entity_world.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/object_types.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/module_settings.h"
#include "effects/types/type_catalogue.h"
#include "platform/animplayer/animation_player.h"

namespace engine {

namespace {

// Runs after the entity worlds (transforms are final), after the animated
// models' job (the triggers read their players' playback state, which that
// job advances) and after the effect lists' own update, which the
// triggers' switches would otherwise race.
class EffectTriggerJob final : public ObjectListJob {
 public:
  EffectTriggerJob() : ObjectListJob("", &EffectTriggerObject::UpdateItem, nullptr, -1) {}
  void AddFrameDependencies() override {
    // Whatever does not exist is left out, and the job then does not wait for it.
    if (EntitySecondPhaseNode() != nullptr) DependOn(EntitySecondPhaseNode());
    if (ObjectListJob* models = GetAnimatedModelJob()) DependOnReplicated(*models);
    if (ObjectListJob* lists = GetEffectListJob()) DependOnReplicated(*lists);
  }
};

// Set by the init and not cleared afterwards. The acquire loads make sure that a thread that sees
// the pointer also sees the finished job.
std::atomic<EffectTriggerJob*> g_job{nullptr};

bool CopyTriggerSettings(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<EffectTriggerSettings*>(to);
  const auto* source = dynamic_cast<const EffectTriggerSettings*>(from);
  // Settings of another type, or null, are refused before anything is written.
  if (target == nullptr || source == nullptr) return false;
  if (target != source) *target = *source;
  return true;
}

DescriptorBase* MakeTriggerSettings() { return MakeDescriptor<EffectTriggerSettings>(); }

}  // namespace

bool TimedTriggerFires(bool reverse, float previous, float time, float at) {
  // A step that stays at 0 has no length, so the ranges below would never hold for it. This fires
  // on every update for which the time is still 0.
  if (time == at && at == 0.0f) return true;
  // The end of a step is left to the next one, so adjoining steps fire a trigger once. Forwards
  // from 0.4 to 0.5, a trigger at 0.4 fires and one at 0.5 waits; backwards from 0.5 to 0.4 it is
  // the other way round.
  return reverse ? (time < at && at <= previous) : (previous <= at && at < time);
}

EffectTriggerObject::EffectTriggerObject() {
  // Without a job, before the init or after its allocation failed, the object is not added and
  // gets no updates from it.
  if (EffectTriggerJob* job = g_job.load(std::memory_order_acquire)) job->Add(this, false);
}

EffectTriggerObject::~EffectTriggerObject() {
  if (EffectTriggerJob* job = g_job.load(std::memory_order_acquire)) job->Forget(this);
}

RefHolderBase* EffectTriggerObject::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) EffectTriggerObject();
}

const EffectTriggerSettings* EffectTriggerObject::Settings() const {
  return dynamic_cast<const EffectTriggerSettings*>(Descriptor());
}

void EffectTriggerObject::Update() {
  // Cleared first, so that every early return below reports 0 and not the count of an earlier
  // update.
  lastFired_.store(0, std::memory_order_relaxed);
  CompositeObject* object = Owner();
  const EffectTriggerSettings* settings = Settings();
  if (object == nullptr || settings == nullptr) return;
  AnimatedModelComponent* animated = FindAnimatedModel(object);
  platform::AnimationPlayer* player = animated != nullptr ? animated->Player() : nullptr;
  if (player == nullptr) return;
  platform::AnimationPlayer::PlaybackState layer;
  // Layer 0 must be playing a clip; otherwise its times mean nothing for the triggers.
  if (!player->GetPlaybackState(0, &layer) || layer.clipId == -1 || layer.clip == nullptr) return;
  EffectContainer* effects = FindEffectList(object);
  if (effects == nullptr) return;
  const bool reverse = (layer.flags & platform::ClipPlaysBackwards) != 0;
  int32_t fired = 0;
  // The count is read again after each entry.
  for (size_t i = 0; i < settings->triggers.size(); ++i) {
    const TimedTriggerEntry& entry = settings->triggers[i];
    if (!TimedTriggerFires(reverse, layer.previousTime, layer.time, entry.time)) continue;
    // Counted before the action is looked at, so an entry with an unknown action adds to the
    // totals although it switches nothing.
    ++fired;
    switch (entry.action.value) {
      case 0: effects->Start(entry.effectName.View()); break;
      case 1: effects->Restart(entry.effectName.View()); break;
      case 2: effects->Stop(entry.effectName.View()); break;
      default: break;
    }
  }
  lastFired_.store(fired, std::memory_order_relaxed);
  totalFired_.fetch_add(fired, std::memory_order_relaxed);
}

bool InitEffectTriggerModule() {
  DeclarePartType(nullptr, EffectTriggerTypeName, EffectTriggerCategory,
                  {&MakeTriggerSettings, &CopyTriggerSettings, &EffectTriggerObject::CreatePart,
                   GetEffectTriggerSettingsTypeKey(), GetModuleTypeKey()});
  // A repeated init keeps the existing job, which the living trigger objects have joined.
  if (g_job.load(std::memory_order_acquire) == nullptr) g_job.store(new (std::nothrow) EffectTriggerJob());
  return true;
}

ObjectListJob* GetEffectTriggerJob() { return g_job.load(std::memory_order_acquire); }

}  // namespace engine
