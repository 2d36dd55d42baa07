// The map HUD module's start and shutdown, and the UI frame jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/named_handlers.h"
#include "engine/script/script_environment.h"
#include "engine/files.h"
#include "platform/render/texture_register.h"
#include "engine/log_capture.h"
#include "platform/host/host_services.h"
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_test_support.h"
#include "ui/hud/map_hud_module.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/movie_assets.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_frame_views.h"
#include "ui/ui_manager.h"
#include "ui/ui_lookups.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/world/ui_world_markers.h"

namespace engine::testing_ui {
namespace {

// Starts and stops the HUD module and watches what it registers, hooks and drives. An observer
// appends each registration and removal to g_seen in the order it happens, while handler counts
// and hook counts show what is left in place. The module works on process-wide state, so each Init
// is paired with a Shutdown, and Install must come before Init wherever registrations are
// expected. The job tests run the UI's job instances directly or on a pool that the waiting thread
// drains. The class tests fetch binders by hash and apply them to classes of a test VM.
std::vector<std::pair<bool, uint32_t>> g_seen;
void Record(bool registered, uint32_t hash) { g_seen.emplace_back(registered, hash); }

struct MapHudModuleTest : ManagerFixture {
  // Declared before the environment, which is built over its address; members are destroyed in
  // reverse, so the environment goes first.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;

