/*
 * Starts and stops the UI module against a script environment, then exercises the manager it
 * creates. ModuleFixture runs UiModule::Init itself and counts the handlers that come and go,
 * while ManagerFixture supplies a ready manager for the tests of views, arenas, fonts and the
 * movie cache. Views load movies by name through that cache, and Update, UpdateViews and DrawViews
 * then drive the active ones. The script environment, hooks, text service and file settings are
 * global, so tests put them back. The manager's lists and focusedView hold plain view pointers, so
 * local views are taken out before they go.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "engine/hook_directory.h"
#include "platform/os/window.h"
#include "engine/script/script_environment.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_test_support.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_small_elements.h"
#include "script/values/script_containers.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_script_registration.h"

namespace engine {
namespace {

using testing_ui::ManagerFixture;

// ---------------------------------------------------------------------------
// Module

struct ModuleFixture : ::testing::Test {
  ScriptVm vm;
  // Built from the address of vm, so vm has to be declared first; it is then also destroyed last.
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  void SetUp() override { previous = SetScriptEnvironment(&environment); }
  void TearDown() override {
    // The module must shut down while this environment is still installed, since that is where its
    // handlers are removed from. The previous environment goes back afterwards.
    UiModule::Shutdown(nullptr);
    SetScriptEnvironment(previous);
  }
};

constexpr uint32_t ClassLoaders[] = {UiModule::CoreHandlerHash, UiModule::SecondHandlerHash};

// Runs the shutdown stages one at a time and reads the counts after each, so a handler that leaves
// in the wrong stage is noticed. A count of exactly 1 also catches a double registration.
TEST_F(ModuleFixture, InitRegistersEveryHandlerOnceAndShutdownRemovesThemInOrder) {
  ASSERT_TRUE(UiModule::Init(nullptr));
  ASSERT_NE(GetUiManager(), nullptr);
  for (uint32_t hash : ClassLoaders) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  EXPECT_EQ(environment.HandlerCount(UiModule::ScreenFunctionHash), 1);
  for (uint32_t hash : UiModule::ManagerFunctionHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // The screens' five functions are bound by the start itself; the stage
  // function registers them again without a second handler.
  for (uint32_t hash : UiModule::ScreenHandlerHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  UiModule::RegisterScreenHandlers();
  for (uint32_t hash : UiModule::ScreenHandlerHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;

  // The class loaders run with the class being built.
  EXPECT_TRUE(environment.BuildClass("UiThing"));

  // The UI cursor shows the system cursor through the module's hook.
  ASSERT_TRUE(UiCursor::systemCursorHook);
  // Starts from a known cursor state, so that what is read below comes from the hook's calls.
  platform::Window::ResetCursorState();
  UiCursor::systemCursorHook(false);
  EXPECT_FALSE(platform::Window::GetCursorState().shown);
  UiCursor::systemCursorHook(true);
  EXPECT_TRUE(platform::Window::GetCursorState().shown);
  EXPECT_TRUE(FindHookSlot("UiSystemCursorHook")->installed());

  // 0x9a343605 goes with the handlers' stage, 0xa4b16eb1 with the core's.
  UiModule::ShutdownHandlers();
  // The hook has to be empty after this stage, both as the cursor sees it and in the hook
  // directory.
  EXPECT_FALSE(UiCursor::systemCursorHook);
  EXPECT_FALSE(FindHookSlot("UiSystemCursorHook")->installed());
  EXPECT_EQ(environment.HandlerCount(UiModule::SecondHandlerHash), 0);
  EXPECT_EQ(environment.HandlerCount(UiModule::CoreHandlerHash), 1);
  UiModule::ShutdownCore();
  EXPECT_EQ(environment.HandlerCount(UiModule::CoreHandlerHash), 0);
  for (uint32_t hash : UiModule::ScreenHandlerHashes) EXPECT_EQ(environment.HandlerCount(hash), 0);
  UiModule::DestroyManager();
  EXPECT_EQ(GetUiManager(), nullptr);

  // A second start registers each handler once again.
  ASSERT_TRUE(UiModule::Init(nullptr));
  EXPECT_EQ(environment.HandlerCount(UiModule::ManagerFunctionHashes[0]), 1);
}

// The core loader's class is the text query class: once the environment
// builds it, scripts make query objects and call their methods, which ask
// the installed text service.
TEST_F(ModuleFixture, TheCoreClassIsTheTextQueryClassWithItsMethods) {
  // Query echoes the text as a single hit and lookup gives a fixed answer, so each value read back
  // by the script calls can be traced to one of these two functions.
  UiTextService service;
  service.query = [](std::string_view text, std::vector<EngineString>* out) {
    out->emplace_back(text);
    return true;
  };
  service.lookup = [](std::string_view) { return EngineString("en"); };
  SetUiTextService(service);
  ASSERT_TRUE(UiModule::Init(nullptr));
  // The class is built by its hash. Only then can an object be made from it, and that object must
  // carry a native query object.
  ClassRef query = environment.BuildClass(UiModule::CoreHandlerHash);
  ASSERT_NE(query.Get(), nullptr);
  ScriptRef object;
  vm.CreateObject(environment.ObjectAllocator(), query, &object);
  ASSERT_NE(UiTextQueryOf(object.Get()), nullptr) << "the class makes query natives";

  ScriptValue text = ScriptValue::FromString("word");
  ScriptValue found, lookup, unused;
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x6d48d9a3u, 1, &text, &found));
  ASSERT_NE(found.AsObject(), nullptr);
  // The query function pushed one string, so the script receives an array of one element.
  ASSERT_EQ(GetScriptArray(found.ToObjectRef())->Count(), 1);
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x3354d29au, 0, nullptr, &lookup));
  ASSERT_NE(lookup.AsString(), nullptr);
  EXPECT_EQ(lookup.AsString()->View(), "en");
  // The call succeeds and gives a string value rather than null, although the service here sets
  // only query and lookup.
  EXPECT_TRUE(vm.InvokeByHash(object.Get(), 0x56d5ebcfu, 1, &text, &unused));
  ASSERT_NE(unused.AsString(), nullptr);
  EXPECT_EQ(unused.AsString()->View(), "");
  // The service is global, so a default one replaces it before the next test.
  SetUiTextService(UiTextService());
}

TEST_F(ModuleFixture, TheManagersScriptFunctionsReachTheManager) {
  ASSERT_TRUE(UiModule::Init(nullptr));
  // The global functions have to be bound before they can be called by hash. They belong to no
  // object, hence the null first argument in the calls below.
  EXPECT_GE(environment.BindGlobalFunctions(), 5);
  ScriptValue name = ScriptValue::FromString("menu");
  ScriptValue result;
  EXPECT_TRUE(vm.InvokeByHash(nullptr, 0xb8ba2162u, 1, &name, &result));
  EXPECT_TRUE(result.AsBool());
  // InvokeByHash returns whether the call was made and result holds the answer. With the flag set
  // the same call still goes through but answers false, because "menu" is not cached.
  GetUiManager()->requireCached = 1;
  EXPECT_TRUE(vm.InvokeByHash(nullptr, 0xb8ba2162u, 1, &name, &result));
  EXPECT_FALSE(result.AsBool());

  ScriptValue off = ScriptValue::FromBool(false);
  EXPECT_TRUE(vm.InvokeByHash(nullptr, 0x7d6d59d8u, 1, &off, &result));
  EXPECT_FALSE(UiKeyInputEnabled());
  // Key input is a global switch that the script call has just turned off, so it is turned on
  // again for later tests.
  SetUiKeyInputEnabled(true);

  // The arguments are the mapped name, the font it stands for and the flags; the 2 comes back as
  // the flags of the entry in loader state 23.
  ScriptValue mapping[3] = {ScriptValue::FromString("$body"), ScriptValue::FromString("Main"), ScriptValue::FromInt(2)};
  EXPECT_TRUE(vm.InvokeByHash(nullptr, 0xbb3d7c10u, 3, mapping, &result));
  auto* map = dynamic_cast<UiFontMap*>(GetUiManager()->Loader()->GetState(23).Get());
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->Find("$body"), nullptr);
  EXPECT_EQ(map->Find("$body")->flags, 2u);
  // Too few arguments are reported by the script machine, so the number of reports goes up by
  // exactly one.
  const int32_t reports = vm.ReportCount();
  vm.InvokeByHash(nullptr, 0xbb3d7c10u, 1, mapping, &result);  // one argument of three
  EXPECT_EQ(vm.ReportCount(), reports + 1);

  EXPECT_TRUE(vm.InvokeByHash(nullptr, UiModule::ScreenFunctionHash, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), nullptr);  // no cursor yet
}

TEST_F(ModuleFixture, WithoutTheEnvironmentNothingIsRegisteredOrUnregistered) {
  ASSERT_TRUE(UiModule::Init(nullptr));
  // With the environment taken away, Shutdown still destroys the manager but cannot reach the
  // handlers, which therefore stay counted in this environment.
  SetScriptEnvironment(nullptr);
  UiModule::Shutdown(nullptr);
  EXPECT_EQ(GetUiManager(), nullptr);
  SetScriptEnvironment(&environment);
  EXPECT_EQ(environment.HandlerCount(UiModule::CoreHandlerHash), 1);
  EXPECT_EQ(environment.HandlerCount(UiModule::SecondHandlerHash), 1);
  // Removes by hand what the shutdown left behind. The second half expects counts of 0 and would
  // otherwise see these old handlers.
  environment.Unregister(UiModule::CoreHandlerHash);
  environment.Unregister(UiModule::SecondHandlerHash);
  environment.Unregister(UiModule::ScreenFunctionHash);
  for (uint32_t hash : UiModule::ManagerFunctionHashes) environment.Unregister(hash);
  for (uint32_t hash : UiModule::ScreenHandlerHashes) environment.Unregister(hash);

  SetScriptEnvironment(nullptr);
  // Starting without an environment still succeeds and simply registers nothing. The environment
  // is put back afterwards only so the counts can be read and TearDown finds it.
  ASSERT_TRUE(UiModule::Init(nullptr));
  UiModule::RegisterScreenHandlers();
  SetScriptEnvironment(&environment);
  EXPECT_EQ(environment.HandlerCount(UiModule::CoreHandlerHash), 0);
  EXPECT_EQ(environment.HandlerCount(UiModule::ScreenHandlerHashes[0]), 0);
}

// Seen is a plain function and cannot capture the test's local list, so it reaches it through this
// pointer. The pointer has to be set before the observer is installed.
std::vector<std::pair<bool, uint32_t>>* g_seen = nullptr;
// One entry per event: true for a registration, false for a removal, with the handler's hash.
void Seen(bool registered, uint32_t hash) { g_seen->emplace_back(registered, hash); }

// Compares the full sequence of events with the tables rather than with a fixed list, so the test
// follows the tables as rows are added.
TEST_F(ModuleFixture, ScriptClassesRegisterInTheirRowsOrderAndGoInTheShutdownOrder) {
  std::vector<std::pair<bool, uint32_t>> seen;
  g_seen = &seen;
  SetUiRegistrationObserver(&Seen);
  ASSERT_TRUE(UiModule::Init(nullptr));
  // The built rows, in the registration order.
  std::vector<std::pair<bool, uint32_t>> expected;
  for (const UiRegistrationRow& row : UiScriptHandlerRows) {
    // The tables may also list hashes with no built handler. Those cause no event, so they are
    // left out of the expected list.
    if (IsUiRegistrationBuilt(row.hash)) expected.emplace_back(true, row.hash);
  }
  for (uint32_t hash : UiWorldClassHashes) {
    if (IsUiRegistrationBuilt(hash)) expected.emplace_back(true, hash);
  }
  EXPECT_EQ(seen, expected);
  // Two empty lists would compare equal as well; this makes sure that something was registered at
  // all.
  EXPECT_GE(expected.size(), 2u);
  EXPECT_EQ(environment.HandlerCount(UiElement::ClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(UiMovieView::ClassHash), 1);

  // Drops the registrations seen so far, leaving only the removals to compare.
  seen.clear();
  UiModule::Shutdown(nullptr);
  expected.clear();
  // Removal follows tables of its own and is not taken to be the reverse of registration. The
  // script handlers go first, then the world classes.
  for (uint32_t hash : UiScriptHandlerShutdown) {
    if (IsUiRegistrationBuilt(hash)) expected.emplace_back(false, hash);
  }
  for (uint32_t hash : UiWorldClassShutdown) {
    if (IsUiRegistrationBuilt(hash)) expected.emplace_back(false, hash);
  }
  // The pair list class stands in neither shutdown table and is removed last of all.
  if (IsUiRegistrationBuilt(UiPairListClassHash)) expected.emplace_back(false, UiPairListClassHash);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(environment.HandlerCount(UiElement::ClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(UiMovieView::ClassHash), 0);

  // Without an environment nothing registers; a second start registers each
  // handler once more.
  seen.clear();
  SetScriptEnvironment(nullptr);
  ASSERT_TRUE(UiModule::Init(nullptr));
  UiModule::Shutdown(nullptr);
  EXPECT_TRUE(seen.empty());
  SetScriptEnvironment(&environment);
  ASSERT_TRUE(UiModule::Init(nullptr));
  EXPECT_EQ(environment.HandlerCount(UiElement::ClassHash), 1);
  // Must happen before TearDown, whose Shutdown removes handlers again: the observer would then
  // write into a list that no longer exists.
  SetUiRegistrationObserver(nullptr);
  g_seen = nullptr;
}

// ---------------------------------------------------------------------------
// Manager

TEST_F(ManagerFixture, ConstructionInitialisesTheRuntimeAndInstallsTheLoaderStatesInOrder) {
  const uint64_t expected[8] = {0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0};
  ASSERT_TRUE(UiMovieRuntime::IsInitialized());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UiMovieRuntime::HeapDesc().fields[i], expected[i]) << i;
  EXPECT_NE(UiMovieRuntime::GlobalLogSink(), nullptr);

  // The fixture's own state 12 comes last.
  const std::vector<int32_t> states = {25, 12, 13, 15, 41, 20, 23, 12};
  EXPECT_EQ(manager->Loader()->StateLog(), states);
  ASSERT_NE(manager->KeyboardHandler(), nullptr);
  EXPECT_EQ(manager->KeyboardHandler()->Kind(), 26);
  // The clipboard is not a separate copy: state 25 and the manager's accessor give the same
  // object.
  EXPECT_EQ(manager->Loader()->GetState(25).Get(), manager->Clipboard());
  auto* registry = dynamic_cast<UiRegistryState*>(manager->Loader()->GetState(15).Get());
  ASSERT_NE(registry, nullptr);
  ASSERT_EQ(registry->entries.size(), 3u);
  // The entries are expected as 2, 3, 1, so they keep the order they were added in and are not
  // sorted by id.
  EXPECT_EQ(registry->entries[0].id, 2u);
  EXPECT_EQ(registry->entries[1].id, 3u);
  EXPECT_EQ(registry->entries[2].id, 1u);
  EXPECT_EQ(manager->GetDisplaySettings()->second, 1);
}

// Activation order is kept, a second activation of the same view adds nothing, and null is
// ignored. Being active and being listed among all views are separate: b leaves one list and stays
// in the other.
TEST_F(ManagerFixture, ViewListsKeepOrderAndOneActiveEntryPerView) {
  UiView a, b, c;
  manager->ActivateView(&a);
  manager->ActivateView(&a);
  manager->ActivateView(nullptr);
  manager->ActivateView(&b);
  EXPECT_EQ(manager->ActiveViews(), (std::vector<UiView*>{&a, &b}));
  manager->DeactivateView(&a);
  manager->DeactivateView(nullptr);
  EXPECT_EQ(manager->ActiveViews(), (std::vector<UiView*>{&b}));

  manager->AddView(&a);
  manager->AddView(&b);
  manager->AddView(&c);
  manager->RemoveView(&b);
  // Removing a view that is no longer listed is allowed and changes nothing.
  manager->RemoveView(&b);
  EXPECT_EQ(manager->AllViews(), (std::vector<UiView*>{&a, &c}));
  manager->RemoveView(&a);
  manager->RemoveView(&c);
  manager->DeactivateView(&b);
}

// Both views show "menu" but have a movie instance each, so a value set on one must not turn up on
// the other.
TEST_F(ManagerFixture, TheActiveMoviesValueReachesOnlyTheActiveViewsMovies) {
  UiView active, inactive, empty;
  active.Load("menu", EngineString(), 0);
  inactive.Load("menu", EngineString(), 0);
  ASSERT_NE(active.Movie(), nullptr);
  ASSERT_NE(inactive.Movie(), nullptr);
  manager->ActivateView(&active);
  manager->ActivateView(&empty);  // no movie: skipped
  manager->ApplyToActiveMovies(7);
  EXPECT_EQ(active.Movie()->ControlValue(), 7u);
  EXPECT_EQ(inactive.Movie()->ControlValue(), 0u);
  manager->DeactivateView(&active);
  manager->DeactivateView(&empty);
  active.Destroy();
  inactive.Destroy();
}

TEST_F(ManagerFixture, ViewRectHalvesTheHeightWithTheSplitFlag) {
  // The height is odd on purpose: 601 / 2 gives 300, with the remainder dropped. The width and the
  // origin are passed on unchanged.
  manager->SetDisplaySettings(UiDisplaySettings{800, 601, 1600, 1202, 5, 7, 1280, 720, 1, 1});
  int32_t size[2], origin[2];
  manager->GetViewRect(size, origin);
  EXPECT_EQ(size[0], 800);
  EXPECT_EQ(size[1], 300);
  EXPECT_EQ(origin[0], 5);
  EXPECT_EQ(origin[1], 7);
  manager->GetBufferSize(size);
  // The buffer height stays at 1202, as the split halves only the view rectangle.
  EXPECT_EQ(size[1], 1202);
  manager->GetReferenceSize(size);
  EXPECT_EQ(size[0], 1280);
}

// Arena numbers start at 1 and number n sits at index n - 1. Creating arena 2 first therefore
// gives a list of two with an empty slot at index 0.
TEST_F(ManagerFixture, AnArenaInUseIsKeptUntilItsLastAllocationGoes) {
  manager->CreateArena(2, 4096);
  ASSERT_EQ(manager->Arenas().size(), 2u);
  EXPECT_EQ(manager->Arenas()[0].arena, nullptr);
  UiRuntimeArena* arena = manager->Arenas()[1].arena;
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(UiRuntimeHeap::FindArena(2), arena);
  manager->CreateArena(2, 4096);  // taken: unchanged
  EXPECT_EQ(manager->Arenas()[1].arena, arena);

  void* block = arena->Allocate(64);
  ASSERT_NE(block, nullptr);
  // The block is still allocated, so the arena stays in its slot and the call has to be repeated
  // later.
  manager->DestroyArena(2);
  EXPECT_EQ(manager->Arenas()[1].arena, arena);
  arena->Free(block);
  // With the block freed, the second call empties the slot, and the runtime no longer finds the
  // arena by its number.
  manager->DestroyArena(2);
  EXPECT_EQ(manager->Arenas()[1].arena, nullptr);
  EXPECT_EQ(UiRuntimeHeap::FindArena(2), nullptr);
}

// The manager destroys the listed views itself, so the test does not call Destroy on its own view.
TEST_F(ManagerFixture, ReleaseRuntimeObjectsDestroysViewsAndRunsOnce) {
  UiView view;
  view.Load("menu", EngineString(), 0);
  ASSERT_NE(view.Movie(), nullptr);
  manager->ReleaseRuntimeObjects();
  EXPECT_EQ(view.Movie(), nullptr);
  EXPECT_TRUE(manager->AllViews().empty());
  EXPECT_EQ(manager->Movies().Count(), 0);
  EXPECT_EQ(manager->Loader(), nullptr);
  EXPECT_EQ(manager->Clipboard(), nullptr);
  // The loader and clipboard are already null here, so a second call must cope with finding
  // nothing left to release.
  manager->ReleaseRuntimeObjects();
}

// The hook is a single slot, while listeners are added to a list: two added listeners give a size
// of 2.
TEST_F(ManagerFixture, CursorHooksReplaceAndAppend) {
  int calls = 0;
  UiManager::SetCursorHook([&calls](int32_t, float, float) { ++calls; });
  UiManager::AddCursorListener([](int32_t, float, float) {});
  UiManager::AddCursorListener([](int32_t, float, float) {});
  UiManager::CursorHook()(1, 0, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(UiManager::CursorListeners().size(), 2u);
  // The hook is static and its lambda refers to the local calls, so it must be emptied before the
  // test returns.
  UiManager::ClearCursorHooks();
  EXPECT_FALSE(UiManager::CursorHook());
}

TEST_F(ManagerFixture, CursorHookInvokersPassTheValuesToTheirOwnHookOnly) {
  // The hooks are static and could still hold something from elsewhere, so the test first makes
  // sure that both are empty.
  UiManager::ClearCursorHooks();
  // Neither installed: both invokers do nothing.
  UiManager::InvokeCursorHook(1, 2.0f, 3.0f);
  UiManager::InvokeCursorHookB(1, 2.0f, 3.0f);
  int32_t kindA = 0, kindB = 0;
  float xA = 0, yB = 0;
  UiManager::SetCursorHook([&](int32_t kind, float x, float) { kindA = kind, xA = x; });
  UiManager::InvokeCursorHook(7, 1.5f, -2.0f);
  UiManager::InvokeCursorHookB(8, 0.0f, 4.0f);  // B is still empty
  EXPECT_EQ(kindA, 7);
  EXPECT_FLOAT_EQ(xA, 1.5f);
  // An empty hook B does not fall back to hook A: kindB is still 0, and kindA kept its 7 instead
  // of taking the 8.
  EXPECT_EQ(kindB, 0);
  UiManager::SetCursorHookB([&](int32_t kind, float, float y) { kindB = kind, yB = y; });
  UiManager::InvokeCursorHookB(9, 0.0f, 4.0f);
  EXPECT_EQ(kindA, 7);
  EXPECT_EQ(kindB, 9);
  EXPECT_FLOAT_EQ(yB, 4.0f);
  UiManager::ClearCursorHooks();
}

// ---------------------------------------------------------------------------
// Movie cache

struct CountingListener : UiFrameListener {
  // Counts the two frame calls separately. When registered as an update listener it gets FramePre
  // alone, so post then stays 0.
  int pre = 0, post = 0;
  void FramePre(float) override { ++pre; }
  void FramePost(float) override { ++post; }
};

// The name with and without the extension finds the same cache entry. The definition is shared and
// created once, while each view gets a movie instance of its own.
TEST_F(ManagerFixture, TwoViewsOfOneMovieShareOneEntry) {
  UiView first, second;
  first.Load("menu.uimovie", EngineString(), 0);
  second.Load("menu", EngineString(), 0);
  ASSERT_NE(first.Movie(), nullptr);
  ASSERT_NE(second.Movie(), nullptr);
  EXPECT_NE(first.Movie(), second.Movie());
  EXPECT_EQ(first.Definition(), second.Definition());
  EXPECT_EQ(manager->Movies().Count(), 1);
  EXPECT_EQ(manager->Loader()->CreateCalls(), 1);
  EXPECT_EQ(first.Definition()->InstancesCreated(), 2);

  // Instances start with the fixed properties and one final zero advance.
  EXPECT_EQ(first.Movie()->IntProperty(0), 4);
  EXPECT_EQ(first.Movie()->FinalAdvances(), 1);
  std::vector<EngineString> paths;
  manager->ListMovies(&paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "menu.uimovie");
  first.Destroy();
  second.Destroy();
}

TEST_F(ManagerFixture, ReleaseWhileShownParksTheKeyUntilTheLastViewGoes) {
  UiView view;
  view.Load("menu", EngineString(), 0);
  // A shown movie cannot be dropped, so its entry stays in the cache and its key is noted in a
  // second list. Asking again does not note it twice.
  manager->ReleaseMovie("menu");
  EXPECT_EQ(manager->Movies().Count(), 1);
  EXPECT_EQ(manager->ReleasedMovies().Count(), 1);
  manager->ReleaseMovie("menu");  // parked once
  EXPECT_EQ(manager->ReleasedMovies().Count(), 1);
  // The update looks through the parked keys, but this one is still in use by the view and must
  // survive.
  manager->Update(0.0f);
  EXPECT_EQ(manager->Movies().Count(), 1);

  // A weak reference does not keep the entry alive, so it shows exactly when the cache lets go.
  // Destroying the view is not enough; the entry goes in the next Update.
  WeakRef entry = manager->FindMovie("menu");
  view.Destroy();
  EXPECT_TRUE(entry.IsAlive());
  manager->Update(0.0f);
  EXPECT_EQ(manager->Movies().Count(), 0);
  EXPECT_EQ(manager->ReleasedMovies().Count(), 0);
  EXPECT_FALSE(entry.IsAlive());
}

// Nothing but the views: when the last instance of a definition goes, the
// runtime lets go of it, and the first update after that drops the cache's
// entry; a movie loaded without an instance stays cached.
TEST_F(ManagerFixture, TheLastViewOfAMovieGoingReleasesItsCachedDefinition) {
  // Cached with no view ever showing it, as a contrast: it must outlive the "menu" entry.
  WeakRef kept = manager->FindOrLoadMovie("square", 0, true);
  UiView first, second;
  first.Load("menu", EngineString(), 0);
  second.Load("menu", EngineString(), 0);
  WeakRef entry = manager->FindMovie("menu");
  ASSERT_TRUE(entry.IsAlive());

  first.Destroy();
  manager->Update(0.0f);
  EXPECT_TRUE(entry.IsAlive()) << "another view still shows it";
  EXPECT_EQ(entry.GetAs<UiMovieEntry>()->GetState(), UiMovieEntry::Loaded);

  second.Destroy();
  // The state changes and the key is parked as soon as the last view goes, but the entry can still
  // be read until the next Update removes it.
  EXPECT_EQ(entry.GetAs<UiMovieEntry>()->GetState(), UiMovieEntry::Released);
  EXPECT_EQ(manager->ReleasedMovies().Count(), 1);
  manager->Update(0.0f);
  EXPECT_FALSE(entry.IsAlive());
  EXPECT_EQ(manager->ReleasedMovies().Count(), 0);
  EXPECT_EQ(manager->MovieAliases().Count(), 0) << "its exports went with it";
  EXPECT_TRUE(kept.IsAlive()) << "a movie no view showed";

  UiView again;
  again.Load("menu", EngineString(), 0);
  ASSERT_NE(again.Movie(), nullptr);
  EXPECT_EQ(manager->Loader()->CreateCalls(), 3) << "square, menu, and menu again";
  again.Destroy();
}

TEST_F(ManagerFixture, ExportsOfTheMovieFamilyBecomeAliasesWhileTheEntryLives) {
  WeakRef ref = manager->FindOrLoadMovie("menu", 0, true);
  auto* entry = ref.GetAs<UiMovieEntry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetState(), UiMovieEntry::Loaded);
  EXPECT_TRUE(entry->LoadedPromise().settled);
  // Only "Panel" is kept as an export and becomes an alias for "menu", without the extension.
  // "Sound" is not of the movie family and gets no alias.
  EXPECT_EQ(entry->Exports(), (std::vector<EngineString>{"Panel"}));
  ASSERT_NE(manager->MovieAliases().FindValue(std::string_view("Panel")), nullptr);
  EXPECT_EQ(*manager->MovieAliases().FindValue(std::string_view("Panel")), "menu");
  EXPECT_EQ(manager->MovieAliases().FindValue(std::string_view("Sound")), nullptr);

  // The runtime lets go of it: the cache drops the entry and its aliases.
  entry->Definition()->NotifyReleased();
  EXPECT_EQ(entry->GetState(), UiMovieEntry::Released);
  manager->Update(0.0f);
  EXPECT_FALSE(ref.IsAlive());
  EXPECT_EQ(manager->MovieAliases().Count(), 0);
}

// A view cannot make an instance from a definition that is still loading, so its Load first waits
// for the definition, exactly once.
TEST_F(ManagerFixture, AMovieLoadedWithoutWaitingCompletesBeforeItsFirstInstance) {
  WeakRef ref = manager->FindOrLoadMovie("menu", 0, false);
  auto* entry = ref.GetAs<UiMovieEntry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetState(), UiMovieEntry::Loading);
  UiView view;
  view.Load("menu", EngineString(), 0);
  EXPECT_EQ(entry->GetState(), UiMovieEntry::Loaded);
  EXPECT_EQ(entry->Definition()->WaitCount(), 1);
  view.Destroy();
}

// A frame listener whose call takes another listener off the view (a script
// closing an element from its frame handler, which frees it): the pass does
// not call the removed one, before or after the advance, nor in the update.
TEST_F(ManagerFixture, AListenerRemovedByAnotherDuringThePassIsNotCalled) {
  // Takes the victim off the view from inside its own call, choosing the list that the running
  // pass is walking.
  struct Closer : UiFrameListener {
    UiView* view = nullptr;
    CountingListener* victim = nullptr;
    bool onUpdate = false;
    void FramePre(float) override {
      if (onUpdate) {
        view->RemoveUpdateListener(victim);
      } else {
        view->RemoveFrameListener(victim);
      }
    }
    void FramePost(float) override {}
  };
  UiView view;
  view.Load("menu", EngineString(), 0);
  manager->ActivateView(&view);
  manager->focusedView = &view;
  // Runs the same scene twice, first for frame listeners with Update and then for update listeners
  // with UpdateViews.
  for (bool onUpdate : {false, true}) {
    CountingListener victim, after;
    Closer closer;
    closer.view = &view;
    closer.victim = &victim;
    closer.onUpdate = onUpdate;
    // Pointers to the matching add and remove methods keep the rest of the loop the same for both
    // lists.
    void (UiView::*add)(UiFrameListener*) = onUpdate ? &UiView::AddUpdateListener : &UiView::AddFrameListener;
    void (UiView::*remove)(UiFrameListener*) = onUpdate ? &UiView::RemoveUpdateListener : &UiView::RemoveFrameListener;
    // The order matters: the closer must run before the victim for the removal to happen in time,
    // and the one after it shows that the pass goes on. The casts give the list a single element
    // type.
    for (UiFrameListener* listener : {static_cast<UiFrameListener*>(&closer), static_cast<UiFrameListener*>(&victim),
                                      static_cast<UiFrameListener*>(&after)})
      (view.*add)(listener);
    if (onUpdate) {
      manager->UpdateViews(0.1f);
    } else {
      manager->Update(0.1f);
    }
    (view.*remove)(&closer);
    (view.*remove)(&after);
    // The listeners are locals of this loop, so the two still listed were taken off just above,
    // before the next round. The update pass makes no FramePost call, hence the 0.
    EXPECT_EQ(after.post, onUpdate ? 0 : 1);
    EXPECT_EQ(victim.pre + victim.post, 0) << (onUpdate ? "update" : "advance");
    EXPECT_EQ(after.pre, 1) << "the listeners still listed are called";
  }

  // The same for the viewport's listeners, told when a new viewport applies.
  struct ViewportCounter : UiViewportListener {
    UiView* view = nullptr;
    ViewportCounter* victim = nullptr;
    int told = 0;
    void OnViewportChanged() override {
      ++told;
      // Only the remover has a victim set; the other two just count.
      if (victim != nullptr) view->RemoveViewportListener(victim);
    }
  };
  ViewportCounter remover, victim, after;
  remover.view = &view;
  remover.victim = &victim;
  for (ViewportCounter* listener : {&remover, &victim, &after}) view.AddViewportListener(listener);
  view.followsDisplaySettings = 0;
  view.SetViewport({640, 360}, {0, 0});
  manager->UpdateViews(0.1f);
  // One viewport change is told once, counted over SetViewport and UpdateViews together.
  EXPECT_EQ(remover.told, 1);
  EXPECT_EQ(victim.told, 0);
  EXPECT_EQ(after.told, 1);
  view.RemoveViewportListener(&remover);
  view.RemoveViewportListener(&after);
  manager->focusedView = nullptr;
  manager->DeactivateView(&view);
  view.Destroy();
}

TEST_F(ManagerFixture, MissingMoviesAndFailedInstancesLeaveNull) {
  // A failed load must not leave an entry behind, or later lookups would find a movie that cannot
  // be shown.
  EXPECT_FALSE(manager->FindOrLoadMovie("absent", 0, true).IsAlive());
  EXPECT_EQ(manager->Movies().Count(), 0);
  EXPECT_FALSE(manager->CreateMovieInstance("menu", "menu", -1));  // the definition refuses
  UiView view;
  view.Load("absent", EngineString(), 0);
  EXPECT_EQ(view.Movie(), nullptr);
  // The view has no movie, so these calls must return without touching one; the test passes by
  // getting through them.
  view.Update(0.1f);
  view.Advance(0.1f, 0, true);
  view.Draw();
  view.Destroy();
}

TEST_F(ManagerFixture, WithRequireCachedOnlyCachedMoviesAreLoadable) {
  EXPECT_TRUE(manager->IsMovieLoadable("square"));
  manager->FindOrLoadMovie("menu", 0, true);
  files->AddFile("menu_temp.uimovie", testing_ui::MovieText(10, 10));
  manager->FindOrLoadMovie("menu_temp", 0, true);
  // The purge drops "menu_temp" and keeps "menu". From then on only cached movies count as
  // loadable, so "square", which was loadable at the start, no longer is.
  manager->PurgeMovies();
  EXPECT_EQ(manager->Movies().Count(), 1);
  EXPECT_TRUE(manager->IsMovieLoadable("menu"));
  EXPECT_FALSE(manager->IsMovieLoadable("square"));
  // A movie that may not be loaded is not accepted as font source: the name stays empty and the
  // cache does not grow.
  manager->SetFontSourceMovie("square");
  EXPECT_TRUE(manager->FontSourceMovie().Empty());
  EXPECT_EQ(manager->Movies().Count(), 1);
}

TEST_F(ManagerFixture, FontsComeFromTheSourceMovieAndTheFontMap) {
  // With no font source there is nothing to check against, so any text counts as displayable, even
  // for a null font name.
  EXPECT_TRUE(manager->CanDisplayText("Unknown", u"anything at all"));
  EXPECT_TRUE(manager->CanDisplayText(nullptr, u"x"));
  manager->SetFontSourceMovie("menu");
  EXPECT_EQ(manager->FontSourceMovie(), "menu");
  EXPECT_TRUE(manager->CanDisplayText("Main", u"abcab"));
  // "Main" has the letters a, b and c, so the d makes this text fail.
  EXPECT_FALSE(manager->CanDisplayText("Main", u"abd"));
  EXPECT_TRUE(manager->CanDisplayText("Empty", u"zzz"));  // no glyph table
  // An unmapped name is an unknown font and passes. Once it is mapped to "Main" the letters are
  // checked, and the same "d" fails.
  EXPECT_TRUE(manager->CanDisplayText("$body", u"d"));
  manager->MapFont("$body", "Main", 0);
  EXPECT_FALSE(manager->CanDisplayText("$body", u"d"));
  ASSERT_NE(manager->FindFont("$body"), nullptr);
  EXPECT_EQ(manager->FindFont("$body")->name, "Main");

  // The current name again: the cached entry, a new library and an empty map.
  UiState* libraryBefore = manager->Loader()->GetState(20).Get();
  // Setting the same name again is not a no-op: state 20 gets a new library and the font map is
  // emptied, so "$body" is unknown again and passes. The movie itself comes from the cache.
  manager->SetFontSourceMovie("menu");
  EXPECT_EQ(manager->Loader()->CreateCalls(), 1);
  EXPECT_NE(manager->Loader()->GetState(20).Get(), libraryBefore);
  EXPECT_TRUE(manager->CanDisplayText("$body", u"d"));
}

TEST_F(ManagerFixture, DependenciesAreKeyedWithoutExtension) {
  EXPECT_EQ(manager->GetDependencies("menu").count, 0);
  // The name is cut at the first dot after the last slash, so "hud/map.v2.uimovie" becomes
  // "hud/map". Dots in folder names stay, as in "run/ui.d/b".
  const std::pair<const char*, const char*> keys[] = {
      {"hud/map.v2.uimovie", "hud/map"}, {"./movies/a.uimovie", "./movies/a"}, {"run/ui.d/b", "run/ui.d/b"},
      {"menu", "menu"}, {".uimovie", ""}};
  for (const auto& [name, key] : keys) EXPECT_EQ(UiManager::StripExtension(name), key) << name;
  EXPECT_EQ(UiManager::EnsureMovieSuffix("a.uimovie"), "a.uimovie");
  EXPECT_EQ(UiManager::EnsureMovieSuffix("a"), "a.uimovie");
}

TEST_F(ManagerFixture, TheFocusedViewIsAdvancedAndDrawnFirstAndNothingWithoutIt) {
  UiView a, b, hidden;
  a.Load("menu", EngineString(), 0);
  b.Load("menu", EngineString(), 0);
  hidden.Load("menu", EngineString(), 0);
  hidden.visible = 0;
  CountingListener la, lb, lh;
  a.AddFrameListener(&la);
  b.AddFrameListener(&lb);
  hidden.AddFrameListener(&lh);
  manager->ActivateView(&a);
  manager->ActivateView(&b);
  manager->ActivateView(&hidden);

  // Without a focused view the whole pass is skipped, even though two visible views are active.
  manager->Update(0.1f);
  manager->DrawViews();
  EXPECT_EQ(la.pre + lb.pre + lh.pre, 0);
  EXPECT_EQ(a.Movie()->DisplayCalls(), 0);

  manager->focusedView = &hidden;  // the focused view counts even when hidden
  manager->Update(0.1f);
  manager->DrawViews();
  // The focused view is also in the active list, yet it is advanced and drawn once and not a
  // second time when the list is walked.
  EXPECT_EQ(lh.pre, 1);
  EXPECT_EQ(la.pre, 1);
  EXPECT_EQ(lb.post, 1);
  EXPECT_EQ(hidden.Movie()->DisplayCalls(), 1);
  EXPECT_EQ(b.Movie()->DisplayCalls(), 1);

  // This flag stops both advancing and drawing, so the counts stay where they were.
  manager->pauseFlags = 2;
  manager->Update(0.1f);
  manager->DrawViews();
  EXPECT_EQ(la.pre, 1);
  EXPECT_EQ(a.Movie()->DisplayCalls(), 1);
  // focusedView is a plain pointer to a local view, so it is cleared before that view is
  // destroyed.
  manager->focusedView = nullptr;
  for (UiView* view : {&a, &b, &hidden}) {
    manager->DeactivateView(view);
    view->Destroy();
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The dependency document and the preload folder are real files.
TEST(UiManagerFiles, DependencyDocumentAndPreloadFolder) {
  engine::testing::TempFolder folder("ui-files");
  ASSERT_TRUE(folder.Ok());
  // Covers the accepted form and three odd ones: the number 3 among the names is skipped, an empty
  // list stays empty, and a text where a list belongs counts as no dependencies.
  const std::string doc = R"({"hud.uimovie": ["icons", "fonts.uimovie", 3], "empty": [], "bad": "x"})";
  ASSERT_TRUE(WriteWholeFile(folder.Path("deps.json"), doc.data(), doc.size()));
  const std::string movie = testing_ui::MovieText(320, 200);
  ASSERT_TRUE(WriteWholeFile(folder.Path("a.uimovie"), movie.data(), movie.size()));
  ASSERT_TRUE(WriteWholeFile(folder.Path("b.uimovie"), movie.data(), movie.size()));
  ASSERT_TRUE(WriteWholeFile(folder.Path("broken.uimovie"), "{", 1));

  // Both paths are set before the manager is created, since the dependency document is read during
  // its creation.
  SetUiMovieDependenciesFile(folder.Path("deps.json"));
  SetUiMoviePreloadFolder(folder.Path());
  ASSERT_TRUE(UiModule::CreateManager());
  UiManager* manager = GetUiManager();
  // The document's key has the extension and the question does not, yet they match. The listed
  // names themselves come back as written, with or without extension.
  const UiDependencyList list = manager->GetDependencies("hud");
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.items[0], "icons");
  EXPECT_EQ(list.items[1], "fonts.uimovie");
  EXPECT_EQ(manager->GetDependencies("empty").count, 0);
  EXPECT_EQ(manager->GetDependencies("bad").count, 0);

  manager->PreloadMovies();
  EXPECT_EQ(manager->Movies().Count(), 2);
  manager->PreloadMovies();  // once
  // Three movie files give three create calls, but the broken one is not cached, hence the count
  // of 2 above. The second preload adds no call, not even another try at the broken file.
  EXPECT_EQ(manager->Loader()->CreateCalls(), 3);
  UiModule::DestroyManager();

  // A missing document leaves the lists empty and is a warning; making the
  // manager is told at level 3 before and after.
  SetUiMovieDependenciesFile(folder.Path("none.json"));
  SetUiMoviePreloadFolder("");
  std::vector<uint32_t> levels;
  {
    // The capture covers just the creation, and entries of other categories are left out, so
    // unrelated messages do not disturb the comparison.
    LogCapture capture;
    ASSERT_TRUE(UiModule::CreateManager());
    for (const LogEntry& entry : capture.Entries()) {
      if (entry.category == "ui") levels.push_back(entry.level);
    }
  }
  EXPECT_EQ(levels, (std::vector<uint32_t>{3, 4, 3}));
  EXPECT_EQ(GetUiManager()->GetDependencies("hud").count, 0);
  UiModule::DestroyManager();
  // The path is a global setting and is cleared so that managers made by later tests do not look
  // for this document.
  SetUiMovieDependenciesFile("");
}

}  // namespace
}  // namespace engine
