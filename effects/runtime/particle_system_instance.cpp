/*
 * Runs one particle system: makes emitters from the descriptor's entries, passes play, stop,
 * pause, hide and scale changes on to them, and counts down a time budget. Attaching just marks
 * the build as due; OnPlay carries it out, so the emitters appear with the first play that passes
 * the probability draw. Both lists hold counted references, so an emitter taken out of them has to
 * be released as well. Reset puts a new descriptor under the living emitters by entry key, then
 * links children and trails again. The handle functions at the end resolve a weak handle first and
 * do nothing when that fails.
 */
#include "effects/runtime/particle_system_instance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/particle_support.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/effect_types.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/log.h"
#include "engine/random.h"
#include "render/scene/model_instance.h"

namespace engine {

namespace {

constinit LogSite g_gpuEmitterFailed(5, "effects", "GPU emitter '{}' could not start");


bool IsCpu(const CatalogueDescriptor* d) { return IsCpuEmitterDescriptor(d); }
bool IsGpu(const CatalogueDescriptor* d) { return IsGpuEmitterDescriptor(d); }

// Moves the entries whose count is 1 behind position j, then releases and cuts off that tail. Null
// entries stay, and the order is not kept. For a, b, c with counts 1, 2, 1: a swaps with c, c
// swaps with b, and b remains while c and a are released.
template <class T>
void DropUnshared(std::vector<T*>& list, void (*release)(T*)) {
  if (list.empty()) return;
  size_t k = 0;
  size_t j = list.size();
  while (k < j) {
    if (list[k] != nullptr && list[k]->RefCount() == 1) {
      // k stays where it is, because the entry just swapped in has not been tested yet.
      std::swap(list[k], list[--j]);
    } else {
      ++k;
    }
  }
  // The release has to come before the resize, which drops the bare pointers without touching
  // their counts.
  for (size_t i = j; i < list.size(); ++i) release(list[i]);
  list.resize(j);
}

}  // namespace

void DropUnsharedCpuEmitters(std::vector<EmitterInstance*>& emitters) { DropUnshared(emitters, &EmitterInstance::Release); }
void DropUnsharedGpuEmitters(std::vector<GpuEmitter*>& emitters) { DropUnshared(emitters, &GpuEmitter::Release); }

void ReleaseCpuEmitters(std::vector<EmitterInstance*>& emitters) {
  for (EmitterInstance* e : emitters) EmitterInstance::Release(e);
  emitters.clear();
}

void ReleaseGpuEmitters(std::vector<GpuEmitter*>& emitters) {
  for (GpuEmitter* e : emitters) GpuEmitter::Release(e);
  emitters.clear();
}

// The generator is borrowed: `random` points at the global one, and the destructor leaves it
// alone.
ParticleSystemInstance::ParticleSystemInstance() : random(&GlobalRandomGenerator()) {}

ParticleSystemInstance::~ParticleSystemInstance() {
  WeakRefBlock::DetachTarget(&weakBlock_);  // handles read the instance as gone
  // The table may keep an emitter until its next pass, past this instance
  // and its descriptor: it leaves without an owner or settings to read.
  for (EmitterInstance* e : cpuEmitters) {
    e->stateFlags |= EmitterReleased;
    e->owner = nullptr;
    e->settings = nullptr;
  }
  // Stopped before the release, which gives up this list's reference but does not end an emitter
  // that another holder keeps.
  for (GpuEmitter* e : gpuEmitters) e->Stop();
  ownerRef.Release();
  ReleaseGpuEmitters(gpuEmitters);
  ReleaseCpuEmitters(cpuEmitters);
}

// Folds the descriptor's entries rather than live emitters, since none are built yet at attach
// time. Rate curves that end at 1.5 and 2.5 set the duration to 2.5; one emitter that goes on
// without end leaves it unchanged, and so do entries that add no time.
void ParticleSystemInstance::ApplyAutomaticDuration() {
  ParticleSystemDescriptor* d = descriptor.As<ParticleSystemDescriptor>();
  // Written as a negated comparison so that a NaN duration also returns here.
  if (d == nullptr || !(d->duration > EffectTimeEpsilon) || !d->autoDuration) return;
  float b = RemainingTimeStart;
  for (const EmitterEntry& entry : d->emitters) {
    const auto* e = dynamic_cast<const EmitterSettings*>(entry.emitter.Get());
    if (e == nullptr) continue;
    b = FoldEmissionTime(*e, b);
    if (b < 0.0f) return;
  }
  // The shared descriptor takes the duration: every instance of it from now on.
  if (b > 0.0f || d->emitters.empty()) d->duration = b;
}

void ParticleSystemInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  const ParticleSystemDescriptor* d = SystemDescriptor();
  timeLeft = d != nullptr ? d->duration : 0.0f;
  ownerObject = owner;
  ownerModel = owner != nullptr ? OwnerModel(owner) : nullptr;
  WatchOwner(ownerRef, owner);
  needsBuild = true;
  if (d != nullptr && d->useSeed) random->Seed(static_cast<uint32_t>(seed));
  // Comes after timeLeft was set; OnPlay reads the duration again, so a value changed here reaches
  // the timer at the next play.
  ApplyAutomaticDuration();
}

