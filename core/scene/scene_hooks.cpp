/*
 * Keeps one fixed array of plain function pointers per lifecycle moment, along with a run counter
 * and the current level's box. Each list call goes through ListOf, which turns an out-of-range
 * list into null, so such calls do nothing and return false or 0. The per-frame pair bypasses
 * these lists and forwards to the frame tick.
 */
#include "core/scene/scene_hooks.h"

#include "core/jobs/frame_tick.h"

namespace engine {

namespace {

constexpr int32_t MaxHooks = 32;

struct HookList {
  SceneHook hooks[MaxHooks];
  int32_t count = 0;
  int32_t runs = 0;
};

HookList g_lists[static_cast<int32_t>(SceneHookList::Count)];
SceneLevelRecord g_level;

HookList* ListOf(SceneHookList list) {
  const auto index = static_cast<int32_t>(list);
  if (index < 0 || index >= static_cast<int32_t>(SceneHookList::Count)) return nullptr;
  return &g_lists[index];
}

}  // namespace

bool AddSceneHook(SceneHookList list, SceneHook hook) {
  HookList* l = ListOf(list);
  if (l == nullptr || hook == nullptr || l->count >= MaxHooks) return false;
  l->hooks[l->count++] = hook;
  return true;
}

bool RemoveSceneHook(SceneHookList list, SceneHook hook) {
  HookList* l = ListOf(list);
  if (l == nullptr) return false;
  for (int32_t i = 0; i < l->count; ++i) {
    if (l->hooks[i] != hook) continue;
    for (int32_t j = i + 1; j < l->count; ++j) l->hooks[j - 1] = l->hooks[j];
    l->count--;
    return true;
  }
  return false;
}

int32_t SceneHookCount(SceneHookList list) {
  const HookList* l = ListOf(list);
  return l != nullptr ? l->count : 0;
}

void RunSceneHooks(SceneHookList list) {
  HookList* l = ListOf(list);
  if (l == nullptr) return;
  // Counted before the hooks run and even for an empty list, so a hook that asks for SceneHookRuns
  // sees the current run included.
  ++l->runs;
  // A copy: a hook may change the list.
  HookList copy = *l;
  // A hook removed during the run is still called in this pass; one added waits for the next.
  for (int32_t i = 0; i < copy.count; ++i) copy.hooks[i]();
}

int32_t SceneHookRuns(SceneHookList list) {
  const HookList* l = ListOf(list);
  return l != nullptr ? l->runs : 0;
}

SceneLevelRecord& CurrentSceneLevel() { return g_level; }

// The per-frame functions are the frame tick's own list.
bool AddPerFrameCallback(SceneHook hook) { return AppendPostFrameCallback(hook); }
bool RemovePerFrameCallback(SceneHook hook) { return RemovePostFrameCallback(hook); }

}  // namespace engine
