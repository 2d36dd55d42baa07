// The map HUD's hosted movie views: activation makes the current hosted
// view and the set of active views, unloading and destruction take the
// view out again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_script_fixture.h"
#include "platform/render/render_device.h"
#include "platform/scriptvm/class_layout.h"
#include "render/frame/frame_journal.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_render_host.h"
#include "ui/hud/movie_views.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_frame_views.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_movie_list.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/world/ui_field_binding.h"

namespace engine::testing_ui {
namespace {

struct MovieViewsTest : ElementFixture {
  ClassRef hostedClass;
  void SetUp() override {
    ElementFixture::SetUp();
    hostedClass = vm.CreateClass("HostedMovieView");
    LoadHostedMovieViewClass(hostedClass.Get());
  }
  void TearDown() override {
    ReleaseHostedMovieViewClass();
    hostedClass = ClassRef();
    ElementFixture::TearDown();
  }
};

TEST_F(MovieViewsTest, ActivateUnloadAndDestroy) {
  ScriptRef ref;
  vm.CreateObject(environment.ObjectAllocator(), hostedClass, &ref);
  HostedMovieView* hosted = HostedMovieViewOf(ref.Get());
  ASSERT_NE(hosted, nullptr);
  EXPECT_EQ(hosted->weakSelf.Get(), ref.Get());
  hosted->Load(EngineString("elements"), EngineString());
  EXPECT_EQ(hosted->lastTime, 0);
  hosted->Activate();
  EXPECT_TRUE(hosted->IsOpen());
  EXPECT_EQ(CurrentHostedView(), hosted);
  EXPECT_EQ(ActiveHostedViewCount(), 1);
  // The update holds the view's lock and then the manager's.
  struct Probe : UiFrameListener {
    UiView* view = nullptr;
    int bothHeld = 0;
    void FramePre(float) override {}
    void FramePost(float) override {
      if (view->Lock().IsHeldByCurrentThread() && GetUiManager()->ViewLock().IsHeldByCurrentThread()) ++bothHeld;
    }
  } probe;
  probe.view = &hosted->context;
  hosted->context.AddFrameListener(&probe);
  const int32_t faults = UiLockOrderFaults();
  hosted->Update(0);  // the first only starts the clock
  hosted->Update(0);
  EXPECT_EQ(probe.bothHeld, 1);
  EXPECT_EQ(UiLockOrderFaults(), faults);
  hosted->context.RemoveFrameListener(&probe);
  EXPECT_NE(hosted->lastTime, 0);
  hosted->Unload();
  EXPECT_FALSE(hosted->IsOpen());
  EXPECT_EQ(CurrentHostedView(), nullptr);
  EXPECT_EQ(ActiveHostedViewCount(), 0);
  hosted->Activate();
  ref.Reset();  // the last count: the view leaves the set as it goes
  EXPECT_EQ(CurrentHostedView(), nullptr);
  EXPECT_EQ(ActiveHostedViewCount(), 0);
}

// A script's hosted view reaches its movie through its marked element
// members: activation attaches each to the child of the movie's root it
// names, as a root element that keeps its place; one with nothing of its
// name stays detached.
TEST_F(MovieViewsTest, ActivationAttachesTheViewsMarkedElementMembersToItsMovie) {
  ClassLayout* layout = platform::LayoutOf(hostedClass.Get());
  const ScriptType elementType = ScriptType::Object("UiElement");
  layout->AddMember("stage", platform::FieldMember, elementType).AddAttribute(UiBoundFieldAttribute);
  layout->AddMember("absent", platform::FieldMember, elementType).AddAttribute(UiBoundFieldAttribute);
  ScriptRef ref;
  vm.CreateObject(environment.ObjectAllocator(), hostedClass, &ref);
  HostedMovieView* hosted = HostedMovieViewOf(ref.Get());
  ASSERT_NE(hosted, nullptr);
  // The movie view's open, as the script's call reaches it.
  static_cast<UiMovieView*>(hosted)->Open(EngineString("elements"), EngineString(), false);
  ASSERT_TRUE(hosted->IsOpen());
  EXPECT_EQ(CurrentHostedView(), hosted);
  UiValue stage;
  ASSERT_TRUE(hosted->context.Movie()->RootValue().GetMember("stage", &stage));
  ScriptValue held;
  ASSERT_EQ(platform::GetField(ref.Get(), 0, &held), 0);
  UiElement* element = BoundElementOf(held.AsObject());
  ASSERT_NE(element, nullptr);
  EXPECT_TRUE(element->IsAttached());
  EXPECT_TRUE(UiValue::Equals(&element->displayValue, &stage));
  EXPECT_EQ(element->isRoot, 1);
  EXPECT_EQ(element->keepPosition, 1);
  ASSERT_EQ(platform::GetField(ref.Get(), 1, &held), 0);
  ASSERT_NE(BoundElementOf(held.AsObject()), nullptr);
  EXPECT_FALSE(BoundElementOf(held.AsObject())->IsAttached());
  static_cast<UiMovieView*>(hosted)->Close();
  EXPECT_EQ(ActiveHostedViewCount(), 0);
}

}  // namespace
}  // namespace engine::testing_ui

