// The UI frame on the movie runtime stand-in: 8 views of one movie updated,
// advanced and drawn per frame by the manager; and movie-cache lookups by
// key beside std::unordered_map<std::string, ...> over the same 256 keys
// in the same run (the cache's lookups should be no slower).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/ui_manager.h"
#include "ui/ui_module.h"
#include "ui/ui_view.h"

namespace {

using namespace engine;

constexpr int ViewCount = 8;
// The files Scene registers and the list from Keys() both run to this count, so a key such as
// "ui/movie17" has its file "ui/movie17.uimovie" in the opener.
constexpr int KeyCount = 256;
constexpr float FrameTime = 1.0f / 60.0f;

constexpr const char* Movie = R"({"stage": {"width": 1280, "height": 720, "fps": 30}, "frames": 60,
  "root": {"children": [{"name": "focusManager"}, {"name": "stage"}, {"name": "textEdit"},
                        {"name": "menu", "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}]}})";

struct Scene {
  UiRef<UiMemoryFileOpener> files;
  std::vector<std::unique_ptr<UiView>> views;

  Scene() {
    UiModule::CreateManager();
    UiManager* manager = GetUiManager();
    files = UiRef<UiMemoryFileOpener>::Adopt(new UiMemoryFileOpener());
    for (int i = 0; i < KeyCount; ++i) files->AddFile("ui/movie" + std::to_string(i) + ".uimovie", Movie);
    manager->Loader()->SetState(12, files.Get());
    manager->SetDisplaySettings(UiDisplaySettings{1920, 1200, 1920, 1200, 0, 0, 1920, 1200, 0, 1});
  }
  ~Scene() {
    UiManager* manager = GetUiManager();
    // focusedView is a plain pointer to one of the views below, so it is cleared before that view
    // is destroyed.
    manager->focusedView = nullptr;
    for (auto& view : views) {
      // The view leaves the manager before Destroy, so the manager has no active view that is
      // already torn down.
      manager->DeactivateView(view.get());
      view->Destroy();
    }
    // The views are freed first, then this scene's reference to the files, and the manager they
    // were set up through goes last.
    views.clear();
    files.Reset();
    UiModule::DestroyManager();
  }
};

void BM_UpdateAdvanceDraw8Views(benchmark::State& state) {
  Scene scene;
  UiManager* manager = GetUiManager();
  for (int i = 0; i < ViewCount; ++i) {
    auto view = std::make_unique<UiView>();
    // The eight views are separate objects that name the same movie key, without the extension the
    // registered file carries.
    view->Load("ui/movie0", EngineString(), 0);
    manager->ActivateView(view.get());
    scene.views.push_back(std::move(view));
  }
  manager->focusedView = scene.views[0].get();
  for (auto _ : state) {
    manager->UpdateViews(FrameTime);
    manager->Update(FrameTime);
    manager->DrawViews();
  }
  // One item is one view in one frame, so an iteration counts as 8 items.
  state.SetItemsProcessed(state.iterations() * ViewCount);
}
BENCHMARK(BM_UpdateAdvanceDraw8Views);

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < KeyCount; ++i) keys.push_back("ui/movie" + std::to_string(i));
  return keys;
}

void BM_MovieCacheLookup(benchmark::State& state) {
  Scene scene;
  UiManager* manager = GetUiManager();
  const std::vector<std::string> keys = Keys();
  // The whole key set is loaded before timing starts, so the loop measures hits and no movie
  // parsing.
  for (const std::string& key : keys) manager->FindOrLoadMovie(key, 0, true);
  size_t i = 0;
  for (auto _ : state) {
    // The key is passed as a string_view, so the call copies no string. Keys come round in load
    // order: i = 256 looks up key 0 again.
    UiMovieEntry** entry = manager->Movies().FindValue(std::string_view(keys[i++ % keys.size()]));
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_MovieCacheLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
  const std::vector<std::string> keys = Keys();
  std::unordered_map<std::string, void*> map;
  // The values stay null because the loop reads nothing but the iterator. The keys and their order
  // match the cache benchmark's.
  for (const std::string& key : keys) map.emplace(key, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(keys[i++ % keys.size()]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
