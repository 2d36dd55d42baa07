#include "ui/ui_view.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "engine/log.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_widget.h"
#include "ui/hud/async_result.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

// The letterbox: margins are this share of the spare room on each side.
constexpr float MarginShare = 0.5f;
// The scale numerator of the screen-to-movie conversion.
constexpr float MovieScaleNumerator = 1.0f;

// The margin pair of one axis: the first is the second with its sign
// flipped, so that the pair reads (left, right) or (top, bottom).
void SetMargins(float (&margins)[2], float value) {
  margins[1] = value;
  margins[0] = -value;
}

std::atomic<int32_t> g_lockOrderFaults{0};
// How many view locks this thread holds (each take, re-entered ones too).
// Read on every take of a view's lock: one load off the thread pointer.
constinit thread_local int32_t t_viewLocksHeld __attribute__((tls_model("initial-exec"))) = 0;

bool HoldsManagerLock() {
  UiManager* manager = GetUiManager();
  return manager != nullptr && manager->ViewLock().IsHeldByCurrentThread();
}

// Takes a view's lock in the UI's order; false when it was left untaken.
// Under the manager's lock a view's lock is only taken without waiting:
// inside a call on a view (the thread holds a view's lock and then the
// manager's) another view's lock is tried, and when another thread has it,
// that thread is a pass or draw between the two locks, waiting for the
// manager's, and touches nothing of the view before it has both; so the
// caller goes on without it. Holding the manager's lock and no view's is
// the order broken: counted, a debug build stops, the lock is waited for.
bool AcquireViewLock(Mutex& lock) {
  bool held = true;
  if (!lock.IsHeldByCurrentThread() && HoldsManagerLock()) {
    if (t_viewLocksHeld > 0) {
      held = lock.TryLock();
    } else {
      g_lockOrderFaults.fetch_add(1, std::memory_order_relaxed);
      assert(!"a view's lock taken under the UiManager's view lock");
      lock.Lock();
    }
  } else {
    lock.Lock();
  }
  if (held) ++t_viewLocksHeld;
  return held;
}

void ReleaseViewLock(Mutex& lock, bool held) {
  if (!held) return;
  --t_viewLocksHeld;
  lock.Unlock();
}

// A view's lock for a scope (see AcquireViewLock).
class ViewLockHold {
 public:
  explicit ViewLockHold(Mutex& lock) : lock_(lock), held_(AcquireViewLock(lock)) {}
  ~ViewLockHold() { ReleaseViewLock(lock_, held_); }
  ViewLockHold(const ViewLockHold&) = delete;
  ViewLockHold& operator=(const ViewLockHold&) = delete;

 private:
  Mutex& lock_;
  bool held_;
};

// Calls each listener of a pass's copy that is still listed: a listener's
// call may run script or movie code that removes (and frees) another.
template <class F>
void ForEachStillListed(const std::vector<UiFrameListener*>& copy, const std::vector<UiFrameListener*>& listed, F&& f) {
  for (UiFrameListener* listener : copy) {
    if (std::find(listed.begin(), listed.end(), listener) != listed.end()) f(listener);
  }
}

}  // namespace

int32_t UiLockOrderFaults() { return g_lockOrderFaults.load(std::memory_order_relaxed); }

UiViewManagerLock::UiViewManagerLock(Mutex& viewLock) : view_(viewLock), viewHeld_(AcquireViewLock(viewLock)) {
  UiManager* manager = GetUiManager();
  manager_ = manager != nullptr ? &manager->ViewLock() : nullptr;
  if (manager_ != nullptr) manager_->Lock();
}

UiViewManagerLock::~UiViewManagerLock() {
  if (manager_ != nullptr) manager_->Unlock();
  ReleaseViewLock(view_, viewHeld_);
}

const char* const UiView::BoundValueNames[UiView::BoundValueCount] = {"textEdit", "display", "input",
                                                                      "sound",    "layout",  "events"};

// ---------------------------------------------------------------------------
// Bound values

void UiBoundValue::Bind(UiMovie* boundMovie, const char* name) {
  movie = UiRef<UiMovie>::Retain(boundMovie);
  value.Release();
  if (boundMovie != nullptr) boundMovie->GetVariable(&value, name);
}

void UiBoundValue::Clear() {
  std::vector<UiRef<UiBoundListener>> attached = std::move(listeners);
  listeners.clear();
  for (UiRef<UiBoundListener>& listener : attached) listener->Detach();
  attached.clear();
  value.Release();
  value.type = UiNull;
  movie.Reset();
}

// ---------------------------------------------------------------------------
// View

namespace {
std::shared_ptr<UiViewAnchor> NewAnchor(UiView* view) {
  std::shared_ptr<UiViewAnchor> anchor = std::make_shared<UiViewAnchor>();
  anchor->view = view;
  return anchor;
}
}  // namespace

