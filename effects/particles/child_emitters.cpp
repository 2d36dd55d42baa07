// Child emitters: emitters of the same effect that a parent's particles
// drive, spawned where a particle dies or continuously along its path. The
// effect links them by name once all its emitters exist; a linked child no
// longer updates on its own (stateFlags 0x0001; GPU children their driven
// bit): its parent advances it and spawns it from its particles, on the
// parent's worker.
#include <algorithm>
#include <cmath>
#include <string>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_params.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite g_tooManyChildren(4, "particles", "emitter '{}': child '{}' does not fit its parent's list");
constinit LogSite g_localGpuChild(5, "particles", "GPU child '{}' of '{}' keeps its particles in its own space");
constinit LogSite g_gpuLinked(3, "particles", "GPU child linked: registry slot {}, '{}'");

constexpr float One = 1.0f;

template <class T>
T* FindByName(const std::vector<T*>& siblings, const EngineString& name) {
  for (T* sibling : siblings) {
    if (sibling != nullptr && sibling->name.Equals(name.View())) return sibling;
  }
  return nullptr;
}

// Whether a child with this probability fires now (one draw of the
// parent's generator when the probability is at most 1).
bool Fires(float probability, RandomGenerator& generator) {
  if (probability > One) return true;
  const float u = generator.NextFloatInRange(0.0f, One);
  return !(probability < u);
}

// Whether `target` is `from` or one of the emitters `from` drives, at any
// depth: linking `target` under such a child would close a ring of
// references that nothing releases, and every walk down the children
// (restart, update, render state) would go round it for ever.
bool Drives(const EmitterInstance* from, const EmitterInstance* target) {
  if (from == target) return true;
  for (int32_t i = 0; i < from->eventChildCount; ++i) {
    if (Drives(from->eventChildren[i], target)) return true;
  }
  for (int32_t i = 0; i < from->continuousChildCount; ++i) {
    if (Drives(from->continuousChildren[i], target)) return true;
  }
  return false;
}

}  // namespace

bool EmitterInstance::AddChild(EmitterInstance* child, uint32_t kind, int32_t count) {
  if (child == nullptr || child == this || (child->stateFlags & EmitterChild) != 0) return false;
  if (Drives(child, this)) return false;
  if (kind == ChildOnCollision || kind == ChildOnDeath) {
    if (eventChildCount >= MaxCpuChildren) {
      g_tooManyChildren.Log({name.View(), child->name.View()});
      return false;
    }
    childTriggerCounts[eventChildCount] = count;
    eventChildren[eventChildCount++] = child;
    if (kind == ChildOnDeath) child->stateFlags |= EmitterChildOnDeath;
  } else if (kind == ChildContinuous) {
    if (continuousChildCount >= MaxCpuChildren) {
      g_tooManyChildren.Log({name.View(), child->name.View()});
      return false;
    }
    continuousChildren[continuousChildCount++] = child;
  } else {
    return false;
  }
  child->AddRef();  // the parent's reference
  child->stateFlags |= EmitterChild;
  return true;
}

uint32_t EmitterInstance::LinkChildren(const std::vector<EmitterInstance*>& siblings) {
  if (settings == nullptr) return 0;
  uint32_t linked = 0;
  for (const ChildEntry& entry : settings->collisionChildren) {
    // A match ends the search even when the link is refused.
    if (EmitterInstance* child = FindByName(siblings, entry.name)) linked += AddChild(child, ChildOnCollision, entry.spawnCount) ? 1 : 0;
  }
  for (const ChildEntry& entry : settings->deathChildren) {
    EmitterInstance* child = FindByName(siblings, entry.name);
    if (child != nullptr) linked += AddChild(child, ChildOnDeath, entry.spawnCount) ? 1 : 0;
  }
  for (const ChildEntry& entry : settings->continuousChildren) {
    EmitterInstance* child = FindByName(siblings, entry.name);
    if (child != nullptr) linked += AddChild(child, ChildContinuous, entry.spawnCount) ? 1 : 0;
  }
  return linked;
}

