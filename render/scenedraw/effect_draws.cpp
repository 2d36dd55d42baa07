#include "render/scenedraw/effect_draws.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<EffectDrawTarget*> g_target{nullptr};
}  // namespace

void SetEffectDrawTarget(EffectDrawTarget* target) { g_target.store(target, std::memory_order_release); }
EffectDrawTarget* GetEffectDrawTarget() { return g_target.load(std::memory_order_acquire); }

}  // namespace engine
