#include "ui/ui_runtime_hooks.h"

#include <optional>

#include "core/globals/config_variable.h"
#include "engine/hook_directory.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "ui/elements/ui_cursor.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_keyboard.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"
#include "ui/world/ui_world_markers.h"

namespace engine {

namespace {

BoolVariable g_assetListDisabled(InlineRegistered, "UiAssetListDisabled", false);

// Calls `f` with the focused view under the view's lock and then the
// manager's (the UI's lock order); false, nothing called, when there is no
// focused view with a movie.
template <class F>
bool WithFocusedView(UiManager* manager, F&& f) {
  if (manager == nullptr) return false;
  std::optional<UiPickedView> picked;
  {
    MutexLock hold(manager->ViewLock());
    if (manager->focusedView == nullptr) return false;
    picked.emplace(*manager->focusedView);
  }
  UiViewManagerLock hold(picked->Lock());
  UiView* view = picked->Get();
  // Focus may have moved while no lock was held.
  if (view == nullptr || view != manager->focusedView || view->Movie() == nullptr) return false;
  return f(view);
}

// The focused view's movie takes the event; false without one.
bool OfferToFocusedView(const UiKeyEvent& event) {
  return WithFocusedView(GetUiManager(), [&](UiView* view) {
    view->HandleKeyEvent(event);
    return true;
  });
}

}  // namespace

ENGINE_HOOK_SLOT(UiMovieListHandler, "map HUD", GetUiRuntimeHooks().movieListHandler);
ENGINE_HOOK_SLOT(UiInputFlag, "input", GetUiRuntimeHooks().inputUiFlag != nullptr);
ENGINE_HOOK_SLOT(UiGameOwnsMouse, "input bridge", GetUiRuntimeHooks().gameOwnsMouse != nullptr);

UiRuntimeHooks& GetUiRuntimeHooks() {
  static UiRuntimeHooks* hooks = new UiRuntimeHooks();
  return *hooks;
}

namespace {
bool g_runtimeCallablesInstalled = false;
void DisplayObjectAdded(UiNode* node) {
  if (const auto& added = GetUiRuntimeHooks().displayObjectAdded) added(node);
}
void DisplayObjectRemoved(UiNode* node) {
  if (const auto& removed = GetUiRuntimeHooks().displayObjectRemoved) removed(node);
}
}  // namespace

ENGINE_HOOK_SLOT(UiRuntimeCallables, "UI module", g_runtimeCallablesInstalled);

void InstallUiRuntimeCallables(bool install) {
  SetUiDisplayObjectNotices(install ? &DisplayObjectAdded : nullptr, install ? &DisplayObjectRemoved : nullptr);
  // Without a mouse filter the cursor handles the mouse.
  SetCursorInputFilter(install ? UiCursor::InputFilter([] {
    const auto& filter = GetUiRuntimeHooks().mouseFilter;
    return !filter || filter();
  })
                               : UiCursor::InputFilter());
  g_runtimeCallablesInstalled = install;
}

void NotifyUiScreenActivity(bool hasInput) {
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (hooks.gameOwnsMouse != nullptr) hooks.gameOwnsMouse(!hasInput);
  // An entry may change the list: walk it by index and read the size again.
  for (size_t i = 0; i < hooks.screenActivityList.size(); ++i) {
    if (hooks.screenActivityList[i]) hooks.screenActivityList[i](hasInput, hasInput);
  }
  if (hooks.screenActiveHook) hooks.screenActiveHook(hasInput);
}

void SetUiOutputDescription(const UiOutputDescription& description) {
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  hooks.output = description;
  ++hooks.outputNotifications;
}

// Keys and characters go through the UI keyboard (translation, edit
// commands), and only while UI key input is on.
bool UiKeyHandler(uint32_t key, bool down) {
  if (!UiKeyInputEnabled()) return false;
  return WithFocusedView(GetUiManager(), [&](UiView* view) { return view->TranslateKey(key, down, true) != 0; });
}

bool UiCharacterHandler(uint32_t character) {
  if (!UiKeyInputEnabled()) return false;
  return WithFocusedView(GetUiManager(), [&](UiView*) {
    UiCharHook(character);
    return true;
  });
}

bool UiWheelHandler(int32_t delta) {
  UiWheelHook(delta);
  UiKeyEvent event;
  event.kind = UiEventWheel;
  event.wheel = delta;
  return OfferToFocusedView(event);
}

void UiActivationHandler(bool active) { GetUiRuntimeHooks().windowActive = active ? 1 : 0; }

void UpdateSceneView(float dt, bool firstOnly) {
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  (firstOnly ? hooks.firstTargetUpdates : hooks.sceneViewUpdates)++;
  UpdateWorldMarkers(dt, firstOnly);
}

bool UiAssetListDisabledSetting() { return g_assetListDisabled.Value(); }
void SetUiAssetListDisabledSetting(bool disabled) { g_assetListDisabled.SetValue(disabled); }

}  // namespace engine
