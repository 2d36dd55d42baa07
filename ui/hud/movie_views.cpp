#include "ui/hud/movie_views.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/hash_map.h"
#include "engine/log.h"
#include "engine/time.h"
#include "ui/elements/ui_thunks.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_manager.h"
#include "ui/ui_movie_list.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {

// The active hosted views and the current one. Their lock is taken alone:
// nothing else is locked while it is held.
std::mutex& HostedLock() {
  static std::mutex lock;
  return lock;
}
U64Map& ActiveViews() {
  static U64Map views;
  return views;
}
HostedMovieView* g_current = nullptr;

uint64_t KeyOf(const HostedMovieView* view) { return reinterpret_cast<uintptr_t>(view); }

bool IsActiveLocked(const HostedMovieView* view) { return ActiveViews().Find(KeyOf(view)) != nullptr; }

void Deactivate(const HostedMovieView* view) {
  std::lock_guard<std::mutex> hold(HostedLock());
  ActiveViews().EraseKey(KeyOf(view));
  if (g_current == view) g_current = nullptr;
}

std::vector<HostedMovieView*> ActiveSnapshot() {
  std::vector<HostedMovieView*> views;
  std::lock_guard<std::mutex> hold(HostedLock());
  U64Map& map = ActiveViews();
  views.reserve(static_cast<size_t>(map.Count()));
  for (auto it = map.Begin(); it != map.End(); it = map.Next(it)) {
    views.push_back(reinterpret_cast<HostedMovieView*>(static_cast<uintptr_t>(it.node->key)));
  }
  return views;
}

ScriptBindingTable* NoMembers() { return nullptr; }
using HostedScript =
    NativeScriptClass<UiCountedClassTraits<HostedMovieView, HostedMovieView::ClassHash, &NoMembers, false>>;

}  // namespace

HostedMovieView* HostedMovieViewOf(ScriptObject* object) { return CountedNativeOf<HostedMovieView>(object); }
void LoadHostedMovieViewClass(ScriptClass* scriptClass) { HostedScript::Register(scriptClass); }
void ReleaseHostedMovieViewClass() { HostedScript::Release(); }
ClassRef HostedMovieViewClass() { return HostedScript::Handle().Get(); }

HostedMovieView* CurrentHostedView() {
  std::lock_guard<std::mutex> hold(HostedLock());
  return g_current;
}
int32_t ActiveHostedViewCount() {
  std::lock_guard<std::mutex> hold(HostedLock());
  return ActiveViews().Count();
}

// --- The UI movie list ------------------------------------------------------------

bool PreloadUiMovies(const UiMovieList& movieList) {
  UiMovieListReader reader;
  if (!reader.Open(movieList)) {
    LogDirect(0, 6, "ui", "", "the UI movie list %s cannot be opened", movieList.folder.CStr());
    return true;
  }
  UiManager* manager = GetUiManager();
  std::vector<EngineString> names;  // sorted, each once
  UiMovieListEntry entry;
  while (reader.Next(&entry)) {
    const auto at = std::lower_bound(names.begin(), names.end(), entry.name,
                                     [](const EngineString& a, const EngineString& b) { return a.Less(b.View()); });
    // A second movie of the same screen name (another extension) registers
    // nothing more.
    if (at == names.end() || !(*at == entry.name)) {
      if (manager != nullptr) manager->RegisterScreen(entry.path.View());
      names.insert(at, entry.name);
    }
    entry.Trim();
  }
  reader.Close();
  if (manager != nullptr && !hudStartMovie.Value().Empty()) {
    auto view = std::make_shared<StartMovieView>(hudStartMovie.Value(), hudStartMovieSecond.Value());
    view->Start();
    AddUiFrameView(std::move(view));
  }
  return false;
}

// --- StartMovieView -------------------------------------------------------------

StartMovieView::StartMovieView(const EngineString& moviePath, const EngineString& secondMoviePath)
    : path(moviePath), secondPath(secondMoviePath) {}

StartMovieView::~StartMovieView() { view.Destroy(); }

void StartMovieView::Start() {
  startTime = GetTimerTicks();
  view.Load(path.View(), secondPath, 0);
}

void StartMovieView::Update(uint32_t) {
  UiViewManagerLock hold(view);
  const int64_t now = GetTimerTicks();
  const float before = elapsed;
  elapsed = static_cast<float>(static_cast<double>(now - startTime) * map_hud::StartMovieTimeScale /
                               static_cast<double>(GetTimerFrequency()));
  view.Advance(elapsed - before, 0, true);
}

void StartMovieView::Stop() { view.Destroy(); }

void StartMovieView::Draw() {
  view.Draw();
  UiHostModule::RenderView(&view, true);
}

// --- HostedMovieView -------------------------------------------------------------

