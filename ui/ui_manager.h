#pragma once
// UiManager: the UI module's one object. Through it every UI part reaches
// the movie runtime: the loader with its state objects, the file opener,
// the clipboard, the cache of movie definitions, the view lists, the display
// settings all views are laid out from, and memory arenas lent to the
// runtime. Created by the UI module's init, destroyed by its shutdown; the
// UI host releases the runtime objects first.
//
// Locks: viewLock guards the view lists, the movie cache and every traversal
// of them; screenLock is taken before viewLock. Both are re-entrant.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "ui/ui_runtime_services.h"

namespace engine {

class UiElement;
class UiView;

struct UiDisplaySettings {
  int32_t viewWidth = 0, viewHeight = 0;
  int32_t bufferWidth = 0, bufferHeight = 0;
  int32_t originX = 0, originY = 0;
  int32_t referenceWidth = 0, referenceHeight = 0;
  uint8_t split = 0;  // views are laid out at half the view height
  uint8_t second = 1;
};

struct UiMemoryArena {
  int32_t id = 0;
  void* block = nullptr;
  UiRuntimeArena* arena = nullptr;  // null: the entry is free
};

// A settle-once result handed out with a value.
struct UiPromise {
  bool settled = false;
  UiValue value;
  void Resolve(const UiValue& result) {
    if (settled) return;
    settled = true;
    value = result;
  }
};

// A cached movie definition, shared by every view that shows it.
class UiMovieEntry : public UiDefinitionListener {
 public:
  enum State : int32_t { Loading = 0, Loaded = 1, Released = 2 };

  UiMovieEntry(UiRef<UiMovieDef> definition, std::string_view key, std::string_view path);
  ~UiMovieEntry() override;
  UiMovieEntry(const UiMovieEntry&) = delete;
  UiMovieEntry& operator=(const UiMovieEntry&) = delete;

  void AddRef() { AtomicIncrement(&count_); }
  // Deletes the entry at zero.
  void Release();
  WeakRefBlock** WeakBlockSlot() { return &weak_; }

  // In state 0, when the loader reports the path loaded: state 1, `loaded`
  // resolved, and the entry hears the definition's exports.
  void CheckLoaded();
  void WaitForLoad();
  void Watch();
  void OnExport(uint32_t typeCode, const char* name) override;
  void OnReleased() override;

  UiMovieDef* Definition() const { return definition_.Get(); }
  const EngineString& Key() const { return key_; }
  const EngineString& Path() const { return path_; }
  int32_t GetState() const { return state_; }
  const std::vector<EngineString>& Exports() const { return exports_; }
  const UiPromise& LoadedPromise() const { return loaded_; }
  const UiPromise& UnloadedPromise() const { return unloaded_; }
  int32_t Count() const { return AtomicLoad(&count_); }

  // The movie record that scripts load and activate over this entry:
  // state 0 (not started), 1 (started, activation pending), 2 (activated),
  // and the promise that activation answers with.
  int32_t recordState = 0;
  ScriptRef pendingActivation;

 private:
  WeakRefBlock* weak_ = nullptr;
  int32_t count_ = 1;
  UiRef<UiMovieDef> definition_;
  EngineString key_;
  EngineString path_;
  UiPromise loaded_;
  UiPromise unloaded_;
  std::vector<EngineString> exports_;
  int32_t state_ = Loading;
};

// The dependency list of a movie: items and count, or {null, 0}.
struct UiDependencyList {
  const EngineString* items = nullptr;
  int32_t count = 0;
};

using UiCursorHook = Callable<void(int32_t kind, float x, float y)>;

class UiManager {
 public:
  // The movie suffix, the key's extension separator and the marker of
  // movies that PurgeMovies may drop.
  static constexpr const char* MovieSuffix = ".uimovie";
  static constexpr char ExtensionSeparator = '.';
  static constexpr const char* PurgeMarker = "_temp";
  static constexpr float FontMappingScale = 1.0f;

  // Builds everything in order (see the constructor's steps); the runtime
  // must not be initialised by anyone else.
  UiManager();
  ~UiManager();
  UiManager(const UiManager&) = delete;
  UiManager& operator=(const UiManager&) = delete;

