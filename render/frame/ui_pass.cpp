/*
 * Keeps two fixed tables under one mutex: an ordered list of UI draw callbacks and an unordered
 * map from ids to render targets. The UI pass copies the callback list under the lock and calls
 * the copy after letting go of it. Target lookups hand out the stored pointer, and no function
 * here takes or drops a reference to a texture.
 */
#include "render/frame/ui_pass.h"

#include "engine/sync.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"

namespace engine {

namespace {

constexpr int32_t MaxCallbacks = 16;
constexpr int32_t MaxTargets = 32;
constexpr uint32_t UiMarker = 31;

Mutex g_lock;
UiRenderCallback g_callbacks[MaxCallbacks] = {};
int32_t g_callbackCount = 0;
struct Target {
  int32_t id;
  platform::Texture* texture;
};
Target g_targets[MaxTargets] = {};
int32_t g_targetCount = 0;

}  // namespace

bool AddUiRenderCallback(UiRenderCallback callback) {
  MutexLock hold(g_lock);
  // Duplicates are accepted: a callback added twice runs twice and needs two removals.
  if (callback == nullptr || g_callbackCount == MaxCallbacks) return false;
  g_callbacks[g_callbackCount++] = callback;
  return true;
}

bool RemoveUiRenderCallback(UiRenderCallback callback) {
  MutexLock hold(g_lock);
  for (int32_t i = 0; i < g_callbackCount; ++i) {
    if (g_callbacks[i] != callback) continue;
    for (int32_t k = i + 1; k < g_callbackCount; ++k) g_callbacks[k - 1] = g_callbacks[k];
    g_callbacks[--g_callbackCount] = nullptr;
    return true;
  }
  return false;
}

int32_t UiRenderCallbackCount() {
  MutexLock hold(g_lock);
  return g_callbackCount;
}

void RunUiRenderCallbacks(platform::CommandContext* context, platform::Texture* frameTexture, uint32_t frameCount,
                          uint32_t stateFlags) {
  // The UI pass is a step of the frame whichever back end draws it.
  JournalMarker marker(GetFrameJournal(), UiMarker);
  if (frameCount > 0 && (stateFlags & 2u) == 0) {
    // The copy lets a callback add or remove callbacks without meeting a mutex its own thread
    // holds. Such a change counts from the next pass on.
    UiRenderCallback callbacks[MaxCallbacks];
    int32_t count = 0;
    {
      MutexLock hold(g_lock);
      count = g_callbackCount;
      for (int32_t i = 0; i < count; ++i) callbacks[i] = g_callbacks[i];
    }
    for (int32_t i = 0; i < count; ++i) callbacks[i](context, frameTexture);
  }
}

bool RegisterFrameRenderTarget(int32_t id, platform::Texture* target) {
  MutexLock hold(g_lock);
  for (int32_t i = 0; i < g_targetCount; ++i) {
    if (g_targets[i].id == id) {
      g_targets[i].texture = target;
      return true;
    }
  }
  if (g_targetCount == MaxTargets) return false;
  g_targets[g_targetCount++] = {id, target};
  return true;
}

void UnregisterFrameRenderTarget(int32_t id) {
  MutexLock hold(g_lock);
  for (int32_t i = 0; i < g_targetCount; ++i) {
    if (g_targets[i].id != id) continue;
    // The last entry fills the hole, so order is not kept: removing A from A, B, C leaves C, B.
    g_targets[i] = g_targets[--g_targetCount];
    return;
  }
}

platform::Texture* GetFrameRenderTarget(int32_t id) {
  MutexLock hold(g_lock);
  for (int32_t i = 0; i < g_targetCount; ++i) {
    if (g_targets[i].id == id) return g_targets[i].texture;
  }
  return nullptr;
}

}  // namespace engine
