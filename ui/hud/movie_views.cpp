#include "ui/hud/movie_views.h"

#include "engine/hash_map.h"
#include "engine/time.h"
#include "ui/elements/ui_thunks.h"
#include "ui/hud/map_constants.h"

namespace engine {

namespace {

U64Map& ActiveViews() {
  static U64Map views;
  return views;
}
HostedMovieView* g_current = nullptr;

uint64_t KeyOf(const HostedMovieView* view) { return reinterpret_cast<uintptr_t>(view); }

ScriptBindingTable* NoMembers() { return nullptr; }
using HostedScript =
    NativeScriptClass<UiCountedClassTraits<HostedMovieView, HostedMovieView::ClassHash, &NoMembers, false>>;

}  // namespace

HostedMovieView* HostedMovieViewOf(ScriptObject* object) { return CountedNativeOf<HostedMovieView>(object); }
void LoadHostedMovieViewClass(ScriptClass* scriptClass) { HostedScript::Register(scriptClass); }
void ReleaseHostedMovieViewClass() { HostedScript::Release(); }
ClassRef HostedMovieViewClass() { return HostedScript::Handle().Get(); }

HostedMovieView* CurrentHostedView() { return g_current; }
int32_t ActiveHostedViewCount() { return ActiveViews().Count(); }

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

void StartMovieView::Draw() { view.Draw(); }

// --- HostedMovieView -------------------------------------------------------------

HostedMovieView::~HostedMovieView() {
  ActiveViews().EraseKey(KeyOf(this));
  if (g_current == this) g_current = nullptr;
}

void HostedMovieView::Load(const EngineString& moviePath, const EngineString& secondMoviePath) {
  path = moviePath;
  secondPath = secondMoviePath;
  lastTime = 0;
}

void HostedMovieView::Activate() {
  Open(path, secondPath, false);
  g_current = this;
  ActiveViews().InsertOrAssign(KeyOf(this), Bytes16{});
}

void HostedMovieView::Unload() {
  ActiveViews().EraseKey(KeyOf(this));
  if (g_current == this) g_current = nullptr;
  if (IsOpen()) Close();
}

bool HostedMovieView::IsActive() const { return ActiveViews().Find(KeyOf(this)) != nullptr; }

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
  if (IsOpen() && context.visible != 0) context.Draw();
}

}  // namespace engine