UiView::UiView() : anchor_(NewAnchor(this)), lock_(anchor_->lock) {}

UiView::~UiView() {
  ClearAnchor();
  std::vector<UiViewportListener*> viewportListeners;
  {
    ViewLockHold hold(lock_);
    viewportListeners.swap(viewportListeners_);
  }
  for (UiViewportListener* listener : viewportListeners) listener->OnViewportViewGone(this);
  if (UiManager* manager = GetUiManager()) {
    // A view that goes leaves the manager's lists, also when its owner did
    // not destroy it first (a view whose movie could not be made stays
    // listed from its Load).
    MutexLock hold(manager->ViewLock());
    manager->RemoveView(this);
    manager->DeactivateView(this);
    if (manager->focusedView == this) manager->focusedView = nullptr;
    if (manager->defaultView == this) manager->defaultView = nullptr;
  }
  if (UiManager* manager = GetUiManager(); manager != nullptr && movie_) manager->DetachElements(movie_.Get());
  delete drawList_;
  drawList_ = nullptr;
  ReleaseLoadState();
  ClearRequests();
  resourceListeners_.clear();
  // No pass reaches the view any more; its own callers are on this thread.
  for (UiWidget* widget : updatables_) widget->updatingView_ = nullptr;
  updatables_.clear();
}

void UiView::ClearAnchor() {
  // A pass elsewhere that holds the view's lock finishes with the view
  // first; one that takes it later finds the anchor cleared.
  ViewLockHold hold(lock_);
  anchor_->view = nullptr;
}

void UiView::Load(std::string_view name, const EngineString& rootPath, uint8_t flag) {
  UiManager* manager = GetUiManager();
  loadFlag_ = flag;
  name_ = UiManager::StripExtension(name);
  if (manager == nullptr) return;
  movie_ = manager->CreateMovieInstance(name_.View(), name_.View(), 0);
  if (movie_) movie_->Activate(1);
  {
    // A view loaded again stays in the list once.
    MutexLock hold(manager->ViewLock());
    const std::vector<UiView*>& all = manager->AllViews();
    if (std::find(all.begin(), all.end(), this) == all.end()) manager->AddView(this);
  }
  if (!movie_) return;
  definition_ = UiRef<UiMovieDef>::Retain(movie_->Definition());
  movieSize_[0] = static_cast<int32_t>(definition_->FrameWidth());
  movieSize_[1] = static_cast<int32_t>(definition_->FrameHeight());
  FollowDisplaySettings(true);
  movie_->GetVariable(&focusManager_, FocusManagerPath);
  movie_->GetVariable(&thirdValue_, ThirdValuePath);
  if (!rootPath.Empty()) {
    movie_->GetVariable(&rootValue_, rootPath.CStr());
  } else {
    rootValue_ = focusManager_;
  }
  for (int32_t i = 0; i < BoundValueCount; ++i) boundValues_[i].Bind(movie_.Get(), BoundValueNames[i]);
  // The movie's data, when the map HUD asks for it: the view is ready once
  // it is there.
  if (UiRuntimeHooks& hooks = GetUiRuntimeHooks(); hooks.movieObjectMaker) {
    AsyncResult* data = hooks.movieObjectMaker(name_.View());
    ReleaseLoadState();
    loadState_ = data;
  }
}

bool UiView::IsReady() const { return loadState_ == nullptr || loadState_->IsSettled(); }

void UiView::ReleaseLoadState() {
  AsyncResult* data = loadState_;
  loadState_ = nullptr;
  if (data != nullptr) data->Release();
}

bool UiView::PrepareDraw(UiRendererBase* renderer, int32_t) {
  if (!movie_ || renderer == nullptr) return false;
  ViewLockHold hold(lock_);
  if (drawList_ == nullptr) drawList_ = new UiDrawList();
  const UiViewport& viewport = movie_->Viewport();
  UiDisplayRecord display;
  display.x = viewport.x;
  display.y = viewport.y;
  display.width = viewport.width;
  display.height = viewport.height;
  display.viewWidth = viewport.bufferWidth;
  display.viewHeight = viewport.bufferHeight;
  // The movie's items stand in its stage's coordinates: the stage is the
  // view, which the UI pass fits into the output (one scale, centred), as
  // ScreenToMovie reads the pointer. An output of the stage's size shows
  // it pixel for pixel.
  if (movieSize_[0] > 0 && movieSize_[1] > 0) {
    display.x = display.y = 0;
    display.width = display.viewWidth = movieSize_[0];
    display.height = display.viewHeight = movieSize_[1];
  }
  return PrepareMovieDraw(movie_.Get(), renderer, drawList_, display);
}