namespace engine::testing_ui {
namespace {

struct HostedPassesTest : MovieViewsTest {
  std::vector<ScriptRef> refs;
  HostedMovieView* Make(const char* movie) {
    refs.emplace_back();
    vm.CreateObject(environment.ObjectAllocator(), hostedClass, &refs.back());
    HostedMovieView* hosted = HostedMovieViewOf(refs.back().Get());
    hosted->Load(EngineString(movie), EngineString());
    return hosted;
  }
  void TearDown() override {
    refs.clear();
    MovieViewsTest::TearDown();
  }
};

TEST_F(HostedPassesTest, TheFramePassesDriveOnlyActiveVisibleViewsAndSkipOnesThatWent) {
  HostedMovieView* active = Make("menu");
  HostedMovieView* opened = Make("square");
  HostedMovieView* hidden = Make("square");
  HostedMovieView* automatic = Make("square");
  active->Activate();
  hidden->Activate();
  hidden->context.visible = 0;
  // Advanced by the manager's passes, not by the hosted one.
  automatic->SetAutoUpdate(true);
  automatic->Activate();
  // Open through the base view but never activated: not one of the frame's
  // hosted views.
  opened->UiMovieView::Open(opened->path, opened->secondPath, false);
  ASSERT_EQ(ActiveHostedViewCount(), 3);
  UiMovie* movies[4] = {active->context.Movie(), opened->context.Movie(), hidden->context.Movie(),
                        automatic->context.Movie()};
  int64_t advances[4], displays[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(movies[i], nullptr);
    advances[i] = movies[i]->AdvanceCalls();
    displays[i] = movies[i]->DisplayCalls();
  }
  const int32_t faults = UiLockOrderFaults();
  for (uint32_t frame : {1u, 2u}) {
    UpdateActiveHostedViews(frame);
    DrawActiveHostedViews();
  }
  EXPECT_EQ(UiLockOrderFaults(), faults);
  // The first update only starts the clock.
  EXPECT_EQ(movies[0]->AdvanceCalls(), advances[0] + 1);
  EXPECT_EQ(movies[0]->DisplayCalls(), displays[0] + 2);
  EXPECT_EQ(movies[1]->AdvanceCalls(), advances[1]);
  EXPECT_EQ(movies[1]->DisplayCalls(), displays[1]);
  EXPECT_EQ(movies[2]->AdvanceCalls(), advances[2] + 1);
  EXPECT_EQ(movies[2]->DisplayCalls(), displays[2]);
  EXPECT_EQ(movies[3]->AdvanceCalls(), advances[3]);
  EXPECT_EQ(movies[3]->DisplayCalls(), displays[3] + 2);

  // Unloaded, then destroyed: the passes no longer reach either.
  active->Unload();
  refs[2].Reset();
  refs[3].Reset();
  EXPECT_EQ(ActiveHostedViewCount(), 0);
  UpdateActiveHostedViews(3);
  DrawActiveHostedViews();
  EXPECT_EQ(movies[1]->AdvanceCalls(), advances[1]);
}

// With a host, each active visible view is drawn through it: one host
// frame per view, its display recorded on the device.
TEST_F(HostedPassesTest, ActiveVisibleViewsDrawThroughTheHost) {
  platform::RenderDevice device;
  platform::RenderDevice* before = platform::SetRenderDevice(&device);
  ASSERT_TRUE(UiHostModule::Init(nullptr));
  UiRenderHost* host = GetUiRenderHost();
  ASSERT_NE(host, nullptr);
  files->AddFile("boxes.uimovie", R"({"stage": {"width": 100, "height": 100}, "root": {"children": [
      {"name": "a", "members": {"width": 10, "height": 10}}]}})");
  HostedMovieView* shown = Make("boxes");
  HostedMovieView* hidden = Make("boxes");
  shown->Activate();
  hidden->Activate();
  hidden->context.visible = 0;
  const int32_t steps = host->statisticsSteps;
  const int32_t events = device.EventCount();
  const int32_t faults = UiLockOrderFaults();
  DrawActiveHostedViews();
  EXPECT_EQ(host->statisticsSteps, steps + 1) << "the hidden view is not drawn";
  EXPECT_GT(device.EventCount(), events);
  EXPECT_GT(host->meshCache.UsedBytes(), 0u) << "the view's box is a cached mesh";
  EXPECT_EQ(UiLockOrderFaults(), faults);

  // The render job draws the per-frame views while it holds the front
  // end's render lock (its journal's), as the host's drawing needs.
  FrameJournal journal;
  FrameJournal* previousJournal = SetFrameJournal(&journal);
  struct LockProbe : UiFrameView {
    FrameJournal* journal = nullptr;
    int draws = 0, held = 0;
    void Update(uint32_t) override {}
    void Draw() override {
      ++draws;
      held += journal->RenderLock()->IsHeld() ? 1 : 0;
    }
    void Stop() override {}
  };
  auto probe = std::make_shared<LockProbe>();
  probe->journal = &journal;
  AddUiFrameView(probe);
  RenderUiViews();
  StopUiFrameViews();
  EXPECT_EQ(probe->draws, 1);
  EXPECT_EQ(probe->held, 1);
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  SetFrameJournal(previousJournal);
  refs.clear();
  UiHostModule::Shutdown(nullptr);
  platform::SetRenderDevice(before);
}

