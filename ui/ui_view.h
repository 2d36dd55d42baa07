#pragma once
// UiView: one movie instance on screen. It loads the instance from the
// manager's movie cache, binds six named movie variables, keeps the movie's
// viewport in step with the manager's display settings (or an explicit
// rectangle), computes the letterbox margins of the movie inside its
// viewport, converts points between screen, reference, buffer and movie
// space, passes keys on, and advances and draws the movie for the manager.
// The UI screens' display context is this class: the manager's root view is
// their main context, its scene view their default context.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"

#include "engine/string.h"
#include "engine/sync.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiDrawList;
class UiRendererBase;
class UiView;

// Removes the first occurrence of `item` (order kept; absent: unchanged).
template <class T>
void EraseFirstPointer(std::vector<T*>& list, T* item) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == item) {
      list.erase(it);
      return;
    }
  }
}

// Told when the applied viewport changes, and when the view goes while
// the listener is still in its list (the view then forgets it: a listener
// that outlives the view must not reach it again).
class UiViewportListener {
 public:
  virtual ~UiViewportListener() = default;
  virtual void OnViewportChanged() = 0;
  virtual void OnViewportViewGone(UiView*) {}
};

// Told around each advance (frame listeners) or before it (update
// listeners, FramePre only).
class UiFrameListener {
 public:
  virtual ~UiFrameListener() = default;
  virtual void FramePre(float dt) = 0;
  virtual void FramePost(float dt) = 0;
};

// A runtime object the UI screens attach to a bound value; detached when
// the value is cleared.
class UiBoundListener : public UiObject {
 public:
  virtual void Detach() = 0;
};

struct UiBoundValue {
  UiValue value;
  UiRef<UiMovie> movie;
  std::vector<UiRef<UiBoundListener>> listeners;

  // Takes the movie and reads the variable of that name.
  void Bind(UiMovie* boundMovie, const char* name);
  // Detaches the listeners, releases the value (type 1 afterwards) and the
  // movie.
  void Clear();
};

class UiWidget;
class AsyncResult;
class UiView;

// Waits for the child movie that exports its resource: told when the movie
// is there and when it goes.
class UiResourceListener {
 public:
  virtual ~UiResourceListener() = default;
  virtual void OnAvailable() = 0;
  virtual void OnUnavailable() = 0;
  virtual EngineString ResourceName() const = 0;
};

// One child movie a view loads into its movie by name (counted; the view
// keeps one reference per movie key). Its result settles once: with a null
// pointer when the child movie is loaded and the movie's data (the map
// HUD's data hook, when installed) is there, else with the failure's code
// and text. A request released unsettled is rejected with code 0.
class UiLoadRequest {
 public:
  // Starts the child-movie load (and the data request) at once.
  static UiLoadRequest* Create(UiView* owner, const EngineString& moviePath);
  UiLoadRequest(const UiLoadRequest&) = delete;
  UiLoadRequest& operator=(const UiLoadRequest&) = delete;

  void AddRef() { ++count_; }
  // At zero: unloaded and freed.
  void Release();
  WeakRefBlock** WeakBlockSlot() { return &weak_; }

  // Only while loaded: added by address once and told it is available
  // (also when it was there).
  void AddListener(UiResourceListener* listener);
  void RemoveListener(UiResourceListener* listener, bool notify);
  // Advances the owner's movie until the result settles; gives up (logged)
  // after a bounded number of steps, the result still pending.
  void Wait();
  // Loaded: the listeners are told unavailable and parked in the view
  // again, the child movie leaves the owner's movie. The data goes.
  void Unload();

  AsyncResult* Result() const { return result_; }
  const EngineString& Name() const { return name_; }
  bool Loaded() const { return loaded_ != 0; }
  bool DataReady() const { return dataReady_ != 0; }
  int32_t ListenerCount() const { return static_cast<int32_t>(listeners_.size()); }
  int32_t RefCount() const { return count_; }

  static constexpr int32_t MaxWaitSteps = 600;
  static constexpr float WaitStep = 1.0f / 60.0f;

 private:
  UiLoadRequest(UiView* owner, const EngineString& moviePath);
  ~UiLoadRequest();
  void Start();
  void OnLoadDone(bool ok, int32_t code, const EngineString& text);
  void OnDataDone(bool ok, int32_t code, const EngineString& text);