  // Destroys every view, clears the cache, releases the keyboard handler,
  // clipboard and file opener and destroys the loader; nothing when the
  // loader is gone already.
  void ReleaseRuntimeObjects();
  // ReleaseRuntimeObjects, then the runtime's shutdown and the rest.
  void Destroy();

  // Display settings.
  void SetDisplaySettings(const UiDisplaySettings& settings) { display_ = settings; }
  const UiDisplaySettings* GetDisplaySettings() const { return &display_; }
  void GetViewSize(int32_t (&out)[2]) const;
  void GetBufferSize(int32_t (&out)[2]) const;
  void GetReferenceSize(int32_t (&out)[2]) const;
  // Height halved (integer division) with the split flag.
  void GetViewRect(int32_t (&size)[2], int32_t (&origin)[2]) const;

  // View lists, under viewLock.
  void AddView(UiView* view);
  void RemoveView(UiView* view);
  void ActivateView(UiView* view);
  void DeactivateView(UiView* view);
  void ApplyToActiveMovies(uint32_t value);
  const std::vector<UiView*>& ActiveViews() const { return activeViews_; }
  const std::vector<UiView*>& AllViews() const { return allViews_; }

  // Elements made while the manager lives hold runtime objects (their
  // binding, display values, event handlers) that its allocator made, and
  // their script objects may outlive the manager or the movie of their
  // display object. The manager keeps every such element; a view going
  // detaches the elements of its movie, the manager going all of them, so
  // that an element destroyed later touches nothing freed. UI thread.
  void TrackElement(UiElement* element);
  void UntrackElement(UiElement* element);
  // Detaches the tracked elements attached to a display object of `movie`;
  // null: every tracked element, which also lets go of its binding and
  // leaves the list.
  void DetachElements(const UiMovie* movie);
  int32_t TrackedElementCount() const { return static_cast<int32_t>(trackedElements_.size()); }

  // Arenas by 1-based id.
  void CreateArena(int32_t id, uint32_t size);
  void DestroyArena(int32_t id);
  const std::vector<UiMemoryArena>& Arenas() const { return arenas_; }

  void EnsureScreensSetUp();

  // Cursor hooks of the UI screens' mouse handling.
  static void SetCursorHook(const UiCursorHook& hook);
  static void SetCursorHookB(const UiCursorHook& hook);
  static void AddCursorListener(const UiCursorHook& listener);
  static void AddCursorListenerB(const UiCursorHook& listener);
  // Run the installed hook with the three values; nothing when none is set.
  static void InvokeCursorHook(int32_t kind, float x, float y);
  static void InvokeCursorHookB(int32_t kind, float x, float y);
  static const UiCursorHook& CursorHook();
  static const UiCursorHook& CursorHookB();
  static const std::vector<UiCursorHook>& CursorListeners();
  static const std::vector<UiCursorHook>& CursorListenersB();
  static void ClearCursorHooks();

  // Movie cache.
  static EngineString StripExtension(std::string_view name);
  static EngineString EnsureMovieSuffix(std::string_view name);
  WeakRef FindOrLoadMovie(std::string_view name, int32_t loadArgument, bool wait);
  WeakRef FindMovie(std::string_view name);
  UiRef<UiMovie> CreateMovieInstance(std::string_view name, std::string_view url, int32_t loadArgument);
  void ReleaseMovie(std::string_view key);
  void FlushReleasedMovies();
  void Update(float dt);
  static void UpdateGlobal(float dt);
  void UpdateViews(float dt);
  static void UpdateViewsOf(UiManager* manager, float dt);
  void DrawViews();
  static void DrawViewsOf(UiManager* manager);
  void PurgeMovies();
  bool IsMovieLoadable(std::string_view name);
  void ListMovies(std::vector<EngineString>* out);
  // The scripts' names of three of these: the release of the marked movies,
  // the list of the movie names and the once-only catalogue scan.
  void ReleaseMarkedMovies() { PurgeMovies(); }
  void ListMovieNames(std::vector<EngineString>* out) { ListMovies(out); }
  void ScanMovies() { PreloadMovies(); }
  // The movie records scripts reach. LoadMovieRecord opens the movie
  // through the loader (memory files first) and answers null when nothing
  // came out; StartMovieRecord moves a record from state 0 to 1 with a new
  // pending promise; ActivateMovie moves it from 1 to 2 and resolves that
  // promise. False when the record is not in the state the step needs.
  UiMovieEntry* LoadMovieRecord(std::string_view name);
  bool StartMovieRecord(UiMovieEntry* record);
  bool ActivateMovie(std::string_view name);
  // Memory files of the loader's file opener.
  bool SetMemoryFile(std::string_view name, const uint8_t* data, size_t size);
  void EraseMemoryFile(std::string_view name);
  bool HasMemoryFile(std::string_view name) const;
  // Bit 0: the UI switch is off.
  uint32_t flags = 0;
  // The once-only preload pass over the movie folder (the UI movie list):
  // handed to the movie-list handler when one is installed, else every
  // listed movie's screen is registered here.
  void PreloadMovies();
  void PreloadFolder(std::string_view pattern);
  // Loads the movie at `path` into the cache unless its key is cached
  // already; true when it was loaded now.
  bool RegisterScreen(std::string_view path);
  UiDependencyList GetDependencies(std::string_view name);
  void SetFontSourceMovie(std::string_view name);
  void MapFont(std::string_view from, std::string_view to, uint32_t flags);
  bool CanDisplayText(const char* font, std::u16string_view text);
  const UiFont* FindFont(const char* font);