// A null result means that the entry is left out, and BuildEmitters goes on with the next one. The
// scales are copied in here because the setters below reach just the emitters that are in the list
// at the time of the call.
EmitterInstance* ParticleSystemInstance::CreateCpuEmitter(EmitterSettings* e, SceneNode*, const EngineString& key) {
  // A disabled emitter is still made when it has events.
  if (!e->enabled && !e->HasEvents()) return nullptr;
  // An emitter that spawns nothing of its own is made only to drive or be
  // driven by others.
  if (!e->emits && !e->HasChildren()) return nullptr;
  const ParticleSystemDescriptor* d = SystemDescriptor();
  const int32_t* seedValue = d != nullptr && d->useSeed ? &seed : nullptr;
  EmitterInstance* emitter = CreatePendingEmitter(this, e, key.View(), OwnerModel(ownerObject), seedValue);
  if (emitter == nullptr) return nullptr;
  emitter->alphaScale = alphaScale;
  emitter->ownerScale = auxiliaryScale;
  emitter->opacityScale = colorScale;
  if (attachNode == nullptr) {
    // Without a node the system's fixed place and direction (a hit's point
    // and normal) are the emitter's.
    emitter->SetPlacement(&transformSourceA, &transformSourceB, nullptr);
    // Both positions start equal, so their difference shows no movement from the place the emitter
    // had before.
    emitter->previousPosition = emitter->position;
  }
  return emitter;
}

// Null either because no emitter could be taken, which is not logged, or because the start failed,
// which is. In the second case the emitter is stopped and reset before it goes back, so the next
// taker does not get it half set up.
GpuEmitter* ParticleSystemInstance::CreateGpuEmitter(const GpuEmitterDescriptor* e, SceneNode*,
                                                     const EngineString& key) {
  GpuEmitter* emitter = TakeGpuEmitter();
  if (emitter == nullptr) return nullptr;
  if (emitter->Initialize(this, e, key.View(), OwnerModel(ownerObject))) return emitter;
  emitter->Stop();
  emitter->StopAndReset();
  ReturnGpuEmitter(emitter);
  g_gpuEmitterFailed.Log({key.View()});
  return nullptr;
}