  int32_t count_ = 1;
  WeakRefBlock* weak_ = nullptr;
  UiView* owner_;
  EngineString name_;
  std::vector<UiResourceListener*> listeners_;  // by address, once each
  AsyncResult* data_ = nullptr;                  // counted
  uint8_t loaded_ = 0;
  uint8_t dataReady_ = 0;
  AsyncResult* result_ = nullptr;  // counted
};

// Several requests with one result: settled with a null pointer when the
// last of them loaded, rejected (once, the others cancelled) with the first
// failure. Counted; holds one reference of its own while loading.
class UiLoadBatch {
 public:
  // What a batch whose promise was cancelled is failed with (code 0).
  static constexpr std::string_view CancelText = "load cancelled";
  // Requests each name once (no names: settled at once).
  static UiLoadBatch* Create(UiView* view, const std::vector<EngineString>& names);
  UiLoadBatch(const UiLoadBatch&) = delete;
  UiLoadBatch& operator=(const UiLoadBatch&) = delete;

  void AddRef() { ++count_; }
  void Release();
  AsyncResult* Result() const { return result_; }
  // Waits for each request still pending.
  void Wait();
  void Fail(int32_t code, std::string_view text);
  void OnRequestDone(const EngineString& key);
  int32_t PendingCount() const { return static_cast<int32_t>(pending_.size()); }

 private:
  UiLoadBatch(UiView* view, const std::vector<EngineString>& names);
  ~UiLoadBatch();
  void Start();
  void CheckComplete();

  int32_t count_ = 1;
  uint8_t started_ = 0;
  uint8_t failed_ = 0;
  UiView* view_;
  std::vector<EngineString> pending_;  // sorted keys
  std::vector<EngineString> names_;
  AsyncResult* result_ = nullptr;  // counted
};

// The request's loading step on its own: a failed result for an empty name
// or without a movie, else the load's result (counted, for the caller).
AsyncResult* LoadChildMovie(UiMovie* movie, const EngineString& name);
void UnloadChildMovie(UiMovie* movie, const EngineString& name);

// What outlives a view while anyone holds it: the view (null once it is
// gone) and the view's lock. A pass that picked the view up under the
// manager's lock takes the lock afterwards and then reads the view.
struct UiViewAnchor {
  UiView* view = nullptr;
  Mutex lock;
};

class UiView {
 public:
  static constexpr int32_t BoundValueCount = 6;
  // The movie variables of the bound values, in order.
  static const char* const BoundValueNames[BoundValueCount];
  static constexpr const char* FocusManagerPath = "focusManager";
  static constexpr const char* ThirdValuePath = "stage";
  static constexpr const char* DefaultInvokePath = "onInvoke";
  static constexpr const char* GetFocusMethod = "getFocus";
  static constexpr uint32_t TabKey = 9;
  static constexpr uint32_t DroppedKeys[2] = {0x20, 0x2d};

  UiView();
  ~UiView();
  UiView(const UiView&) = delete;
  UiView& operator=(const UiView&) = delete;

  // Loads the movie `name` (its key) from the cache, joins the manager's
  // view list and binds the variables; the root value is the variable at
  // `rootPath`, or the focus manager when it is empty. A movie that cannot
  // be made leaves movie null (the cache logs it).
  void Load(std::string_view name, const EngineString& rootPath, uint8_t flag);
  // Returns the view to empty; a view never loaded only clears its fields.
  void Destroy();

  // Without a movie these three do nothing.
  void Advance(float dt, uint32_t catchUp, bool advance);
  void Update(float dt);
  void Draw();

  void AddFrameListener(UiFrameListener* listener);
  void RemoveFrameListener(UiFrameListener* listener);
  void AddUpdateListener(UiFrameListener* listener);
  void RemoveUpdateListener(UiFrameListener* listener);
  // The widgets updated every frame (by Update, after its listeners), under
  // the view's lock: appended, or the first entry removed. A widget is in
  // one view's list at a time.
  void AddUpdatable(UiWidget* widget);
  void RemoveUpdatable(UiWidget* widget);
  int32_t UpdatableCount() const;
  void AddViewportListener(UiViewportListener* listener);
  void RemoveViewportListener(UiViewportListener* listener);

