#pragma once
// A particle system effect: one CPU emitter instance per CPU emitter
// descriptor (and a GPU emitter per GPU descriptor when the pool gives one),
// the life cycle forwarded to them, a time budget that can follow the
// emitters' rate curves, and emitters kept running when the descriptor is
// replaced.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"
#include "effects/runtime/effect_instance.h"
#include "engine/random.h"

namespace engine {
class ModelInstance;
class ScriptRef;
}

namespace engine {

class EmitterInstance;
class EmitterSettings;
class GpuEmitter;
class GpuEmitterDescriptor;

inline constexpr float PlayProbabilityBound = 1.0f;
inline constexpr uint8_t EffectCompactionPending = 1u << 6;  // state bit 6 of particle systems

class ParticleSystemInstance : public TimedEffectInstance {
 public:
  ParticleSystemInstance();
  ~ParticleSystemInstance() override;

  void Reset(CatalogueDescriptorRef descriptor) override;
  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void OnPlay() override;
  void OnStop() override;
  void OnPause() override;
  void OnResume() override;
  void OnHide(int32_t reason, uint8_t state) override;
  void OnShow(int32_t reason, uint8_t state) override;
  void Update(EffectOwner* owner, float frameTime) override;
  void OnOwnerUpdate(EffectOwner* owner) override;
  bool IsFinished() override;
  void SetTransformSource(const void* a, const void* b) override;
  void Replay() override { Restart(); }
  // False while the owner's model is hidden to the effects.
  bool IsDrawable() const override;
  const ModelInstance* OwnerRenderObject() const override { return ownerModel; }

  void BuildEmitters(SceneNode* node);
  void StopAndRebuild();
  void SetSeed(int32_t value) { seed = value; }
  void SetColorScale(float x);
  void SetAlphaScale(float x);
  void SetAuxiliaryScale(float x);
  void ScaleEmitterSizes(float factor);
  // The position offset of every CPU emitter (stateFlags 0x0040), apart from
  // its measured velocity.
  void SetEmitterVelocity(const Float3* velocity);
  void MarkEmittersDone();
  // Stores the word in CPU emitter `index` (nothing for an index outside
  // the list).
  void SetEmitterValue(int32_t index, uint32_t value);
  // Every CPU emitter not yet in a local frame takes `node` as its frame
  // (stateFlags 0x0200).
  void SetSecondaryNode(SceneNode* node);
  // The system's node; every CPU emitter takes it as attachment and frame
  // node and is placed at it at once.
  void SetAttachNode(SceneNode* node);
  // The descriptor's type name, with the owner model's resource name after
  // it when there is one.
  void GetDebugName(EngineString* out) const;
  // "<descriptor name> @ <model resource name>" into `buffer` (cut to
  // `size`, always terminated); the length the whole label needs, 0 for no
  // room.
  int32_t FormatEmitterLabel(char* buffer, int32_t size) const;
  EmitterInstance* FindCpuEmitter(const char* emitterName) const;
  GpuEmitter* FindGpuEmitter(const char* emitterName) const;
  // Links each emitter's children among the system's emitters (CPU and
  // GPU); the number of links made.
  int32_t LinkEmitters();

  const ParticleSystemDescriptor* SystemDescriptor() const { return descriptor.As<ParticleSystemDescriptor>(); }
  // A script object of the particle system handle class bound to this
  // instance and its owner; false (out empty) without a class or VM.
  bool CreateScriptHandle(ScriptRef* out);
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  std::vector<EmitterInstance*> cpuEmitters;  // counted
  std::vector<GpuEmitter*> gpuEmitters;       // counted
  bool needsBuild = false;
  WeakRef ownerRef;
  EffectOwner* ownerObject = nullptr;
  // The owner's model as of its last update (the workers read it, they do
  // not ask the owner).
  const ModelInstance* ownerModel = nullptr;
  int32_t seed = 0;
  RandomGenerator* random;
  float colorScale = 1.0f;
  float alphaScale = 1.0f;
  float auxiliaryScale = 1.0f;
  Float3 transformSourceA = EffectDefaultPosition;
  Float3 transformSourceB = EffectDefaultPosition;

 private:
  WeakRefBlock* weakBlock_ = nullptr;
  EmitterInstance* CreateCpuEmitter(EmitterSettings* settings, SceneNode* node, const EngineString& key);
  GpuEmitter* CreateGpuEmitter(const GpuEmitterDescriptor* settings, SceneNode* node, const EngineString& key);
  void ApplyAutomaticDuration();
};

// The script handle: its native part holds weak references to the instance
// and to its owner; every operation does nothing once either is gone.
namespace ParticleSystemHandle {
size_t NativeSize();
size_t NativeAlignment();
ParticleSystemInstance* Resolve(const ScriptRef* handle);
void SetAlphaScale(const ScriptRef* handle, float x);
void SetAuxiliaryScale(const ScriptRef* handle, float x);
void SetColorScale(const ScriptRef* handle, float x);
void MarkEmittersDone(const ScriptRef* handle);
void Replay(const ScriptRef* handle);
void Stop(const ScriptRef* handle);
// The script object of the system's first GPU emitter of that name (out
// empty when there is none, or the system or its owner is gone).
void FindGpuEmitter(const ScriptRef* handle, const char* name, ScriptRef* out);
}  // namespace ParticleSystemHandle

// Keeps the instances others share; releases those only the list holds.
void DropUnsharedCpuEmitters(std::vector<EmitterInstance*>& emitters);
void DropUnsharedGpuEmitters(std::vector<GpuEmitter*>& emitters);
void ReleaseCpuEmitters(std::vector<EmitterInstance*>& emitters);
void ReleaseGpuEmitters(std::vector<GpuEmitter*>& emitters);

}  // namespace engine