// Appends to both lists, so the caller has to empty them first. Skipped entries leave no gap: with
// entries A, B, C and B disabled without events, C becomes CPU emitter 1. An index for
// SetEmitterValue is thus a place in this list, not in the descriptor.
void ParticleSystemInstance::BuildEmitters(SceneNode* node) {
  ParticleSystemDescriptor* d = descriptor.As<ParticleSystemDescriptor>();
  if (d == nullptr) return;
  bool allEnd = true;
  float span = 0.0f;
  for (const EmitterEntry& entry : d->emitters) {
    CatalogueDescriptor* e = entry.emitter.Get();
    if (IsCpu(e)) {
      auto* settings = static_cast<EmitterSettings*>(e);
      EmitterInstance* emitter = CreateCpuEmitter(settings, node, entry.key);
      if (emitter == nullptr) continue;
      cpuEmitters.push_back(emitter);
      allEnd = allEnd && settings->emissionMode == 2;
      span = std::max(span, settings->timeSpan);
    } else if (IsGpu(e) && static_cast<GpuEmitterDescriptor*>(e)->enabled) {
      auto* settings = static_cast<GpuEmitterDescriptor*>(e);
      GpuEmitter* emitter = CreateGpuEmitter(settings, node, entry.key);
      if (emitter == nullptr) continue;
      gpuEmitters.push_back(emitter);
      allEnd = allEnd && settings->emissionMode == 2;
      span = std::max(span, settings->timeSpan);
    }
  }
  cpuEmitters.shrink_to_fit();
  gpuEmitters.shrink_to_fit();
  // One linked child is enough to leave the duration as it is.
  if (LinkEmitters() > 0) return;
  // Shortens the shared descriptor's duration to the longest span when all the emitters made have
  // mode 2: duration 5 with spans 1 and 3 becomes 3. A single emitter of another mode prevents
  // this.
  if (d->duration > 0.0f && allEnd && span < d->duration) d->duration = span;
}

void ParticleSystemInstance::OnPlay() {
  const ParticleSystemDescriptor* d = SystemDescriptor();
  // Without a descriptor the value is 2, above the bound, so no draw takes place.
  const float p = d != nullptr ? d->playProbability : PlayProbabilityBound + 1.0f;
  if (!(p > PlayProbabilityBound)) {
    const float r = random->NextFloatInRange(0.0f, PlayProbabilityBound);
    // With a probability of 0.25 a draw of 0.2 plays and a draw of 0.6 does not. A lost draw
    // returns before the build and the restart, so needsBuild stays set for a later play.
    if (p < r) return;
  }
  if (needsBuild) {
    // Emptied first, or the build would append the new emitters behind the old ones.
    ReleaseCpuEmitters(cpuEmitters);
    ReleaseGpuEmitters(gpuEmitters);
    // StopAndRebuild may have left this bit set. It has to go with the old emitters, or the next
    // Update would drop new ones that this list alone holds.
    state &= static_cast<uint8_t>(~EffectCompactionPending);
    BuildEmitters(attachNode);
    needsBuild = false;
    // Emitters built just now missed the hide calls made earlier, so the hidden state of the
    // system is applied to them again.
    if ((state & (EffectHiddenAll | EffectHiddenReason0)) != 0) OnHide(0, state);
    if ((state & (EffectHiddenAll | EffectHiddenReason1)) != 0) OnHide(1, state);
  }
  // Read after the build, which may have shortened the descriptor's duration.
  timeLeft = d != nullptr ? d->duration : 0.0f;
  for (EmitterInstance* e : cpuEmitters) e->Restart();
  for (GpuEmitter* e : gpuEmitters) e->Restart();
}

// Ends the spawning of the CPU emitters but leaves their living particles in place. Clearing the
// carry keeps a remainder from before the stop out of a later start.
void ParticleSystemInstance::OnStop() {
  for (EmitterInstance* e : cpuEmitters) {
    e->emitFlags &= static_cast<uint16_t>(~EmitEmitting);
    e->spawnCarry = 0.0f;
  }
  for (GpuEmitter* e : gpuEmitters) e->startTime = -1.0f;
}

// Does what OnStop does for the CPU emitters and adds the pause bit, by which OnResume finds them
// again. GPU emitters are not touched.
void ParticleSystemInstance::OnPause() {
  for (EmitterInstance* e : cpuEmitters) {
    e->emitFlags &= static_cast<uint16_t>(~EmitEmitting);
    e->spawnCarry = 0.0f;
    e->emitFlags |= EmitPausedUnseen;  // frozen
  }
}

