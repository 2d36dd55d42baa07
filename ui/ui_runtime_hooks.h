#pragma once
// The callables and hook lists through which the UI module and the UI host
// hand work to the game's UI layer (the map HUD installs them at its start):
// screen activity, the mouse filter, scene-view creation, display objects
// added and removed, the asset-list notification, the movie-object and
// string-list makers, the screens' texture-name callable, the UI host's
// image hooks, and the output description the UI lays itself out by. Each
// replacement destroys the old callable first. Main thread only.
//
// Also the UI module's input handlers, which the map HUD appends to the
// engine's input hook lists.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

class AsyncResult;
class UiNode;
struct UiMovieList;

struct UiOutputDescription {
  int32_t width = 0, height = 0;
};

struct UiRuntimeHooks {
  // Called with the new state when a flagged UI screen becomes active or
  // inactive.
  Callable<void(bool active)> screenActiveHook;
  // Each entry called with an inactive flag (a screen has the input, so
  // the game's is inactive) and a second flag (the same for the session).
  std::vector<Callable<void(bool inactive, bool second)>> screenActivityList;
  // The input module's UI flag (SetInputUiFlag), which the input module
  // installs at its start so the UI layer can reach it; null without one.
  void (*inputUiFlag)(uint8_t flag) = nullptr;
  // Gives the game the mouse (true) or takes it for the UI; the input
  // bridge installs it (its own flag and the input module's).
  void (*gameOwnsMouse)(bool owns) = nullptr;
  // Called before a UI screen handles the mouse; false stops the handling.
  Callable<bool()> mouseFilter;
  // Called with the UI module's scene-view state when it is made and when
  // it goes.
  Callable<void(void* sceneView)> sceneViewCreated;
  Callable<void(void* sceneView)> sceneViewDestroyed;
  // The runtime's display-object callables.
  Callable<void(UiNode* node)> displayObjectAdded;
  Callable<void(UiNode* node)> displayObjectRemoved;
  // Called at the start of the once-only pass over the UI asset list.
  Callable<void()> assetListNotification;
  // Called with the movie's name when a movie record is built or a movie
  // loads; returns a counted reference to the load request's result for the
  // caller (null when none).
  Callable<AsyncResult*(std::string_view movieName)> movieObjectMaker;
  // Has the request behind a result that movieObjectMaker gave wait for
  // its loads (a bounded number of pumps); a view's load request calls it
  // first when it waits.
  Callable<void(AsyncResult* data)> movieObjectWait;
  // Called with a list of strings; returns the request made for them.
  Callable<void*(const std::vector<EngineString>& names)> stringListMaker;
  // Handler of the UI movie list, which the manager's once-only preload
  // pass hands it in place of reading the folder itself; true when the
  // list could not be opened.
  Callable<bool(const UiMovieList& list)> movieListHandler;
  // The UI screens' name callable: once per listed asset name.
  Callable<void(std::string_view name)> screensNameCallable;
  // Set: the asset-list pass does not run.
  uint8_t assetListDisabled = 0;
  // The UI host's image hooks (ImageHookFunction), called with each image
  // the host makes or releases.
  EngineArray imageCreatedHooks;
  EngineArray imageReleasedHooks;
  // What the UI module was last told of the render output, and how often.
  UiOutputDescription output;
  int32_t outputNotifications = 0;
  // The window's last activation state, from the activation handler.
  uint8_t windowActive = 1;
  // Scene-view updates run so far (both targets, first only).
  int64_t sceneViewUpdates = 0;
  int64_t firstTargetUpdates = 0;
};
using ImageHookFunction = void (*)(void* image);

UiRuntimeHooks& GetUiRuntimeHooks();

// Has the UI runtime tell displayObjectAdded and displayObjectRemoved of
// its display objects, and the UI cursor ask mouseFilter before it handles
// the mouse (the UI module's start); or stops both (its shutdown).
void InstallUiRuntimeCallables(bool install);

// A UI screen that takes the input (a menu) opened (true) or closed: the
// mouse goes to the UI or back to the game, then every entry of the
// screen-activity list and the screen-activity hook are told.
void NotifyUiScreenActivity(bool hasInput);
// Tells the UI module the render output's description.
void SetUiOutputDescription(const UiOutputDescription& description);

// The UI module's input handlers for the engine's hook lists; each answers
// whether the focused UI view took the input (none while no view is focused).
bool UiKeyHandler(uint32_t key, bool down);
bool UiCharacterHandler(uint32_t character);
bool UiWheelHandler(int32_t delta);
void UiActivationHandler(bool active);

// The UI module's scene-view update: the world markers and panels
// (UpdateWorldMarkers); firstOnly true places only the changed markers.
void UpdateSceneView(float dt, bool firstOnly);

// The UI runtime's setting that turns the asset-list pass off.
bool UiAssetListDisabledSetting();
void SetUiAssetListDisabledSetting(bool disabled);

}  // namespace engine