void UiView::Destroy() {
  UiManager* manager = GetUiManager();
  // Elements on the movie's display objects may outlive it: they let go of
  // them while the movie is still there.
  if (manager != nullptr && movie_) manager->DetachElements(movie_.Get());
  {
    // The draw list is built under the view's lock, and the manager's
    // passes advance and draw the view under both.
    UiViewManagerLock hold(*this);
    delete drawList_;  // its textures go with it
    drawList_ = nullptr;
    if (paused_ == 0 && movie_) {
      paused_ = 1;
      movie_->SetPlaying(false);
    }
    clearedByDestroy_ = 0;
    // The child movies still on their way stay out of the movie (the
    // requests themselves go below, outside the locks).
    for (const auto& entry : requests_) {
      if (!entry.second->Loaded()) UiChildMovieLoader(movie_.Get()).Cancel(entry.second->Name().View());
    }
    for (int32_t index : {0, 2, 1, 3, 4, 5}) boundValues_[index].Clear();
    if (manager != nullptr) manager->RemoveView(this);
    thirdValue_.Release();
    focusManager_.Release();
    rootValue_.Release();
    definition_.Reset();
    movie_.Reset();
    size_[0] = size_[1] = 0;
    origin_[0] = origin_[1] = 0;
  }
  // The continuations run outside the locks.
  ReleaseLoadState();
  ClearRequests();
  resourceListeners_.clear();
}

void UiView::RefreshViewport() {
  if (followsDisplaySettings != 0) {
    FollowDisplaySettings(true);
    return;
  }
  int32_t size[2], origin[2];
  {
    ViewLockHold hold(lock_);
    std::copy(requestedSize_, requestedSize_ + 2, size);
    std::copy(requestedOrigin_, requestedOrigin_ + 2, origin);
  }
  ApplyViewport(size, origin);
}

void UiView::Update(float dt) {
  if (!movie_) return;
  RefreshViewport();
  ViewLockHold hold(lock_);
  const std::vector<UiFrameListener*> listeners = updateListeners_;
  ForEachStillListed(listeners, updateListeners_, [dt](UiFrameListener* listener) { listener->FramePre(dt); });
  // A copy: a widget's update may destroy a widget.
  const std::vector<UiWidget*> widgets = updatables_;
  for (UiWidget* widget : widgets) {
    if (std::find(updatables_.begin(), updatables_.end(), widget) != updatables_.end()) widget->Update();
  }
}

void UiView::AddUpdatable(UiWidget* widget) {
  if (widget == nullptr) return;
  ViewLockHold hold(lock_);
  if (widget->updatingView_ != nullptr && widget->updatingView_ != this) {
    widget->updatingView_->RemoveUpdatable(widget);
  }
  widget->updatingView_ = this;
  updatables_.push_back(widget);
}

void UiView::RemoveUpdatable(UiWidget* widget) {
  ViewLockHold hold(lock_);
  auto it = std::find(updatables_.begin(), updatables_.end(), widget);
  if (it == updatables_.end()) return;
  updatables_.erase(it);
  if (std::find(updatables_.begin(), updatables_.end(), widget) == updatables_.end()) widget->updatingView_ = nullptr;
}

int32_t UiView::UpdatableCount() const {
  ViewLockHold hold(lock_);
  return static_cast<int32_t>(updatables_.size());
}

void UiView::Advance(float dt, uint32_t catchUp, bool advance) {
  if (!movie_) return;
  RefreshViewport();
  if (!advance) return;
  ViewLockHold hold(lock_);
  const std::vector<UiFrameListener*> listeners = frameListeners_;
  ForEachStillListed(listeners, frameListeners_, [dt](UiFrameListener* listener) { listener->FramePre(dt); });
  // A listener may have destroyed the view's movie meanwhile.
  if (!movie_) return;
  movie_->Activate(1);
  movie_->Advance(dt, 0, (catchUp & 0xffu) != 0);
  ForEachStillListed(listeners, frameListeners_, [dt](UiFrameListener* listener) { listener->FramePost(dt); });
}

void UiView::Draw() {
  if (!movie_) return;
  ViewLockHold hold(lock_);
  movie_->Display(1);
}

void UiView::AddFrameListener(UiFrameListener* listener) {
  ViewLockHold hold(lock_);
  frameListeners_.push_back(listener);
}
void UiView::RemoveFrameListener(UiFrameListener* listener) {
  ViewLockHold hold(lock_);
  EraseFirstPointer(frameListeners_, listener);
}
void UiView::AddUpdateListener(UiFrameListener* listener) {
  ViewLockHold hold(lock_);
  updateListeners_.push_back(listener);
}
void UiView::RemoveUpdateListener(UiFrameListener* listener) {
  ViewLockHold hold(lock_);
  EraseFirstPointer(updateListeners_, listener);
}
void UiView::AddViewportListener(UiViewportListener* listener) {
  ViewLockHold hold(lock_);
  viewportListeners_.push_back(listener);
}
void UiView::RemoveViewportListener(UiViewportListener* listener) {
  ViewLockHold hold(lock_);
  EraseFirstPointer(viewportListeners_, listener);
}

