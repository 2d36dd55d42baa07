#include "ui/ui_view.h"

#include <algorithm>
#include <cmath>

#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_widget.h"
#include "ui/hud/async_result.h"
#include "ui/ui_manager.h"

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

}  // namespace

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

UiView::UiView() = default;

UiView::~UiView() {
  delete drawList_;
  drawList_ = nullptr;
  FinishPendingLoads(false, "the view was destroyed");
  MutexLock hold(lock_);
  for (UiWidget* widget : updatables_) widget->updatingView_ = nullptr;
  updatables_.clear();
}

void UiView::LoadResourceAsync(AsyncResult* result, const EngineString& name, bool) {
  if (result == nullptr) return;
  pendingLoads_.push_back({result->Acquire(), name});
}

bool UiView::UnloadResource(const EngineString& name) {
  auto it = std::find_if(resources_.begin(), resources_.end(), [&name](const auto& r) { return r.first == name; });
  if (it == resources_.end()) return false;
  resources_.erase(it);
  return true;
}

bool UiView::HasResource(const EngineString& name) const {
  return std::any_of(resources_.begin(), resources_.end(), [&name](const auto& r) { return r.first == name; });
}

void UiView::FinishPendingLoads(bool load, std::string_view reason) {
  // Taken out first: a continuation may start further loads, which wait
  // for the next advance.
  std::vector<PendingLoad> loads;
  loads.swap(pendingLoads_);
  UiManager* manager = load ? GetUiManager() : nullptr;
  for (PendingLoad& pending : loads) {
    UiMovieDef* definition = nullptr;
    if (manager != nullptr && !pending.name.Empty()) {
      WeakRef ref = manager->FindOrLoadMovie(pending.name.View(), 0, true);
      auto* entry = ref.GetAs<UiMovieEntry>();
      definition = entry != nullptr ? entry->Definition() : nullptr;
    }
    if (definition != nullptr) {
      if (!HasResource(pending.name)) resources_.emplace_back(pending.name, UiRef<UiMovieDef>::Retain(definition));
      pending.result->ResolveWithPointer(definition);
    } else if (load) {
      pending.result->ResolveWithText(-1, EngineString::Concat("cannot load ", pending.name.View()).View());
    } else {
      pending.result->ResolveWithText(-1, reason);
    }
    pending.result->Release();
  }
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
}

bool UiView::PrepareDraw(UiRendererBase* renderer, int32_t) {
  if (!movie_ || renderer == nullptr) return false;
  MutexLock hold(lock_);
  if (drawList_ == nullptr) drawList_ = new UiDrawList();
  const UiViewport& viewport = movie_->Viewport();
  UiDisplayRecord display;
  display.x = viewport.x;
  display.y = viewport.y;
  display.width = viewport.width;
  display.height = viewport.height;
  display.viewWidth = viewport.bufferWidth;
  display.viewHeight = viewport.bufferHeight;
  return PrepareMovieDraw(movie_.Get(), renderer, drawList_, display);
}

void UiView::Destroy() {
  delete drawList_;  // its textures go with it
  drawList_ = nullptr;
  UiManager* manager = GetUiManager();
  Mutex* viewLock = manager != nullptr ? &manager->ViewLock() : nullptr;
  if (viewLock != nullptr) viewLock->Lock();
  if (paused_ == 0 && movie_) {
    paused_ = 1;
    movie_->SetPlaying(false);
  }
  clearedByDestroy_ = 0;
  for (int32_t index : {0, 2, 1, 3, 4, 5}) boundValues_[index].Clear();
  if (manager != nullptr) manager->RemoveView(this);
  thirdValue_.Release();
  focusManager_.Release();
  rootValue_.Release();
  definition_.Reset();
  movie_.Reset();
  size_[0] = size_[1] = 0;
  origin_[0] = origin_[1] = 0;
  if (viewLock != nullptr) viewLock->Unlock();
  // The continuations run outside the manager's lock.
  FinishPendingLoads(false, "the view was closed");
  resources_.clear();
}

void UiView::RefreshViewport() {
  if (followsDisplaySettings != 0) {
    FollowDisplaySettings(true);
    return;
  }
  int32_t size[2], origin[2];
  {
    MutexLock hold(lock_);
    std::copy(requestedSize_, requestedSize_ + 2, size);
    std::copy(requestedOrigin_, requestedOrigin_ + 2, origin);
  }
  ApplyViewport(size, origin);
}

