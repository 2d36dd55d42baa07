#pragma once
// The map HUD's own movie views beside the UI module's screens: a start
// movie view made once the UI movie list was read, and hosted movie views
// that scripts create and show. Each advances its movie by the time a
// monotonic counter measured and draws it; the view's own operations take
// its lock, then the UiManager's.
//
// The frame drives both: the start view through the UI module's per-frame
// views (ui_frame_views.h), the active hosted views through
// UpdateActiveHostedViews and DrawActiveHostedViews.
#include <cstdint>
#include <vector>

#include "engine/string.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/ui_frame_views.h"
#include "ui/ui_view.h"

namespace engine {

struct ScriptBindingTable;
struct UiMovieList;

class StartMovieView : public UiFrameView {
 public:
  StartMovieView(const EngineString& path, const EngineString& secondPath);
  ~StartMovieView() override;
  StartMovieView(const StartMovieView&) = delete;
  StartMovieView& operator=(const StartMovieView&) = delete;

  void Start();
  void Stop() override;
  void Update(uint32_t frame) override;
  void Draw() override;
  void Lock() { view.Lock().Lock(); }
  void Unlock() { view.Lock().Unlock(); }
  float Elapsed() const { return elapsed; }

  EngineString path;
  EngineString secondPath;
  int64_t startTime = 0;
  float elapsed = 0.0f;
  UiView view;
};

class HostedMovieView : public UiMovieView {
 public:
  static constexpr uint32_t ClassHash = 0xab641205u;

  HostedMovieView() = default;
  ~HostedMovieView() override;

  // A script opens and closes a hosted view through the movie view's own
  // members: opening loads and activates it, closing unloads it.
  void Open(const EngineString& moviePath, const EngineString& contentRootPath, bool flag) override;
  void Close() override;

  void Load(const EngineString& moviePath, const EngineString& secondMoviePath);
  // Loads the movie into the view and makes it the current hosted view.
  void Activate();
  void Unload();
  void Update(uint32_t frame);
  void Draw();
  bool IsActive() const;
  void Lock() { context.Lock().Lock(); }
  void Unlock() { context.Lock().Unlock(); }

  // The UI module's key handling and focus query for this view; false
  // without a movie.
  bool OnKey(uint32_t key, bool down);
  bool HasFocus() const;

  // The view operations under the view's lock and then the UiManager's.
  ScriptRef LockedLoadResource(const EngineString& resourcePath, bool wait);
  ScriptRef LockedLoadResources(const std::vector<EngineString>& paths, bool wait);
  void LockedUnloadResource(const EngineString& resourcePath);
  void LockedMakeDefault();

  EngineString path;
  EngineString secondPath;
  int64_t lastTime = 0;
};

// The view that was activated last and is not unloaded; null when none.
HostedMovieView* CurrentHostedView();
int32_t ActiveHostedViewCount();
// The frame's passes over the active hosted views: the update on the UI
// thread (each view is held for its call; one with auto update on is left to
// the manager's passes), the draw from the render pass (each view under its
// lock and the manager's, skipped once it went).
void UpdateActiveHostedViews(uint32_t frame);
void DrawActiveHostedViews();

// Handler of the UI movie list: registers the screen of every listed movie
// once and, when hudStartMovie is set, makes and starts the start view and
// hands it to the frame. True when the list could not be opened.
bool PreloadUiMovies(const UiMovieList& movieList);

HostedMovieView* HostedMovieViewOf(ScriptObject* object);
void LoadHostedMovieViewClass(ScriptClass* scriptClass);
void ReleaseHostedMovieViewClass();
ClassRef HostedMovieViewClass();

}  // namespace engine