void UiView::SetViewport(const int32_t (&size)[2], const int32_t (&origin)[2]) {
  ViewLockHold hold(lock_);
  std::copy(size, size + 2, requestedSize_);
  std::copy(origin, origin + 2, requestedOrigin_);
}

void UiView::GetViewport(int32_t (&size)[2], int32_t (&origin)[2]) const {
  std::copy(size_, size_ + 2, size);
  std::copy(origin_, origin_ + 2, origin);
}

void UiView::FollowDisplaySettings(bool apply) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  const UiDisplaySettings& display = *manager->GetDisplaySettings();
  int32_t size[2], origin[2];
  {
    ViewLockHold hold(lock_);
    requestedSize_[0] = display.viewWidth;
    requestedSize_[1] = display.viewHeight / (display.split != 0 ? 2 : 1);
    requestedOrigin_[0] = display.originX;
    requestedOrigin_[1] = display.originY;
    std::copy(requestedSize_, requestedSize_ + 2, size);
    std::copy(requestedOrigin_, requestedOrigin_ + 2, origin);
  }
  if (apply) ApplyViewport(size, origin);
}

void UiView::ApplyViewport(const int32_t (&size)[2], const int32_t (&origin)[2]) {
  if (size[0] == size_[0] && size[1] == size_[1] && origin[0] == origin_[0] && origin[1] == origin_[1]) return;
  std::copy(size, size + 2, size_);
  std::copy(origin, origin + 2, origin_);
  if (movie_) {
    UiViewport viewport;
    if (UiManager* manager = GetUiManager()) {
      viewport.bufferWidth = manager->GetDisplaySettings()->bufferWidth;
      viewport.bufferHeight = manager->GetDisplaySettings()->bufferHeight;
    }
    viewport.x = origin[0];
    viewport.y = origin[1];
    viewport.width = size[0];
    viewport.height = size[1];
    movie_->SetViewport(viewport);
  }
  // A zero movie or view size has no letterbox (the margins would divide by it).
  marginX_[0] = marginX_[1] = marginY_[0] = marginY_[1] = 0;
  const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
  const float mw = static_cast<float>(movieSize_[0]), mh = static_cast<float>(movieSize_[1]);
  if (w > 0 && h > 0 && mw > 0 && mh > 0) {
    const float a = (w * mh) / mw;
    if (a > 0 && a < h) {
      SetMargins(marginY_, std::floor((h - a) * MarginShare / a * mh));
    } else {
      const float b = (h * mw) / mh;
      if (b > 0 && b < w) SetMargins(marginX_, std::floor((w - b) * MarginShare / b * mw));
    }
  }
  std::vector<UiViewportListener*> listeners;
  {
    ViewLockHold hold(lock_);
    listeners = viewportListeners_;
  }
  // Told outside the lock; one that another listener's call took off the
  // view is not told.
  for (UiViewportListener* listener : listeners) {
    bool listed = false;
    {
      ViewLockHold hold(lock_);
      listed = std::find(viewportListeners_.begin(), viewportListeners_.end(), listener) != viewportListeners_.end();
    }
    if (listed) listener->OnViewportChanged();
  }
}

float UiView::GetMarginX(int32_t which) const { return which == 1 ? marginX_[0] : which == 2 ? marginX_[1] : 0.0f; }
float UiView::GetMarginY(int32_t which) const { return which == 1 ? marginY_[0] : which == 2 ? marginY_[1] : 0.0f; }

namespace {

// x' = (x - origin) * view / other; unchanged without sizes.
void ToSpace(float (&point)[2], int32_t otherWidth, int32_t otherHeight) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr || otherWidth <= 0 || otherHeight <= 0) return;
  const UiDisplaySettings& d = *manager->GetDisplaySettings();
  point[0] = (point[0] - static_cast<float>(d.originX)) * static_cast<float>(d.viewWidth) / static_cast<float>(otherWidth);
  point[1] = (point[1] - static_cast<float>(d.originY)) * static_cast<float>(d.viewHeight) / static_cast<float>(otherHeight);
}

void FromSpace(float (&point)[2], int32_t otherWidth, int32_t otherHeight) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  const UiDisplaySettings& d = *manager->GetDisplaySettings();
  if (d.viewWidth <= 0 || d.viewHeight <= 0) return;
  point[0] = point[0] * static_cast<float>(otherWidth) / static_cast<float>(d.viewWidth) + static_cast<float>(d.originX);
  point[1] = point[1] * static_cast<float>(otherHeight) / static_cast<float>(d.viewHeight) + static_cast<float>(d.originY);
}

const UiDisplaySettings* Display() {
  UiManager* manager = GetUiManager();
  return manager != nullptr ? manager->GetDisplaySettings() : nullptr;
}

}  // namespace