void ParticleSystemInstance::OnResume() {
  for (EmitterInstance* e : cpuEmitters) {
    // Emitters without the pause bit are passed over, so a resume does not start those that were
    // merely stopped.
    if ((e->emitFlags & EmitPausedUnseen) == 0) continue;
    e->emitFlags &= static_cast<uint16_t>(~EmitPausedUnseen);
    e->emitFlags |= EmitEmitting | EmitRestarted;
  }
}

namespace {
// Reason -1 stands for both kinds. An unknown reason gives no bits, so hiding and showing with it
// change nothing.
uint16_t HiddenBits(int32_t reason) {
  if (reason == -1) return EmitterHiddenKind0 | EmitterHiddenKind1;
  if (reason == 0) return EmitterHiddenKind0;
  if (reason == 1) return EmitterHiddenKind1;
  return 0;
}
}  // namespace

void ParticleSystemInstance::OnHide(int32_t reason, uint8_t) {
  for (EmitterInstance* e : cpuEmitters) e->stateFlags |= HiddenBits(reason);
}

// The two kinds are separate bits: an emitter hidden for reasons 0 and 1 keeps the second bit
// after a show for reason 0.
void ParticleSystemInstance::OnShow(int32_t reason, uint8_t) {
  for (EmitterInstance* e : cpuEmitters) e->stateFlags &= static_cast<uint16_t>(~HiddenBits(reason));
}

void ParticleSystemInstance::Update(EffectOwner* owner, float frameTime) {
  // Counted down first, because OnOwnerUpdate below decides on expiry and replay from the new
  // value.
  CountDownTimer(&timeLeft, frameTime);
  ownerModel = owner != nullptr ? OwnerModel(owner) : nullptr;
  if (owner != nullptr) {
    OnOwnerUpdate(owner);
  } else {
    for (EmitterInstance* e : cpuEmitters) {
      // The emitters took these nodes in SetAttachNode or SetSecondaryNode. Without an owner they
      // let go of them, so that no later step reads a node that went away with it.
      e->source = nullptr;
      e->transformSource = nullptr;
    }
  }
  // The bit is not cleared here: emitters still shared now are tested again at the next update and
  // go once the other holders have let go. The rebuild in OnPlay ends this.
  if ((state & EffectCompactionPending) != 0) {
    DropUnsharedCpuEmitters(cpuEmitters);
    DropUnsharedGpuEmitters(gpuEmitters);
  }
}

bool ParticleSystemInstance::IsDrawable() const {
  // Bits 0 and 15 of the model's flags hide it from the effects.
  return ownerModel == nullptr || (ownerModel->flags & 0x8001u) == 0;
}

void ParticleSystemInstance::OnOwnerUpdate(EffectOwner* owner) {
  const ParticleSystemDescriptor* d = SystemDescriptor();
  if (d == nullptr) return;
  EffectComponent* component = OwnerEffectComponent(owner);
  // The absolute value lets a negative duration take part in marking the component, while the
  // replay below asks for a positive one.
  if (std::fabs(d->duration) >= EffectTimeEpsilon && component != nullptr) {
    component->MarkState(timeLeft < EffectTimeEpsilon && d->expireWhenDone ? EffectComponentExpired
                                                                           : EffectComponentRunning);
  }
  // With expireWhenDone off, a system of duration 2 replays each time its two units have run out;
  // with it on, the component is marked expired above instead.
  if (timeLeft < EffectTimeEpsilon && d->duration > EffectTimeEpsilon && !d->expireWhenDone) Replay();
  // Comes after the expiry mark: with an automatic duration the component is marked running while
  // a CPU emitter still has particles, even if the time is up.
  if (d->autoDuration && !IsFinished() && component != nullptr) component->MarkState(EffectComponentRunning);
}

// Asks the CPU emitters alone, so a system with nothing but GPU emitters, or with none, counts as
// finished.
bool ParticleSystemInstance::IsFinished() {
  for (EmitterInstance* e : cpuEmitters) {
    if (e->particles.Count() > 0) return false;
  }
  return true;
}