HostedMovieView::~HostedMovieView() {
  // A draw pass that found the view active finishes under the view's lock
  // before the view leaves the set.
  UiViewManagerLock hold(context);
  Deactivate(this);
}

void HostedMovieView::Load(const EngineString& moviePath, const EngineString& secondMoviePath) {
  path = moviePath;
  secondPath = secondMoviePath;
  lastTime = 0;
}

void HostedMovieView::Open(const EngineString& moviePath, const EngineString& contentRootPath, bool) {
  Load(moviePath, contentRootPath);
  Activate();
}

void HostedMovieView::Close() { Unload(); }

void HostedMovieView::Activate() {
  UiMovieView::Open(path, secondPath, false);
  // The view's script reaches its movie through its marked element members:
  // each is attached to the child of the movie's root it names, as the
  // movie's root elements (their display changes are announced) that keep
  // their place.
  if (IsOpen()) BindElementFields(GetScriptObject(), context.Movie()->RootValue(), true, true);
  std::lock_guard<std::mutex> hold(HostedLock());
  g_current = this;
  ActiveViews().InsertOrAssign(KeyOf(this), Bytes16{});
}

void HostedMovieView::Unload() {
  {
    UiViewManagerLock hold(context);
    Deactivate(this);
  }
  if (IsOpen()) UiMovieView::Close();
}

bool HostedMovieView::IsActive() const {
  std::lock_guard<std::mutex> hold(HostedLock());
  return IsActiveLocked(this);
}

void HostedMovieView::Update(uint32_t) {
  UiViewManagerLock hold(context);
  const int64_t now = GetTimerTicks();
  if (lastTime != 0) {
    const uint64_t ticks = static_cast<uint64_t>(now) - static_cast<uint64_t>(lastTime);
    context.Advance(static_cast<float>(static_cast<double>(ticks) / static_cast<double>(GetTimerFrequency())), 0,
                    true);
  }
  lastTime = now;
}

void HostedMovieView::Draw() {
  if (!IsOpen() || context.visible == 0) return;
  context.Draw();
  UiHostModule::RenderView(&context, true);
}

bool HostedMovieView::OnKey(uint32_t key, bool down) {
  UiViewManagerLock hold(context);
  if (context.Movie() == nullptr) return false;
  return context.TranslateKey(key, down, true) != 0;
}

bool HostedMovieView::HasFocus() const {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return false;
  MutexLock hold(manager->ViewLock());
  return manager->focusedView == &context;
}

ScriptRef HostedMovieView::LockedLoadResource(const EngineString& resourcePath, bool wait) {
  UiViewManagerLock hold(context);
  return LoadResource(resourcePath, wait);
}

ScriptRef HostedMovieView::LockedLoadResources(const std::vector<EngineString>& paths, bool wait) {
  UiViewManagerLock hold(context);
  return LoadResources(paths, wait);
}

void HostedMovieView::LockedUnloadResource(const EngineString& resourcePath) {
  UiViewManagerLock hold(context);
  UnloadResource(resourcePath);
}

void HostedMovieView::LockedMakeDefault() {
  UiViewManagerLock hold(context);
  MakeDefault();
}

// --- The frame's passes ------------------------------------------------------------

void UpdateActiveHostedViews(uint32_t frame) {
  for (HostedMovieView* view : ActiveSnapshot()) {
    // Views are made and destroyed on the UI thread, which runs this pass:
    // one still in the set is alive, and the count keeps it so while its
    // movie's scripts run.
    {
      std::lock_guard<std::mutex> hold(HostedLock());
      if (!IsActiveLocked(view)) continue;
      // The manager's own passes advance a view whose script turned its
      // auto update on; a second advance here would run its movie twice
      // as fast.
      if (view->context.autoUpdate != 0) continue;
      view->AddRef();
    }
    view->Update(frame);
    UiMovieView::Release(view);
  }
}

void DrawActiveHostedViews() {
  // The anchors are taken while the views are still in the set; each view
  // is read only under its lock and again found in the set.
  std::vector<std::pair<HostedMovieView*, UiPickedView>> picked;
  {
    std::lock_guard<std::mutex> hold(HostedLock());
    U64Map& map = ActiveViews();
    picked.reserve(static_cast<size_t>(map.Count()));
    for (auto it = map.Begin(); it != map.End(); it = map.Next(it)) {
      auto* view = reinterpret_cast<HostedMovieView*>(static_cast<uintptr_t>(it.node->key));
      picked.emplace_back(view, UiPickedView(view->context));
    }
  }
  for (const auto& [view, anchor] : picked) {
    UiViewManagerLock hold(anchor.Lock());
    if (anchor.Get() == nullptr) continue;
    {
      std::lock_guard<std::mutex> set(HostedLock());
      if (!IsActiveLocked(view)) continue;
    }
    view->Draw();
  }
}

}  // namespace engine
