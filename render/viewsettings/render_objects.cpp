/*
 * Records what the settings readers last applied, in two separate stores. FrameRenderSettings
 * guards its per-view entries with its own mutex and hands out copies, while RenderObjects returns
 * a bare reference that callers use under RenderObjectLock. The view factors sit beside both and
 * are put back by ResetRenderObjects.
 */
#include "render/viewsettings/render_objects.h"

namespace render {

namespace {
bool ValidView(int32_t view) { return view >= 0 && view < ViewCount; }
float g_viewFactors[ViewCount] = {1.0f, 1.0f};
}  // namespace

FrameRenderSettings& FrameRenderSettings::Global() {
  static FrameRenderSettings settings;
  return settings;
}

void FrameRenderSettings::ApplyTable(int32_t view, const engine::DocumentTable& table, float blendTime) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  views_[view].table = table;
  views_[view].blendTime = blendTime;
  ++views_[view].tableCalls;
}

void FrameRenderSettings::ApplyChildTable(int32_t view, const engine::DocumentTable& table, float blendTime) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  views_[view].child = table;
  views_[view].childBlendTime = blendTime;
  ++views_[view].childCalls;
}

void FrameRenderSettings::ApplyTableNow(int32_t view, const engine::DocumentTable& table) {
  if (!ValidView(view)) return;
  std::lock_guard<std::mutex> guard(lock_);
  views_[view].now = table;
  ++views_[view].nowCalls;
}

FrameRenderSettings::Applied FrameRenderSettings::Last(int32_t view) const {
  if (!ValidView(view)) return {};
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made before the guard lets go, so the tables, times and counters belong to one
  // moment.
  return views_[view];
}

void FrameRenderSettings::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  views_ = {};
}

std::mutex& RenderObjectLock() {
  static std::mutex lock;
  return lock;
}

RenderObjectState& RenderObjects() {
  static RenderObjectState state;
  return state;
}

void ResetRenderObjects() {
  // Takes the lock itself; a caller already holding RenderObjectLock would deadlock, since
  // std::mutex can't be locked twice by one thread.
  std::lock_guard<std::mutex> guard(RenderObjectLock());
  RenderObjects() = RenderObjectState{};
  g_viewFactors[0] = g_viewFactors[1] = 1.0f;
}

// A view outside 0..1 reads as the neutral factor 1.
float ViewFactor(int32_t view) { return ValidView(view) ? g_viewFactors[view] : 1.0f; }
void SetViewFactor(int32_t view, float factor) {
  if (ValidView(view)) g_viewFactors[view] = factor;
}

}  // namespace render
