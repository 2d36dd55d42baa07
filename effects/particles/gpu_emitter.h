#pragma once
// The CPU side of an emitter whose particles live on the GPU, as far as the
// particle systems use it, and the pool that hands them out (it gives none
// until the GPU particle system exists).
#include <cstdint>

#include "engine/string.h"

namespace engine {
struct SceneNode;
}

namespace engine::effects {

class GpuEmitterDescriptor;

class GpuEmitter {
 public:
  void AddRef();
  static void Release(GpuEmitter* emitter);
  int32_t RefCount() const;

  // False when the emitter cannot run the descriptor.
  bool Initialize(void* owner, const GpuEmitterDescriptor* descriptor, std::string_view name, SceneNode* node);
  void Stop() { startTime = -1.0f; }

  EngineString name;
  const GpuEmitterDescriptor* descriptor = nullptr;
  float startTime = -1.0f;  // -1: stopped
  uint32_t flags = 0;       // bit 1: spawning suppressed; bit 8: done
  uint8_t started = 0;

 private:
  int32_t refCount_ = 1;
};

// An emitter from the pool, or null when it has none.
GpuEmitter* TakeGpuEmitter();
void ReturnGpuEmitter(GpuEmitter* emitter);

}  // namespace engine::effects