void UiView::ToReferenceSpace(float (&point)[2]) const {
  if (const UiDisplaySettings* d = Display()) ToSpace(point, d->referenceWidth, d->referenceHeight);
}
void UiView::FromReferenceSpace(float (&point)[2]) const {
  if (const UiDisplaySettings* d = Display()) FromSpace(point, d->referenceWidth, d->referenceHeight);
}
void UiView::ToBufferSpace(float (&point)[2]) const {
  if (const UiDisplaySettings* d = Display()) ToSpace(point, d->bufferWidth, d->bufferHeight);
}
void UiView::FromBufferSpace(float (&point)[2]) const {
  if (const UiDisplaySettings* d = Display()) FromSpace(point, d->bufferWidth, d->bufferHeight);
}

void UiView::ScreenToMovie(float (&point)[2]) const {
  if (size_[0] <= 0 || size_[1] <= 0 || movieSize_[0] <= 0 || movieSize_[1] <= 0) return;
  ToBufferSpace(point);
  const float w = static_cast<float>(size_[0]), h = static_cast<float>(size_[1]);
  const float mw = static_cast<float>(movieSize_[0]), mh = static_cast<float>(movieSize_[1]);
  const float s = MovieScaleNumerator / h;
  const float aspect = mw / mh;
  if (s * w > aspect) {
    point[0] = (point[0] - (w - h * aspect) * MarginShare) * (s * mh);
    point[1] = point[1] * (s * mh);
  } else {
    point[0] = point[0] * (mw / w);
    point[1] = (point[1] - (h - w / aspect) * MarginShare) * (mw / w);
  }
}

void UiView::MovieToScreen(float (&point)[2]) const {
  if (size_[0] <= 0 || size_[1] <= 0 || movieSize_[0] <= 0 || movieSize_[1] <= 0) return;
  const float w = static_cast<float>(size_[0]), h = static_cast<float>(size_[1]);
  const float mw = static_cast<float>(movieSize_[0]), mh = static_cast<float>(movieSize_[1]);
  const float s = MovieScaleNumerator / h;
  const float aspect = mw / mh;
  if (s * w > aspect) {
    point[0] = point[0] / (s * mh) + (w - h * aspect) * MarginShare;
    point[1] = point[1] / (s * mh);
  } else {
    point[0] = point[0] / (mw / w);
    point[1] = point[1] / (mw / w) + (h - w / aspect) * MarginShare;
  }
  FromBufferSpace(point);
}

void UiView::SetPaused(bool paused) {
  if (!movie_ || (paused_ != 0) == paused) return;
  paused_ = paused ? 1 : 0;
  movie_->SetPlaying(!paused);
}

void UiView::ResetPlayback() {
  if (!movie_) return;
  if (paused_ == 0) movie_->SetPlaying(false);
  movie_->Playback(2);
  if (paused_ == 0) movie_->SetPlaying(true);
}

void UiView::Invoke(UiValue* out, const char* path) {
  if (out == nullptr || !movie_) return;
  movie_->Invoke(out, path != nullptr ? path : DefaultInvokePath, nullptr, 0);
}

bool UiView::GetFocusedObject(UiValue* out) const {
  if (!movie_ || out == nullptr) return false;
  return focusManager_.Invoke(GetFocusMethod, out, nullptr, 0);
}

void UiView::HandleKeyEvent(const UiKeyEvent& event) {
  if (!movie_) return;
  if (event.keyCode == DroppedKeys[0] || event.keyCode == DroppedKeys[1]) return;
  if (event.keyCode == TabKey && tabNavigation == 0) return;
  if (event.kind == UiEventKeyDown) {
    // The focused object and its display parents are offered the key first.
    UiValue focused;
    if (GetFocusedObject(&focused) && UiElement::BubbleKey(focused, event)) return;
  }
  movie_->HandleEvent(event);
}

EngineString UiView::TextOfBoundMethod(const char* method, bool checkMovie) const {
  if ((checkMovie && !movie_) || !UiValue::IsDefined(boundValues_[0].value)) return EngineString();
  UiValue result;
  if (!boundValues_[0].value.Invoke(method, &result, nullptr, 0)) return EngineString();
  if (result.Code() == UiString) return EngineString(result.Text());
  if (result.Code() == UiWideString) return EngineString::FromWide(result.WideText());
  return EngineString();
}

EngineString UiView::GetSelectedText() const { return TextOfBoundMethod("getSelectedText", true); }
EngineString UiView::GetEditText() const { return TextOfBoundMethod("getEditText", true); }
EngineString UiView::GetFocusedFont() const { return TextOfBoundMethod("getFocusedFont", false); }

