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
#include <vector>

#include "engine/string.h"
#include "engine/sync.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiDrawList;
class UiRendererBase;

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

// Told when the applied viewport changes.
class UiViewportListener {
 public:
  virtual ~UiViewportListener() = default;
  virtual void OnViewportChanged() = 0;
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

  // The view's resources: movie definitions it keeps by name. A load
  // starts here and finishes at the view's next advance, with or without a
  // movie: `result` is settled with the definition, or with code -1 and a
  // message when that movie cannot be made. Destroy (and destruction) ends
  // the loads still pending the same way and drops what was loaded. The
  // flag is the loader's and changes nothing here.
  void LoadResourceAsync(AsyncResult* result, const EngineString& name, bool flag);
  // Drops a loaded resource; false when none has the name.
  bool UnloadResource(const EngineString& name);
  bool HasResource(const EngineString& name) const;
  int32_t PendingLoadCount() const { return static_cast<int32_t>(pendingLoads_.size()); }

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
  bool IsReady() const { return true; }
  // Builds the view's draw list for the renderer from the movie's display
  // tree; false without a movie or when it has nothing to draw.
  bool PrepareDraw(UiRendererBase* renderer, int32_t argument);
  // The list PrepareDraw built (null before the first).
  const UiDrawList* GetDrawList() const { return drawList_; }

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
  uint8_t tabNavigation = 1;
  void* charHook = nullptr;

 private:
  EngineString TextOfBoundMethod(const char* method, bool checkMovie) const;
  // The display settings' viewport or the requested one, by the flag.
  void RefreshViewport();
  // Finishes the pending loads: made (when `load`) or failed with `reason`.
  void FinishPendingLoads(bool load, std::string_view reason);

  struct PendingLoad {
    AsyncResult* result;  // one count
    EngineString name;
  };

  UiRef<UiMovieDef> definition_;
  UiRef<UiMovie> movie_;
  UiBoundValue boundValues_[BoundValueCount];
  EngineString name_;
  std::vector<UiViewportListener*> viewportListeners_;
  std::vector<UiFrameListener*> frameListeners_;
  std::vector<UiFrameListener*> updateListeners_;
  std::vector<UiWidget*> updatables_;
  std::vector<PendingLoad> pendingLoads_;
  std::vector<std::pair<EngineString, UiRef<UiMovieDef>>> resources_;
  mutable Mutex lock_;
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
};

}  // namespace engine