  // Child movies by name (extension ignored): one request per movie key,
  // for movies in the manager's cache only (else a result failed with -1).
  // Returns a counted result for the caller; with `wait` the view's movie
  // is advanced until it settles. A failed request leaves the view.
  AsyncResult* RequestMovie(const EngineString& name, bool wait);
  // Drops the view's request of the key (the last reference unloads it).
  void CancelMovie(const EngineString& name);
  // Counted, or null.
  UiLoadRequest* FindLoadRequest(const EngineString& key) const;
  int32_t RequestCount() const { return static_cast<int32_t>(requests_.size()); }
  // A listener is handed to the loaded request of its resource's movie, or
  // parked until that movie is loaded. Null is ignored.
  void AddResourceListener(UiResourceListener* listener);
  void RemoveResourceListener(UiResourceListener* listener);
  void OnMovieLoaded(const EngineString& key);
  int32_t ParkedListenerCount() const { return static_cast<int32_t>(resourceListeners_.size()); }
  // Points at the view while it lives, null afterwards: for callables that
  // may outlive it.
  std::shared_ptr<UiView*> Anchor() const { return std::shared_ptr<UiView*>(anchor_, &anchor_->view); }
  // Key, character and edit-command handling (the UI keyboard): the runtime
  // key of a virtual key with the modifier state, copy and paste through
  // the clipboards, then HandleKeyEvent. 0 when the key has no runtime code.
  uint32_t TranslateKey(uint32_t virtualKey, bool down, bool allowEditCommands);
  void HandleChar(uint32_t character);

  void SetViewport(const int32_t (&size)[2], const int32_t (&origin)[2]);
  void GetViewport(int32_t (&size)[2], int32_t (&origin)[2]) const;
  void FollowDisplaySettings(bool apply);
  void ApplyViewport(const int32_t (&size)[2], const int32_t (&origin)[2]);
  // which 1: first margin, 2: second, else 0.
  float GetMarginX(int32_t which) const;
  float GetMarginY(int32_t which) const;

  void ToReferenceSpace(float (&point)[2]) const;
  void FromReferenceSpace(float (&point)[2]) const;
  void ToBufferSpace(float (&point)[2]) const;
  void FromBufferSpace(float (&point)[2]) const;
  void ScreenToMovie(float (&point)[2]) const;
  void MovieToScreen(float (&point)[2]) const;

  void SetPaused(bool paused);
  void ResetPlayback();
  void Invoke(UiValue* out, const char* path);
  bool GetFocusedObject(UiValue* out) const;
  void HandleKeyEvent(const UiKeyEvent& event);
  EngineString GetSelectedText() const;
  EngineString GetEditText() const;
  EngineString GetFocusedFont() const;
  void SetEditText(const EngineString& text);
  // False while the movie's data (the movie data hook's result, asked for
  // at Load) is awaited.
  bool IsReady() const;
  // Builds the view's draw list for the renderer from the movie's display
  // tree; false without a movie or when it has nothing to draw.
  bool PrepareDraw(UiRendererBase* renderer, int32_t argument);
  // The list PrepareDraw built (null before the first).
  const UiDrawList* GetDrawList() const { return drawList_; }

  // The view's own lock (see UiViewManagerLock for the order with the
  // UiManager's lock).
  Mutex& Lock() const { return lock_; }
  // The anchor with the view's lock, which outlive the view.
  const std::shared_ptr<UiViewAnchor>& AnchorBlock() const { return anchor_; }

  UiMovie* Movie() const { return movie_.Get(); }
  UiMovieDef* Definition() const { return definition_.Get(); }
  const EngineString& Name() const { return name_; }
  const UiBoundValue& BoundValue(int32_t index) const { return boundValues_[index]; }
  UiBoundValue& BoundValue(int32_t index) { return boundValues_[index]; }
  const UiValue& RootValue() const { return rootValue_; }
  const UiValue& FocusManager() const { return focusManager_; }
  const UiValue& ThirdValue() const { return thirdValue_; }
  const int32_t* MovieSize() const { return movieSize_; }
  bool Paused() const { return paused_ != 0; }
  uint8_t LoadFlag() const { return loadFlag_; }