void UiView::SetEditText(const EngineString& text) {
  if (!movie_ || !UiValue::IsDefined(boundValues_[0].value) || text.Empty()) return;
  const UiValue argument = UiValue::String(text.View());
  boundValues_[0].value.Invoke("setEditText", nullptr, &argument, 1);
}

// ---------------------------------------------------------------------------
// Child-movie requests

namespace {

bool Succeeded(const AsyncResult* result) { return result->GetState() == AsyncResult::HoldsPointer; }

// A counted result for the caller, settled with (code, text).
AsyncResult* Failed(int32_t code, std::string_view text) { return MakeTextResult(code, text); }

// A fresh result, retrieved (continuations may be added), one count.
AsyncResult* NewRetrievedResult() {
  AsyncResult* made = AsyncResult::Create();
  if (made == nullptr) return nullptr;
  AsyncResult* held = made->Acquire();
  made->Release();
  return held;
}

template <class T>
void InsertByAddress(std::vector<T*>& list, T* item) {
  auto it = std::lower_bound(list.begin(), list.end(), item);
  if (it == list.end() || *it != item) list.insert(it, item);
}

template <class T>
bool EraseByAddress(std::vector<T*>& list, T* item) {
  auto it = std::lower_bound(list.begin(), list.end(), item);
  if (it == list.end() || *it != item) return false;
  list.erase(it);
  return true;
}

}  // namespace

AsyncResult* LoadChildMovie(UiMovie* movie, const EngineString& name) {
  if (name.Empty()) return Failed(-1, "no movie name to load");
  UiChildMovieLoader loader(movie);
  if (!loader.Check()) return Failed(-1, "no movie to load into");
  AsyncResult* outcome = NewRetrievedResult();
  if (outcome == nullptr) return Failed(-1, "out of memory");
  // The load holds one count until it finishes (or its movie goes).
  const std::shared_ptr<AsyncResult> held(outcome->Acquire(), [](AsyncResult* r) { r->Release(); });
  loader.Load(name.View(), [held](bool loaded, std::string_view error) {
    if (loaded) {
      held->ResolveWithPointer(nullptr);
    } else {
      held->ResolveWithText(-1, error);
    }
  });
  return outcome;
}

void UnloadChildMovie(UiMovie* movie, const EngineString& name) { UiChildMovieLoader(movie).Unload(name.View()); }

UiLoadRequest* UiLoadRequest::Create(UiView* owner, const EngineString& moviePath) {
  auto* request = new UiLoadRequest(owner, moviePath);
  request->Start();
  return request;
}

UiLoadRequest::UiLoadRequest(UiView* owner, const EngineString& moviePath)
    : owner_(owner), name_(moviePath), result_(NewRetrievedResult()) {}

UiLoadRequest::~UiLoadRequest() {
  if (result_ != nullptr) result_->Release();
  if (data_ != nullptr) data_->Release();
  WeakRefBlock::DetachTarget(&weak_);
}

void UiLoadRequest::Start() {
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (hooks.movieObjectMaker) {
    data_ = hooks.movieObjectMaker(name_.View());
  }
  if (data_ == nullptr) {
    dataReady_ = 1;
  } else {
    // Marked retrieved (a new result would ignore the continuation).
    AsyncResult* held = data_->Acquire();
    data_->Release();
    data_ = held;
    const WeakRef self = WeakRef::FromObject(this);
    AsyncResult* data = data_;
    data_->Then([self, data](int32_t code, const EngineString& text, void*) {
      if (auto* request = self.GetAs<UiLoadRequest>()) request->OnDataDone(Succeeded(data), code, text);
    });
  }
  AsyncResult* outcome = LoadChildMovie(owner_ != nullptr ? owner_->Movie() : nullptr, name_);
  const WeakRef self = WeakRef::FromObject(this);
  outcome->Then([self, outcome](int32_t code, const EngineString& text, void*) {
    if (auto* request = self.GetAs<UiLoadRequest>()) request->OnLoadDone(Succeeded(outcome), code, text);
  });
  outcome->Release();
}

void UiLoadRequest::OnLoadDone(bool ok, int32_t code, const EngineString& text) {
  AddRef();  // settling may drop the view's reference
  if (ok) {
    loaded_ = 1;
    if (dataReady_ != 0 && result_ != nullptr) result_->ResolveWithPointer(nullptr);
  } else {
    Unload();
    if (result_ != nullptr) result_->ResolveWithText(code, text.View());
  }
  Release();
}

void UiLoadRequest::OnDataDone(bool ok, int32_t code, const EngineString& text) {
  AddRef();
  if (ok) {
    dataReady_ = 1;
    if (loaded_ != 0 && result_ != nullptr) result_->ResolveWithPointer(nullptr);
  } else {
    Unload();
    if (result_ != nullptr) result_->ResolveWithText(code, text.View());
  }
  Release();
}

