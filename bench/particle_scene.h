#pragma once
// CPU emitters of 1,000 particles each for the particle-frame benchmarks:
// the rings stay full (no spawn, no retirement), the particles fall with
// drag and every one is drawn, so one frame updates and prepares all of
// them. Frame runs the update step as `workers` workers.
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/runtime/effect_instance.h"

namespace engine::bench {

class ParticleScene {
 public:
  static constexpr int ParticlesPerEmitter = 1000;

  explicit ParticleScene(int emitterCount) {
    owner_.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    settings_.rateMin = settings_.rateMax = 0.0f;
    settings_.gravity = Float3{0, -9.8f, 0};
    settings_.drag = 0.1f;
    settings_.layers[0].enabled = true;  // drawn: every particle becomes a draw item
    for (int i = 0; i < emitterCount; ++i) {
      EmitterInstance* e = CreateEmitterInstance(&owner_, &settings_, "bench", nullptr, nullptr);
      e->Restart();
      ParticleRecord p{};
      p.ageRate = 1e-6f;
      p.size = 0.5f;
      p.secondSize = 1.0f;
      for (int k = 0; k < ParticlesPerEmitter; ++k) {
        p.position = Float3{static_cast<float>(k), 0, 0};
        e->particles.Push(p);
      }
      emitters_.push_back(e);
    }
    ParticleUpdateStep::Prepare(8, 1);
    views_.count = 1;
    views_.views[0].position = Float3{0.0f, 0.0f, -10.0f};
    views_.views[0].forward = Float3{0.0f, 0.0f, 1.0f};
    views_.views[0].forwardOffset = 10.0f;
  }
  ~ParticleScene() {
    GetEmitterTable().Clear();
    for (EmitterInstance* e : emitters_) EmitterInstance::Release(e);
  }
  ParticleScene(const ParticleScene&) = delete;
  ParticleScene& operator=(const ParticleScene&) = delete;

  const std::vector<EmitterInstance*>& Emitters() const { return emitters_; }
  const ParticleViewSet& Views() const { return views_; }
  long long ParticleCount() const { return static_cast<long long>(emitters_.size()) * ParticlesPerEmitter; }

 private:
  TimedEffectInstance owner_;
  EmitterSettings settings_;
  std::vector<EmitterInstance*> emitters_;
  ParticleViewSet views_;
};

}  // namespace engine::bench