TEST_F(HostedPassesTest, KeysReachTheFocusedHostedViewAndTheForwardersHoldBothLocks) {
  HostedMovieView* first = Make("menu");
  HostedMovieView* second = Make("square");
  first->Activate();
  second->Activate();
  EXPECT_FALSE(first->HasFocus());
  EXPECT_FALSE(second->HasFocus());
  const int32_t faults = UiLockOrderFaults();
  first->LockedMakeDefault();
  EXPECT_TRUE(first->HasFocus());
  EXPECT_FALSE(second->HasFocus());

  // The UI's key path hands the key to the focused hosted view only.
  const bool keysWere = UiKeyInputEnabled();
  SetUiKeyInputEnabled(true);
  const size_t firstBefore = first->context.Movie()->Events().size();
  const size_t secondBefore = second->context.Movie()->Events().size();
  EXPECT_TRUE(UiKeyHandler('Q', true));
  EXPECT_EQ(first->context.Movie()->Events().size(), firstBefore + 1);
  EXPECT_EQ(second->context.Movie()->Events().size(), secondBefore);
  SetUiKeyInputEnabled(keysWere);
  // OnKey is that path for its own view, focused or not; a key without a
  // runtime code is not taken.
  EXPECT_TRUE(second->OnKey('Q', false));
  ASSERT_EQ(second->context.Movie()->Events().size(), secondBefore + 1);
  EXPECT_EQ(second->context.Movie()->Events().back().kind, static_cast<uint32_t>(UiEventKeyUp));
  EXPECT_FALSE(second->OnKey(0x5b, true));

  // Loads through the locked forwarders: a promise for a cached movie,
  // none for no paths.
  EXPECT_TRUE(second->LockedLoadResource(EngineString("menu"), false));
  EXPECT_FALSE(second->LockedLoadResources({}, false));
  second->LockedUnloadResource(EngineString("menu"));
  EXPECT_EQ(UiLockOrderFaults(), faults);

  first->Unload();
  EXPECT_FALSE(first->HasFocus());
  EXPECT_FALSE(first->OnKey('Q', true));
}

}  // namespace
}  // namespace engine::testing_ui

namespace engine::testing_ui {
namespace {

TEST_F(MovieViewsTest, TheMovieListRegistersEachScreenOnceAndAListThatCannotBeOpenedFails) {
  // A '.' in the folder's name belongs to no movie's key.
  engine::testing::TempFolder folder("ui.list");
  ASSERT_TRUE(folder.Ok());
  const std::string longName = std::string(UiMovieListReader::MaxNameLength, 'x') + ".uimovie";
  // Two files of the screen "a" (the name ends at the first '.'), one more
  // screen, a file that is no movie and a name over the bound.
  for (const std::string name : {"a.uimovie", "a.old.uimovie", "b.uimovie", "notes.txt", longName.c_str()}) {
    const std::string path = folder.Path(name);
    ASSERT_TRUE(WriteWholeFile(path, "x", 1));
    files->AddFile(path, MovieText(320, 200));
  }
  const int32_t movies = manager->Movies().Count();
  const int64_t creates = manager->Loader()->CreateCalls();
  EXPECT_FALSE(PreloadUiMovies(UiMovieList{EngineString(folder.Path())}));
  EXPECT_EQ(manager->Movies().Count(), movies + 2);
  EXPECT_EQ(manager->Loader()->CreateCalls(), creates + 2);
  // Without a start movie no view is made.
  EXPECT_EQ(UiFrameViewCount(), 0);
  // Read again: every screen is there already.
  EXPECT_FALSE(PreloadUiMovies(UiMovieList{EngineString(folder.Path())}));
  EXPECT_EQ(manager->Loader()->CreateCalls(), creates + 2);

  for (const std::string& missing : {folder.Path("none"), folder.Path("a.uimovie"), std::string()}) {
    LogCapture capture;
    EXPECT_TRUE(PreloadUiMovies(UiMovieList{EngineString(missing)})) << missing;
    EXPECT_TRUE(capture.Contains("cannot be opened")) << missing;
    const std::vector<LogEntry> entries = capture.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, 6u);
  }
  EXPECT_EQ(manager->Loader()->CreateCalls(), creates + 2);
}

}  // namespace
}  // namespace engine::testing_ui