// A null pointer keeps the old value; any other must point at a whole Float3. CreateCpuEmitter
// reads both when the system has no node, so emitters that exist already do not move.
void ParticleSystemInstance::SetTransformSource(const void* a, const void* b) {
  if (a != nullptr) std::memcpy(&transformSourceA, a, sizeof(Float3));
  if (b != nullptr) std::memcpy(&transformSourceB, b, sizeof(Float3));
}

// Matches old and new entries by key. When entries a, b become b, c, the emitters of a are
// released, those of b take the new settings, and this loop makes none for c.
void ParticleSystemInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  // A copy of the reference, as SetDescriptor replaces the member while the loop below still goes
  // through the old entries.
  const CatalogueDescriptorRef old = descriptor;
  SetDescriptor(newDescriptor);
  const ParticleSystemDescriptor* d = SystemDescriptor();
  timeLeft = d != nullptr ? d->duration : 0.0f;
  ResolveAttachNode(ownerObject, nullptr);
  const auto* oldSystem = old.As<ParticleSystemDescriptor>();
  if (oldSystem != nullptr) {
    for (const EmitterEntry& entry : oldSystem->emitters) {
      // The new descriptor's emitter of the same entry key: entries added,
      // dropped or moved leave every other emitter with its own instances.
      CatalogueDescriptor* e = entry.emitter.Get();
      // Looks in the new descriptor, so it depends on SetDescriptor having run.
      CatalogueDescriptor* f = FindEmitterFor(this, entry.key.View());
      if (IsCpu(e)) {
        // A dropped emitter's instances leave the table too, those this
        // list no longer holds (a child's own) among them.
        if (f == nullptr || !IsCpu(f)) MarkEmittersOf(this, static_cast<const EmitterSettings*>(e));
        for (size_t k = 0; k < cpuEmitters.size();) {
          EmitterInstance* emitter = cpuEmitters[k];
          // Emitters are matched by the address of their settings, not by name.
          if (emitter->settings != e) {
            ++k;
            continue;
          }
          if (f != nullptr && IsCpu(f)) {
            emitter->settings = static_cast<EmitterSettings*>(f);
            // Pause, hide and release bits from the old settings go before Initialize sets the
            // emitter up again.
            emitter->emitFlags = 0;
            emitter->stateFlags = 0;
            emitter->Initialize(OwnerModel(ownerObject));
            ++k;
          } else {
            // The last emitter fills the gap, and k does not advance because that one is still to
            // be tested.
            cpuEmitters[k] = cpuEmitters.back();
            cpuEmitters.pop_back();
            emitter->stateFlags |= EmitterReleased;
            EmitterInstance::Release(emitter);
          }
        }
      } else if (IsGpu(e)) {
        for (size_t k = 0; k < gpuEmitters.size();) {
          GpuEmitter* emitter = gpuEmitters[k];
          if (emitter->settings != e) {
            ++k;
            continue;
          }
          emitter->Stop();
          // Made while the old emitter is still referenced, so the same object cannot come back as
          // its own replacement.
          GpuEmitter* replacement =
              f != nullptr && IsGpu(f) ? CreateGpuEmitter(static_cast<GpuEmitterDescriptor*>(f), attachNode, entry.key)
                                       : nullptr;
          GpuEmitter::Release(emitter);
          if (replacement != nullptr) {
            gpuEmitters[k++] = replacement;
          } else {
            gpuEmitters[k] = gpuEmitters.back();
            gpuEmitters.pop_back();
          }
        }
      }
    }
  }
  LinkEmitters();
  // The trails of the owner followed the emitters just replaced or dropped:
  // they listen again to what this system now holds.
  if (attachNode != nullptr && ownerObject != nullptr) {
    if (EffectComponent* component = OwnerEffectComponent(ownerObject)) {
      for (EffectInstance* instance : component->Instances()) {
        if (auto* trail = dynamic_cast<ParticleTrailInstance*>(instance)) trail->Relink();
      }
    }
  }
  // Goes through the whole of OnPlay, so a play probability below the bound is drawn again.
  if ((state & EffectPlaying) != 0) OnPlay();
}

