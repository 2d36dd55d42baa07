/*
 * Tracks which bodies are touched by the particles of chosen emitter groups and reports their
 * exposure to script. Each update counts a timer down, gathers bodies around the particles, tests
 * each particle as a sphere against them and then settles the tracked objects. A first touch waits
 * in a list of its own until the next update moves it to the tracked ones. Tracked objects get a
 * full amount on a tick and, when contact ends, possibly a partial one. The touched mark and start
 * time live on the exposure component.
 */
#include "effects/gameplay/exposure_source.h"

#include <algorithm>
#include <new>

#include "core/components/effect_list.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/object_attachments.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/particles/emitter_instance.h"
#include "effects/runtime/listed_effects.h"
#include "effects/runtime/particle_system_instance.h"
#include "physics/physics_runtime.h"
#include "script/jobbindings/component_classes.h"

namespace engine::gameplay {

// Null both for a body whose owner has no scene object and for an object without the exposure
// part.
ExposureComponent* ExposureOfBody(const phx::Body& body) {
  CompositeObject* object = SceneObjectOfScriptObject(body.ownerObject);
  return object != nullptr ? object->FindPartAs<ExposureComponent>(&ExposureTypeKey()) : nullptr;
}

ExposureSource::ExposureSource() {
  filter.Init(4112, 4, phx::DefaultQueryFilterFlags, 0);
  candidates.reserve(static_cast<size_t>(maxBodies));
  // Without a job the source still exists but is not updated by it, and registered tells
  // Unregister that there is nothing to remove.
  if (ObjectListJob* job = GetExposureJob()) {
    job->Add(this, false);
    registered = 1;
  }
}

ExposureSource::~ExposureSource() {
  // The job must never name a freed source.
  if (ObjectListJob* job = GetExposureJob()) job->Forget(this);
}

void ExposureSource::Release(ExposureSource* source) {
  // Freed between frame graphs: the exposure job need not be waited for
  // while it runs the source.
  if (source != nullptr && source->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    ReleaseAfterFrameGraph(source, [](void* object) { delete static_cast<ExposureSource*>(object); });
  }
}

// Clearing the mark makes a second call harmless: it skips the removal.
void ExposureSource::Unregister() {
  if (ObjectListJob* job = GetExposureJob(); job != nullptr && registered != 0) job->Remove(this, false);
  registered = 0;
}

// A name that yields no particle system still adds an empty group, which ForEachParticle passes
// over. The lock is taken only for the append, after the lookup is done.
void ExposureSource::AddNamedItem(std::string_view name, ScriptObject* listObject) {
  EffectListComponent* list = listObject != nullptr && !listObject->IsDestroyed() ? EffectListOf(listObject) : nullptr;
  if (list == nullptr) return;
  ListedEffect* listed = list->FindByNameInList(name);
  auto* system = dynamic_cast<ParticleSystemInstance*>(InstanceOfListed(listed));
  WeakRef group;
  if (system != nullptr) group.Assign(system, system->WeakBlockSlot());
  MutexLock hold(groupsLock);
  emitterGroups.push_back(std::move(group));
}

// The tests are written as negated passes, so a NaN size, age or distance excludes the particle.
// With a size of 0.5 and a multiplier of 2 it is 1 that must lie between minSize and maxSize.
// Distance is measured from the emitter's position, and squares are compared to avoid a root.
bool ExposureSource::ExcludesParticle(const EmitterInstance& emitter,
                                      const ParticleRecord& particle) const {
  const float size = particle.size * particle.sizeMultiplier;
  if (!(size >= minSize && size <= maxSize && particle.age <= maxAge)) return true;
  return !(LengthSquared(emitter.ParticlePosition(particle) - emitter.position) <= radius * radius);
}

template <class Visit>
void ExposureSource::ForEachParticle(Visit&& visit) const {
  // Held through all visits, so a visitor must not call AddNamedItem, which takes the same lock.
  MutexLock hold(groupsLock);
  for (const WeakRef& group : emitterGroups) {
    auto* system = group.GetAs<ParticleSystemInstance>();
    if (system == nullptr) continue;
    for (const EmitterInstance* emitter : system->cpuEmitters) {
      if (emitter == nullptr) continue;
      const ParticleRing& ring = emitter->particles;
      for (int32_t i = 0; i < ring.Count(); ++i) {
        const ParticleRecord& particle = ring.At(i);
        if (ExcludesParticle(*emitter, particle)) continue;
        visit(emitter->ParticlePosition(particle), particle.size * particle.sizeMultiplier * ParticleRadiusFactor);
      }
    }
  }
}

// Starts from an inverted box that each sphere widens. With no particle it stays inverted, which
// Update recognises by lo.x being above hi.x.
void ExposureSource::ParticleBounds(Float3* lo, Float3* hi) const {
  *lo = {BoundsLimit, BoundsLimit, BoundsLimit};
  *hi = {-BoundsLimit, -BoundsLimit, -BoundsLimit};
  ForEachParticle([lo, hi](const Float3& p, float r) {
    *lo = {std::min(lo->x, p.x - r), std::min(lo->y, p.y - r), std::min(lo->z, p.z - r)};
    *hi = {std::max(hi->x, p.x + r), std::max(hi->y, p.y + r), std::max(hi->z, p.z + r)};
  });
}

void ExposureSource::Touch(const Float3& centre, float sphereRadius) {
  for (phx::Body* body : candidates) {
    ExposureComponent* exposure = lookup(*body);
    // A component already marked is skipped, so many particles on one body give a single entry per
    // update.
    if (exposure == nullptr || exposure->touched != 0) continue;
    Vector4 normal, point;
    float depth = 0.0f;
    if (!phx::SphereAgainstBody(*body, phx::ToVector4(centre), sphereRadius, &normal, &depth, &point)) continue;
    // The value -1 stands for no running exposure, so a start already noted is kept while contact
    // goes on.
    if (exposure->exposureStart == -1.0f) exposure->exposureStart = timer;
    exposure->touched = 1;
    WeakRef touch;
    touch.Assign(exposure, exposure->WeakBlockSlot());
    newTouches.push_back(std::move(touch));
  }
}

// Runs after the touches of the update. A marked object has its mark cleared and stays tracked;
// one found unmarked has lost contact, gets its final report and is dropped. Erasing moves the
// next entry to index i, so i advances only for objects that stay.
void ExposureSource::Settle(bool tick) {
  ScriptObject* self = weakSelf.GetAs<ScriptObject>();
  // An interval at or below 0 counts as 1 in the partial amount.
  const float length = interval > 0 ? static_cast<float>(interval) : 1.0f;
  for (size_t i = 0; i < touchedObjects.size();) {
    auto* exposure = touchedObjects[i].GetAs<ExposureComponent>();
    if (exposure == nullptr) {
      touchedObjects.erase(touchedObjects.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (exposure->touched != 0) {
      if (tick) exposure->ReportExposure(self, UnitAmount);
      exposure->touched = 0;
      ++i;
      continue;
    }
    if (exposure->exposureStart != -1.0f) {
      // The start is a timer value, which counts down, so the amount depends on when contact began
      // and not on when it ended. An interval of 0 gives length 1, which avoids a division by
      // zero. Amounts not above the threshold are not reported.
      const float f = UnitAmount - (EndFactor / length) * exposure->exposureStart;
      if (f > TickThreshold) exposure->ReportExposure(self, f);
      exposure->exposureStart = -1.0f;
    }
    touchedObjects.erase(touchedObjects.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Shares the candidate list with Update and clears it first, so an early return leaves it empty
// and the results last only until the next query.
int32_t ExposureSource::QueryAt(const phx::QueryWorld* world, const Float3& point) {
  candidates.clear();
  const int32_t limit = std::clamp(maxBodies, 0, MaxBodiesLimit);
  if (world == nullptr || limit <= 0) return 0;
  candidates.reserve(static_cast<size_t>(limit));
  return world->OverlapSphere(phx::ToVector4(point), 0.0f, filter, limit, &candidates);
}

void ExposureSource::Update(const phx::QueryWorld* world, float dt) {
  // The timer is reloaded in the update after a tick and is set anew, so time overshot by the last
  // step is not carried over.
  if (timer < TickThreshold) timer = static_cast<float>(interval) * IntervalFactor;
  timer -= dt;
  const bool tick = timer < TickThreshold;
  // The objects first touched in the last update join the tracked ones,
  // each tracked once. Taking the new list in place of the tracked one would
  // drop an object tracked since an earlier update that the last one did
  // not touch anew (it was still marked touched): it would never get its
  // final report and would stay exposed from its old start.
  for (WeakRef& touch : newTouches) {
    // An empty reference means that the object died since it was touched; it is dropped here.
    const void* object = touch.Get();
    if (object == nullptr) continue;
    bool tracked = false;
    for (const WeakRef& entry : touchedObjects) tracked = tracked || entry.Get() == object;
    if (!tracked) touchedObjects.push_back(std::move(touch));
  }
  newTouches.clear();
  Float3 lo, hi;
  ParticleBounds(&lo, &hi);
  candidates.clear();
  // A count below 0 queries nothing; a script's count is bounded.
  const int32_t limit = std::clamp(maxBodies, 0, MaxBodiesLimit);
  // The box test also skips the query when no particle passed. Candidates then stay empty and
  // Touch has nothing to test, but Settle must still run to end old contacts.
  if (world != nullptr && limit > 0 && lo.x <= hi.x) {
    world->OverlapBox(phx::ToVector4(lo), phx::ToVector4(hi), filter, limit, &candidates);
  }
  ForEachParticle([this](const Float3& p, float r) { Touch(p, r); });
  Settle(tick);
}

// The job's entry point: the source arrives as an untyped pointer, and null is ignored.
void UpdateExposureSource(void*, void* source) {
  if (source != nullptr) static_cast<ExposureSource*>(source)->Update(PhysicsScene::GetQueryWorld(), FrameDeltaTime);
}

}  // namespace engine::gameplay
