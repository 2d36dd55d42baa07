#pragma once
// The map HUD's own movie views beside the UI module's screens: a start
// movie view made once the UI movie list was read, and hosted movie views
// that scripts create and show. Each advances its movie by the time a
// monotonic counter measured and draws it; the view's own operations take
// its lock.
#include <cstdint>

#include "engine/string.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/ui_view.h"

namespace engine {

struct ScriptBindingTable;

class StartMovieView {
 public:
  StartMovieView(const EngineString& path, const EngineString& secondPath);
  ~StartMovieView();
  StartMovieView(const StartMovieView&) = delete;
  StartMovieView& operator=(const StartMovieView&) = delete;

  void Start();
  void Stop();
  void Update(uint32_t frame);
  void Draw();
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

  void Load(const EngineString& moviePath, const EngineString& secondMoviePath);
  // Loads the movie into the view and makes it the current hosted view.
  void Activate();
  void Unload();
  void Update(uint32_t frame);
  void Draw();
  bool IsActive() const;

  EngineString path;
  EngineString secondPath;
  int64_t lastTime = 0;
};

// The view that was activated last and is not unloaded; null when none.
HostedMovieView* CurrentHostedView();
int32_t ActiveHostedViewCount();

HostedMovieView* HostedMovieViewOf(ScriptObject* object);
void LoadHostedMovieViewClass(ScriptClass* scriptClass);
void ReleaseHostedMovieViewClass();
ClassRef HostedMovieViewClass();

}  // namespace engine