// Releases nothing at once. The compaction bit lets Update drop the emitters that nobody else
// holds, and needsBuild makes the next play build new ones.
void ParticleSystemInstance::StopAndRebuild() {
  state &= static_cast<uint8_t>(~EffectPlaying);
  OnStop();
  state |= EffectCompactionPending;
  timeLeft = 0.0f;
  needsBuild = true;
}

void ParticleSystemInstance::SetEmitterValue(int32_t index, uint32_t value) {
  if (index < 0 || static_cast<size_t>(index) >= cpuEmitters.size()) return;
  if (EmitterInstance* e = cpuEmitters[static_cast<size_t>(index)]) e->systemValue = value;
}

void ParticleSystemInstance::SetColorScale(float x) {
  colorScale = std::max(x, 0.0f);
  for (EmitterInstance* e : cpuEmitters) e->opacityScale = colorScale;
}

void ParticleSystemInstance::SetAlphaScale(float x) {
  // Clamped to 0 to 1: 2.5 becomes 1 and -1 becomes 0. The bound serves here as a plain 1.
  alphaScale = std::min(std::max(x, 0.0f), PlayProbabilityBound);
  for (EmitterInstance* e : cpuEmitters) e->alphaScale = alphaScale;
}

void ParticleSystemInstance::SetAuxiliaryScale(float x) {
  auxiliaryScale = std::max(x, 0.0f);
  for (EmitterInstance* e : cpuEmitters) e->ownerScale = auxiliaryScale;
}

// Multiplies what is there, so calls add up: 2 and then 3 gives 6. Unlike the three scales above,
// the factor is not stored, and emitters built later do not get it.
void ParticleSystemInstance::ScaleEmitterSizes(float factor) {
  for (EmitterInstance* e : cpuEmitters) e->scale *= factor;
}

void ParticleSystemInstance::SetEmitterVelocity(const Float3* velocity) {
  // Compares the squared length, so a zero or tiny vector leaves the earlier velocity in place.
  if (velocity == nullptr || !(LengthSquared(*velocity) > EffectTimeEpsilon)) return;
  for (EmitterInstance* e : cpuEmitters) e->SetPlacement(nullptr, nullptr, velocity);
}

void ParticleSystemInstance::MarkEmittersDone() {
  for (EmitterInstance* e : cpuEmitters) e->stateFlags |= EmitterResetRequested;
  for (GpuEmitter* e : gpuEmitters) e->flags |= 1u << 8;
}

void ParticleSystemInstance::SetSecondaryNode(SceneNode* node) {
  for (EmitterInstance* e : cpuEmitters) {
    // The flag set below also guards against a second call: the first node stays.
    if ((e->stateFlags & EmitterLocalSpace) != 0) continue;
    e->transformSource = node;
    e->stateFlags |= EmitterLocalSpace;
  }
}

// Replaces the frame node even where SetSecondaryNode has set one, and leaves that flag as it is.
void ParticleSystemInstance::SetAttachNode(SceneNode* node) {
  attachNode = node;
  for (EmitterInstance* e : cpuEmitters) {
    e->source = node;
    e->transformSource = node;
    e->RefreshTransforms();
  }
}

namespace {

// The result points into the model's resource, so it is for use at once and not to be kept.
const EngineString* OwnerResourceName(EffectOwner* owner) {
  const ModelInstance* model = OwnerModel(owner);
  if (model == nullptr || model->resource == nullptr || model->resource->name.Empty()) return nullptr;
  return &model->resource->name;
}

}  // namespace

void ParticleSystemInstance::GetDebugName(EngineString* out) const {
  if (out == nullptr) return;
  const CatalogueDescriptor* d = descriptor.Get();
  *out = d != nullptr && d->typeMember != nullptr ? d->typeMember->Name().View() : std::string_view(ParticleSystemTypeName);
  if (const EngineString* resource = OwnerResourceName(ownerObject)) {
    out->Append(" (");
    out->Append(resource->View());
    out->Append(")");
  }
}