  void SetUp() override {
    ManagerFixture::SetUp();
    g_seen.clear();
    SetMapHudRegistrationObserver(&Record);
  }
  void TearDown() override {
    SetMapHudRegistrationObserver(nullptr);
    ManagerFixture::TearDown();
  }
  // Kept out of SetUp so that a test can also start the module with no script environment present.
  void Install() { previous = SetScriptEnvironment(&environment); }
  void Uninstall() { SetScriptEnvironment(previous); }
};

// Builds the log the observer should have written. The groups arrive as bare pointers, so their
// lengths come in a second list that is walked in step and needs one entry for each group. Sizes
// {1, 1, 6, 7} give 15 entries.
std::vector<std::pair<bool, uint32_t>> Expected(bool registered, std::initializer_list<const uint32_t*> groups,
                                                std::initializer_list<size_t> sizes) {
  std::vector<std::pair<bool, uint32_t>> out;
  auto size = sizes.begin();
  for (const uint32_t* group : groups) {
    for (size_t i = 0; i < *size; ++i) out.emplace_back(registered, group[i]);
    ++size;
  }
  return out;
}

// The start logs 7 + 6 + 4 + 1 + 1 + 2 = 21 registrations, but the shutdown logs 15 removals. The
// six missing ones are the binders of the global functions, which go without a call to the
// observer; the handler counts at the end check them instead.
TEST_F(MapHudModuleTest, BindersRegisterInOrderAndUnregisterInTheShutdownOrder) {
  Install();
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  const uint32_t pool[1] = {MapHudModule::ViewTextureClientClass};
  const uint32_t images[1] = {MapHudModule::NamedImageSlotClass};
  EXPECT_EQ(g_seen, Expected(true,
                             {MapHudModule::FirstGroup, MapHudModule::SecondGroup, MapHudModule::ServiceFunctions,
                              pool, images, MapHudModule::TextFunctions},
                             {7, 6, 4, 1, 1, 2}));
  for (uint32_t hash : MapHudModule::FirstGroup) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;

  g_seen.clear();
  MapHudModule::Shutdown(nullptr);
  // The second group is removed in exact reverse. The first group has a shutdown table of its own,
  // so it is compared with that and not with a reversed copy.
  const uint32_t reversed[6] = {MapHudModule::SecondGroup[5], MapHudModule::SecondGroup[4],
                                MapHudModule::SecondGroup[3], MapHudModule::SecondGroup[2],
                                MapHudModule::SecondGroup[1], MapHudModule::SecondGroup[0]};
  EXPECT_EQ(g_seen, Expected(false, {pool, images, reversed, MapHudModule::FirstGroupShutdown}, {1, 1, 6, 7}));
  for (uint32_t hash : MapHudModule::FirstGroup) EXPECT_EQ(environment.HandlerCount(hash), 0);
  // The global functions' binders go as well.
  for (uint32_t hash : MapHudModule::TextFunctions) EXPECT_EQ(environment.HandlerCount(hash), 0);
  for (uint32_t hash : MapHudModule::ServiceFunctions) EXPECT_EQ(environment.HandlerCount(hash), 0);
  Uninstall();
}

TEST_F(MapHudModuleTest, WithoutAnEnvironmentNothingIsRegisteredAndASecondShutdownRemovesNothing) {
  // Other code may have hooks in these lists already, so the test compares with the counts found
  // here rather than with zero.
  const int32_t imageHooks = GetUiRuntimeHooks().imageCreatedHooks.count;
  const int32_t releaseHooks = GetUiRuntimeHooks().imageReleasedHooks.count;
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  EXPECT_EQ(GetUiRuntimeHooks().imageCreatedHooks.count, imageHooks + 1);
  // Only the script registrations depend on the environment. The hooks, callables and the named
  // handler checked below are installed all the same.
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(GetUiRuntimeHooks().movieObjectWait);
  EXPECT_TRUE(GetUiRuntimeHooks().movieListHandler);
  EXPECT_EQ(CountHookFunction(ActivationHooks(), &UiActivationHandler), 1);
  EXPECT_GE(CountHookFunction(KeyHooks(), &UiKeyHandler), 1);
  EXPECT_NE(NamedHandlerRegistry::Find(MapHudModule::HandlerName), nullptr);
  MapHudModule::Shutdown(nullptr);
  EXPECT_EQ(CountHookFunction(ActivationHooks(), &UiActivationHandler), 0);
  EXPECT_EQ(CountHookFunction(KeyHooks(), &UiKeyHandler), 0);
  EXPECT_FALSE(NamedHandlerRegistry::Contains(MapHudModule::HandlerName));
  // The UI module's callables are empty again, so none outlives the module.
  const UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  EXPECT_FALSE(hooks.movieObjectMaker);
  EXPECT_FALSE(hooks.movieObjectWait);
  EXPECT_FALSE(hooks.movieListHandler);
  EXPECT_FALSE(hooks.stringListMaker);
  EXPECT_FALSE(hooks.mouseFilter);
  EXPECT_TRUE(hooks.screenActivityList.empty());
  // The named images' hooks go with the module, so a second start hears each
  // image once.
  EXPECT_EQ(hooks.imageCreatedHooks.count, imageHooks);
  EXPECT_EQ(hooks.imageReleasedHooks.count, releaseHooks);
  // The module has nothing left to take out here: the hook count stays at zero and the observer
  // hears nothing.
  MapHudModule::Shutdown(nullptr);
  EXPECT_EQ(CountHookFunction(ActivationHooks(), &UiActivationHandler), 0);
  EXPECT_TRUE(g_seen.empty());
}

// The preload pass hands the movie folder to the module's handler, which
// makes the start view when a start movie is set; the frame's jobs advance
// and draw it, the module's shutdown stops it.
TEST_F(MapHudModuleTest, AStartMovieGivesAViewThatTheFrameDrivesUntilShutdown) {
  engine::testing::TempFolder folder("ui-start");
  ASSERT_TRUE(folder.Ok());
  const std::string listed = folder.Path("listed.uimovie");
  // The file on disk only has to exist for the folder scan to list it. The movie's content comes
  // from `files`, registered under the same path on the next line.
  ASSERT_TRUE(WriteWholeFile(listed, "x", 1));
  files->AddFile(listed, MovieText(320, 200));
  SetUiMoviePreloadFolder(folder.Path());
  const EngineString startWas = hudStartMovie.Value();
  // The first round has a start movie and must give a view; the second has an empty setting, so
  // the listed movie is still preloaded but no view is made.
  for (const char* start : {"menu", ""}) {
    SCOPED_TRACE(start);
    hudStartMovie.SetValue(start);
    // Set back so that PreloadMovies does its work again in the second round instead of treating
    // it as done.
    manager->preloaded = 0;
    ASSERT_TRUE(MapHudModule::Init(nullptr));
    // A copy, not a reference: the view made by the preload is found as the one that this earlier
    // list lacks.
    const std::vector<UiView*> before = manager->AllViews();
    manager->PreloadMovies();
    EXPECT_TRUE(manager->FindMovie(listed).IsAlive());
    UiView* made = nullptr;
    for (UiView* view : manager->AllViews()) {
      if (std::find(before.begin(), before.end(), view) == before.end()) made = view;
    }
    if (start[0] == '\0') {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(UiFrameViewCount(), 0);
      MapHudModule::Shutdown(nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(UiFrameViewCount(), 1);
    ASSERT_NE(made->Movie(), nullptr);
    EXPECT_EQ(made->Name(), "menu");
    UiMovie* movie = made->Movie();
    // Taken before the jobs run, because making the view may already have advanced or displayed
    // the movie.
    const int64_t advances = movie->AdvanceCalls();
    const int64_t displays = movie->DisplayCalls();
    UiUpdateJobInstance->Run();
    UiRenderJobInstance->Run();
    EXPECT_EQ(movie->AdvanceCalls(), advances + 1);
    EXPECT_EQ(movie->DisplayCalls(), displays + 1);
    MapHudModule::Shutdown(nullptr);
    EXPECT_EQ(UiFrameViewCount(), 0);
    // Only the address of `made` is looked for. The shutdown has stopped the view, so it must not
    // be dereferenced any more.
    const std::vector<UiView*>& after = manager->AllViews();
    EXPECT_EQ(std::find(after.begin(), after.end(), made), after.end());
    UiUpdateJobInstance->Run();  // nothing left to drive
  }
  hudStartMovie.SetValue(startWas.View());
  SetUiMoviePreloadFolder("");
}

TEST_F(MapHudModuleTest, TheViewTexturePoolFollowsTheSettingAndItsClassRegistersEitherWay) {
  Install();
  for (bool enabled : {false, true}) {
    // The setting has to be in place before Init, which decides there whether to make the pool.
    // Either way the class is registered, so scripts that name it still find a handler.
    hudViewTexturesEnabled.SetValue(enabled);
    ASSERT_TRUE(MapHudModule::Init(nullptr));
    EXPECT_EQ(environment.HandlerCount(MapHudModule::ViewTextureClientClass), 1) << enabled;
    EXPECT_EQ(GetViewTexturePool() != nullptr, enabled);
    MapHudModule::Shutdown(nullptr);
    // The pool goes with the module, so the next round's result depends on its own setting alone.
    EXPECT_EQ(GetViewTexturePool(), nullptr);
    EXPECT_EQ(environment.HandlerCount(MapHudModule::ViewTextureClientClass), 0);
    for (uint32_t hash : MapHudModule::TextFunctions) environment.Unregister(hash);
    for (uint32_t hash : MapHudModule::ServiceFunctions) environment.Unregister(hash);
  }
  hudViewTexturesEnabled.SetValue(false);
  Uninstall();
}

// The output the UI lays itself out by is the program's renderer's, also in
// a run on the drawing device alone, which has no recorder; only where no
// renderer runs (a tool over the recorder alone) it is the recorder's.
TEST_F(MapHudModuleTest, TheUiModuleHearsTheRenderOutputOnceAtInitAndTheTranslatorIsInstalled) {
  for (bool withRenderer : {false, true}) {
    platform::RenderDevice device{640, 360};
    // In the renderer round no recorder is set, so a width of 640 can only have come from the
    // renderer.
    platform::RenderDevice* before = platform::SetRenderDevice(withRenderer ? nullptr : &device);
    Renderer* renderer = nullptr;
    platform::RenderDevice* recorder = nullptr;
    if (withRenderer) {
      ASSERT_TRUE(SceneModule::Init(nullptr));
      renderer = GetSceneFrontEnd()->renderer;
      ASSERT_NE(renderer, nullptr);
      ASSERT_TRUE(renderer->SetOutputSize(640, 360));
      // SceneModule::Init may have left a recorder current. It is taken away for the test and
      // kept, to be put back before SceneModule::Shutdown so that the module finds the state it
      // left.
      recorder = platform::SetRenderDevice(nullptr);
    }
    UiRuntimeHooks& hooks = GetUiRuntimeHooks();
    const int32_t notified = hooks.outputNotifications;
    ASSERT_TRUE(MapHudModule::Init(nullptr));
    // Exactly one notification comes from Init; more would make the UI lay itself out several
    // times at start.
    EXPECT_EQ(hooks.outputNotifications, notified + 1) << withRenderer;
    EXPECT_EQ(hooks.output.width, 640) << withRenderer;
    EXPECT_EQ(hooks.output.height, 360) << withRenderer;
    // Later changes arrive through the output-changed list.
    if (withRenderer) {
      ASSERT_TRUE(renderer->SetOutputSize(800, 600));
    } else {
      device.SetOutputSize(800, 600);
    }
    // The list is run by hand here, since the test has no frame loop that would do it after the
    // size change.
    RunOutputChangedFunctions();
    EXPECT_EQ(hooks.output.width, 800) << withRenderer;
    EXPECT_EQ(hooks.output.height, 600) << withRenderer;
    // The loader holds the translator as a state that is found by its kind, and Init must have put
    // it there.
    UiRef<UiState> translator = manager->Loader()->GetState(MapHudModule::TranslatorStateKind);
    ASSERT_TRUE(translator);
    EXPECT_EQ(translator->Kind(), MapHudModule::TranslatorStateKind);
    MapHudModule::Shutdown(nullptr);
    if (withRenderer) {
      platform::SetRenderDevice(recorder);
      SceneModule::Shutdown(nullptr);
    }
    // `device` is a local of this round, so the global pointer has to leave it before the round
    // ends.
    platform::SetRenderDevice(before);
  }
}

TEST_F(MapHudModuleTest, TheAssetListPassPreloadsEachListedTextureAndLetsItGo) {
  engine::testing::TempFolder folder{"hud-preload"};
  ASSERT_TRUE(folder.Ok());
  // Three entries, of which "$internal" has the reserved prefix and is skipped; that leaves the
  // two textures counted below.
  const std::string list = R"({"assets": ["icons.dds", "$internal", "maps"]})";
  ASSERT_TRUE(WriteWholeFile(folder.Path("assets.json"), list.data(), list.size()));
  platform::TextureRegister textures;
  // The local register replaces the global one, so its counters see this test's textures alone. It
  // is swapped back at the end, before the local goes out of scope.
  platform::TextureRegister* before = platform::SetTextureRegister(&textures);
  SetUiAssetListFile(folder.Path("assets.json"));
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  GetUiRuntimeHooks().assetListDisabled = 0;
  {
    LogCapture capture;
    EnsureUiAssetIndex();
    // Each name outside the reserved prefix is made once and released at
    // once: the register knows it was asked and keeps nothing.
    EXPECT_EQ(textures.TexturesMade(), 2);
    EXPECT_EQ(textures.TextureCount(), 0);
    // The captured log may hold lines from other functions, so entries are picked by the function
    // name and then compared in list order.
    std::vector<std::string> preloaded;
    for (const LogEntry& entry : capture.Entries()) {
      if (entry.function == "OnTextureNameNotified") {
        EXPECT_EQ(entry.level, 3u) << entry.text;
        preloaded.push_back(entry.text);
      }
    }
    ASSERT_EQ(preloaded.size(), 2u);
    EXPECT_NE(preloaded[0].find("icons"), std::string::npos);
    EXPECT_NE(preloaded[1].find("maps"), std::string::npos);
  }
  MapHudModule::Shutdown(nullptr);
  EXPECT_FALSE(GetUiRuntimeHooks().screensNameCallable);
  SetUiAssetListFile("");
  platform::SetTextureRegister(before);
}

TEST_F(MapHudModuleTest, AMoviesTextsAndItsLabelTextsShowWhatTheTranslatorMakesOfThem) {
  platform::TextTable::Clear();
  platform::TextTable::SetText("hud.score", "Score {0} of {1}");
  platform::TextTable::SetText("hud.title", "Title");
  // Three children for three cases: a key with arguments, a sentence that has a comma but no known
  // key, and a label without text that is filled later by a call.
  files->AddFile("texts.uimovie",
                 "{\"stage\": {\"width\": 100, \"height\": 100, \"fps\": 30}, \"frames\": 1, \"root\": "
                 "{\"children\": [{\"name\": \"score\", \"text\": \"hud.score,3,5\"}, "
                 "{\"name\": \"note\", \"text\": \"not a key, kept\"}, {\"name\": \"label\"}]}}");
  // Returns an empty reference when the movie definition cannot be made, which the assertions
  // after each call catch.
  auto instantiate = [&] {
    UiRef<UiMovieDef> def = manager->Loader()->CreateMovie("texts.uimovie", UiLoader::WaitForCompletion, 0);
    return def ? def->CreateInstance(UiInstanceRecord{}) : UiRef<UiMovie>();
  };
  UiRef<UiMovie> before = instantiate();  // made before the map HUD's start: no translator yet
  ASSERT_TRUE(before);
  // Text is translated while a movie is being made. An instance made before Init therefore keeps
  // the raw string.
  EXPECT_EQ(before->Root()->FindChild("score")->text.View(), "hud.score,3,5");

  ASSERT_TRUE(MapHudModule::Init(nullptr));
  UiRef<UiMovie> movie = instantiate();
  ASSERT_TRUE(movie);
  UiNode* root = movie->Root();
  // The key ends at the first comma and the rest are arguments in order: 3 fills {0} and 5 fills
  // {1}.
  EXPECT_EQ(root->FindChild("score")->text.View(), "Score 3 of 5");
  // "not a key" is missing from the table, so the whole string stays, comma and all, instead of
  // being cut at the comma.
  EXPECT_EQ(root->FindChild("note")->text.View(), "not a key, kept");
  // A label text applied later goes through it too, as markup when asked.
  for (bool markup : {false, true}) {
    // The markup round puts a tag straight after the key. Only "hud.title" is replaced, and the
    // tag follows unchanged into a node that is flagged as markup.
    const UiValue args[2] = {movie->CreateString(markup ? "hud.title<b>x</b>" : "hud.title"), UiValue::Bool(markup)};
    UiValue ignored;
    ASSERT_TRUE(movie->Invoke(&ignored, "label.setLabelText", args, 2)) << markup;
    EXPECT_EQ(root->FindChild("label")->text.View(), markup ? "Title<b>x</b>" : "Title") << markup;
    EXPECT_EQ(root->FindChild("label")->textIsMarkup, markup);
  }
  MapHudModule::Shutdown(nullptr);
  platform::TextTable::Clear();
}

TEST_F(MapHudModuleTest, TheUpdateJobClearsBitOneAndTheRenderJobDrawsOnlyWhenNothingSuppressesIt) {
  UiView focused, other, hidden;
  focused.Load("menu", EngineString(), 0);
  other.Load("square", EngineString(), 0);
  hidden.Load("square", EngineString(), 0);
  ASSERT_NE(focused.Movie(), nullptr);
  manager->ActivateView(&focused);
  manager->ActivateView(&other);
  manager->ActivateView(&hidden);
  hidden.visible = 0;
  // Reads the display counts anew on each call, in the order focused, other, hidden.
  auto draws = [&] {
    return std::vector<int64_t>{focused.Movie()->DisplayCalls(), other.Movie()->DisplayCalls(),
                                hidden.Movie()->DisplayCalls()};
  };

  // Three views are active, yet none is drawn: without a focused view the pass does nothing.
  RenderUiViews();  // no focused view
  EXPECT_EQ(draws(), (std::vector<int64_t>{0, 0, 0}));
  manager->focusedView = &focused;
  // Either pause bit alone is enough to stop drawing, and so are both together.
  for (uint8_t bits : {1, 2, 3}) {
    manager->pauseFlags = bits;
    UiRenderJobInstance->Run();
    EXPECT_EQ(draws(), (std::vector<int64_t>{0, 0, 0})) << int(bits);
  }
  manager->pauseFlags = 0;
  UiRenderJobInstance->Run();
  // One run draws each visible active view once, not just the focused one. The hidden view is
  // active but its `visible` is 0.
  EXPECT_EQ(draws(), (std::vector<int64_t>{1, 1, 0}));

  // Bit 1 goes on every run, bit 0 stays.
  for (uint8_t bits : {2, 3, 0}) {
    manager->pauseFlags = bits;
    UiUpdateJobInstance->Run();
    EXPECT_EQ(manager->pauseFlags, bits & 1) << int(bits);
  }
  EXPECT_EQ(UiUpdateJobInstance->queueWord, 1u);
  // The views are locals of this test, so the manager has to drop its pointers to them before they
  // are destroyed.
  manager->focusedView = nullptr;
  manager->DeactivateView(&hidden);
  manager->DeactivateView(&other);
  manager->DeactivateView(&focused);
  focused.Destroy();
  other.Destroy();
  hidden.Destroy();
}

TEST_F(MapHudModuleTest, TheSceneViewJobRunsBothTargetsOnTheMainQueueAsAnIndexedNode) {
  const int64_t before = GetUiRuntimeHooks().sceneViewUpdates;
  const int64_t firstBefore = GetUiRuntimeHooks().firstTargetUpdates;
  {
    // The constructor registers the job as an indexed node, and the newest index is the counter's
    // value, so looking that up must give this job. The inner scope ends the job's life before the
    // test does.
    UiSceneViewJob job;
    EXPECT_EQ(job.extra, 1);
    EXPECT_NE(job.queueWord & IndexedMainThreadBit, 0u);
    EXPECT_NE(job.queueWord & IndexedRegisteredBit, 0u);
    EXPECT_EQ(GetIndexedNode(GetIndexedNodeCounter()), &job);
    job.Run();
    EXPECT_EQ(GetUiRuntimeHooks().sceneViewUpdates, before + 1);
    // This job leaves the first target's counter alone; that one rises when the linked frame jobs
    // run.
    EXPECT_EQ(GetUiRuntimeHooks().firstTargetUpdates, firstBefore);
  }
}

TEST_F(MapHudModuleTest, TheMarkerManagerHasASceneViewJobWhileItExists) {
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  // Starting the module does not make the job. It appears with the first marker manager.
  EXPECT_EQ(UiSceneViewJobNode, nullptr);
  auto* first = new UiWorldMarkerManager();
  CoreJobNode* job = UiSceneViewJobNode;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(GetIndexedNode(GetIndexedNodeCounter()), job);
  // A second manager takes the singleton but not a second job, and the
  // first going leaves the job to it.
  auto* second = new UiWorldMarkerManager();
  EXPECT_EQ(UiSceneViewJobNode, job);
  EXPECT_EQ(UiWorldMarkerManager::Get(), second);
  UiWorldMarkerManager::Release(first);
  EXPECT_EQ(UiSceneViewJobNode, job);
  // With the last manager gone both the job node and the singleton are cleared, so the update job
  // has nothing stale to wait for.
  UiWorldMarkerManager::Release(second);
  EXPECT_EQ(UiSceneViewJobNode, nullptr);
  EXPECT_EQ(UiWorldMarkerManager::Get(), nullptr);
  MapHudModule::Shutdown(nullptr);
}

// Runs the update job twice, before and after the scheduler has activated the scene-view job, and
// checks that a dependency exists only in the second run.
TEST_F(MapHudModuleTest, TheUpdateJobWaitsForTheSceneViewJobOnlyOnceTheSchedulerRunsIt) {
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  auto* world = new UiWorldMarkerManager();
  CoreJobNode* sceneJob = UiSceneViewJobNode;
  ASSERT_NE(sceneJob, nullptr);
  ThreadPool pool("ui test", 0, 0, 16, -1, 0, false);  // drained by the waiting thread
  // Handed over, not yet active: nothing submits the scene-view job this
  // frame, so the update job must not wait for it.
  UiUpdateJobInstance->Reset();
  // Prepare has to run before Submit. If it made the job depend on the scene-view job here, the
  // wait below would never return, because nothing has submitted that job.
  UiUpdateJobInstance->Prepare();
  pool.Submit(&*UiUpdateJobInstance);
  pool.WaitForNode(&*UiUpdateJobInstance, 0);
  EXPECT_TRUE(UiUpdateJobInstance->IsCompleted());
  // Active from the scheduler's next processing: the update runs after it.
  GetFrameScheduler().ProcessPending();
  sceneJob->Reset();
  // The update job is reset and prepared again, since its first Prepare took place while the
  // scene-view job was still inactive.
  UiUpdateJobInstance->Reset();
  UiUpdateJobInstance->Prepare();
  // The update job is submitted first on purpose, so that submission order alone would run it
  // first. The test then waits for this job only; finding the scene-view job completed shows that
  // the dependency set the order.
  pool.Submit(&*UiUpdateJobInstance);
  pool.Submit(sceneJob);
  pool.WaitForNode(&*UiUpdateJobInstance, 0);
  EXPECT_TRUE(sceneJob->IsCompleted());
  UiWorldMarkerManager::Release(world);
  EXPECT_EQ(UiSceneViewJobNode, nullptr);
  MapHudModule::Shutdown(nullptr);
}

TEST_F(MapHudModuleTest, TheFrameRunnerLinksTheRenderJobAfterTheLateJob) {
  EXPECT_EQ(UiRenderJobNode, &*UiRenderJobInstance);
  EXPECT_EQ(UiSceneViewLateJobNode, &*UiSceneViewLateJobInstance);
  const int64_t before = GetUiRuntimeHooks().firstTargetUpdates;
  ThreadPool pool("ui test", 0, 0, 16, -1, 0, false);  // drained by the waiting thread
  // An empty node that the linked jobs lead up to. Waiting for it is enough to know that both the
  // render job and the late job have run.
  CoreJobNode end;
  // The links must be made before `end` is submitted, or it could complete without waiting for the
  // jobs.
  LinkUiFrameJobs(&pool, &end);
  pool.Submit(&end);
  pool.WaitForNode(&end, 0);
  EXPECT_TRUE(UiRenderJobInstance->IsCompleted());
  EXPECT_TRUE(UiSceneViewLateJobInstance->IsCompleted());
  EXPECT_EQ(GetUiRuntimeHooks().firstTargetUpdates, before + 1);
}

}  // namespace
}  // namespace engine::testing_ui

namespace engine::testing_ui {
namespace {

// The fifteen classes as data: members bound per class (properties,
// methods, declared members) and whether the binder finalizes the class.
struct ClassRow {
  uint32_t hash;
  int32_t properties, methods, declared;
  bool finalized;
};
constexpr ClassRow ClassTable[15] = {
    {0xb673d7e4u, 1, 0, 0, false}, {0xc8a16abfu, 1, 0, 0, false}, {0xec76d131u, 1, 0, 0, false},
    {0x2d53e521u, 2, 0, 0, false}, {0xc848a812u, 2, 0, 0, false}, {0xab641205u, 0, 0, 0, false},
    {0x21cc483eu, 11, 0, 0, false}, {0x8ef498ccu, 5, 0, 3, true}, {0x5feb43f4u, 4, 0, 2, true},
    {0x21f9a60bu, 6, 0, 0, false}, {0xd34bacb7u, 0, 2, 3, true}, {0xec37aa33u, 5, 0, 0, false},
    {0x3624878eu, 6, 0, 0, false}, {0x2c24adacu, 1, 1, 0, false}, {0x2b7fe746u, 4, 6, 2, false},
};

// Shares the module fixture but gives the class tests a suite name of their own.
struct MapHudClassesTest : MapHudModuleTest {};

TEST_F(MapHudClassesTest, EveryClassBindsItsTableAndGetsNativeParts) {
  Install();
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  // Keeps a reference to each class until the test ends, as the checks after the loop look classes
  // up by hash again.
  std::vector<ClassRef> declared;
  for (const ClassRow& row : ClassTable) {
    MapHudClassLoader load = MapHudClassBinder(row.hash);
    ASSERT_NE(load, nullptr) << std::hex << row.hash;
    // All fifteen classes get the same script name. The binder is chosen by the row's hash, so the
    // name plays no part.
    ClassRef scriptClass = vm.CreateClass("Declared");
    declared.push_back(scriptClass);
    load(scriptClass.Get());
    EXPECT_EQ(MapHudClass(row.hash).Get(), scriptClass.Get()) << std::hex << row.hash;
    EXPECT_EQ(vm.MemberCount(scriptClass->Scope()), row.properties + row.methods + row.declared)
        << std::hex << row.hash;
    EXPECT_EQ(scriptClass->FinalizeCount(), row.finalized ? 1 : 0) << std::hex << row.hash;
    ScriptRef instance;
    // Creating an object shows that the binder also attached native construction, which the member
    // counts alone would not reveal.
    vm.CreateObject(environment.ObjectAllocator(), scriptClass, &instance);
    ASSERT_TRUE(instance) << std::hex << row.hash;
    EXPECT_NE(instance->NativePart(), nullptr) << std::hex << row.hash;
  }
  // A few members by kind: read-only marker values, a band's methods.
  ClassRef marker = MapHudClass(0x8ef498ccu);
  ASSERT_TRUE(marker);
  EXPECT_EQ(vm.FindMember(marker->Scope(), 0x9ed1c082u).kind, platform::VmMemberKind::Property);
  EXPECT_EQ(vm.FindMember(marker->Scope(), 0x32607c87u).kind, platform::VmMemberKind::Declared);
  EXPECT_EQ(vm.FindMember(MapHudClass(0xd34bacb7u)->Scope(), 0xa7efba5bu).kind, platform::VmMemberKind::Method);

  // The global functions bind into the global scope.
  environment.BindGlobalFunctions();
  for (uint32_t hash : MapHudModule::TextFunctions) {
    EXPECT_EQ(vm.FindMember(vm.GlobalScope(), hash).kind, platform::VmMemberKind::Method) << std::hex << hash;
  }
  for (uint32_t hash : MapHudModule::ServiceFunctions) {
    EXPECT_EQ(vm.FindMember(vm.GlobalScope(), hash).kind, platform::VmMemberKind::Method) << std::hex << hash;
  }
  MapHudModule::Shutdown(nullptr);
  for (uint32_t hash : MapHudModule::TextFunctions) environment.Unregister(hash);
  for (uint32_t hash : MapHudModule::ServiceFunctions) environment.Unregister(hash);
  Uninstall();
}

// A class that scripts declare again is bound again: the class reference
// moves to the new class, and the declared members' handles that native
// code posts events with are the new class's.
TEST_F(MapHudClassesTest, ADeclaredAgainClassTakesTheReferenceAndTheHandles) {
  Install();
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  MapHudClassLoader load = MapHudClassBinder(MapMarker::ClassHash);
  ASSERT_NE(load, nullptr);
  // Both classes stay referenced to the end, so the handles of the old one can still be compared
  // with those of the new one.
  ClassRef first = vm.CreateClass("Marker");
  load(first.Get());
  ClassRef second = vm.CreateClass("Marker");
  load(second.Get());
  EXPECT_EQ(MapHudClass(MapMarker::ClassHash).Get(), second.Get());
  // Five properties and three declared members. A second load that added to the first class
  // instead would leave this count short.
  EXPECT_EQ(vm.MemberCount(second->Scope()), 8);
  EXPECT_EQ(second->FinalizeCount(), 1);
  for (uint32_t member : {MapMarker::EnteredMapMember, MapMarker::LeftMapMember, MapMarker::HeightBandChangedMember}) {
    // Native code takes the handle from the marker table when it posts an event. A handle left
    // over from the first class would address that class's member, so the table must match the
    // second class and differ from the first.
    const uint32_t handle = DeclaredMemberHandle(GetMapMarkerTable(), member);
    EXPECT_NE(handle, InvalidMemberHandle) << std::hex << member;
    EXPECT_EQ(handle, vm.FindMember(second->Scope(), member).handle) << std::hex << member;
    EXPECT_NE(handle, vm.FindMember(first->Scope(), member).handle) << std::hex << member;
  }
  MapHudModule::Shutdown(nullptr);
  // Shutdown drops the module's reference even though the test still holds both classes.
  EXPECT_FALSE(MapHudClass(MapMarker::ClassHash));
  for (uint32_t hash : MapHudModule::TextFunctions) environment.Unregister(hash);
  for (uint32_t hash : MapHudModule::ServiceFunctions) environment.Unregister(hash);
  Uninstall();
}

}  // namespace
}  // namespace engine::testing_ui