void UiLoadRequest::Release() {
  if (--count_ > 0) return;
  count_ = 1;  // kept alive while the last steps call out
  WeakRefBlock::ClearTarget(&weak_);
  // A load still on its way must not land once its request is gone.
  if (loaded_ == 0 && owner_ != nullptr) UiChildMovieLoader(owner_->Movie()).Cancel(name_.View());
  Unload();
  if (result_ != nullptr && !result_->IsSettled()) result_->ResolveWithText(0, "the load was cancelled");
  delete this;
}

void UiLoadRequest::AddListener(UiResourceListener* listener) {
  if (loaded_ == 0 || listener == nullptr) return;
  InsertByAddress(listeners_, listener);
  listener->OnAvailable();
}

void UiLoadRequest::RemoveListener(UiResourceListener* listener, bool notify) {
  auto it = std::lower_bound(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end() || *it != listener) return;
  if (notify) listener->OnUnavailable();
  listeners_.erase(std::lower_bound(listeners_.begin(), listeners_.end(), listener));
}

void UiLoadRequest::Wait() {
  if (result_ == nullptr || result_->IsSettled()) return;
  // The movie's data first: its request pumps its own loads.
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  if (data_ != nullptr && !data_->IsSettled() && hooks.movieObjectWait) {
    AsyncResult* data = data_->Acquire();  // the wait may settle and drop it
    hooks.movieObjectWait(data);
    data->Release();
  }
  for (int32_t step = 0; step < MaxWaitSteps; ++step) {
    if (result_->IsSettled()) return;
    UiMovie* movie = owner_ != nullptr ? owner_->Movie() : nullptr;
    if (movie == nullptr) break;
    movie->Advance(WaitStep, 1, false);
  }
  if (!result_->IsSettled()) {
    LogDirect(0, 4, "ui", "", "loading %s did not finish while waiting", name_.CStr());
  }
}

void UiLoadRequest::Unload() {
  if (loaded_ != 0) {
    loaded_ = 0;
    std::vector<UiResourceListener*> listeners;
    listeners.swap(listeners_);
    for (UiResourceListener* listener : listeners) {
      listener->OnUnavailable();
      if (owner_ != nullptr) owner_->AddResourceListener(listener);
    }
    if (owner_ != nullptr) UnloadChildMovie(owner_->Movie(), name_);
  }
  if (data_ != nullptr) {
    AsyncResult* data = data_;
    data_ = nullptr;
    data->Release();
  }
}

AsyncResult* UiView::RequestMovie(const EngineString& name, bool wait) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return Failed(-1, "no UI manager");
  manager->PreloadMovies();
  const EngineString key = UiManager::StripExtension(name.View());
  WeakRef ref = manager->FindMovie(key.View());
  auto* entry = ref.GetAs<UiMovieEntry>();
  if (entry == nullptr) return Failed(-1, EngineString::Concat("the movie is not cached: ", key.View()).View());
  if (UiLoadRequest* existing = FindLoadRequest(key)) {
    if (wait) existing->Wait();
    AsyncResult* result = existing->Result()->Acquire();
    existing->Release();
    return result;
  }
  UiLoadRequest* request = UiLoadRequest::Create(this, entry->Path());
  requests_.emplace_back(key, request);
  // Held for the call: the load may settle (and fail) within it.
  request->AddRef();
  const std::shared_ptr<UiView*> anchor = Anchor();
  AsyncResult* result = request->Result();
  result->Then([anchor, key, request, result](int32_t, const EngineString&, void*) {
    if (UiView* view = *anchor) view->OnRequestSettled(key, request, Succeeded(result));
  });
  if (wait) request->Wait();
  AsyncResult* out = result->Acquire();
  request->Release();
  return out;
}

void UiView::OnRequestSettled(const EngineString& key, const UiLoadRequest* request, bool loaded) {
  // Only the request still kept under the key.
  auto it = std::find_if(requests_.begin(), requests_.end(), [&key](const auto& r) { return r.first == key; });
  if (it == requests_.end() || it->second != request) return;
  if (loaded) {
    OnMovieLoaded(key);
  } else {
    CancelMovie(key);
  }
}

void UiView::CancelMovie(const EngineString& name) {
  const EngineString key = UiManager::StripExtension(name.View());
  auto it = std::find_if(requests_.begin(), requests_.end(), [&key](const auto& r) { return r.first == key; });
  if (it == requests_.end()) return;
  UiLoadRequest* request = it->second;
  requests_.erase(it);
  request->Release();
}

void UiView::ClearRequests() {
  std::vector<std::pair<EngineString, UiLoadRequest*>> requests;
  requests.swap(requests_);
  for (auto& entry : requests) entry.second->Release();
}

UiLoadRequest* UiView::FindLoadRequest(const EngineString& key) const {
  for (const auto& entry : requests_) {
    if (entry.first == key) {
      entry.second->AddRef();
      return entry.second;
    }
  }
  return nullptr;
}