bool EmitterInstance::AddGpuChild(GpuEmitter* child, uint32_t kind, int32_t count) {
  if (child == nullptr || (child->flags & (GpuEmitterStopping | GpuEmitterDriven)) != 0) return false;
  if (child->settings != nullptr && child->settings->run.localSpace) {
    g_localGpuChild.Log({child->name.View(), name.View()});
    return false;
  }
  GpuChildEntry* list = nullptr;
  int32_t* used = nullptr;
  if (kind == ChildContinuous) {
    list = continuousGpuChildren;
    used = &continuousGpuChildCount;
  } else if (kind == ChildOnCollision || kind == ChildOnDeath) {
    list = eventGpuChildren;
    used = &eventGpuChildCount;
  } else {
    return false;
  }
  if (*used >= MaxGpuChildren) {
    g_tooManyChildren.Log({name.View(), child->name.View()});
    return false;
  }
  child->AddRef();
  child->flags |= GpuEmitterDriven;
  list[(*used)++] = GpuChildEntry{child, count, static_cast<uint8_t>(kind == ChildOnDeath ? 1 : 0)};
  g_gpuLinked.Log({std::to_string(child->registryIndex), child->name.View()});
  return true;
}

uint32_t EmitterInstance::LinkGpuChildren(const std::vector<GpuEmitter*>& siblings) {
  if (settings == nullptr) return 0;
  uint32_t linked = 0;
  for (const ChildEntry& entry : settings->collisionChildren) {
    if (GpuEmitter* child = FindByName(siblings, entry.name)) linked += AddGpuChild(child, ChildOnCollision, entry.spawnCount) ? 1 : 0;
  }
  for (const ChildEntry& entry : settings->deathChildren) {
    if (GpuEmitter* child = FindByName(siblings, entry.name)) linked += AddGpuChild(child, ChildOnDeath, entry.spawnCount) ? 1 : 0;
  }
  for (const ChildEntry& entry : settings->continuousChildren) {
    if (GpuEmitter* child = FindByName(siblings, entry.name)) linked += AddGpuChild(child, ChildContinuous, 0) ? 1 : 0;
  }
  return linked;
}

void EmitterInstance::UnlinkChildren() {
  for (EmitterInstance** list : {eventChildren, continuousChildren}) {
    int32_t& used = list == eventChildren ? eventChildCount : continuousChildCount;
    for (int32_t i = 0; i < used; ++i) {
      EmitterInstance* child = list[i];
      child->stateFlags &= static_cast<uint16_t>(~(EmitterChild | EmitterChildOnDeath));
      EmitterInstance::Release(child);
      list[i] = nullptr;
    }
    used = 0;
  }
  for (int32_t i = 0; i < eventGpuChildCount; ++i) eventGpuChildren[i].child->flags &= static_cast<uint16_t>(~GpuEmitterDriven);
  for (int32_t i = 0; i < continuousGpuChildCount; ++i) {
    continuousGpuChildren[i].child->flags &= static_cast<uint16_t>(~GpuEmitterDriven);
  }
  ReleaseGpuChildren(false);
}

bool EmitterInstance::HasChildren(uint32_t kind) const {
  if (kind == ChildContinuous) return continuousChildCount > 0 || continuousGpuChildCount > 0;
  if (kind == ChildOnCollision || kind == ChildOnDeath) return eventChildCount > 0 || eventGpuChildCount > 0;
  return continuousChildCount > 0 || continuousGpuChildCount > 0 || eventChildCount > 0 || eventGpuChildCount > 0;
}

void EmitterInstance::ReleaseGpuChildren(bool stop) {
  for (GpuChildEntry* list : {eventGpuChildren, continuousGpuChildren}) {
    int32_t& used = list == eventGpuChildren ? eventGpuChildCount : continuousGpuChildCount;
    for (int32_t i = 0; i < used; ++i) {
      if (stop) list[i].child->Stop();
      GpuEmitter::Release(list[i].child);
      list[i] = GpuChildEntry{};
    }
    used = 0;
  }
}

float EmitterInstance::ChildSpawnSize(const ParticleRecord& p, bool takesParticleSize) const {
  const EmitterSettings& s = *settings;
  if (!takesParticleSize) return s.scale * s.firstFactor;
  return s.size.UsesCurve() ? SampleCurve(*s.size.curve.Get(), p.age) * p.sizeMultiplier : p.size;
}

