/*
 * Keeps one set of effect scene places for the whole program; the setters overwrite the lamp or
 * the fire part and flag it as world-given, and a reset restores all defaults at once.
 */
#include "effects/runtime/effect_scene_sources.h"

#include "core/globals/test_bench_setting.h"

namespace engine {

namespace {

EffectSceneSources g_sources;

}  // namespace

const EffectSceneSources& GetEffectSceneSources() { return g_sources; }

void SetEffectSceneLamp(const Float3& light, const Float3& foot) {
  g_sources.lampLight = light;
  g_sources.lampFoot = foot;
  g_sources.lampFromWorld = true;
}

void SetEffectSceneFire(const Float3& top) {
  g_sources.fireTop = top;
  g_sources.fireFromWorld = true;
}

void ResetEffectSceneSources() { g_sources = EffectSceneSources{}; }

bool EffectTestBenchShown() { return TestBenchShown(); }

}  // namespace engine
