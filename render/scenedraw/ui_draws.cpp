#include "render/scenedraw/ui_draws.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<UiDrawTarget*> g_target{nullptr};
}  // namespace

void SetUiDrawTarget(UiDrawTarget* target) { g_target.store(target, std::memory_order_release); }

UiDrawTarget* GetUiDrawTarget() { return g_target.load(std::memory_order_acquire); }

UiDrawnTotals& UiDrawn() {
  static UiDrawnTotals totals;
  return totals;
}

}  // namespace engine