int32_t ParticleSystemInstance::FormatEmitterLabel(char* buffer, int32_t size) const {
  if (buffer == nullptr || size <= 0) return 0;
  char model[260];
  const EngineString* resource = OwnerResourceName(ownerObject);
  FormatStringN(model, sizeof(model), "%s", resource != nullptr ? resource->CStr() : "");
  const CatalogueDescriptor* d = descriptor.Get();
  const int written = FormatStringN(buffer, size, "%s @ %s", d != nullptr ? d->name.CStr() : "", model);
  return written > 0 ? written : 0;
}

// Gives the first match without adding a reference, so the pointer holds as long as the list keeps
// the emitter.
EmitterInstance* ParticleSystemInstance::FindCpuEmitter(const char* emitterName) const {
  if (emitterName == nullptr) return nullptr;
  for (EmitterInstance* e : cpuEmitters) {
    if (e->name == std::string_view(emitterName)) return e;
  }
  return nullptr;
}

GpuEmitter* ParticleSystemInstance::FindGpuEmitter(const char* emitterName) const {
  if (emitterName == nullptr) return nullptr;
  for (GpuEmitter* e : gpuEmitters) {
    if (e->name == std::string_view(emitterName)) return e;
  }
  return nullptr;
}

// ----- the script handle ----------------------------------------------------------

size_t ParticleSystemHandle::NativeSize() { return EffectHandleNativeSize(); }
size_t ParticleSystemHandle::NativeAlignment() { return EffectHandleNativeAlignment(); }

ParticleSystemInstance* ParticleSystemHandle::Resolve(const ScriptRef* handle) {
  return ResolveEffectHandleAs<ParticleSystemInstance>(handle);
}

void ParticleSystemHandle::SetAlphaScale(const ScriptRef* handle, float x) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->SetAlphaScale(x);
}
void ParticleSystemHandle::SetAuxiliaryScale(const ScriptRef* handle, float x) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->SetAuxiliaryScale(x);
}
void ParticleSystemHandle::SetColorScale(const ScriptRef* handle, float x) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->SetColorScale(x);
}
void ParticleSystemHandle::MarkEmittersDone(const ScriptRef* handle) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->MarkEmittersDone();
}
void ParticleSystemHandle::Replay(const ScriptRef* handle) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->Replay();
}
// Takes the path of an expired effect through OnExpired rather than calling OnStop directly.
void ParticleSystemHandle::Stop(const ScriptRef* handle) {
  if (ParticleSystemInstance* s = Resolve(handle)) s->OnExpired();
}
void ParticleSystemHandle::FindGpuEmitter(const ScriptRef* handle, const char* name, ScriptRef* out) {
  if (out == nullptr) return;
  // Emptied first, so that each early way out leaves no older object behind.
  out->Reset();
  ParticleSystemInstance* s = Resolve(handle);
  GpuEmitter* emitter = s != nullptr && name != nullptr ? s->FindGpuEmitter(name) : nullptr;
  if (emitter != nullptr) emitter->BindScriptObject(out);
}

bool ParticleSystemInstance::CreateScriptHandle(ScriptRef* out) {
  return CreateEffectHandle(EffectScriptClassSlot(EffectScriptClassId::ParticleSystemHandle), this, &weakBlock_,
                            ownerObject, "particle system", out);
}

int32_t ParticleSystemInstance::LinkEmitters() {
  // Every emitter links anew the children its settings name among the
  // system's emitters (a reset may have replaced or dropped the old ones);
  // a child is linked once (the first link marks it).
  uint32_t linked = 0;
  for (EmitterInstance* e : cpuEmitters) {
    e->UnlinkChildren();
    linked += e->LinkChildren(cpuEmitters);
    linked += e->LinkGpuChildren(gpuEmitters);
  }
  // BuildEmitters uses the count to decide whether the duration may shrink; Reset ignores it.
  return static_cast<int32_t>(linked);
}

}  // namespace engine