void UiView::Update(float dt) {
  if (!movie_) return;
  RefreshViewport();
  MutexLock hold(lock_);
  const std::vector<UiFrameListener*> listeners = updateListeners_;
  for (UiFrameListener* listener : listeners) listener->FramePre(dt);
  // A copy: a widget's update may destroy a widget.
  const std::vector<UiWidget*> widgets = updatables_;
  for (UiWidget* widget : widgets) {
    if (std::find(updatables_.begin(), updatables_.end(), widget) != updatables_.end()) widget->Update();
  }
}

void UiView::AddUpdatable(UiWidget* widget) {
  if (widget == nullptr) return;
  MutexLock hold(lock_);
  if (widget->updatingView_ != nullptr && widget->updatingView_ != this) {
    widget->updatingView_->RemoveUpdatable(widget);
  }
  widget->updatingView_ = this;
  updatables_.push_back(widget);
}

void UiView::RemoveUpdatable(UiWidget* widget) {
  MutexLock hold(lock_);
  auto it = std::find(updatables_.begin(), updatables_.end(), widget);
  if (it == updatables_.end()) return;
  updatables_.erase(it);
  if (std::find(updatables_.begin(), updatables_.end(), widget) == updatables_.end()) widget->updatingView_ = nullptr;
}

int32_t UiView::UpdatableCount() const {
  MutexLock hold(lock_);
  return static_cast<int32_t>(updatables_.size());
}

void UiView::Advance(float dt, uint32_t catchUp, bool advance) {
  FinishPendingLoads(true, {});
  if (!movie_) return;
  RefreshViewport();
  if (!advance) return;
  MutexLock hold(lock_);
  const std::vector<UiFrameListener*> listeners = frameListeners_;
  for (UiFrameListener* listener : listeners) listener->FramePre(dt);
  movie_->Activate(1);
  movie_->Advance(dt, 0, (catchUp & 0xffu) != 0);
  for (UiFrameListener* listener : listeners) listener->FramePost(dt);
}

void UiView::Draw() {
  if (!movie_) return;
  MutexLock hold(lock_);
  movie_->Display(1);
}

void UiView::AddFrameListener(UiFrameListener* listener) {
  MutexLock hold(lock_);
  frameListeners_.push_back(listener);
}
void UiView::RemoveFrameListener(UiFrameListener* listener) {
  MutexLock hold(lock_);
  EraseFirstPointer(frameListeners_, listener);
}
void UiView::AddUpdateListener(UiFrameListener* listener) {
  MutexLock hold(lock_);
  updateListeners_.push_back(listener);
}
void UiView::RemoveUpdateListener(UiFrameListener* listener) {
  MutexLock hold(lock_);
  EraseFirstPointer(updateListeners_, listener);
}
void UiView::AddViewportListener(UiViewportListener* listener) {
  MutexLock hold(lock_);
  viewportListeners_.push_back(listener);
}
void UiView::RemoveViewportListener(UiViewportListener* listener) {
  MutexLock hold(lock_);
  EraseFirstPointer(viewportListeners_, listener);
}

void UiView::SetViewport(const int32_t (&size)[2], const int32_t (&origin)[2]) {
  MutexLock hold(lock_);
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
    MutexLock hold(lock_);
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
    MutexLock hold(lock_);
    listeners = viewportListeners_;
  }
  for (UiViewportListener* listener : listeners) listener->OnViewportChanged();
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
  return result.Code() == UiString ? EngineString(result.Text()) : EngineString();
}

EngineString UiView::GetSelectedText() const { return TextOfBoundMethod("getSelectedText", true); }
EngineString UiView::GetEditText() const { return TextOfBoundMethod("getEditText", true); }
EngineString UiView::GetFocusedFont() const { return TextOfBoundMethod("getFocusedFont", false); }

void UiView::SetEditText(const EngineString& text) {
  if (!movie_ || !UiValue::IsDefined(boundValues_[0].value) || text.Empty()) return;
  const UiValue argument = UiValue::String(text.View());
  boundValues_[0].value.Invoke("setEditText", nullptr, &argument, 1);
}

}  // namespace engine