EngineString UiView::KeyOfResource(const UiResourceListener* listener) const {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return EngineString();
  const EngineString resource = listener->ResourceName();
  const EngineString* key = manager->MovieAliases().FindValue(resource.View());
  return key != nullptr ? *key : EngineString();
}

void UiView::AddResourceListener(UiResourceListener* listener) {
  if (listener == nullptr) return;
  if (UiLoadRequest* request = FindLoadRequest(KeyOfResource(listener))) {
    const bool loaded = request->Loaded();
    if (loaded) request->AddListener(listener);
    request->Release();
    if (loaded) return;
  }
  InsertByAddress(resourceListeners_, listener);
}

void UiView::RemoveResourceListener(UiResourceListener* listener) {
  if (listener == nullptr) return;
  EraseByAddress(resourceListeners_, listener);
  if (UiLoadRequest* request = FindLoadRequest(KeyOfResource(listener))) {
    request->RemoveListener(listener, false);
    request->Release();
  }
}

void UiView::OnMovieLoaded(const EngineString& key) {
  UiLoadRequest* request = FindLoadRequest(key);
  if (request == nullptr) return;
  for (size_t i = 0; i < resourceListeners_.size();) {
    UiResourceListener* listener = resourceListeners_[i];
    if (request->Loaded() && KeyOfResource(listener) == key) {
      resourceListeners_.erase(resourceListeners_.begin() + static_cast<std::ptrdiff_t>(i));
      request->AddListener(listener);
      continue;  // the same index holds the next one
    }
    ++i;
  }
  request->Release();
}

// ---------------------------------------------------------------------------
// Batches

UiLoadBatch* UiLoadBatch::Create(UiView* view, const std::vector<EngineString>& names) {
  auto* batch = new UiLoadBatch(view, names);
  batch->Start();
  return batch;
}

UiLoadBatch::UiLoadBatch(UiView* view, const std::vector<EngineString>& names)
    : view_(view), names_(names), result_(NewRetrievedResult()) {}

UiLoadBatch::~UiLoadBatch() {
  if (result_ != nullptr) result_->Release();
}

void UiLoadBatch::Release() {
  if (--count_ == 0) delete this;
}

void UiLoadBatch::Start() {
  if (names_.empty()) {
    result_->ResolveWithPointer(nullptr);
    started_ = 1;
    return;
  }
  AddRef();  // held while loading
  for (const EngineString& name : names_) {
    auto at = std::lower_bound(pending_.begin(), pending_.end(), name,
                               [](const EngineString& a, const EngineString& b) { return a.View() < b.View(); });
    if (at != pending_.end() && *at == name) continue;
    pending_.insert(at, name);
    AsyncResult* request = view_ != nullptr ? view_->RequestMovie(name, false) : Failed(-1, "no view");
    // The continuation holds the batch counted until it ran or was dropped.
    AddRef();
    const std::shared_ptr<UiLoadBatch> hold(this, [](UiLoadBatch* b) { b->Release(); });
    request->Then([hold, name, request](int32_t code, const EngineString& text, void*) {
      if (Succeeded(request)) {
        hold->OnRequestDone(name);
      } else {
        hold->Fail(code, text.View());
      }
    });
    request->Release();
    if (failed_ != 0) break;
  }
  started_ = 1;
  if (result_->IsSettled() || !pending_.empty()) return;
  result_->ResolveWithPointer(nullptr);
  Release();
}

void UiLoadBatch::OnRequestDone(const EngineString& key) {
  auto it = std::find(pending_.begin(), pending_.end(), key);
  if (it != pending_.end()) pending_.erase(it);
  if (started_ != 0) CheckComplete();
}

void UiLoadBatch::CheckComplete() {
  if (result_->IsSettled() || !pending_.empty()) return;
  result_->ResolveWithPointer(nullptr);
  Release();
}

void UiLoadBatch::Fail(int32_t code, std::string_view text) {
  if (result_->IsSettled() || failed_ != 0) return;
  failed_ = 1;
  AddRef();  // the cancels below settle continuations that release counts
  if (view_ != nullptr) {
    for (const EngineString& name : names_) view_->CancelMovie(name);
  }
  result_->ResolveWithText(code, text);
  Release();  // the reference held while loading
  Release();
}

void UiLoadBatch::Wait() {
  for (int32_t guard = 0; !result_->IsSettled() && guard < UiMovieLimits::MaxNodes; ++guard) {
    const std::vector<EngineString> keys = pending_;
    if (keys.empty() || view_ == nullptr) return;
    for (const EngineString& key : keys) {
      if (UiLoadRequest* request = view_->FindLoadRequest(UiManager::StripExtension(key.View()))) {
        request->Wait();
        request->Release();
      } else {
        return;
      }
    }
  }
}

}  // namespace engine