  uint8_t followsDisplaySettings = 1;
  uint8_t visible = 1;
  // Updated and advanced by the manager's per-frame passes; a movie view
  // keeps its own setting here (off unless its script turns it on), plain
  // views are always.
  uint8_t autoUpdate = 1;
  uint8_t tabNavigation = 1;
  // Takes the characters in place of the movie when set.
  void (*charHook)(UiView* view, uint32_t character) = nullptr;

 private:
  EngineString TextOfBoundMethod(const char* method, bool checkMovie) const;
  // The display settings' viewport or the requested one, by the flag.
  void RefreshViewport();
  // Clears the anchor, so that no pass reaches the view again.
  void ClearAnchor();
  void ReleaseLoadState();
  // A request's result settled: loaded, or the request leaves the view.
  void OnRequestSettled(const EngineString& key, const UiLoadRequest* request, bool loaded);
  // Drops every request (their results rejected with code 0).
  void ClearRequests();
  // The movie key that exports a resource (empty when none does).
  EngineString KeyOfResource(const UiResourceListener* listener) const;

  UiRef<UiMovieDef> definition_;
  UiRef<UiMovie> movie_;
  UiBoundValue boundValues_[BoundValueCount];
  EngineString name_;
  std::vector<UiViewportListener*> viewportListeners_;
  std::vector<UiFrameListener*> frameListeners_;
  std::vector<UiFrameListener*> updateListeners_;
  std::vector<UiWidget*> updatables_;
  std::vector<std::pair<EngineString, UiLoadRequest*>> requests_;  // one count each
  std::vector<UiResourceListener*> resourceListeners_;              // by address
  // Shared with the requests' continuations and with passes that picked
  // the view up; its lock is the view's.
  std::shared_ptr<UiViewAnchor> anchor_;
  Mutex& lock_;
  int32_t size_[2] = {0, 0};
  int32_t origin_[2] = {0, 0};
  int32_t movieSize_[2] = {0, 0};
  UiValue rootValue_;
  UiValue focusManager_;
  UiValue thirdValue_;
  uint8_t clearedByDestroy_ = 0;
  uint8_t loadFlag_ = 0;
  uint8_t paused_ = 1;
  uint8_t highlightOverrideActive_ = 0;
  uint8_t highlightOverrideValue_ = 0;
  int32_t requestedSize_[2] = {0, 0};
  int32_t requestedOrigin_[2] = {0, 0};
  float marginX_[2] = {0, 0};
  float marginY_[2] = {0, 0};
  UiDrawList* drawList_ = nullptr;  // made on the first draw, kept until Destroy
  AsyncResult* loadState_ = nullptr;  // counted: the movie data hook's result
};

// Lock order of the UI: a view's own lock first, the UiManager's view lock
// after it (the manager's screen lock, where one is taken, before both).
// Views are used on the UI thread; another thread (the render worker's
// draw) calls into a view only while it holds both. Inside a call on a
// view, under both locks, another view's lock is only tried: a thread that
// has it is waiting for the manager's lock and touches nothing before it
// has both. A thread that takes a view's lock while it holds the manager's
// view lock and no view's lock breaks the order and could deadlock against
// one that keeps it; every such take is counted here (and stops a debug
// build).
int32_t UiLockOrderFaults();

// Holds a view's lock and then the UiManager's view lock (the view's alone
// while there is no manager); released in reverse order.
class UiViewManagerLock {
 public:
  explicit UiViewManagerLock(UiView& view) : UiViewManagerLock(view.Lock()) {}
  explicit UiViewManagerLock(Mutex& viewLock);
  ~UiViewManagerLock();
  UiViewManagerLock(const UiViewManagerLock&) = delete;
  UiViewManagerLock& operator=(const UiViewManagerLock&) = delete;

 private:
  Mutex& view_;
  bool viewHeld_;
  Mutex* manager_;
};

// A view picked up (under the manager's lock, say) to be held later as
// UiViewManagerLock holds it: Get() is the view while it exists, to be read
// with its lock held; null once it is gone.
class UiPickedView {
 public:
  explicit UiPickedView(const UiView& view) : anchor_(view.AnchorBlock()) {}
  Mutex& Lock() const { return anchor_->lock; }
  UiView* Get() const { return anchor_->view; }

 private:
  std::shared_ptr<UiViewAnchor> anchor_;
};

}  // namespace engine