void EmitterInstance::FireChildren(ParticleRecord& p, const ParticleViewSet& views, float e) {
  const EmitterSettings& s = *settings;
  RandomGenerator& generator = *randomGenerator;
  const bool local = (stateFlags & EmitterLocalSpace) != 0;
  const Matrix4* frame = &localMatrix;
  if (local && s.shapeKind == 3 && p.sourceIndex >= 0 && static_cast<size_t>(p.sourceIndex) < capsules.size()) {
    frame = &capsules[static_cast<size_t>(p.sourceIndex)].world;
  }
  auto worldPoint = [&](const Float3& v) { return local ? frame->TransformPoint(v) : v; };
  auto worldDirection = [&](const Float3& v) { return local ? frame->TransformDirection(v) : v; };
  auto sizeFor = [&](bool inherit) { return ChildSpawnSize(p, inherit); };
  auto place = [&](EmitterInstance* child) {
    child->position = worldPoint(p.position);
    child->direction = NormalizeOr(worldDirection(p.velocity), Float3{0.0f, 1.0f, 0.0f});
    child->positionOffset = NormalizeOr(worldDirection(p.axis), Float3{0.0f, 1.0f, 0.0f});
    // The spawn spreads a child's particles from where it stood before to
    // where it stands; a child placed at a particle stood nowhere before.
    child->previousPosition = child->position;
  };
  const bool dead = p.age > One;
  // 1. CPU children on death.
  for (int32_t i = 0; i < eventChildCount && dead; ++i) {
    EmitterInstance* child = eventChildren[i];
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    if ((child->stateFlags & EmitterChildOnDeath) == 0 || (p.firedEvents & bit) != 0) continue;
    // A child that does not fire now is tried again while the particle is
    // in the ring.
    if (!Fires(child->settings->childProbability, generator)) continue;
    const float size = sizeFor(child->settings->inheritParentSize);
    p.firedEvents |= bit;
    if (!(size > ParticleEps)) continue;
    const int32_t n = ClampToInt(static_cast<float>(childTriggerCounts[i]) * child->spawnFactor, 0, 1 << 20);
    deathSpawnTotal += n;
    place(child);
    child->Spawn(n, views, e, size);
  }
  // 2. GPU children on death: the same slots and marks.
  for (int32_t i = 0; i < eventGpuChildCount && dead; ++i) {
    const GpuChildEntry& entry = eventGpuChildren[i];
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    if (entry.onDeath == 0 || (p.firedEvents & bit) != 0 || entry.child->settings == nullptr) continue;
    if (!Fires(entry.child->settings->run.childProbability, generator)) continue;
    const float size = sizeFor(entry.child->settings->run.inheritParentSize);
    p.firedEvents |= bit;
    if (!(size > ParticleEps)) continue;
    deathSpawnTotal += entry.count;
    const Float3 at = worldPoint(p.position);
    const Float3 velocity = worldDirection(p.velocity);
    entry.child->Spawn(e, entry.count, &at, &velocity, size);
  }
  if (dead || !(e > 0.0f)) return;
  // 3. Continuous CPU children: each particle advances the child's own
  // accumulator.
  for (int32_t i = 0; i < continuousChildCount; ++i) {
    EmitterInstance* child = continuousChildren[i];
    const int32_t m = child->ComputeSpawnCount(e);
    if (m < 1) continue;
    const float size = sizeFor(child->settings->inheritParentSize);
    if (size > ParticleEps) {
      place(child);
      child->Spawn(m, views, e, size);
    }
    continuousSpawnTotal += m;
  }
  // 4. Continuous GPU children.
  for (int32_t i = 0; i < continuousGpuChildCount; ++i) {
    GpuEmitter* child = continuousGpuChildren[i].child;
    if (child->settings == nullptr) continue;
    child->AddRef();  // held through the step
    const int32_t k = child->ComputeSpawnCount(e, One);
    if (k >= 1) {
      const float size = sizeFor(child->settings->run.inheritParentSize);
      if (size > ParticleEps) {
        const Float3 at = worldPoint(p.position);
        const Float3 velocity = worldDirection(p.velocity);
        child->Spawn(e, k, &at, &velocity, size);
      }
      continuousSpawnTotal += k;
    }
    GpuEmitter::Release(child);
  }
}

}  // namespace engine