  UiLoader* Loader() const { return loader_; }
  Mutex& ViewLock() { return viewLock_; }
  Mutex& ScreenLock() { return screenLock_; }
  EngineStringMapOf<UiMovieEntry*>& Movies() { return movies_; }
  EngineStringMapOf<WeakRef>& ReleasedMovies() { return releasedMovies_; }
  EngineStringMapOf<EngineString>& MovieAliases() { return movieAliases_; }
  const EngineString& FontSourceMovie() const { return fontSourceMovie_; }
  UiState* KeyboardHandler() const { return keyboardHandler_.Get(); }
  UiState* Clipboard() const { return clipboard_.Get(); }
  UiState* FileOpener() const { return fileOpener_.Get(); }

  UiView* focusedView = nullptr;  // the scene view: keys, first advanced and drawn
  UiView* defaultView = nullptr;  // the root view
  uint8_t pauseFlags = 0;         // bits 0 and 1: views are neither advanced nor drawn
  uint8_t headless = 0;
  uint8_t preloaded = 0;
  uint8_t assetIndexLoaded = 0;  // the asset-list pass ran (EnsureUiAssetIndex)
  uint8_t screensSetUp = 0;
  uint8_t requireCached = 0;
  uint8_t cursorOutsideTestOff = 0;  // the cursor never counts as outside the viewport
  Callable<void()> hook;

 private:
  void ReadDependencies();
  void RetryArenas();
  const UiFont* FindFontLocked(const char* font);

  UiRef<UiFileOpener> fileOpener_;
  UiRef<UiClipboard> clipboard_;
  UiRef<UiState> keyboardHandler_;
  std::vector<UiMemoryArena> arenas_;
  UiLoader* loader_ = nullptr;
  UiDisplaySettings display_;
  Mutex viewLock_;
  Mutex screenLock_;
  EngineStringMapOf<UiMovieEntry*> movies_;
  EngineStringMapOf<WeakRef> releasedMovies_;
  std::vector<UiView*> activeViews_;
  std::vector<UiView*> allViews_;
  std::vector<UiElement*> trackedElements_;  // each knows its slot
  EngineStringMapOf<EngineString> movieAliases_;
  EngineStringMapOf<std::vector<EngineString>> dependencies_;
  EngineString fontSourceMovie_;
  UiAllocatorAdapter allocatorAdapter_;
  UiLogSink* logSink_ = nullptr;  // the runtime's global sink, count 1
};

// The module's manager, null outside init .. shutdown.
UiManager* GetUiManager();
void SetUiManager(UiManager* manager);

// The setting that names the movie dependency document.
const EngineString& UiMovieDependenciesFile();
void SetUiMovieDependenciesFile(std::string_view path);
// The setting that names the folder of movies to preload (none when empty).
const EngineString& UiMoviePreloadFolder();
void SetUiMoviePreloadFolder(std::string_view folder);

}  // namespace engine
