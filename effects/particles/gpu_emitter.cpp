#include "effects/particles/gpu_emitter.h"

#include "engine/atomics.h"

namespace engine::effects {

void GpuEmitter::AddRef() { AtomicIncrement(&refCount_); }

void GpuEmitter::Release(GpuEmitter* emitter) {
  if (emitter != nullptr && AtomicDecrement(&emitter->refCount_) <= 0) delete emitter;
}

int32_t GpuEmitter::RefCount() const { return AtomicLoad(&refCount_); }

bool GpuEmitter::Initialize(void*, const GpuEmitterDescriptor* emitterDescriptor, std::string_view emitterName,
                            SceneNode*) {
  descriptor = emitterDescriptor;
  name = emitterName;
  return descriptor != nullptr;
}

// The GPU particle system that fills the pool is not built yet.
GpuEmitter* TakeGpuEmitter() { return nullptr; }

void ReturnGpuEmitter(GpuEmitter* emitter) { GpuEmitter::Release(emitter); }

}  // namespace engine::effects
